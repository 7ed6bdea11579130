/*
 * Dresses a scene in the art of the current theme by loading one sprite per backdrop piece and
 * handing it to whatever shows that piece. Awake reads the theme and calls Setup, and with runtime
 * set it also subscribes, so later theme changes go through the same Setup. OnDestroy removes that
 * subscription if the data still exists.
 */
#include "game/gameplay/background_in_game.h"

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/image.h"
#include "game/data/game_data.h"

using namespace engine;

// The UI image wins if both are set, while SetSprite writes to both.
std::shared_ptr<Sprite> BackdropTarget::sprite() const {
    if (Image* i = image.Get()) return i->sprite;
    if (SpriteRenderer* r = renderer.Get()) return r->sprite;
    return nullptr;
}

void BackdropTarget::SetSprite(std::shared_ptr<Sprite> sprite) const {
    if (Image* i = image.Get()) i->sprite = sprite;
    if (SpriteRenderer* r = renderer.Get()) r->sprite = std::move(sprite);
}

GameObject* BackdropTarget::gameObject() const {
    if (Image* i = image.Get()) return &i->gameObject();
    if (SpriteRenderer* r = renderer.Get()) return &r->gameObject();
    return nullptr;
}

// A theme without a name falls back to the default folder, as in
// "Sprites/Default/Backgrounds/Floor_BG".
std::string BackgroundInGame::SpritePath(ThemeBackground theme, const char* name) {
    const char* folder = ThemeName(theme);
    return std::string("Sprites/") + (folder ? folder : "Default") + "/Backgrounds/" + name;
}

void BackgroundInGame::Awake() {
    GameData* data = GameData::Instance();
    const ThemeBackground theme = data ? data->ThemeBackground() : ThemeBackground::Default;
    // The scene's own art is the default theme.
    if (theme == ThemeBackground::Default && !runtime) return;
    Setup(theme);
    if (runtime && data) {
        data->OnBackgroundThemeChange.Add(this, &BackgroundInGame::OnBackgroundThemeChangeRuntime);
        _subscribed = true;
    }
}

void BackgroundInGame::OnDestroy() {
    if (_subscribed && GameData::IsNotNull())
        GameData::Instance()->OnBackgroundThemeChange.Remove(this, &BackgroundInGame::OnBackgroundThemeChangeRuntime);
    _subscribed = false;
}

// An unknown theme changes nothing. A missing target is skipped, and a sprite that does not load
// leaves the old one in place.
void BackgroundInGame::Setup(ThemeBackground newBackgroundTheme) {
    if (!ThemeName(newBackgroundTheme)) {
        Log::Error("BACKGROUND: unknown theme %d", static_cast<int>(newBackgroundTheme));
        return;
    }
    const struct {
        BackdropTarget target;
        const char* name;
    } targets[] = {{background, "Wall_BG"},
                   {pattern, "pattern_BG"},
                   {floor, "Floor_BG"},
                   {tankInGame.Get(), "Tank_ingame"},
                   {tankFrame.Get(), "Frame_Tank_ingame"}};
    for (const auto& t : targets) {
        if (!t.target.exists()) continue;
        if (auto sprite = Images::LoadSprite(SpritePath(newBackgroundTheme, t.name))) t.target.SetSprite(sprite);
    }
    // Switched on last, so a pattern that was off appears with its new sprite.
    if (GameObject* p = pattern.gameObject()) p->SetActive(true);
}

void BackgroundInGame::OnBackgroundThemeChangeRuntime(ThemeBackground newBackgroundTheme) {
    // The event may outlive the scene's objects while it is torn down.
    if (gameObject().IsDestroying()) return;
    Setup(newBackgroundTheme);
}
