/*
 * Shifts a UI element by an amount proportional to how far the screen's aspect ratio is from the
 * base layout's. Start records the authored position once, and Apply feeds it to Adjusted with the
 * current screen size. LateUpdate repeats Apply when that size differs from the one last applied.
 */
#include "game/core/anchor_customize.h"

#include <cmath>

#include "engine/render/draw.h"

using engine::Vec2;

Vec2 AnchorCustomize::Adjusted(Vec2 defaultPos, Vec2 anchorMin, Vec2 anchorMax, float screenWidth,
                               float screenHeight) const {
    if (screenWidth <= 0) return defaultPos;
    const float d = screenHeight / screenWidth - baseResolutionY / baseResolutionX;
    // Differences under 0.01 count as the base shape. With the default base of 1.778, a 1080 x
    // 2400 screen gives d = 0.444; valuePerUnit 100 then makes shift 44.4, and an element anchored
    // at the top moves down by that much.
    if (std::fabs(d) < 0.01f || (d < 0 && limitBottom)) return defaultPos;
    const float shift = d * valuePerUnit;
    // (1 - (min + max)) is -1 for an element anchored at the top or right, +1 at the
    // bottom or left and 0 when centred: edges move inwards, centres stay.
    return {defaultPos.x + factor.x * shift * (1.f - (anchorMin.x + anchorMax.x)),
            defaultPos.y + factor.y * shift * (1.f - (anchorMin.y + anchorMax.y))};
}

void AnchorCustomize::Start() {
    if (!objectRectTransform) objectRectTransform = GetComponent<engine::RectTransform>();
    engine::RectTransform* rt = objectRectTransform.Get();
    if (!rt) {
        engine::Log::Error("UI: AnchorCustomize on %s has no rect transform", gameObject().name().c_str());
        return;
    }
    // Read before the first Apply, so that later shifts start from the authored position and don't
    // add up.
    _defaultAnchorPos = rt->anchoredPosition();
    if (baseResolutionX == 0) {
        engine::Log::Error("UI: Resolution should not be zero!");
        return;
    }
    // Set only when setup succeeded, which keeps LateUpdate idle after either error above.
    _started = true;
    Apply();
}

void AnchorCustomize::LateUpdate() {
    if (_started && (engine::Screen::width() != _appliedWidth || engine::Screen::height() != _appliedHeight)) Apply();
}

void AnchorCustomize::Apply() {
    engine::RectTransform* rt = objectRectTransform.Get();
    if (!rt) return;
    _appliedWidth = engine::Screen::width();
    _appliedHeight = engine::Screen::height();
    const Vec2 pos = Adjusted(_defaultAnchorPos, rt->anchorMin(), rt->anchorMax(), static_cast<float>(_appliedWidth),
                              static_cast<float>(_appliedHeight));
    if (pos != rt->anchoredPosition()) rt->SetAnchoredPosition(pos);
}
