/*
 * Slides a panel into view when a daily quest completes, holds it briefly and slides it out again.
 * CreateQuestNoti builds and wires the objects, Awake measures the resting place and hides the
 * panel, and Start subscribes to GameData's event. Each completed quest then runs one tween
 * sequence, which OnDestroy kills along with the subscription.
 */
#include "game/data/quest_noti.h"

#include "game/ui/daily_ui.h"
#include "game/data/game_data.h"

using namespace engine;

void QuestNoti::Awake() {
    RectTransform* panel = contentRT.Get();
    if (!panel) return;
    _restPosition = panel->anchoredPosition();
    // The distance covers the panel's height, a margin of 25 and its gap below the anchor. A panel
    // 150 high resting at y = -250 gets 150 + 25 + 250 = 425 and waits at y = 175.
    _startHeight = panel->sizeDelta().y + 25 + std::max(0.f, -_restPosition.y);
    panel->SetAnchoredPosition({_restPosition.x, _restPosition.y + _startHeight});
    panel->gameObject().SetActive(false);
}

void QuestNoti::Start() {
    if (GameData::IsNotNull())
        _subscription = GameData::Instance()->OnCompleteQuest.Add([this](const DailyQuest& q) { OnCompleteQuest(q); });
}

void QuestNoti::OnDestroy() {
    _showNotiSeq.Kill();
    // GameData may already be gone at shutdown, so it is checked before unsubscribing.
    if (_subscription && GameData::IsNotNull()) GameData::Instance()->OnCompleteQuest.Remove(_subscription);
}

bool QuestNoti::IsShowing() const {
    const RectTransform* panel = contentRT.Get();
    return panel && panel->gameObject().activeSelf();
}

void QuestNoti::OnCompleteQuest(const DailyQuest& quest) {
    RectTransform* panel = contentRT.Get();
    if (!panel) return;
    // A quest completed while the notice is showing restarts it from the top with the new text;
    // notices do not queue.
    _showNotiSeq.Kill();
    const float startY = _restPosition.y + _startHeight;
    panel->SetAnchoredPosition({_restPosition.x, startY});
    if (RichText* t = contentTextTmp.Get()) t->SetText(quest.DescriptionNoColor());
    if (UIShiny* s = shiny.Get()) s->Stop();
    engine::Image* check = checkImage.Get();
    if (check) {
        check->transform().SetLocalScale(5.f);
        check->color.a = 0;
    }
    panel->gameObject().SetActive(true);

    Transform* t = &panel->transform();
    // The tweens work in local coordinates, while the rest position is an anchored one. The panel
    // stands exactly _startHeight above rest at this moment, so both values must be read before
    // any tween moves it.
    const float restLocalY = t->localPosition().y - _startHeight;  // where the rest position is, locally
    const float upLocalY = t->localPosition().y;
    _showNotiSeq = Tweens::NewSequence(this);
    _showNotiSeq.Insert(0, Tweens::LocalMoveY(t, restLocalY, 0.5f).SetEase(Ease::OutBack));
    if (check) {
        _showNotiSeq.Insert(0.4f, daily_ui::FadeImage(check, 1.f, 0.2f));
        _showNotiSeq.Insert(0.4f, Tweens::Scale(&check->transform(), 1.f, 0.25f).SetEase(Ease::OutBack));
    }
    ObjectRef<QuestNoti> self(this);
    _showNotiSeq.InsertCallback(0.5f, [self] {
        if (!self) return;
        if (UIShiny* s = self->shiny.Get()) s->Play();
        daily_ui::PlayGetItem();
    });
    // The slide in ends at 0.5 and this one starts at 2.3, so the panel rests for 1.8 seconds. The
    // callback appended next hides it at 2.8.
    _showNotiSeq.Insert(2.3f, Tweens::LocalMoveY(t, upLocalY, 0.5f).SetEase(Ease::InBack));
    _showNotiSeq.AppendCallback([self] {
        if (!self) return;
        if (RectTransform* p = self->contentRT.Get()) p->gameObject().SetActive(false);
        if (UIShiny* s = self->shiny.Get()) s->Stop();
    });
    _showNotiSeq.SetUpdate(true);
}

QuestNoti* CreateQuestNoti(Transform* parent) {
    RectTransform* holder = ui_build::Rect("QuestNoti", parent, {{0.5f, 1}, {0, 0}, {1080, 10}});
    holder->gameObject().SetActive(false);  // wired before it wakes
    RectTransform* panel = ui_build::Rect("Content", &holder->transform(), {{0.5f, 1}, {0, -250}, {900, 150}});
    ui_build::AddImage(&panel->gameObject(), ui_build::UISprite("Sprites/UI/Panel"), Color::White());
    UIShiny* shiny = daily_ui::AddShiny(&panel->transform(), {{0, 0.5f}, {90, 0}, {240, 240}}, Color(1, 0.9f, 0.5f, 1));
    engine::Image* check = ui_build::Image("Check", &panel->transform(), {{0, 0.5f}, {90, 0}, {100, 100}}, "Sprites/UI/Tick");
    ui_build::Text("Caption", &panel->transform(), {{0, 1}, {560, -34}, {680, 50}}, "QUEST COMPLETE!", 38,
                   daily_ui::TitleColor(), TextAnchor::MiddleLeft);
    // A quest's text wraps to a second line and shrinks until it fits the panel.
    RichText* text = ui_build::Text("Text", &panel->transform(), {{0, 0}, {560, 50}, {680, 80}}, "", 42,
                                    daily_ui::TextColor(), TextAnchor::MiddleLeft);
    text->enableAutoSizing = true;
    text->fontSizeMin = 24;
    text->fontSizeMax = 42;
    auto* noti = holder->gameObject().AddComponent<QuestNoti>();
    noti->contentRT = panel;
    noti->contentTextTmp = text;
    noti->checkImage = check;
    noti->shiny = shiny;
    // Waking earlier would let Awake find no contentRT and return without measuring or hiding the
    // panel.
    holder->gameObject().SetActive(true);
    return noti;
}
