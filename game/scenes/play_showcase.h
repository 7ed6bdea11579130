#pragma once
// Opens one popup of the play scene over a game in progress, for screenshots
// (`--popup NAME`): a few fruits lie in the tank and the popup opens on the real path.
#include <string>

#include "engine/core/core.h"

class PlayShowcase : public engine::Behaviour {
public:
    /// revive, end, pause, quit, restart or newfruit.
    std::string popup;

    void Awake() override;
    void Update() override;

private:
    int _frame = 0;
};
