#pragma once
// Base of every world drawable component (sprites, particles): a sorting layer and
// order, and registration as a Renderable while active and enabled.
#include <string>

#include "engine/core/component.h"
#include "engine/render/draw.h"

namespace engine {

class Renderer : public Behaviour, public Renderable {
public:
    ~Renderer() override;

    const std::string& sortingLayerName() const { return _layerName; }
    void SetSortingLayerName(const std::string& name);
    int sortingLayerID() const { return _layerIndex; }
    int sortingOrder = 0;

    /// Layer, order, then the transform's z (larger z drawn first).
    SortKey sortKey() const override;

protected:
    void InternalEnable() override;
    void InternalDisable() override;

private:
    std::string _layerName = "Default";
    int _layerIndex = 0;
    bool _registered = false;
};

}  // namespace engine
