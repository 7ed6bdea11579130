/*
 * Plays the game by itself through queued touches and keeps figures of the run.
 * AutoplayBot::Update records score and moves, then gives the frame to a showing ad, an open popup
 * or, failing both, to Play, which presses at an x from ChooseX and releases on a later frame.
 * Showing ads are closed by AutoplayPilot, which sits in the persistent scene. AutoplayStats
 * belongs to the application, so totals and the memory of earlier answers carry over from one bot
 * to the next.
 */
#include "game/gameplay/autoplay_bot.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/render/camera.h"
#include "engine/ui/event_system.h"
#include "game/ads/ad_break_ctr.h"
#include "game/ads/surprise_ad_popup.h"
#include "game/core/app_options.h"
#include "game/data/reward_popup.h"
#include "game/ui/home_scene.h"
#include "engine/ui/rect_transform.h"
#include "game/ads/iron_source_manager.h"
#include "game/gameplay/end_game_popup.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/in_game_notify_popup.h"
#include "game/gameplay/in_game_pause_popup.h"
#include "game/gameplay/move_spawn_position_system.h"
#include "game/gameplay/new_fruit_popup.h"
#include "game/gameplay/object_controller.h"
#include "game/gameplay/revive_popup.h"
#include "game/services/ad_network.h"
#include "game/ui/load_scene_manager.h"

using namespace engine;

// The run's figures are the application's: a second game counts apart.
AutoplayStats& AutoplayStats::Get() { return StateOfCurrentApplication<AutoplayStats>(); }

void AutoplayStats::WriteTo(nlohmann::json& out) const {
    out["merges"] = merges;
    // The score field takes in a game when its end popup opens, while lastScore follows the game
    // being played. With a best of 900 and 1200 on the board in an unfinished game, 1200 is
    // written.
    out["score"] = std::max(score, lastScore);
    // The end popup moves a game's drops from currentMoves to finishedMoves, so the sum counts
    // them once at any moment.
    out["moves"] = finishedMoves + currentMoves;
    out["max_level"] = maxLevel;
    out["games"] = games;
    out["games_started"] = gamesStarted;
    out["revive_offers"] = reviveOffers;
    out["revives"] = revives;
    out["revives_declined"] = revivesDeclined;
    out["end_popups"] = endPopups;
    out["bonuses"] = bonuses;
    out["pauses"] = pauses;
    out["new_fruit_popups"] = newFruitPopups;
    out["ads_shown"] = IronSourceManager::IsNull() ? 0 : IronSourceManager::Instance()->adsShown();
    out["boosters_used"] = boostersUsed;
}

namespace {

// Open and past its show animation: its buttons take taps.
template <class P>
bool Answerable(const P* popup) {
    // Inactive in the hierarchy means no. A popup without a canvas group counts as ready as soon
    // as it is active, since nothing else could hold its taps back.
    if (!popup || !popup->gameObject().activeInHierarchy()) return false;
    const CanvasGroup* group = popup->contentCanvasGroup.Get();
    return !group || group->interactable;
}

bool Open(const Component* popup) { return popup && popup->gameObject().activeInHierarchy(); }

}  // namespace

void AutoplayBot::Start() {
    ++AutoplayStats::Get().gamesStarted;
    if (GamePlayManager* gm = GamePlayManager::Instance()) {
        // The handler captures nothing and reaches the counters through Get(), so it does not
        // depend on the bot's fields. The id is kept for OnDestroy to unsubscribe.
        _mergeSubscription = gm->OnMerged.Add([](int32_t level) {
            AutoplayStats& s = AutoplayStats::Get();
            ++s.merges;
            s.maxLevel = std::max(s.maxLevel, level);
        });
    }
    // At most one pause is planned per bot. Play takes a negative _pauseAtMove as no pause
    // planned.
    if (Random::Value() < pauseChance) _pauseAtMove = Random::Range(3, 40);
}

