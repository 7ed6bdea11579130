#pragma once
// The combo display: a ring whose colour and cover show the time left in the combo
// window, the count drawn with digit sprites, a flash and sparkles on each new count.
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/render/particle_system.h"
#include "engine/tween/ease.h"
#include "engine/tween/tween.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rich_text.h"

class ComboField : public engine::Behaviour {
public:
    engine::ObjectRef<engine::CanvasGroup> canvasGroup;
    engine::ObjectRef<engine::Image> countdownFill;
    engine::ObjectRef<engine::Image> countdownFillOverlay;
    engine::ObjectRef<engine::Image> countdownSplash;
    engine::ObjectRef<engine::RichText> comboCountTmp;
    /// Ease of the bump tweens: up and back down, so the ring and number end at rest.
    engine::AnimationCurve scaleAnimCurve = BumpCurve();
    /// Where the sparkles sit, beside the number: moved right per extra digit.
    engine::ObjectRef<engine::Transform> fx;
    /// The sparkles themselves. Particles live in the world, so the system sits
    /// outside the canvas and follows fx's spot on the screen.
    engine::ObjectRef<engine::ParticleSystem> fxParticles;
    float fxMovePerCharacter = 0;
    float fxDefaultLocalPosX = 0;
    float minRadiusFill = 0;
    float maxRadiusFill = 1;
    /// Ring colours from little time left to much time left.
    std::vector<engine::Color> statusColors;

    bool IsShowing = false;

    void Show(int comboCount);
    void Hide();
    void SetNewComboCount(int comboCount);
    void RefreshComboFill(float timeLeftPercent01);
    engine::Color GetColor(float percent01) const;
    void SetComboTmp(int comboCount);
    static std::string GetComboStr(int comboCount);
    /// GetComboStr appended to out (no allocation once out has room).
    static void AppendComboStr(int comboCount, std::string& out);
    /// 0 -> 1 quickly, then slowly back to 0.
    static engine::AnimationCurve BumpCurve();

    void LateUpdate() override;

private:
    std::string _comboText = std::string(64, ' ');  // reused label text
    engine::Tween Eased(engine::Tween t) const;
    void PlayFx();
    void PlaceFxParticles();

    engine::Sequence _setNewComboSeq;
    engine::Sequence _appearSeq;
};
