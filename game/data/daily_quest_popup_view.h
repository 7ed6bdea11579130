#pragma once
// How the daily quest popup looks: its rows, reward boxes and stars, built in code.
// What they do is in daily_quest_popup.h.
#include <memory>

#include "engine/render/animator.h"
#include "game/data/daily_quest_popup.h"

/// The box's animations ("idle", "done", "open", "idle-after"), under "Animations/QuestBox".
std::shared_ptr<engine::AnimatorController> QuestBoxAnimation();

/// Built inactive under parent; grants show in rewardPopup.
DailyQuestPopup* CreateDailyQuestPopup(engine::Transform* parent, RewardPopup* rewardPopup);
