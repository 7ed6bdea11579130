/*
 * Takes the loading scene from sign-in handlers to the scene change. Awake hooks into the sign-in
 * client, and Start launches one routine that works through the start-up steps and then polls
 * signingIn. The handlers reach that routine through this flag alone, and OnDisable unhooks them
 * from the client.
 */
#include "game/leaderboard/preload.h"

#include <algorithm>
#include <cmath>

using namespace engine;

void Preload::Awake() {
    // Our tween pool needs no start-up settings: it grows on demand and never recycles
    // a tween that is still referenced.
    ObjectRef<Preload> self(this);
    // Hooked up in Awake because the client's Start can report a missing network at once. The
    // handlers hold an ObjectRef and check it on each call.
    if (SimpleLeaderboard* client = simpleLeaderboard.Get()) {
        client->onSignInFail = [self](const RequestFailedException& rfe) {
            if (Preload* me = self.Get()) me->OnSignInFail(rfe);
        };
        client->onSignInSuccess = [self] {
            if (Preload* me = self.Get()) me->OnSignInSuccess();
        };
    }
}

void Preload::OnDisable() {
    if (SimpleLeaderboard* client = simpleLeaderboard.Get()) {
        client->onSignInFail = nullptr;
        client->onSignInSuccess = nullptr;
    }
}

void Preload::OnSignInSuccess() { signingIn = false; }

void Preload::OnSignInFail(const RequestFailedException& rfe) {
    if (Notify* n = notify.Get()) n->OnShowToast(rfe.Message);
    signingIn = false;
}

void Preload::Start() { _routine = Routines::Start(this, IESignIn()); }

Routine Preload::IESignIn() {
    LoadScenePopup* panel = loadScenePopup.Get();
    if (panel) panel->OnShow();
    for (const auto& work : firstFrameSteps) work();
    float fakeCount = 0;
    int fakeCountInt = 0;
    size_t step = 0;
    do {
        if (step < startUpSteps.size()) startUpSteps[step++]();
        // 66 / 1.1022 is just under 60, so the 60th pass clamps to 66 and ends the loop after 59
        // frame waits.
        fakeCount = std::min(fakeCount + kFakeStep, kFakeEnd);
        const int whole = static_cast<int>(fakeCount);
        if (whole != fakeCountInt && panel) panel->RefreshData(fakeCount / 100.f, kLoadingText);
        fakeCountInt = whole;
        if (fakeCount < kFakeEnd) co_await NextFrame();
    } while (fakeCount < kFakeEnd);
    while (step < startUpSteps.size()) {  // more steps than progress frames
        startUpSteps[step++]();
        co_await NextFrame();
    }
    co_await WaitForSeconds(0.1f);
    float timeOutCount = kTimeOut;
    // Counts polls, not seconds: 10 / 0.0167 drops below zero on the 599th, about ten seconds at
    // 60 polls a second.
    co_await WaitUntil([this, &timeOutCount] {
        timeOutCount -= kTimeOutStep;
        if (timeOutCount < 0) signingIn = false;
        return !signingIn;
    });
    if (panel) panel->RefreshData(0.75f, kSignInText);
    co_await WaitForSeconds(0.1f);
    if (LoadSceneManager* loader = loadSceneManager.Get()) loader->StartUnfinishedLoadSceneAsync(75, SceneName::Home);
    else Log::Error("SCENE: no scene loader; cannot leave the loading scene");
}
