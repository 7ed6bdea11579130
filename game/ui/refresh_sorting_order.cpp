/*
 * Treats authored sorting orders as offsets from the root canvas. Awake records them once, and
 * each refresh adds them to the root's current order, so repeated refreshes never pile up.
 */
#include "game/ui/refresh_sorting_order.h"

#include <algorithm>

engine::Canvas* UIExtension::GetRootCanvas(const engine::Component* element) {
    if (!element) return nullptr;
    engine::Canvas* nearest = element->GetComponentInParent<engine::Canvas>();
    return nearest ? nearest->rootCanvas() : nullptr;
}

void RefreshSortingOrder::Awake() {
    // Must run before the first refresh, which overwrites the orders read here. An empty slot
    // stores 0 to keep the indexes of both lists in step.
    for (const auto& c : layersCanvas) _canvasSortingOrder.push_back(c ? c->sortingOrder() : 0);
    for (const auto& r : layersRenderer) _rendererSortingOrder.push_back(r ? r->sortingOrder : 0);
}

void RefreshSortingOrder::RefreshRenderersSortingOrder() {
    const engine::Canvas* root = UIExtension::GetRootCanvas(this);
    if (!root) return;
    // Entries added after creation have no stored order and are left alone.
    const size_t canvases = std::min(layersCanvas.size(), _canvasSortingOrder.size());
    for (size_t i = 0; i < canvases; ++i)
        if (engine::Canvas* c = layersCanvas[i].Get()) {
            c->SetSortingLayerName(root->sortingLayerName());
            // An authored order of 3 becomes 15 under a root at 12, and 23 once that root moves to
            // 20.
            c->SetSortingOrder(root->sortingOrder() + _canvasSortingOrder[i]);
        }
    const size_t renderers = std::min(layersRenderer.size(), _rendererSortingOrder.size());
    for (size_t i = 0; i < renderers; ++i)
        if (engine::Renderer* r = layersRenderer[i].Get()) {
            r->SetSortingLayerName(root->sortingLayerName());
            r->sortingOrder = root->sortingOrder() + _rendererSortingOrder[i];
        }
}
