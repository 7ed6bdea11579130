#pragma once
// Development overlay: the smoothed frame time and rate in the screen's lower left.
//
//   if (options.fps) CreateFPSDisplay();
#include <string>

#include "engine/core/core.h"
#include "engine/ui/rich_text.h"

class FPSDisplay : public engine::Behaviour {
public:
    /// The label it writes; made by CreateFPSDisplay.
    engine::ObjectRef<engine::RichText> label;

    void Awake() override;
    void Update() override;
    void LateUpdate() override;

    float deltaTime() const { return _deltaTime; }
    /// "16.7 ms (60 fps)"; 0 fps before any frame was measured.
    static std::string FormatText(float deltaTime);

private:
    float _deltaTime = 0;
    std::string _shown;
};

/// An FPSDisplay on its own overlay canvas, kept across scene changes.
FPSDisplay* CreateFPSDisplay();
