#pragma once
// The fetchers of the ranking screens. A LeaderboardDataHandle refreshes the client's
// cached top lists and own entries and reports one success flag; it never reads the
// boards while the play controller is still submitting the game's score. The home
// screen's LeaderboardButtonListener signs in first, owns the flag pair the home
// views read, and keeps the cached records in line with renames.
#include <functional>
#include <string>

#include "engine/core/core.h"
#include "engine/routine/routine.h"

class LeaderboardDataHandle : public engine::Behaviour {
public:
    int topAmount = 20;
    /// True while the game's score is on its way to the boards; a fetch waits for it.
    /// Set by the play screen, which owns that score (none elsewhere).
    std::function<bool()> scoreOnItsWay;

    /// Refreshes the cached records; onComplete(true) once fresh data arrived. A new
    /// request replaces a running one (only the last one reports).
    void GetNewLeaderboardData(std::function<void(bool)> onComplete);

private:
    engine::Routine IEGetData(std::function<void(bool)> onComplete);
    engine::RoutineHandle _fetch;
};

class LeaderboardButtonListener : public engine::Behaviour {
public:
    engine::ObjectRef<LeaderboardDataHandle> leaderboardDataHandle;
    bool IsGettingData = true;
    bool IsGetDataSuccess = false;
    std::function<void(std::string)> OnCompleteChangeUsernameCallback;
    /// Longest wait for the sign-in before a refresh ends as failed.
    static constexpr float kSignInWaitSeconds = 12.f;

    void RefreshData();
    void OnCompleteChangeUserName(bool changedSuccess, std::string newName);

    void Start() override;
    void OnDestroy() override;

private:
    engine::Routine IERefresh();
    engine::Routine IEDeferredRename(std::string newName);
    engine::RoutineHandle _refresh, _rename;
    bool _subscribed = false;
    bool _destroyed = false;
};
