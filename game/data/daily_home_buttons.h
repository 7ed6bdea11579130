#pragma once
// The home screen's three daily buttons (login reward, video rewards, quests), each
// with a red badge while something can be collected, and their popups.
//
//   BuildHomeDailyButtons(home, canvasTransform);   // from the home scene's builder
//
// Fills home->dailyButtonsSlot, sets the HomeScene fields and badge checks, and keeps
// the badges current on the store's daily events.
#include "engine/core/core.h"

class HomeScene;

/// Refreshes the home badges whenever the daily data changes (subscribed while alive).
class DailyHomeBadges : public engine::Behaviour {
public:
    engine::ObjectRef<HomeScene> home;
    void Start() override;
    void OnDestroy() override;

private:
    void Refresh();
    engine::SubscriptionId _subs[6] = {};
};

void BuildHomeDailyButtons(HomeScene* home, engine::Transform* canvas);
