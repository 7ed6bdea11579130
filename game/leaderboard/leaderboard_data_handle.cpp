/*
 * Brings the ranking records into the SimpleLeaderboard client and keeps the home screen's flags
 * and player names in step with that work. A refresh first gets a confirmed sign-in, then passes
 * on to the fetcher, which waits out a pending score, asks for the top lists and the player's own
 * entries together and answers with one bool. The records stay in the client; IsGettingData and
 * IsGetDataSuccess tell the home views when to read them. A rename that lands during a refresh
 * waits until the refresh has ended.
 */
#include "game/leaderboard/leaderboard_data_handle.h"

#include <memory>

#include "game/leaderboard/simple_leaderboard.h"

using namespace engine;

namespace {
bool Reachable() {
    SimpleLeaderboard* client = SimpleLeaderboard::Instance();
    return client && client->IsReachable();
}
void RenameOwnEntries(SimpleLeaderboard* client, const std::string& name) {
    for (auto* own : {&client->myDailyData, &client->myWeeklyData, &client->myOverallData})
        if (*own) (*own)->playerName = name;
}
struct FetchState {
    bool scoresDone = false, ownDone = false, failed = false;
};
}  // namespace

void LeaderboardDataHandle::GetNewLeaderboardData(std::function<void(bool)> onComplete) {
    gameObject().SetActive(true);  // its routines need it active
    // An unreachable service is answered with false before this call returns, so a caller must set
    // its own waiting flags beforehand. A fetch that is already running is left alone.
    if (!Reachable()) {
        if (onComplete) onComplete(false);
        return;
    }
    Routines::Stop(_fetch);
    _fetch = Routines::Start(this, IEGetData(std::move(onComplete)));
}

Routine LeaderboardDataHandle::IEGetData(std::function<void(bool)> onComplete) {
    // Never read the boards while the game's score is on its way.
    co_await WaitWhile([this] { return scoreOnItsWay && scoreOnItsWay(); });
    co_await WaitForSeconds(0.5f);
    SimpleLeaderboard* client = SimpleLeaderboard::Instance();
    if (!client || !client->SignInSuccess()) {
        if (onComplete) onComplete(false);
        co_return;
    }
    // The request callbacks share this state with the routine, so an answer that comes after the
    // routine was stopped still writes to live memory.
    auto state = std::make_shared<FetchState>();
    client->GetScores(
        topAmount, [state] { state->scoresDone = true; }, [state] { state->failed = true; });
    client->GetPlayerScore([state] { state->ownDone = true; }, [state] { state->failed = true; });
    co_await NextFrame();
    // Raw pointer in the predicate: the shared state outlives the wait (held above).
    FetchState* s = state.get();
    // One failure ends the wait at once, while success needs both answers.
    co_await WaitUntil([s] { return s->failed || (s->scoresDone && s->ownDone); });
    if (onComplete) onComplete(!s->failed);
}

// --- LeaderboardButtonListener --------------------------------------------------------

void LeaderboardButtonListener::Start() {
    if (SimpleLeaderboard* client = SimpleLeaderboard::Instance()) {
        client->OnCompleteChangeUserName.Add(this, &LeaderboardButtonListener::OnCompleteChangeUserName);
        _subscribed = true;
    }
}

void LeaderboardButtonListener::OnDestroy() {
    _destroyed = true;
    if (_subscribed && !SimpleLeaderboard::IsNull())
        SimpleLeaderboard::Instance()->OnCompleteChangeUserName.Remove(this, &LeaderboardButtonListener::OnCompleteChangeUserName);
    _subscribed = false;
}

void LeaderboardButtonListener::RefreshData() {
    if (!gameObject().activeInHierarchy()) {
        Log::Error("LEADERBOARD: Listener should not be inactive!");
        return;
    }
    // IERefresh ends as soon as it has passed the work to the handle, so this holds back a second
    // sign-in loop but not a second fetch, which then replaces the first.
    if (_refresh.IsRunning()) return;
    IsGettingData = true;
    IsGetDataSuccess = false;
    _refresh = Routines::Start(this, IERefresh());
}

Routine LeaderboardButtonListener::IERefresh() {
    // Ask again each second until the sign-in reports success; give up (a failed
    // fetch for the views) after a while rather than leave them waiting for good.
    bool signedIn = false;
    float waited = 0;
    // The one-second pauses count towards the limit, not the time CheckSignIn takes to answer: 12
    // refusals bring waited from 0 to 12 and end the loop.
    while (!signedIn && waited < kSignInWaitSeconds) {
        auto answer = std::make_shared<int>(-1);
        SimpleLeaderboard* client = SimpleLeaderboard::Instance();
        if (!client) break;
        client->CheckSignIn([answer](bool ok) { *answer = ok ? 1 : 0; });
        int* a = answer.get();
        co_await WaitUntil([a] { return *a >= 0; });
        signedIn = *a == 1;
        if (!signedIn) {
            co_await WaitForSecondsRealtime(1.f);
            waited += 1.f;
        }
    }
    LeaderboardDataHandle* handle = leaderboardDataHandle.Get();
    if (!signedIn || !handle) {
        IsGetDataSuccess = false;
        IsGettingData = false;
        co_return;
    }
    ObjectRef<LeaderboardButtonListener> self(this);
    // The fetch goes on after this routine ends, so IsGettingData stays true here and falls in the
    // callback.
    handle->GetNewLeaderboardData([self](bool ok) {
        if (LeaderboardButtonListener* me = self.Get()) {
            me->IsGetDataSuccess = ok;
            me->IsGettingData = false;
        }
    });
}

void LeaderboardButtonListener::OnCompleteChangeUserName(bool, std::string newName) {
    if (_destroyed) return;
    SimpleLeaderboard* client = SimpleLeaderboard::Instance();
    if (!client) return;
    // Records still being fetched, or not fetched with success, cannot take the name yet.
    // IEDeferredRename waits for the refresh to end and gives up if it failed; a newer rename
    // replaces the waiting one, so the last name wins.
    if (IsGettingData || !IsGetDataSuccess) {
        Routines::Stop(_rename);
        if (gameObject().activeInHierarchy()) _rename = Routines::Start(this, IEDeferredRename(newName));
        return;
    }
    RenameOwnEntries(client, newName);
    for (auto* list : {&client->topDailyData, &client->topWeeklyData, &client->topOverallData})
        if (*list)
            for (auto& e : (*list)->results)
                if (e.IsMine()) e.playerName = newName;
    if (OnCompleteChangeUsernameCallback) OnCompleteChangeUsernameCallback(newName);
}

Routine LeaderboardButtonListener::IEDeferredRename(std::string newName) {
    co_await WaitWhile([this] { return IsGettingData; });
    if (!IsGetDataSuccess) co_return;
    if (SimpleLeaderboard* client = SimpleLeaderboard::Instance()) RenameOwnEntries(client, newName);
    if (OnCompleteChangeUsernameCallback) OnCompleteChangeUsernameCallback(newName);
}
