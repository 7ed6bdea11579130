#include "game/ads/banner_safe_area.h"

#include <algorithm>

#include "engine/render/draw.h"
#include "game/ads/iron_source_manager.h"

using namespace engine;

void BannerSafeArea::InsetView(float baseSize, float baseY, float inset, float screenHeight, float& size, float& y) {
    const float usable = std::max(screenHeight - inset, screenHeight * 0.5f);
    size = baseSize * screenHeight / usable;
    y = baseY + baseSize - size;  // the top edge stays where it was
}

void BannerSafeArea::LateUpdate() {
    float wanted = 0;
    if (!IronSourceManager::IsNull())
        if (auto* house = dynamic_cast<HouseAdNetwork*>(IronSourceManager::Instance()->network()))
            if (house->bannerVisible()) wanted = HouseAdNetwork::kBannerHeight;
    // Screen fitting may have resized the camera since (a window resized live): that
    // size is the new base.
    Camera* cam = worldCamera.Get();
    const bool refitted = _captured && cam && cam->orthographicSize != _appliedSize;
    if (refitted) _baseSize = cam->orthographicSize;
    if (wanted != _inset || refitted) Apply(wanted);
}

void BannerSafeArea::Apply(float inset) {
    Camera* cam = worldCamera.Get();
    if (!_captured) {
        _captured = true;
        if (cam) {
            _baseSize = cam->orthographicSize;
            _baseY = cam->transform().localPosition().y;
        }
        for (auto& r : lifted) _liftedY.push_back(r.Get() ? r->anchoredPosition().y : 0);
    }
    _inset = inset;
    if (cam) {
        float size = _baseSize, y = _baseY;
        // Canvas units are logical pixels of the fitted screen, which the view spans.
        InsetView(_baseSize, _baseY, inset, static_cast<float>(Screen::height()), size, y);
        cam->orthographicSize = size;
        _appliedSize = size;
        Vec3 p = cam->transform().localPosition();
        cam->transform().SetLocalPosition({p.x, y, p.z});
    }
    for (size_t i = 0; i < lifted.size(); ++i)
        if (RectTransform* r = lifted[i].Get()) r->SetAnchoredPosition({r->anchoredPosition().x, _liftedY[i] + inset});
}
