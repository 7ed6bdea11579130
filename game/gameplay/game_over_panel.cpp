#include "game/gameplay/game_over_panel.h"

#include <algorithm>
#include <string>

#include "engine/ui/ui.h"
#include "game/gameplay/game_play_manager.h"
#include "game/ui/ui_build.h"

using namespace engine;

void GameOverPanel::Awake() {
    if (replayButton)
        replayButton->onClick.Add([] {
            if (GamePlayManager* gm = GamePlayManager::Instance()) gm->Replay();
        });
}

void GameOverPanel::OnEnable() {
    GamePlayManager* gm = GamePlayManager::Instance();
    const int64_t score = gm ? gm->Score() : 0;
    const int64_t best = gm ? std::max(gm->HightestScore(), score) : 0;
    if (scoreText) scoreText->SetText(std::to_string(score));
    if (bestText) bestText->SetText("BEST  " + std::to_string(best));
    _show.Kill();
    if (group) group->alpha = 0;
    _show = Tweens::NewSequence(this);
    if (group)
        _show.Join(Tweens::To<float>(this, [g = group] { return g->alpha; }, [g = group](float a) { g->alpha = a; }, 1.f, 0.25f));
    if (card) {
        card->SetLocalScale(0.6f);
        _show.Join(Tweens::Scale(card, 1.f, 0.35f).SetEase(Ease::OutBack));
    }
    _show.SetUpdate(true);
}

GameOverPanel* CreateGameOverPanel(Transform* canvas) {
    using ui_build::Place;
    RectTransform* root = ui_build::Rect("GameOver", canvas, {{0.5f, 0.5f}, {}, {1080, 1920}});
    ui_build::Stretch(root);
    GameObject& go = root->gameObject();
    go.SetActive(false);
    auto* group = go.AddComponent<CanvasGroup>();
    engine::Image* dim = ui_build::Image("Dim", &go.transform(), {{0.5f, 0.5f}, {}, {1080, 1920}}, "", Color(0.05f, 0.02f, 0.12f, 0.62f));
    ui_build::Stretch(dim->gameObject().GetComponent<RectTransform>());
    dim->raycastTarget = true;  // nothing behind the panel takes taps

    engine::Image* card = ui_build::Image("Card", &go.transform(), {{0.5f, 0.5f}, {0, 60}, {820, 760}}, "Sprites/UI/Panel");
    Transform* c = &card->transform();
    RichText* title = ui_build::Text("Title", c, {{0.5f, 1}, {0, -128}, {760, 120}}, "GAME OVER", 92, Color::FromHex("#FF7A45"));
    title->outline = true;
    title->outlineColor = Color(0.35f, 0.1f, 0, 0.8f);
    title->outlineWidth = 4;
    ui_build::Text("ScoreCaption", c, {{0.5f, 1}, {0, -240}, {760, 60}}, "SCORE", 44, Color::FromHex("#8A6A55"));
    RichText* score = ui_build::Text("Score", c, {{0.5f, 1}, {0, -340}, {760, 140}}, "0", 130, Color::FromHex("#4A2F23"));
    RichText* best = ui_build::Text("Best", c, {{0.5f, 1}, {0, -450}, {760, 60}}, "BEST 0", 46, Color::FromHex("#C08A2E"));
    Button* replay = ui_build::Button("Replay", c, {{0.5f, 0}, {0, 130}, {520, 150}}, "Sprites/UI/Button_Green", "PLAY AGAIN", 56);

    auto* panel = go.AddComponent<GameOverPanel>();
    panel->scoreText = score;
    panel->bestText = best;
    panel->replayButton = replay;
    panel->group = group;
    panel->card = c;
    return panel;
}