void AutoplayBot::OnDestroy() {
    // The manager may already be gone when the scene is torn down, so it is checked before
    // unsubscribing.
    if (GamePlayManager::IsNotNull()) GamePlayManager::Instance()->OnMerged.Remove(_mergeSubscription);
}

// A matching drop aims over the highest fruit of the held level, so merges chain. A
// stacking drop (the rest) looks for the highest landing spot with no fruit of the
// held level nearby, so the pile grows and games end.
float AutoplayBot::ChooseX() const {
    GamePlayManager* gm = GamePlayManager::Instance();
    ObjectController* held = gm ? gm->CurrentObject() : nullptr;
    // This random x is also the answer when there is no held fruit, or when a matching drop finds
    // no target below.
    float bestX = Random::Range(-3.5f, 3.5f);
    if (!gm || !held) return bestX;
    const float half = held->GetHalfWidth();
    if (Random::Value() < stackChance) {
        float bestScore = -1e9f;
        // Seventeen columns from -3.8 to 3.8, 0.475 apart; i = 8 is the middle, x = 0.
        for (int i = 0; i < 17; ++i) {
            const float x = -3.8f + 7.6f * static_cast<float>(i) / 16.f;
            // The height given to a column that no fruit reaches.
            float top = -7.4f;
            for (const auto& [id, fruit] : gm->objectsDictionary())
                if (fruit && std::abs(fruit->transform().position().x - x) < fruit->GetHalfWidth() + half)
                    top = std::max(top, fruit->GetTopY());
            // The held fruit is treated as a circle resting on the column's top, so its centre
            // lies one half width higher.
            const Vec2 landing{x, top + half};
            int matches = 0;
            for (const auto& [id, fruit] : gm->objectsDictionary())
                if (fruit && fruit->Level() == held->Level() &&
                    (fruit->transform().position().xy() - landing).Length() < fruit->GetHalfWidth() + half + 0.4f)
                    ++matches;
            // Height wins, and each nearby match costs 10. With equal wall terms, a column topped
            // at 0 with one match scores at most -9.7 and loses to an empty column at -7.4. The
            // random part, up to 0.3, varies the choice between near equals.
            const float score = top + wallBias * std::abs(x) - 10.f * static_cast<float>(matches) + Random::Range(0.f, 0.3f);
            if (score > bestScore) {
                bestScore = score;
                bestX = x;
            }
        }
        return bestX;
    }
    float bestTop = -1e9f;
    for (const auto& [id, fruit] : gm->objectsDictionary()) {
        // Fruits of another level, or that do not report IsRelaxing, are no targets. If none is
        // left, bestX is still the random x from the top.
        if (!fruit || fruit->Level() != held->Level() || !fruit->IsRelaxing()) continue;
        const float top = fruit->GetTopY();
        if (top > bestTop) {
            bestTop = top;
            bestX = fruit->transform().position().x;
        }
    }
    return bestX + Random::Range(-0.15f, 0.15f);
}

// Turns a world x into a screen point through the main camera and queues it for the event system.
// Press and release must share the pointer id to count as one finger; TapAt uses another id.
void AutoplayBot::Touch(int phase, float worldX) {
    Camera* cam = Camera::main();
    EventSystem* events = EventSystem::current();
    if (!cam || !events) return;
    // Touch just below the cloud, inside the aiming strip.
    const Vec2 screen = cam->WorldToScreenPoint({worldX, 2.0f});
    events->Queue({static_cast<EventSystem::PointerPhase>(phase), 7, screen});
}

// Taps the middle of the target's screen rectangle. A null target, or one without a RectTransform,
// is left alone.
void AutoplayTap(const Component* target) {
    if (!target) return;
    if (const auto* rect = target->gameObject().GetComponent<RectTransform>()) Input::Tap(rect->screenRect().center(), 7);
}

// Restarting _popupTimer makes the next wait in HandlePopups count from this tap. It restarts even
// if the target was null.
void AutoplayBot::TapUi(const Component* target) {
    AutoplayTap(target);
    _popupTimer = 0;
}

// --- The pilot -------------------------------------------------------------------------

