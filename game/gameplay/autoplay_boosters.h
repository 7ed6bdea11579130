#pragma once
// The autoplay bot's use of boosters: now and then, between drops, it opens one of
// the three popups, pays for a use the way the player can (owned, gold, or a watched
// video), and plays the booster through touches. Decisions come from the seeded
// random generator, so a seeded run replays exactly.
#include <cstdint>

#include "engine/core/math.h"

class GamePlayManager;
class BoosterPopup;
class BoosterButton;

class AutoplayBoosters {
public:
    /// Chance, after each of the bot's drops, that it reaches for a booster.
    float chancePerDrop = 0.06f;
    /// Uses per game (the bot lives as long as its play scene): with no cap the shake
    /// and the hammer keep the pile down for ever and a game never ends.
    int maxPerGame = 3;

    /// Called by the bot after each of its drops.
    void OnDropped();
    /// Runs one frame; true while a booster has the touches (the bot waits).
    bool Update(GamePlayManager* gm);

private:
    enum class Step { Idle, Opening, Paying, WatchingAd, Shaking, Hammering, Picking, Finishing };
    enum class Pay { Use, Buy, Video };
    bool Choose(GamePlayManager* gm);
    void Abandon(GamePlayManager* gm);

    Step _step = Step::Idle;
    Pay _pay = Pay::Use;
    int _kind = 0;  // 0 shake, 1 hammer, 2 pick
    bool _wanted = false;
    int _used = 0;
    float _timer = 0;   // real seconds in the current step
    float _total = 0;   // real seconds since the popup opened
    int _frame = 0;
    bool _dragging = false;
    engine::Vec2 _finger;
};
