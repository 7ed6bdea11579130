#pragma once
// Keeps a popup's nested canvases and renderers (particles, animated icons) layered
// above the popup's own canvas wherever the popup's order moves: each keeps its
// authored order as an offset from the root canvas.
#include <vector>

#include "engine/core/core.h"
#include "engine/render/renderer.h"
#include "engine/ui/canvas.h"

class RefreshSortingOrder : public engine::Behaviour {
public:
    // Set in the scene.
    std::vector<engine::ObjectRef<engine::Canvas>> layersCanvas;
    std::vector<engine::ObjectRef<engine::Renderer>> layersRenderer;

    void Awake() override;
    void OnEnable() override { RefreshRenderersSortingOrder(); }

    /// Re-applies the layering against the current root canvas.
    void RefreshRenderersSortingOrder();

    /// The authored orders, captured when the object is created.
    const std::vector<int>& canvasSortingOrder() const { return _canvasSortingOrder; }
    const std::vector<int>& rendererSortingOrder() const { return _rendererSortingOrder; }

private:
    std::vector<int> _canvasSortingOrder;
    std::vector<int> _rendererSortingOrder;
};

class UIExtension {
public:
    /// The root canvas of the nearest canvas on the element or its parents; null
    /// when there is none.
    static engine::Canvas* GetRootCanvas(const engine::Component* element);
};
