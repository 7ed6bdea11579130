#include "game/scenes/play_showcase.h"

#include "engine/physics/physics.h"
#include "game/ads/ad_break_ctr.h"
#include "game/data/game_data.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/in_game_notify_popup.h"
#include "game/gameplay/object_controller.h"
#include "game/gameplay/spawn_system.h"
#include "game/leaderboard/simple_leaderboard.h"

using namespace engine;

namespace {
ObjectController* Lay(GamePlayManager* gm, int level, Vec2 at) {
    ObjectController* f = gm->spawnSystem->Spawn(level, {at.x, at.y, 0}, gm->objectContainer.Get(), 0);
    if (!f) return nullptr;
    f->col->SetEnabled(true);
    f->rigid->WakeUp();
    return f;
}
}  // namespace

// The tutorial belongs to the first game; the other popups show over a later one.
void PlayShowcase::Awake() {
    if (GameData* data = GameData::Instance()) data->SetTutorialFinish(true);
    // Started in the play scene, the run has no start-up: the leaderboard client signs
    // in here so the end popup's ranking has its boards.
    CreateSimpleLeaderboard();
}

void PlayShowcase::Update() {
    GamePlayManager* gm = GamePlayManager::Instance();
    if (!gm || !gm->spawnSystem || gm->gameState() != GameState::Playing) return;
    ++_frame;
    if (_frame == 1) {
        // A pile from an earlier part of the game.
        const struct { int level; float x, y; } pile[] = {
            {4, -3.4f, -6.6f}, {3, -2.2f, -6.8f}, {6, -0.4f, -6.3f}, {2, 1.1f, -6.9f}, {5, 2.6f, -6.5f},
            {1, 3.9f, -7.0f},  {3, -3.2f, -5.4f}, {2, -1.6f, -5.5f}, {4, 1.8f, -5.2f}, {1, 0.6f, -5.6f},
        };
        for (const auto& p : pile) Lay(gm, p.level, {p.x, p.y});
        gm->SetScore(popup == "end" ? 1284 : 356);
        return;
    }
    if (_frame != 90) return;  // the pile has settled
    if (popup == "revive") {
        gm->SetEndGame();
    } else if (popup == "end") {
        gm->GameOver();
    } else if (popup == "pause") {
        gm->OnPauseButtonClick();
    } else if (popup == "quit") {
        if (gm->quitConfirmPopup) gm->quitConfirmPopup->OnShow();
    } else if (popup == "restart") {
        if (gm->restartConfirmPopup) gm->restartConfirmPopup->OnShow();
    } else if (popup == "newfruit") {
        ObjectController* a = Lay(gm, 6, {-2.0f, -3.6f});
        ObjectController* b = Lay(gm, 6, {-2.0f, -1.4f});
        if (a && b) gm->Merge(a, b);
    } else if (popup == "bigmerge") {
        ObjectController* a = Lay(gm, 8, {1.5f, -3.0f});
        ObjectController* b = Lay(gm, 8, {1.5f, 0.2f});
        if (a && b) gm->Merge(a, b);
    } else if (popup == "booster") {
        gm->OnBoosterShakeClick();
    } else if (popup == "adbreak") {
        if (AdBreakCtr* ctr = AdBreakCtr::Instance()) ctr->ShowAdPopup();
    }
}
