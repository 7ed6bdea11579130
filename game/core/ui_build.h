#pragma once
// Helpers for building screens in code: images, labels and buttons on a canvas,
// placed by anchor and anchored position (canvas units, y up), and the game's panel
// art with its nine-slice borders.
#include <memory>
#include <string>

#include "engine/core/core.h"
#include "engine/ui/ui.h"

/// Raised on every tap of a button made by ui_build::Button, before its other
/// listeners: the interface sounds play the click from it.
class ButtonClicks final : public engine::Subsystem {
public:
    explicit ButtonClicks(engine::Application& app) : Subsystem(app) {}
    engine::Event<> clicked;
};

namespace ui_build {

struct Place {
    engine::Vec2 anchor{0.5f, 0.5f};  // anchorMin = anchorMax
    engine::Vec2 position{};          // anchored position
    engine::Vec2 size{100, 100};
    engine::Vec2 pivot{0.5f, 0.5f};
};

/// A copy of a loaded sprite with nine-slice borders in pixels (the cached sprite
/// stays untouched). Null when the art is missing: images then draw flat colour.
std::shared_ptr<engine::Sprite> Sliced(const std::string& path, float border);
std::shared_ptr<engine::Sprite> Sliced(const std::string& path, float left, float bottom, float right, float top);
/// The sprite at path, sliced when it is one of the game's panel or button pieces.
std::shared_ptr<engine::Sprite> UISprite(const std::string& path);

/// Components on an existing rect object.
engine::Image* AddImage(engine::GameObject* go, std::shared_ptr<engine::Sprite> sprite,
                        engine::Color color = engine::Color::White(), bool raycast = false);
engine::RichText* AddText(engine::GameObject* go, const std::string& text, float size,
                          engine::Color color = engine::Color::White(),
                          engine::TextAnchor alignment = engine::TextAnchor::MiddleCenter);
/// Fills the parent rect, less an inset on each side.
void Stretch(engine::GameObject* go, engine::Vec2 inset = {});
void Stretch(engine::RectTransform* rect);

/// New rect objects.
engine::RectTransform* Rect(const std::string& name, engine::Transform* parent, const Place& place);
engine::Image* Image(const std::string& name, engine::Transform* parent, const Place& place,
                     const std::string& spritePath, engine::Color color = engine::Color::White());
engine::RichText* Text(const std::string& name, engine::Transform* parent, const Place& place,
                       const std::string& text, float fontSize, engine::Color color = engine::Color::White(),
                       engine::TextAnchor alignment = engine::TextAnchor::MiddleCenter);
/// A button drawn with a sprite (sliced when it is panel art), pressed feedback by
/// scale, the click raised through ButtonClicks, and an optional label.
engine::Button* Button(const std::string& name, engine::Transform* parent, const Place& place,
                       const std::string& spritePath, const std::string& label = {}, float fontSize = 44);

}  // namespace ui_build
