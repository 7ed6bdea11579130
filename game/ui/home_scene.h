#pragma once
// The home screen's main page: the play button, the themed backdrop, the animated game
// icon and the places of the daily buttons (with their badges) and the nickname
// button, which their own features fill in.
#include <functional>

#include "engine/core/singleton.h"
#include "engine/render/animator.h"
#include "engine/ui/ui.h"
#include "game/core/theme_types.h"
#include "game/ui/popup_base.h"

class HomeScene : public Utilities::Singleton<HomeScene> {
public:
    static constexpr const char* kBurst = "burst";
    static constexpr const char* kIdle = "idle";

    // Set in the scene; every one but the play button may be missing.
    engine::ObjectRef<engine::Button> playButton;
    engine::ObjectRef<engine::Button> dailyButton;
    engine::ObjectRef<PopupBase> dailyPopup;
    engine::ObjectRef<engine::Image> dailyNotify;
    engine::ObjectRef<engine::Button> rewardButton;
    engine::ObjectRef<PopupBase> dailyVideoRewardPopup;
    engine::ObjectRef<engine::Image> dailyVideoNotify;
    engine::ObjectRef<engine::Button> dailyQuestButton;
    engine::ObjectRef<PopupBase> dailyQuestPopup;
    engine::ObjectRef<engine::Image> dailyQuestNotify;
    engine::ObjectRef<engine::Button> changeNameButton;
    engine::ObjectRef<PopupBase> changeUserNamePopup;
    engine::ObjectRef<engine::Button> settingButton;
    engine::ObjectRef<PopupBase> settingPopup;
    engine::ObjectRef<engine::Animator> iconSkeleton;
    engine::ObjectRef<engine::Image> background;
    engine::ObjectRef<engine::Image> pattern;
    engine::ObjectRef<engine::Image> floor;
    /// Where the daily buttons and the nickname button go (their features add them).
    engine::ObjectRef<engine::RectTransform> dailyButtonsSlot;
    engine::ObjectRef<engine::RectTransform> nicknameSlot;

    /// Whether each badge shows; set by the daily features (no check: hidden).
    std::function<bool()> dailyBadgeCheck, videoBadgeCheck, questBadgeCheck;

    /// Starts a game: the play scene through the loader; ScreenEvents::playRequested
    /// (a pending app-open ad stops).
    static void Play();

    /// The background theme's art; the home builder has it follow the player's theme.
    void SetUpBackground(ThemeBackground newBackgroundTheme);
    void RefreshBadges();

    void Start() override;

private:
    void Wire(engine::ObjectRef<engine::Button>& button, std::function<void()> action);
};

/// The icon's animations ("burst" once, then "idle" looping), for an icon's transform.
std::shared_ptr<engine::AnimatorController> GameIconAnimation();
