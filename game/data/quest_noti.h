#pragma once
// The notice that slides in from the top during play when a quest is completed; it
// runs on unscaled time, so it shows while the game is paused too.
#include "engine/core/core.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"

struct DailyQuest;
class UIShiny;

class QuestNoti : public engine::Behaviour {
public:
    engine::ObjectRef<engine::RectTransform> contentRT;
    engine::ObjectRef<engine::RichText> contentTextTmp;
    engine::ObjectRef<engine::Image> checkImage;
    engine::ObjectRef<UIShiny> shiny;

    void OnCompleteQuest(const DailyQuest& quest);
    bool IsShowing() const;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    engine::Vec2 _restPosition;
    float _startHeight = 0;
    engine::Sequence _showNotiSeq;
    engine::SubscriptionId _subscription = 0;
};

/// The notice panel at the top of parent (a canvas), hidden until a quest completes.
QuestNoti* CreateQuestNoti(engine::Transform* parent);
