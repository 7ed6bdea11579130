#pragma once
// Small helpers for building screens in code: images, labels and buttons on a
// canvas, placed by anchor and anchored position (logical pixels, y up).
#include <string>

#include "engine/core/core.h"
#include "engine/ui/ui.h"

namespace ui_build {

struct Place {
    engine::Vec2 anchor{0.5f, 0.5f};  // anchorMin = anchorMax
    engine::Vec2 position{};          // anchored position
    engine::Vec2 size{100, 100};
    engine::Vec2 pivot{0.5f, 0.5f};
};

engine::RectTransform* Rect(const std::string& name, engine::Transform* parent, const Place& place);
engine::Image* Image(const std::string& name, engine::Transform* parent, const Place& place,
                     const std::string& spritePath, engine::Color color = engine::Color::White());
engine::RichText* Text(const std::string& name, engine::Transform* parent, const Place& place,
                       const std::string& text, float fontSize, engine::Color color = engine::Color::White(),
                       engine::TextAnchor alignment = engine::TextAnchor::MiddleCenter);
/// A button drawn with a sprite (sliced when it has borders) and an optional label.
engine::Button* Button(const std::string& name, engine::Transform* parent, const Place& place,
                       const std::string& spritePath, const std::string& label = {}, float fontSize = 44);
/// Full-screen stretch inside the parent rect.
void Stretch(engine::RectTransform* rect);

}  // namespace ui_build
