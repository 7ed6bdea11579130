#pragma once
// How the daily video reward popup looks, built in code; what it does is in
// daily_video_reward_popup.h.
#include "game/data/daily_video_reward_popup.h"

/// Built inactive under parent; grants show in rewardPopup.
DailyVideoRewardPopup* CreateDailyVideoRewardPopup(engine::Transform* parent, RewardPopup* rewardPopup);
