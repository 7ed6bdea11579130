/*
 * Shows the combo count and the time left to extend it, with two tween sequences: _appearSeq opens
 * and closes the display, _setNewComboSeq bumps it on a new count. GamePlayManager's combo routine
 * drives it through Show, SetNewComboCount, RefreshComboFill while the window runs, and Hide at
 * its end. Both sequences write the same alphas and scales as the plain setters, so a method stops
 * the running sequence before it resets those values. LateUpdate keeps the sparkles on their spot
 * and removes the display when the game ends.
 */
#include "game/gameplay/combo_field.h"

#include <cstdio>

#include "engine/core/game_object.h"
#include "engine/render/camera.h"
#include "game/gameplay/game_play_manager.h"

using namespace engine;

namespace {

// The lambdas keep a raw pointer to group, which must stay valid for as long as the tween can run.
Tween FadeGroup(CanvasGroup* group, float alpha, float duration) {
    return Tweens::To<float>(
        group, [group] { return group->alpha; }, [group](float a) { group->alpha = a; }, alpha, duration);
}

Tween FadeImage(Image* image, float alpha, float duration) {
    return Tweens::To<float>(
        image, [image] { return image->color.a; }, [image](float a) { image->color.a = a; }, alpha, duration);
}

}  // namespace

Tween ComboField::Eased(Tween t) const {
    if (scaleAnimCurve.empty()) t.SetEase(Ease::OutQuad);
    else t.SetEase(scaleAnimCurve);
    return t;
}

AnimationCurve ComboField::BumpCurve() { return AnimationCurve{{0, 0, 0, 5}, {0.3f, 1, 0, 0}, {1, 0, 0, 0}}; }

std::string ComboField::GetComboStr(int comboCount) {
    std::string out;
    AppendComboStr(comboCount, out);
    return out;
}

void ComboField::AppendComboStr(int comboCount, std::string& out) {
    // A minus sign would become a tag without a digit, so negative counts are drawn as 0. A count
    // of 12 gives "<sprite=1><sprite=2>".
    if (comboCount < 0) comboCount = 0;
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%d", comboCount);
    for (int i = 0; i < n; ++i) {
        out += "<sprite=";
        out += digits[i];
        out += '>';
    }
}

Color ComboField::GetColor(float percent01) const {
    const int n = static_cast<int>(statusColors.size());
    for (int i = n - 1; i >= 0; --i)
        if (percent01 > static_cast<float>(i) / static_cast<float>(n)) return statusColors[static_cast<size_t>(i)];
    return {0, 1, 0, 1};
}

void ComboField::RefreshComboFill(float timeLeftPercent01) {
    // The cover grows as time runs out: minRadiusFill at full time, maxRadiusFill at none. With
    // the defaults 0 and 1, a quarter of the time left covers 0.75 of the ring.
    if (Image* overlay = countdownFillOverlay.Get())
        overlay->fillAmount = maxRadiusFill - (maxRadiusFill - minRadiusFill) * timeLeftPercent01;
    if (Image* ring = countdownFill.Get()) ring->color = GetColor(timeLeftPercent01);
}

void ComboField::SetComboTmp(int comboCount) {
    // Built in a kept buffer: a combo step allocates nothing.
    _comboText.clear();
    AppendComboStr(comboCount, _comboText);
    if (RichText* text = comboCountTmp.Get()) text->SetText(_comboText);
    if (Transform* f = fx.Get()) {
        int characters = 1;
        // Counts the digits with the same clamp to 0 as AppendComboStr, so the offset matches the
        // text drawn: 123 has three characters and moves fx by two steps.
        for (int v = comboCount < 0 ? 0 : comboCount; v >= 10; v /= 10) ++characters;
        Vec3 p = f->localPosition();
        p.x = fxDefaultLocalPosX + fxMovePerCharacter * static_cast<float>(characters - 1);
        f->SetLocalPosition(p);
    }
}

void ComboField::PlayFx() {
    // Placed before Play, so the first particles already leave from the current spot beside the
    // number.
    PlaceFxParticles();
    if (ParticleSystem* ps = fxParticles.Get()) ps->Play();
}

