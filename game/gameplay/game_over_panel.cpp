/*
 * Builds a simple game-over popup in code and fills it when it opens. CreateGameOverPanel makes
 * the canvas tree inactive and hands its parts to the GameOverPanel component; Awake hooks the
 * replay button, and OnShow writes the scores before the base class opens the popup.
 */
#include "game/gameplay/game_over_panel.h"

#include <algorithm>
#include <string>

#include "engine/ui/ui.h"
#include "game/gameplay/game_play_manager.h"
#include "game/ui/ui_build.h"

using namespace engine;

void GameOverPanel::Awake() {
    if (Button* b = replayButton.Get())
        b->onClick.Add([] {
            if (GamePlayManager* gm = GamePlayManager::Instance()) gm->Replay();
        });
}

void GameOverPanel::OnShow() {
    GamePlayManager* gm = GamePlayManager::Instance();
    const int64_t score = gm ? gm->Score() : 0;
    // The best score known to the manager can be lower than the score just made, so the larger one
    // is shown: a best of 500 and a score of 620 give "BEST  620".
    const int64_t best = gm ? std::max(gm->HightestScore(), score) : 0;
    if (RichText* t = scoreText.Get()) t->SetText(std::to_string(score));
    if (RichText* t = bestText.Get()) t->SetText("BEST  " + std::to_string(best));
    // Opened after the texts are set, so the placeholders from the builder are not seen.
    InGamePopupBase::OnShow();
}

GameOverPanel* CreateGameOverPanel(Transform* canvasParent) {
    using ui_build::Place;
    Canvas* canvas = UI::CreateCanvas("GameOverPopup", Canvas::kScreenSpaceCamera, canvasParent);
    GameObject& root = canvas->gameObject();
    root.SetActive(false);  // popups wait in their scene until opened
    // Lets this nested canvas sort on its own instead of with its parent.
    canvas->SetOverrideSorting(true);
    ui_build::Stretch(&root);

    RectTransform* dimRect = ui_build::Rect("Background", &root.transform(), {{0.5f, 0.5f}, {}, {1080, 1920}});
    ui_build::Stretch(dimRect);
    engine::Image* dim = ui_build::AddImage(&dimRect->gameObject(), nullptr, Color(0.05f, 0.02f, 0.12f, 0.62f), true);

    RectTransform* content = ui_build::Rect("Content", &root.transform(), {{0.5f, 0.5f}, {0, 60}, {820, 760}});
    auto* group = content->gameObject().AddComponent<CanvasGroup>();
    engine::Image* card = ui_build::Image("Card", &content->transform(), {{0.5f, 0.5f}, {}, {820, 760}}, "Sprites/UI/Panel");
    card->raycastTarget = true;
    Transform* c = &content->transform();
    // The braces hold anchor, offset and size. The texts hang from the card's top edge with
    // negative y, and the replay button stands on the bottom edge with positive y, so changing the
    // card's height moves the two groups apart or together.
    RichText* title = ui_build::Text("Title", c, {{0.5f, 1}, {0, -128}, {760, 120}}, "GAME OVER", 92, Color::FromHex("#FF7A45"));
    title->outline = true;
    title->outlineColor = Color(0.35f, 0.1f, 0, 0.8f);
    title->outlineWidth = 4;
    ui_build::Text("ScoreCaption", c, {{0.5f, 1}, {0, -240}, {760, 60}}, "SCORE", 44, Color::FromHex("#8A6A55"));
    RichText* score = ui_build::Text("Score", c, {{0.5f, 1}, {0, -340}, {760, 140}}, "0", 130, Color::FromHex("#4A2F23"));
    RichText* best = ui_build::Text("Best", c, {{0.5f, 1}, {0, -450}, {760, 60}}, "BEST 0", 46, Color::FromHex("#C08A2E"));
    Button* replay = ui_build::Button("Replay", c, {{0.5f, 0}, {0, 130}, {520, 150}}, "Sprites/UI/Button_Green", "PLAY AGAIN", 56);

    // The fields have to be filled before the root is first activated, because Awake hooks
    // replayButton and skips it when it is null.
    auto* popup = root.AddComponent<GameOverPanel>();
    popup->SetCanvas(canvas);
    popup->background = dim;
    popup->contentCanvasGroup = group;
    popup->scoreText = score;
    popup->bestText = best;
    popup->replayButton = replay;
    return popup;
}
