#pragma once
// How the reward popup looks, built in code; what it does is in reward_popup.h.
#include "game/data/reward_popup.h"

/// One item view (icon and amount), as the popup's pool makes them.
Reward* CreateRewardView(engine::Transform* parent);

/// Built inactive on its own canvas under parent.
RewardPopup* CreateRewardPopup(engine::Transform* parent);
