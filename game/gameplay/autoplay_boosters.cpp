/*
 * Lets the autoplay bot use boosters through the game's own buttons and queued pointer events.
 * OnDropped raises a wish, and Update, called each frame, turns it into an attempt: Choose picks a
 * booster and a way to pay, then the steps run from Opening through Paying, with WatchingAd
 * between them for a video, to the booster's own step and Finishing. Abandon cuts an attempt short
 * by going straight to Finishing. The steps share _timer, which restarts with each step, and
 * _kind, which selects the popup, button and handle.
 */
#include "game/gameplay/autoplay_boosters.h"

#include <cmath>

#include "engine/core/core.h"
#include "engine/render/camera.h"
#include "engine/render/draw.h"
#include "engine/ui/ui.h"
#include "game/ads/ads_manager.h"
#include "game/ads/iron_source_manager.h"
#include "game/data/game_config.h"
#include "game/data/game_data.h"
#include "game/gameplay/autoplay_bot.h"
#include "game/gameplay/booster_button.h"
#include "game/gameplay/booster_popup.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/hammer_handle.h"
#include "game/gameplay/object_controller.h"
#include "game/gameplay/pick_handle.h"
#include "game/gameplay/shake_handle.h"
#include "game/services/ad_network.h"

using namespace engine;

namespace {

constexpr int kFinger = 8;  // the bot's booster finger, apart from its aiming one
// Limits a whole attempt, counted in unscaled time from the opening of the popup.
constexpr float kGiveUpSeconds = 30;

// Without a current event system the event is dropped, and the step timers carry the attempt on.
void Queue(EventSystem::PointerPhase phase, Vec2 screen) {
    if (EventSystem* events = EventSystem::current()) events->Queue({phase, kFinger, screen});
}

void Tap(Vec2 screen) {
    Queue(EventSystem::PointerPhase::Down, screen);
    Queue(EventSystem::PointerPhase::Up, screen);
}

void TapUI(Component* c) {
    auto* rect = c ? c->gameObject().GetComponent<RectTransform>() : nullptr;
    if (!rect) return;
    // The layout is brought up to date first, since the tap lands on the centre of the rectangle
    // read next.
    Canvas::UpdateLayoutOf(*rect);
    Tap(rect->screenRect().center());
}

// Null for a network of another type as well, which WatchingAd treats as no ad showing.
HouseAdNetwork* Network() {
    IronSourceManager* ads = IronSourceManager::Instance();
    return ads ? dynamic_cast<HouseAdNetwork*>(ads->network()) : nullptr;
}

// Kinds are 0 for shake, 1 for hammer and 2 for pick, the same numbering that Choose draws and the
// steps test.
BoosterPopup* PopupOf(GamePlayManager* gm, int kind) {
    return kind == 0 ? gm->boosterShakePopup.Get() : kind == 1 ? gm->boosterHammerPopup.Get() : gm->boosterPickPopup.Get();
}
BoosterButton* ButtonOf(GamePlayManager* gm, int kind) {
    return kind == 0 ? gm->boosterShakeButton.Get() : kind == 1 ? gm->boosterHammerButton.Get() : gm->boosterPickButton.Get();
}

}  // namespace

// Only raises a wish; Update acts on it at the next suitable moment. Drops made during an attempt,
// or once maxPerGame is reached, raise none.
void AutoplayBoosters::OnDropped() {
    if (_step == Step::Idle && _used < maxPerGame && Random::Value() < chancePerDrop) _wanted = true;
}

// Tries the cheapest way first: a booster in stock, then gold, then a video. With none left, 600
// gold and a price of 500, the choice is Buy. False means the drawn kind cannot be paid for; the
// other kinds are not tried.
bool AutoplayBoosters::Choose(GamePlayManager* gm) {
    GameData* data = GameData::Instance();
    if (!data || !gm->boosterShakePopup || !gm->boosterHammerPopup || !gm->boosterPickPopup) return false;
    _kind = Random::Range(0, 3);
    BoosterPopup* popup = PopupOf(gm, _kind);
    if (popup->BoosterLeft() > 0) _pay = Pay::Use;
    else if (data->Currency().gold >= popup->BoosterPrice()) _pay = Pay::Buy;
    else if (AdsManager::IsVideoRewardAvailable()) _pay = Pay::Video;
    else return false;
    return true;
}

void AutoplayBoosters::Abandon(GamePlayManager* gm) {
    // A finger left down would stay pressed after the attempt, so a drag is ended before anything
    // else.
    if (_dragging) Queue(EventSystem::PointerPhase::Up, _finger);
    _dragging = false;
    if (BoosterPopup* popup = PopupOf(gm, _kind); popup && popup->gameObject().activeSelf()) popup->OnClose();
    _step = Step::Finishing;
    _timer = 0;
}

