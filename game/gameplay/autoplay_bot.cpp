/*
 * Plays the game through queued touches and keeps score of the run. Each frame AutoplayBot first
 * deals with an ad break, then updates the counters, then either waits out an ended game and asks
 * for a replay or works the drop cycle: think, press over a chosen spot, release on a later frame.
 * AutoplayHome does the single tap on the home page that leads into play. The counters live in one
 * static object, so they outlast the bot, whose own flags serve one game.
 */
#include "game/gameplay/autoplay_bot.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/render/camera.h"
#include "engine/ui/event_system.h"
#include "game/ads/ad_break_ctr.h"
#include "game/ads/surprise_ad_popup.h"
#include "game/data/reward_popup.h"
#include "game/ui/home_scene.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/move_spawn_position_system.h"
#include "game/gameplay/object_controller.h"

using namespace engine;

AutoplayStats& AutoplayStats::Get() {
    static AutoplayStats stats;
    return stats;
}

// Includes the game in progress, so a run cut short still reports it: 40 finished moves and 7
// current ones give 47.
void AutoplayStats::WriteTo(nlohmann::json& out) const {
    out["merges"] = merges;
    out["score"] = std::max(score, lastScore);
    out["moves"] = finishedMoves + currentMoves;
    out["max_level"] = maxLevel;
    out["games"] = games;
}

void AutoplayBot::Start() {
    if (GamePlayManager* gm = GamePlayManager::Instance()) {
        // The handler captures nothing and writes to the static counters, so it does not depend on
        // the bot's lifetime.
        _mergeSubscription = gm->OnMerged.Add([](int32_t level) {
            AutoplayStats& s = AutoplayStats::Get();
            ++s.merges;
            s.maxLevel = std::max(s.maxLevel, level);
        });
    }
}

void AutoplayBot::OnDestroy() {
    // The manager may be destroyed first at scene teardown, so it is asked for only while it
    // exists.
    if (GamePlayManager::IsNotNull()) GamePlayManager::Instance()->OnMerged.Remove(_mergeSubscription);
}

// Aim over the highest fruit of the held level if one lies in the tank, so merges
// chain; otherwise at a slightly random spot, away from the walls.
float AutoplayBot::ChooseX() const {
    GamePlayManager* gm = GamePlayManager::Instance();
    ObjectController* held = gm ? gm->CurrentObject() : nullptr;
    float bestX = Random::Range(-3.5f, 3.5f);
    if (!gm || !held) return bestX;
    float bestTop = -1e9f;
    for (const auto& [id, fruit] : gm->objectsDictionary()) {
        if (!fruit || fruit->Level() != held->Level() || !fruit->IsRelaxing()) continue;
        const float top = fruit->GetTopY();
        // Strictly higher, so of two equal tops the first one found stays.
        if (top > bestTop) {
            bestTop = top;
            bestX = fruit->transform().position().x;
        }
    }
    // The jitter applies to the fallback too, which can then reach 3.65 either way.
    return bestX + Random::Range(-0.15f, 0.15f);
}

void AutoplayBot::Touch(int phase, float worldX) {
    Camera* cam = Camera::main();
    EventSystem* events = EventSystem::current();
    if (!cam || !events) return;
    // Touch just below the cloud, inside the aiming strip.
    const Vec2 screen = cam->WorldToScreenPoint({worldX, 2.0f});
    // Finger 7 aims and finger 8 taps the UI, which keeps the two apart as pointers.
    events->Queue({static_cast<EventSystem::PointerPhase>(phase), 7, screen});
}

void AutoplayHome::Update() {
    if (_tapped) return;
    _timer += Time::unscaledDeltaTime();
    HomeScene* home = HomeScene::IsNotNull() ? HomeScene::Instance() : nullptr;
    Button* play = home ? home->playButton.Get() : nullptr;
    EventSystem* events = EventSystem::current();
    // The timer keeps running while a condition fails, so the tap can come on the first frame that
    // all of them hold.
    if (_timer < lookTime || !play || !events || !play->gameObject().activeInHierarchy()) return;
    // Whatever opened over the page first (a first-run popup) would take the tap: wait it out.
    if (PopupBase* open = Application::Current()->scenes().FindObjectOfType<PopupBase>()) {
        (void)open;
        return;
    }
    RectTransform* rect = play->GetComponent<RectTransform>();
    Canvas::UpdateLayoutOf(*rect);
    const Vec2 at = rect->screenRect().center();
    events->Queue({EventSystem::PointerPhase::Down, 8, at});
    events->Queue({EventSystem::PointerPhase::Up, 8, at});
    _tapped = true;
}