AutoplayPilot* CreateAutoplayPilot() {
    Application* app = Application::Current();
    if (!app) return nullptr;
    // Looked up by name first, so calling this again for a later scene returns the same pilot
    // instead of adding a second one.
    if (GameObject* existing = app->scenes().persistentScene().Find("AutoplayPilot"))
        return existing->GetComponent<AutoplayPilot>();
    return app->scenes().persistentScene().CreateObject("AutoplayPilot")->AddComponent<AutoplayPilot>();
}

// Recognises ads of HouseAdNetwork alone: for another network the cast gives null and the answer
// is false.
bool AutoplayPilot::AdShowing() {
    if (IronSourceManager::IsNull()) return false;
    auto* network = dynamic_cast<HouseAdNetwork*>(IronSourceManager::Instance()->network());
    return network && network->IsShowing();
}

void AutoplayPilot::Update() {
    _timer += Time::unscaledDeltaTime();
    if (AdShowing()) {
        // Watch it to its end, then close it.
        auto* network = dynamic_cast<HouseAdNetwork*>(IronSourceManager::Instance()->network());
        // AdShowing has just found this network, so the pointer is not null here. The timer is
        // zeroed while no ad shows and after each tap, so the close button is tapped no sooner
        // than 0.3 s after the ad appears, and again 0.3 s later if the ad is still up.
        if (network->countdownLeft() <= 0 && _timer >= 0.3f)
            if (Button* close = network->closeButton()) {
                AutoplayTap(close);
                _timer = 0;
            }
        return;
    }
    _timer = 0;
}

// --- Ad breaks ---------------------------------------------------------------------------
// The bot takes the gift on every other offer and leaves through the interstitial on the
// rest, so both ways get played.

void AutoplayBot::TapAt(Vec2 screen) {
    // Press and release are queued together, under a pointer id apart from the one used for drops.
    EventSystem* events = EventSystem::current();
    if (!events) return;
    events->Queue({EventSystem::PointerPhase::Down, 8, screen});
    events->Queue({EventSystem::PointerPhase::Up, 8, screen});
}

bool AutoplayBot::AnswerAdBreak() {
    AdBreakCtr* ctr = AdBreakCtr::IsNotNull() ? AdBreakCtr::Instance() : nullptr;
    if (!ctr) return false;
    auto ready = [](InGamePopupBase* popup) {
        if (!popup || !popup->gameObject().activeInHierarchy()) return false;
        CanvasGroup* group = popup->contentCanvasGroup.Get();
        return !group || group->interactable;
    };
    auto tap = [this](Button* button) {
        if (!button) return;
        RectTransform* rect = button->GetComponent<RectTransform>();
        // The popup may have opened since the last layout pass; reading the rectangle without this
        // could give an old position and a tap beside the button.
        Canvas::UpdateLayoutOf(*rect);
        TapAt(rect->screenRect().center());
    };
    SurpriseAdPopup* offer = ctr->surpriseAdPopup.Get();
    InGamePopupBase* gift = ctr->rewardPopup.Get();
    const bool offerUp = offer && offer->IsShowing();
    const bool giftUp = gift && gift->gameObject().activeInHierarchy();
    if (!offerUp && !giftUp) {
        // The wait starts from zero for the next offer, whatever was left from the last one.
        _answerTimer = 0;
        return false;
    }
    _answerTimer += Time::unscaledDeltaTime();
    if (_answerTimer < 0.6f) return true;  // a look at it first
    if (giftUp && ready(gift)) {
        tap(gift->backButton.Get());  // its claim button
        _answerTimer = 0;
    } else if (offerUp && ready(offer)) {
        // Even counts watch and odd ones leave: 0 watches, 1 leaves, 2 watches. The count is the
        // bot's own, so a new bot starts by watching.
        const bool watch = _adBreaksAnswered % 2 == 0;
        tap(watch ? offer->watchAdsButton.Get() : offer->exitButton.Get());
        ++_adBreaksAnswered;
        // From -3 the timer needs 3.6 s to reach 0.6 again, unless both popups close first and
        // reset it.
        _answerTimer = -3.f;  // the ad takes the screen meanwhile
    }
    return true;
}