void ComboField::PlaceFxParticles() {
    ParticleSystem* ps = fxParticles.Get();
    Transform* f = fx.Get();
    if (!ps || !f) return;
    Vec2 world = f->position().xy();
    // On a screen canvas the spot is in canvas space: go through the screen.
    if (auto* rect = f->gameObject().GetComponent<RectTransform>())
        if (Canvas* canvas = rect->canvas())
            if (Camera* cam = Camera::main())
                world = cam->ScreenToWorldPoint(canvas->rootCanvas()->WorldToScreen(world));
    ps->transform().SetPosition(world);
}

void ComboField::LateUpdate() {
    if (ParticleSystem* ps = fxParticles.Get(); ps && ps->IsAlive()) PlaceFxParticles();
    // Once the game has ended the combo is over: gone at once, not left behind the
    // end-of-game dim (scaled time may stand still from here on).
    if (IsShowing)
        if (GamePlayManager* gm = GamePlayManager::Instance(); gm && gm->gameState() == GameState::End) {
            // Clearing IsShowing makes this run once per showing. The sequences are killed too,
            // since _appearSeq still holds a callback that plays the sparkles.
            IsShowing = false;
            _appearSeq.Kill();
            _setNewComboSeq.Kill();
            if (ParticleSystem* ps = fxParticles.Get()) ps->Stop();
            gameObject().SetActive(false);
        }
}

void ComboField::Show(int comboCount) {
    gameObject().SetActive(true);
    IsShowing = true;
    // This also cancels a Hide still under way, whose completion would deactivate the object that
    // was just activated.
    _appearSeq.Kill();
    _appearSeq = Tweens::NewSequence(this);
    _setNewComboSeq.Kill();
    // A killed bump can leave the splash half visible and the number or ring enlarged, so they are
    // put back to rest here.
    if (Image* splash = countdownSplash.Get()) splash->color = Color::White().WithAlpha(0);
    if (RichText* text = comboCountTmp.Get()) text->transform().SetLocalScale(1);
    SetComboTmp(comboCount);
    RefreshComboFill(1);
    if (Image* ring = countdownFill.Get()) ring->transform().SetLocalScale(1);
    CanvasGroup* group = canvasGroup.Get();
    // Without a group the counter simply appears, with no fade, scaling or sparkles.
    if (!group) return;
    group->alpha = 0;
    Transform* t = &group->transform();
    t->SetLocalScale(0.5f);
    _appearSeq.Insert(0, FadeGroup(group, 1, 0.2f))
        .InsertCallback(0.2f, [this] { PlayFx(); })
        .Insert(0, Tweens::Scale(t, 1.f, 0.25f).SetEase(Ease::OutBack));
}

void ComboField::Hide() {
    // Cleared before the fade ends, so a merge during the 0.1 s of closing goes through Show again
    // rather than SetNewComboCount.
    IsShowing = false;
    _appearSeq.Kill();
    _appearSeq = Tweens::NewSequence(this);
    CanvasGroup* group = canvasGroup.Get();
    if (!group) {
        gameObject().SetActive(false);
        return;
    }
    _appearSeq.Insert(0, FadeGroup(group, 0, 0.1f))
        .Insert(0, Tweens::Scale(&group->transform(), 0.5f, 0.1f).SetEase(Ease::InBack))
        .OnComplete([this] { gameObject().SetActive(false); });
}

void ComboField::SetNewComboCount(int comboCount) {
    _setNewComboSeq.Kill();
    _setNewComboSeq = Tweens::NewSequence(this);
    Image* splash = countdownSplash.Get();
    if (splash) splash->color = Color::White().WithAlpha(0);
    RichText* text = comboCountTmp.Get();
    if (text) text->transform().SetLocalScale(1);
    SetComboTmp(comboCount);
    PlayFx();
    Image* ring = countdownFill.Get();
    if (ring) ring->transform().SetLocalScale(1);
    // The splash reaches full alpha at 0.1 s, the ring refills under it at that moment, and the
    // splash is gone at 0.15 s.
    if (splash)
        _setNewComboSeq.Insert(0, FadeImage(splash, 1, 0.1f))
            .InsertCallback(0.1f, [this] { RefreshComboFill(1); })
            .Insert(0.1f, FadeImage(splash, 0, 0.05f));
    if (ring) _setNewComboSeq.Insert(0, Eased(Tweens::Scale(&ring->transform(), 1.2f, 0.3f)));
    if (text) _setNewComboSeq.Insert(0, Eased(Tweens::Scale(&text->transform(), 1.5f, 0.3f)));
}
