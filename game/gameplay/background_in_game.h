#pragma once
// The themed backdrop of a scene: wall, pattern and floor behind, the tank's glass
// and frame in front. Every target is optional. Our play scene draws all five as
// world sprites, so the three backdrop targets are sprite renderers here too.
#include <string>

#include "engine/core/component.h"
#include "engine/render/sprite_renderer.h"
#include "game/data/theme_types.h"

class BackgroundInGame : public engine::Behaviour {
public:
    engine::ObjectRef<engine::SpriteRenderer> background;
    engine::ObjectRef<engine::SpriteRenderer> pattern;
    engine::ObjectRef<engine::SpriteRenderer> floor;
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
