#pragma once
// How the daily login popup looks, built in code; what it does is in daily_popup.h.
#include "game/data/daily_popup.h"

/// Built inactive under parent; grants show in rewardPopup.
DailyPopup* CreateDailyPopup(engine::Transform* parent, RewardPopup* rewardPopup);