// Answers the first open popup in a fixed order and returns true while one is open, which keeps
// Play from running beneath it. Update has checked the manager for null before calling.
bool AutoplayBot::HandlePopups() {
    GamePlayManager* gm = GamePlayManager::Instance();
    if (AnswerAdBreak()) return true;
    AutoplayStats& stats = AutoplayStats::Get();
    _popupTimer += Time::unscaledDeltaTime();

    if (RevivePopup* revive = gm->revivePopup.Get(); Open(revive)) {
        // The choice is made once per offer; Update clears the flag when the game returns to play,
        // so a later offer is decided anew.
        if (!_offerDecided) {
            _offerDecided = true;
            _popupTimer = 0;
            ++stats.reviveOffers;
            // Forgets a press still waiting for its release, so play after a revive begins with a
            // new press.
            _step = Step::Waiting;
            // Declining is letting the offer run out. At random, but never the same
            // answer three times running, so every run sees both.
            _tapRevive = Random::Value() < watchReviveChance;
            if (stats.reviveStreak >= 2 && _tapRevive == stats.lastReviveWatched) _tapRevive = !_tapRevive;
            // The streak is kept in the stats, so it spans games. Watch, watch makes 2; a third
            // draw of watch is flipped to a decline and the streak returns to 1.
            stats.reviveStreak = _tapRevive == stats.lastReviveWatched ? stats.reviveStreak + 1 : 1;
            stats.lastReviveWatched = _tapRevive;
            if (!_tapRevive) ++stats.revivesDeclined;
        }
        if (_tapRevive && Answerable(revive) && _popupTimer >= lookTime && !revive->IsBusy && !revive->IsLimitAction) {
            TapUi(revive->reviveButton.Get());
            _tapRevive = false;  // one try; a missing video leaves the offer to run out
        }
        return true;
    }
    if (NewFruitPopup* fruit = gm->newFruitPopup.Get(); Open(fruit)) {
        // The tap resets _popupTimer, so a popup that stays open is not counted and tapped again
        // until another lookTime has passed.
        if (Answerable(fruit) && _popupTimer >= lookTime) {
            ++stats.newFruitPopups;
            TapUi(fruit->confirmButton.Get());
        }
        return true;
    }
    if (EndGamePopup* end = gm->endGamePopup.Get(); Open(end)) {
        // Runs once per bot. _gameCounted also stops Update from refreshing lastScore and
        // currentMoves; without it, a game of 120 drops would be in both finishedMoves and
        // currentMoves and be reported as 240.
        if (!_endCounted) {
            _endCounted = true;
            _gameCounted = true;
            _popupTimer = 0;
            ++stats.endPopups;
            ++stats.games;
            stats.score = std::max(stats.score, gm->Score());
            stats.lastScore = 0;
            stats.finishedMoves += gm->Moves();
            stats.currentMoves = 0;
            // A soak's memory, game by game (bench/memory_soak.sh reads these).
            Log::Info("AUTOPLAY: game %lld over at %.1f game-minutes, rss %.2f MB", static_cast<long long>(stats.games),
                      Time::unscaledTime() / 60.0, ResidentMegabytes());
        }
        if (!Answerable(end) || _replayAsked) return true;
        // One decision per game, marked as tried whether or not the button is tapped, because the
        // replay below waits for it.
        if (!_bonusTried && _popupTimer >= lookTime) {
            _bonusTried = true;
            // At random, but never skipped twice running.
            if (Random::Value() < bonusChance || stats.bonusSkipped) {
                TapUi(end->bonusButton.Get());
                _bonusTapped = true;
            }
            // Read by the next game's bot: a skip here forces a tap there, whatever the draw.
            stats.bonusSkipped = !_bonusTapped;
            return true;
        }
        if (_bonusTapped && end->BonusTaken() && !_bonusCounted) {
            _bonusCounted = true;
            ++stats.bonuses;
        }
        // After a tapped bonus, endPause runs from that tap; after a skipped one, from the popup's
        // opening. Time under a showing ad does not count, since Update returns before this
        // method.
        if (_bonusTried && _popupTimer >= endPause) {
            _replayAsked = true;
            TapUi(end->replayButton.Get());
        }
        return true;
    }
    if (InGamePausePopup* pause = gm->pausePopup.Get(); Open(pause)) {
        const CanvasGroup* group = pause->contentCanvasGroup.Get();
        if (group && !group->interactable) return true;
        if (_popupTimer >= lookTime) {
            // One draw picks the button: half the time exit, a quarter replay, a quarter quit.
            const float r = Random::Value();
            if (r < 0.5f) TapUi(pause->exitButton.Get());
            else if (r < 0.75f) TapUi(pause->replayButton.Get());
            else TapUi(pause->quitButton.Get());
        }
        return true;
    }
    InGameNotifyPopup* confirms[2] = {gm->restartConfirmPopup.Get(), gm->quitConfirmPopup.Get()};
    for (InGameNotifyPopup* confirm : confirms) {
        if (!Open(confirm)) continue;
        if (!confirm->LimitAction() && _popupTimer >= lookTime) {
            // Think better of it, but now and then really start over or go home.
            const bool yes = Random::Value() < 0.25f;
            TapUi(yes ? confirm->leftButton.Get() : confirm->rightBtn.Get());
        }
        return true;
    }
    // With nothing open the timer stays at zero, so lookTime counts from the moment a popup
    // appears.
    _popupTimer = 0;
    return false;
}

