/*
 * Keeps a view's theme setters in step with the player data. Connect alone applies and subscribes;
 * Awake and FollowThemes both call it, and the first call that finds the follower awake with a
 * setter and the data present does the work.
 */
#include "game/data/theme_follower.h"

#include "game/data/game_data.h"

using namespace engine;

void ThemeFollower::Awake() {
    _awake = true;
    Connect();
}

void ThemeFollower::Connect() {
    // Added to an active object, it wakes before FollowThemes gives its setters.
    if (!_awake || _connected || (!onBackground && !onFruit)) return;
    GameData* data = GameData::Instance();
    if (!data) return;
    // Set before the setters run, so a Connect call made from inside one returns at once.
    _connected = true;
    if (onBackground) {
        onBackground(data->ThemeBackground());
        _backgroundSub = data->OnBackgroundThemeChange.Add([this](ThemeBackground t) { onBackground(t); });
    }
    if (onFruit) {
        onFruit(data->ThemeFruit());
        _fruitSub = data->OnFruitThemeChange.Add([this](ThemeFruit t) { onFruit(t); });
    }
}

// The handlers capture this, so they have to leave the events before the follower is gone.
void ThemeFollower::OnDestroy() {
    if (GameData::IsNotNull()) {
        GameData* data = GameData::Instance();
        if (_backgroundSub) data->OnBackgroundThemeChange.Remove(_backgroundSub);
        if (_fruitSub) data->OnFruitThemeChange.Remove(_fruitSub);
    }
    _backgroundSub = _fruitSub = 0;
    _connected = false;
}

ThemeFollower* FollowThemes(GameObject& go, std::function<void(ThemeBackground)> onBackground,
                            std::function<void(ThemeFruit)> onFruit) {
    auto* follower = go.AddComponent<ThemeFollower>();
    follower->onBackground = std::move(onBackground);
    follower->onFruit = std::move(onFruit);
    follower->Connect();
    return follower;
}
