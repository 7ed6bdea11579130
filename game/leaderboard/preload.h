#pragma once
// The start-up controller of the loading scene: a short fake progress on the loading
// panel, up to about ten seconds for the leaderboard sign-in, its failure as a toast,
// then the home scene through the scene loader, counting on from 75 %.
#include <functional>
#include <vector>

#include "engine/core/core.h"
#include "engine/routine/routine.h"
#include "game/leaderboard/simple_leaderboard.h"
#include "game/ui/load_scene_manager.h"
#include "game/ui/notify.h"

class Preload : public engine::Behaviour {
public:
    static constexpr float kFakeStep = 1.1022f;
    static constexpr float kFakeEnd = 66;
    static constexpr float kTimeOut = 10;
    static constexpr float kTimeOutStep = 0.0167f;
    static constexpr const char* kLoadingText = "Loading data...";
    static constexpr const char* kSignInText = "Sign in...";

    engine::ObjectRef<SimpleLeaderboard> simpleLeaderboard;
    engine::ObjectRef<Notify> notify;
    engine::ObjectRef<LoadSceneManager> loadSceneManager;
    engine::ObjectRef<LoadScenePopup> loadScenePopup;
    bool signingIn = true;
    /// Work of the start-up done on its first frame, in order, before the panel is
    /// first drawn: nothing is on screen yet, so no animated frame pays for it.
    std::vector<std::function<void()>> firstFrameSteps;
    /// Work of the start-up spread over the progress frames, one step a frame.
    std::vector<std::function<void()>> startUpSteps;

    void OnSignInSuccess();
    void OnSignInFail(const RequestFailedException& rfe);

    void Awake() override;
    void OnDisable() override;
    void Start() override;

private:
    engine::Routine IESignIn();
    engine::RoutineHandle _routine;
};
