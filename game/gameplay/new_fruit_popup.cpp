/*
 * Announces one new fruit at a time with time stopped and works through showQueue as the popup is
 * closed. Setup fills in the pictures and the action, OnShow opens the popup, and Confirm leaves
 * through OnClose, which either opens the next queued level or restarts time. While open it also
 * listens for the end of the game.
 */
#include "game/gameplay/new_fruit_popup.h"

#include "engine/render/camera.h"
#include "engine/ui/rect_transform.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/spawn_system.h"
#include "game/ui/shared_audio_manager.h"

using namespace engine;

void NewFruitPopup::Awake() {
    if (Button* b = confirmButton.Get()) b->onClick.Add(this, &NewFruitPopup::Confirm);
}

void NewFruitPopup::Confirm() {
    if (!_isShowing) return;
    SharedAudioManager::Instance()->PlayClick();
    // Copied first because OnClose may run Setup again, which assigns the member. The action runs
    // last, so with levels queued the next announcement is already open by then.
    std::function<void()> confirm = _onConfirmButtonClick;
    OnClose();
    if (confirm) confirm();
}

void NewFruitPopup::OnDestroy() { Unsubscribe(); }

void NewFruitPopup::Setup(int32_t level, std::function<void()> onConfirmClick) {
    _level = level;
    if (GamePlayManager* gm = GamePlayManager::Instance(); gm && gm->spawnSystem) {
        if (Image* icon = iconImage.Get()) icon->sprite = gm->spawnSystem->FruitSprite(level);
        if (Image* face = emotionImage.Get()) {
            face->sprite = nullptr;
            if (const auto* faces = gm->spawnSystem->EmotionSprites(level))
                if (auto it = faces->find(FruitEmotion::Default); it != faces->end()) face->sprite = it->second;
            // A level without a default face hides the image, as the sprite was cleared above.
            face->SetEnabled(face->sprite != nullptr);
        }
    }
    _onConfirmButtonClick = std::move(onConfirmClick);
}

void NewFruitPopup::OnShow() {
    InGamePopupBase::OnShow();
    Time::SetTimeScale(0);
    if (ParticleSystem* ps = fx.Get()) {
        if (Transform* spot = fxSpot.Get()) {
            // The spot lies on a canvas but the particles in the world, so the position goes from
            // canvas to screen to world. Without a rect, canvas or main camera the raw position is
            // used.
            Vec2 world = spot->position().xy();
            if (auto* rect = spot->gameObject().GetComponent<RectTransform>())
                if (Canvas* canvas = rect->canvas())
                    if (Camera* cam = Camera::main()) world = cam->ScreenToWorldPoint(canvas->rootCanvas()->WorldToScreen(world));
            ps->transform().SetPosition(world);
        }
        ps->Play();
    }
    SharedAudioManager::Instance()->PlayGetItem();
    _isShowing = true;
    // OnShow runs again for each queued level; the flag keeps the handler from being added twice.
    if (GamePlayManager::IsNotNull() && !_subscribed) {
        GamePlayManager::Instance()->OnStartEndGame.Add(this, &NewFruitPopup::CloseForEndGame);
        _subscribed = true;
    }
}

void NewFruitPopup::OnClose() {
    InGamePopupBase::OnClose();
    _isShowing = false;
    if (showQueue.empty()) {
        Time::SetTimeScale(1);
    } else {
        // With 7 and 8 queued, this close opens 7, the next opens 8 and the third restarts time.
        const int32_t level = showQueue.front();
        showQueue.pop_front();
        Setup(level, _onConfirmButtonClick);
        OnShow();  // time stays stopped
        return;
    }
    Unsubscribe();
}

void NewFruitPopup::CloseForEndGame() {
    if (!_isShowing) return;
    // The base is called directly, since this class's own OnClose would open the next queued
    // level.
    InGamePopupBase::OnClose();
    _isShowing = false;
    Time::SetTimeScale(1);
    Unsubscribe();
}

void NewFruitPopup::Unsubscribe() {
    if (!_subscribed) return;
    _subscribed = false;
    if (GamePlayManager::IsNotNull()) GamePlayManager::Instance()->OnStartEndGame.Remove(this, &NewFruitPopup::CloseForEndGame);
}