// --- Ad breaks ---------------------------------------------------------------------------
// The bot takes the gift on every other offer and leaves through the interstitial on the
// rest, so both ways get played.

void AutoplayBot::TapAt(Vec2 screen) {
    EventSystem* events = EventSystem::current();
    if (!events) return;
    events->Queue({EventSystem::PointerPhase::Down, 8, screen});
    events->Queue({EventSystem::PointerPhase::Up, 8, screen});
}

bool AutoplayBot::AnswerAdBreak() {
    AdBreakCtr* ctr = AdBreakCtr::IsNotNull() ? AdBreakCtr::Instance() : nullptr;
    if (!ctr) return false;
    // A popup whose content group is not interactable would ignore the tap; one without a group
    // counts as ready.
    auto ready = [](InGamePopupBase* popup) {
        if (!popup || !popup->gameObject().activeInHierarchy()) return false;
        CanvasGroup* group = popup->contentCanvasGroup.Get();
        return !group || group->interactable;
    };
    auto tap = [this](Button* button) {
        if (!button) return;
        RectTransform* rect = button->GetComponent<RectTransform>();
        Canvas::UpdateLayoutOf(*rect);
        TapAt(rect->screenRect().center());
    };
    SurpriseAdPopup* offer = ctr->surpriseAdPopup.Get();
    RewardPopup* gift = ctr->rewardPopup.Get();
    const bool offerUp = offer && offer->IsShowing();
    const bool giftUp = gift && gift->gameObject().activeInHierarchy();
    if (!offerUp && !giftUp) {
        _answerTimer = 0;
        return false;
    }
    _answerTimer += Time::unscaledDeltaTime();
    if (_answerTimer < 0.6f) return true;  // a look at it first
    // The gift goes first when both are up.
    if (giftUp && ready(gift)) {
        tap(gift->closeButton.Get());
        _answerTimer = 0;
    } else if (offerUp && ready(offer)) {
        const bool watch = _adBreaksAnswered % 2 == 0;
        tap(watch ? offer->watchAdsButton.Get() : offer->exitButton.Get());
        ++_adBreaksAnswered;
        // Starting at -3, the next tap has to wait 3.6 seconds for the 0.6 mark if a popup stays
        // up.
        _answerTimer = -3.f;  // the ad takes the screen meanwhile
    }
    return true;
}

void AutoplayBot::Update() {
    GamePlayManager* gm = GamePlayManager::Instance();
    if (!gm) return;
    if (AnswerAdBreak()) return;
    AutoplayStats& stats = AutoplayStats::Get();
    if (gm->Score() >= 0) stats.lastScore = gm->Score();
    // Frozen once the game is counted, or its moves would stand in both finishedMoves and
    // currentMoves while the end screen lasts.
    if (!_gameCounted) stats.currentMoves = gm->Moves();
    if (gm->gameState() == GameState::End) {
        if (!_gameCounted) {
            _gameCounted = true;
            ++stats.games;
            stats.score = std::max(stats.score, gm->Score());
            stats.lastScore = 0;
            stats.finishedMoves += gm->Moves();
            stats.currentMoves = 0;
        }
        _endTimer += Time::unscaledDeltaTime();
        // The End state can last several frames after the request, so the flag limits it to one
        // Replay.
        if (_endTimer >= endPause && !_replayAsked) {
            _replayAsked = true;
            gm->Replay();
        }
        return;
    }
    if (gm->gameState() != GameState::Playing) return;
    ObjectController* held = gm->CurrentObject();
    const bool canDrop = held && held->CanDrop() && gm->moveSpawnPositionSystem && gm->moveSpawnPositionSystem->Active();
    switch (_step) {
        case Step::Waiting:
            // A frame in which no drop is allowed restarts the wait, so thinkTime runs from the
            // latest moment a drop became possible.
            if (!canDrop) {
                _timer = 0;
                break;
            }
            _timer += Time::deltaTime();
            if (_timer >= thinkTime) {
                Touch(static_cast<int>(EventSystem::PointerPhase::Down), ChooseX());
                _step = Step::Pressed;
            }
            break;
        case Step::Pressed:
            // Released at the spawn position's own x, so letting go does not shift the aim.
            // Pressing and releasing fall in separate frames, which gives the aim time to follow
            // the press.
            Touch(static_cast<int>(EventSystem::PointerPhase::Up), gm->moveSpawnPositionSystem
                                                                      ? gm->moveSpawnPositionSystem->SpawnPosition().x
                                                                      : 0.f);
            _step = Step::Waiting;
            _timer = 0;
            break;
    }
}
