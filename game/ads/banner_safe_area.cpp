/*
 * Each late frame compares the inset the house network's banner calls for with the one applied,
 * and moves the layout only when they differ. Every move starts from heights captured at the first
 * change, so showing and hiding the banner repeatedly adds up no drift.
 */
#include "game/ads/banner_safe_area.h"

#include "game/ads/iron_source_manager.h"

using namespace engine;

void BannerSafeArea::LateUpdate() {
    float wanted = 0;
    if (!IronSourceManager::IsNull())
        if (auto* house = dynamic_cast<HouseAdNetwork*>(IronSourceManager::Instance()->network()))
            if (house->bannerVisible()) wanted = HouseAdNetwork::kBannerHeight;
    if (wanted != _inset) Apply(wanted);
}

void BannerSafeArea::Apply(float inset) {
    if (!_captured) {
        _captured = true;
        if (Camera* cam = worldCamera.Get()) _cameraY = cam->transform().localPosition().y;
        // An empty reference still gets an entry, so index i means the same object in both lists.
        for (auto& t : fixedOnScreen) _fixedY.push_back(t.Get() ? t->localPosition().y : 0);
        for (auto& r : lifted) _liftedY.push_back(r.Get() ? r->anchoredPosition().y : 0);
    }
    _inset = inset;
    // Canvas units of the reference screen (1920 high) to world units of the camera.
    Camera* cam = worldCamera.Get();
    // With orthographicSize 5 the view is 10 units high, so an inset of 192 gives 192 * 10 / 1920
    // = 1 unit.
    const float worldInset = cam ? inset * (2 * cam->orthographicSize) / 1920.f : 0;
    if (cam) {
        Vec3 p = cam->transform().localPosition();
        cam->transform().SetLocalPosition({p.x, _cameraY - worldInset, p.z});
    }
    for (size_t i = 0; i < fixedOnScreen.size(); ++i)
        if (Transform* t = fixedOnScreen[i].Get()) {
            Vec3 p = t->localPosition();
            t->SetLocalPosition({p.x, _fixedY[i] - worldInset, p.z});
        }
    for (size_t i = 0; i < lifted.size(); ++i)
        if (RectTransform* r = lifted[i].Get()) r->SetAnchoredPosition({r->anchoredPosition().x, _liftedY[i] + inset});
}
