#include "engine/render/renderer.h"

#include "engine/core/transform.h"

namespace engine {

Renderer::~Renderer() {
    if (_registered) UnregisterRenderable(this);
}

void Renderer::SetSortingLayerName(const std::string& name) {
    _layerName = name.empty() ? "Default" : name;
    _layerIndex = SortingLayers::IndexOf(_layerName);
}

SortKey Renderer::sortKey() const {
    SortKey key;
    key.sortingLayer = SortingLayers::IndexOf(_layerName);  // layers may be redefined later
    key.sortingOrder = sortingOrder;
    key.depth = transform().position().z;
    return key;
}

void Renderer::InternalEnable() {
    // Layers may be redefined between scenes; refresh the index on every enable.
    _layerIndex = SortingLayers::IndexOf(_layerName);
    RegisterRenderable(this);
    _registered = true;
}

void Renderer::InternalDisable() {
    UnregisterRenderable(this);
    _registered = false;
}

}  // namespace engine
