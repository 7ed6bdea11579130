#pragma once
// An overlay over a rewarded-ad button while no video is ready: it catches taps (a
// toast says ads are unavailable) and fades away once a video has loaded.
//
//   LoadingAds* cover = CreateLoadingAds(button->transform());   // over any button
#include "engine/core/core.h"
#include "engine/routine/routine.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"

class LoadingAds : public engine::Behaviour {
public:
    engine::ObjectRef<engine::CanvasGroup> loadingCanvasGroup;
    engine::ObjectRef<engine::Button> lockingButton;
    engine::Transform* spinner = nullptr;  // turns while covering

    /// Shows this cover's object only while a video is ready... as the daily video
    /// row asks of it when a slot unlocks: active when a video is ready, else inactive.
    void RefreshState();
    /// Covered now (the overlay is up).
    bool IsCovering() const;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    engine::Routine IEWaitForVideo();
    void Uncover();
    void Cover();

    engine::RoutineHandle _waitRoutine;
    engine::Tween _loadingFadeTw;

};

/// A cover stretched over target (a button's transform), with a dark veil and a spinner.
LoadingAds* CreateLoadingAds(engine::Transform* target);
