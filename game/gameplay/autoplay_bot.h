#pragma once
// A simple player for soak tests and benchmarks: it aims and drops whenever a drop is
// allowed, and plays through every popup of a game as a player would, with real
// touches: it watches or declines the revive (at random), confirms new fruits, now
// and then pauses (resuming, or asking to restart or quit and thinking better of it),
// sometimes takes the end bonus, watches ads to their end and replays.
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/core.h"

namespace engine {
class Component;
}

/// Counters over every game of a run (the play scene reloads between games).
struct AutoplayStats {
    int64_t merges = 0;
    int64_t finishedMoves = 0;  // drops of the games that ended
    int64_t currentMoves = 0;   // drops of the game in progress
    int64_t games = 0;          // games that reached their end popup
    int64_t gamesStarted = 0;   // play scenes the bot has played in
    int64_t score = 0;      // best final score of the run
    int64_t lastScore = 0;  // of the game in progress or just ended
    int32_t maxLevel = 0;
    int64_t reviveOffers = 0;
    int64_t revives = 0;          // revives played out (after a watched video)
    int64_t revivesDeclined = 0;  // offers left to run out
    int64_t endPopups = 0;
    int64_t bonuses = 0;
    int64_t pauses = 0;
    int64_t newFruitPopups = 0;
    bool lastReviveWatched = false;  // the bot's last answer, and how often in a row
    int reviveStreak = 0;
    bool bonusSkipped = false;  // the last end popup went without the bonus
    static AutoplayStats& Get();
    void WriteTo(nlohmann::json& out) const;
};

/// The bot's part outside a game, kept across scenes: it watches every full-screen ad
/// to its end and closes it (the home screen presses its own play under --autoplay).
class AutoplayPilot : public engine::Behaviour {
public:
    void Update() override;
    /// A full-screen ad is up (and is being watched).
    static bool AdShowing();

private:
    float _timer = 0;
};

/// The pilot on a kept object (once per run).
AutoplayPilot* CreateAutoplayPilot();

/// A tap at the centre of a UI element, through the event system.
void AutoplayTap(const engine::Component* target);

class AutoplayBot : public engine::Behaviour {
public:
    /// Seconds between the moment a drop is allowed and the bot's release.
    float thinkTime = 0.05f;
    /// Seconds to look at a popup before answering it.
    float lookTime = 0.8f;
    /// Seconds to look at the end popup before replaying.
    float endPause = 1.5f;
    /// Chances: watch the revive video, take the end bonus, pause during a game.
    float watchReviveChance = 0.5f;
    float bonusChance = 0.6f;
    float pauseChance = 0.8f;
    /// Share of drops that stack up the pile rather than aim at a match.
    float stackChance = 0.9f;
    /// How much a stacking drop prefers the walls (they keep a pile from rolling away).
    float wallBias = 2.0f;

    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    float ChooseX() const;
    void Touch(int phase, float worldX);
    void TapUi(const engine::Component* target);
    bool HandlePopups();
    void Play();

    enum class Step { Waiting, Pressed };
    enum class PauseStep { None, Opened, AskedRestart, AskedQuit };
    Step _step = Step::Waiting;
    float _timer = 0;
    float _popupTimer = 0;
    bool _gameCounted = false;
    bool _offerDecided = false;
    bool _endCounted = false;
    bool _bonusTried = false;
    bool _replayAsked = false;
    bool _tapRevive = false;
    bool _bonusTapped = false;
    bool _bonusCounted = false;
    bool _wasEnded = false;
    bool _pauseDone = false;
    int _pauseAtMove = -1;
    PauseStep _pauseStep = PauseStep::None;
    engine::SubscriptionId _mergeSubscription = 0;
};
