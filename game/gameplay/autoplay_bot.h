#pragma once
// A simple player for soak tests and benchmarks: it aims, drops whenever a drop is
// allowed, and starts a new game when one ends. It plays through real touches.
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/core.h"

/// Counters over every game of a run (the play scene reloads between games).
struct AutoplayStats {
    int64_t merges = 0;
    int64_t finishedMoves = 0;  // drops of the games that ended
    int64_t currentMoves = 0;   // drops of the game in progress
    int64_t games = 0;
    int64_t score = 0;      // best final score of the run
    int64_t lastScore = 0;  // of the game in progress or just ended
    int32_t maxLevel = 0;
    static AutoplayStats& Get();
    void WriteTo(nlohmann::json& out) const;
};

/// On the home screen: after a short look, taps PLAY like a player (a run started with
/// --autoplay goes from the first scene into play).
class AutoplayHome : public engine::Behaviour {
public:
    float lookTime = 1.0f;
    void Update() override;

private:
    float _timer = 0;
    bool _tapped = false;
};

class AutoplayBot : public engine::Behaviour {
public:
    /// Seconds between the moment a drop is allowed and the bot's release.
    float thinkTime = 0.12f;
    /// Seconds to look at the end of a game before starting the next one.
    float endPause = 1.5f;

    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    float ChooseX() const;
    /// Answers an open ad-break offer (and its reward popup) like a player; true while
    /// one is up, so nothing else is played.
    bool AnswerAdBreak();
    void TapAt(engine::Vec2 screen);
    void Touch(int phase, float worldX);

    enum class Step { Waiting, Pressed };
    Step _step = Step::Waiting;
    float _timer = 0;
    float _endTimer = 0;
    bool _gameCounted = false;
    bool _replayAsked = false;
    engine::SubscriptionId _mergeSubscription = 0;
    float _answerTimer = 0;
    int _adBreaksAnswered = 0;
};