// Returns true while an attempt is under way and false when none is.
bool AutoplayBoosters::Update(GamePlayManager* gm) {
    if (!gm) return false;
    // Unscaled time keeps the steps moving while the game is paused.
    const float dt = Time::unscaledDeltaTime();
    _timer += dt;
    _total += dt;
    ++_frame;
    // Idle has no attempt to give up, though _total grows there too, and Finishing is already the
    // way out.
    if (_step != Step::Idle && _step != Step::Finishing && _total > kGiveUpSeconds) Abandon(gm);
    // Looked up before Idle may draw a new kind, so Idle fetches its popup again after Choose.
    BoosterPopup* popup = PopupOf(gm, _kind);
    switch (_step) {
        case Step::Idle: {
            ObjectController* held = gm->CurrentObject();
            // Between drops, with a fruit ready and some in the tank.
            if (!_wanted || gm->gameState() != GameState::Playing || gm->IsUsingBooster() || !held ||
                !held->CanDrop() || gm->ObjectsInGame() < 3)
                return false;
            // Cleared before the outcome is known: if no payment is possible or the button
            // refuses, the bot waits for another drop's wish instead of retrying each frame.
            _wanted = false;
            if (!Choose(gm)) return false;
            // Press the button through its own handler, so the popup is open (or the
            // press refused) within this frame.
            if (BoosterButton* b = ButtonOf(gm, _kind); b && b->button) b->button->onClick.Raise();
            if (!PopupOf(gm, _kind)->gameObject().activeSelf()) return false;  // the button refused
            _step = Step::Opening;
            _timer = _total = 0;
            return true;
        }
        case Step::Opening:
            if (_timer < 0.6f) return true;  // the popup's show animation
            TapUI(_pay == Pay::Use ? static_cast<Component*>(popup->useButton)
                  : _pay == Pay::Buy ? static_cast<Component*>(popup->buyButton)
                                     : static_cast<Component*>(popup->adsButton));
            _step = _pay == Pay::Video ? Step::WatchingAd : Step::Paying;
            _timer = 0;
            return true;
        case Step::WatchingAd: {
            HouseAdNetwork* net = Network();
            if (net && net->IsShowing()) {
                // The timer restarts with each tap on the close button, so taps come more than 0.2
                // s apart and not on every frame.
                if (net->countdownLeft() <= 0 && net->closeButton() && _timer > 0.2f) {
                    TapUI(net->closeButton());
                    _timer = 0;
                }
                return true;
            }
            // Gives the ad 0.2 s to appear after the first tap, and the same pause after the tap
            // that closed it.
            if (_timer < 0.2f) return true;
            _step = Step::Paying;  // the reward, if any, starts the booster
            _timer = 0;
            return true;
        }
        case Step::Paying: {
            if (_timer < 0.1f) return true;
            // The popup's outcome is read from the booster itself: shake and hammer show an active
            // flag, pick an active object.
            const bool started = _kind == 0   ? gm->shakeHandle && gm->shakeHandle->IsActive
                                 : _kind == 1 ? gm->hammerHandle && gm->hammerHandle->IsActive
                                              : gm->pickHandle && gm->pickHandle->gameObject().activeSelf();
            if (!started) {
                Abandon(gm);  // no video reward or the purchase failed
                return true;
            }
            ++AutoplayStats::Get().boostersUsed;
            ++_used;
            _step = _kind == 0 ? Step::Shaking : _kind == 1 ? Step::Hammering : Step::Picking;
            _timer = 0;
            return true;
        }
        case Step::Shaking: {
            // Paying moved on only after finding this handle, so it is used here without a null
            // check.
            ShakeHandle* shake = gm->shakeHandle.Get();
            if (!shake->IsActive) {
                _step = Step::Finishing;
                _timer = 0;
                return true;
            }
            const float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
            if (!_dragging && !shake->IsEnded() && _timer > 0.3f) {
                _finger = {w * 0.5f, h * 0.5f};
                Queue(EventSystem::PointerPhase::Down, _finger);
                _dragging = true;
            } else if (_dragging) {
                // Rock the tank back and forth, about a second a swing.
                _finger.x = w * 0.5f + std::sin(static_cast<float>(_frame) * 0.1f) * w * 0.3f;
                Queue(EventSystem::PointerPhase::Move, _finger);
                // Once the shake has ended the finger is lifted, and the test above prevents a new
                // press while the handle is still active.
                if (shake->IsEnded()) {
                    Queue(EventSystem::PointerPhase::Up, _finger);
                    _dragging = false;
                }
            }
            return true;
        }
        case Step::Hammering: {
            HammerHandle* hammer = gm->hammerHandle.Get();
            if (!hammer->IsActive) {
                _step = Step::Finishing;
                _timer = 0;
                return true;
            }
            // One hit at most every 0.4 s. The count is checked first because a random index needs
            // a non-empty list.
            if (hammer->isHandling && _timer > 0.4f && gm->ObjectsInGame() > 0) {
                const auto& fruits = gm->objectsDictionary();
                ObjectController* target = fruits[static_cast<size_t>(Random::Range(0, static_cast<int>(fruits.size())))].second;
                // The fruit's position is in world space and Tap takes screen points, so a camera
                // has to convert it.
                Camera* cam = gm->mainCam ? gm->mainCam.Get() : Camera::main();
                if (target && cam) Tap(cam->WorldToScreenPoint(target->transform().position().xy()));
                _timer = 0;
            }
            return true;
        }
        case Step::Picking: {
            PickHandle* pick = gm->pickHandle.Get();
            if (!pick->gameObject().activeSelf()) {
                _step = Step::Finishing;
                _timer = 0;
                return true;
            }
            // At the limit the bot stops tapping and waits for the handle's object to go inactive.
            if (!pick->IsLimitAction() && _timer > 0.3f && !pick->fruitButtons.empty()) {
                TapUI(pick->fruitButtons[static_cast<size_t>(Random::Range(0, 5))]);
                _timer = 0;
            }
            return true;
        }
        case Step::Finishing:
            // Both conditions must clear before Idle, so a new attempt cannot begin while the last
            // booster is still in use.
            if (_timer < 0.3f || gm->IsUsingBooster()) return true;
            _step = Step::Idle;
            return false;
    }
    return false;
}
