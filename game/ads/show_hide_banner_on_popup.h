#pragma once
// Put on a popup: the banner shows while the popup's object is enabled.
#include "engine/core/core.h"

class ShowHideBannerOnPopup : public engine::Behaviour {
public:
    void OnEnable() override;
    void OnDisable() override;
};