void AutoplayBot::Play() {
    GamePlayManager* gm = GamePlayManager::Instance();
    // Pausing waits for Step::Waiting, so the popup never opens between a press and its release.
    if (_pauseAtMove >= 0 && !_pauseDone && gm->Moves() >= _pauseAtMove && _step == Step::Waiting && gm->pauseButton) {
        _pauseDone = true;
        ++AutoplayStats::Get().pauses;
        TapUi(gm->pauseButton.Get());
        return;
    }
    if (gm->gameState() != GameState::Playing) return;
    // Now and then a booster, between drops.
    if (_step == Step::Waiting && _boosters.Update(gm)) {
        _timer = 0;
        return;
    }
    ObjectController* held = gm->CurrentObject();
    const bool canDrop = held && held->CanDrop() && gm->moveSpawnPositionSystem && gm->moveSpawnPositionSystem->Active();
    switch (_step) {
        case Step::Waiting:
            if (!canDrop) {
                // thinkTime counts from the moment a drop is allowed. At 60 frames a second, 0.12
                // s is reached on the eighth frame.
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
            // Releases where the spawn point is now. Calling ChooseX again would draw new random
            // numbers and move the aim.
            Touch(static_cast<int>(EventSystem::PointerPhase::Up), gm->moveSpawnPositionSystem
                                                                      ? gm->moveSpawnPositionSystem->SpawnPosition().x
                                                                      : 0.f);
            _step = Step::Waiting;
            _timer = 0;
            _boosters.OnDropped();
            break;
    }
}

void AutoplayBot::Update() {
    GamePlayManager* gm = GamePlayManager::Instance();
    if (!gm) return;
    AutoplayStats& stats = AutoplayStats::Get();
    if (gm->Score() >= 0 && !_gameCounted) stats.lastScore = gm->Score();
    if (!_gameCounted) stats.currentMoves = gm->Moves();

    const bool ended = gm->gameState() == GameState::End;
    // Leaving the End state under the same bot is what counts as a revive; a replay is not seen
    // here, as it asks for a new game instead.
    if (_wasEnded && !ended) {
        ++stats.revives;  // back to play: the revive has run
        _offerDecided = false;
    }
    _wasEnded = ended;

    // The ad is tested first: while it shows, the pilot does the tapping and the popup timers
    // stand still.
    if (AutoplayPilot::AdShowing() || HandlePopups()) return;
    if (gm->gameState() == GameState::Playing) Play();
}
