#pragma once
// The themed backdrop of a scene: wall, pattern and floor behind, the tank's glass
// and frame in front. Every target is optional. The wall, pattern and floor are UI
// images on a canvas or world sprites (the play scene draws them in the world).
#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/render/sprite_renderer.h"
#include "engine/ui/graphic.h"
#include "game/core/theme_types.h"

/// A backdrop picture: a UI image, a world sprite, or neither.
struct BackdropTarget {
    engine::ObjectRef<engine::Image> image;
    engine::ObjectRef<engine::SpriteRenderer> renderer;

    BackdropTarget() = default;
    BackdropTarget(engine::Image* i) : image(i) {}
    BackdropTarget(engine::SpriteRenderer* r) : renderer(r) {}
    bool exists() const { return image || renderer; }
    /// The sprite shown (null without a target).
    std::shared_ptr<engine::Sprite> sprite() const;
    void SetSprite(std::shared_ptr<engine::Sprite> sprite) const;
    engine::GameObject* gameObject() const;
};

class BackgroundInGame : public engine::Behaviour {
public:
    BackdropTarget background;
    BackdropTarget pattern;
    BackdropTarget floor;
    engine::ObjectRef<engine::SpriteRenderer> tankInGame;
    engine::ObjectRef<engine::SpriteRenderer> tankFrame;
    /// Follow theme changes while the scene is open.
    bool runtime = false;

    void Setup(ThemeBackground newBackgroundTheme);
    void OnBackgroundThemeChangeRuntime(ThemeBackground newBackgroundTheme);

    /// "Sprites/{theme}/Backgrounds/{name}".
    static std::string SpritePath(ThemeBackground theme, const char* name);

    void Awake() override;
    void OnDestroy() override;

private:
    bool _subscribed = false;
};
