#pragma once
// Has a view below the player data (the home screen, the loading panel) follow the
// player's chosen themes: its setters get the current themes when the follower wakes,
// then every change, until the follower is destroyed. Whoever builds the view adds it:
//
//   FollowThemes(home->gameObject(), [home](ThemeBackground t) { home->SetUpBackground(t); });
#include <functional>

#include "engine/core/core.h"
#include "game/core/theme_types.h"

class ThemeFollower : public engine::Behaviour {
public:
    std::function<void(ThemeBackground)> onBackground;
    std::function<void(ThemeFruit)> onFruit;

    void Awake() override;
    void OnDestroy() override;
    /// Applies the current themes and listens for changes, once; Awake does it, and
    /// FollowThemes when the follower woke before its setters were given.
    void Connect();

private:
    bool _awake = false, _connected = false;
    engine::SubscriptionId _backgroundSub = 0, _fruitSub = 0;
};

/// A follower on go for the given setters (either may be empty).
ThemeFollower* FollowThemes(engine::GameObject& go, std::function<void(ThemeBackground)> onBackground,
                            std::function<void(ThemeFruit)> onFruit = {});
