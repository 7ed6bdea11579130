#pragma once
// Every input that changes a game goes through here, live or replayed: a touch that
// drops, the revive choice, a booster's moves. Live, inputs queue and are applied at
// this subsystem's input phase, and each applied one is recorded with its frame; a
// replay applies the recorded ones at the same frames instead. With the frame times
// and the game's seed, that makes a game's outcome a function of its replay.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/random_stream.h"
#include "game/replay/replay_format.h"

/// This build's id: replays from another build are refused, not mis-verified.
const char* ReplayBuildId();

/// The loop's real frame times as whole quanta of replay::kTimeQuantum, the rest carried
/// into the next frame (game time keeps up with the clock, within a quantum): the frame
/// keeps the last frame's count until the clock has drifted a whole quantum from it, so a
/// steady but uneven display repeats one value, which a replay stores in a few bytes.
class QuantizedFrameTime {
public:
    float Next(double seconds);

private:
    double _carry = 0;
    double _units = -1;  // the last frame's, -1 before the first
};

struct GameOutcome {
    int64_t score = 0;
    uint64_t pileHash = 0;
    uint32_t merges = 0;
    uint32_t frames = 0;
};

class GameInputs final : public engine::Subsystem {
public:
    explicit GameInputs(engine::Application& app);

    /// The current application's (created on first use); null without one.
    static GameInputs* Current();

    /// The dice of the game in progress: levels and spawn jitter draw here only.
    engine::RandomStream& random() { return _play; }
    /// Seeds the source of each game's seed (--seed); unseeded runs use the device.
    void SetSeed(uint64_t seed) { _seeds.Seed(seed); }
    /// Live games are written to this folder's replays/ at their end (none when empty).
    void SetReplayFolder(std::filesystem::path folder) { _folder = std::move(folder); }
    /// When false, nothing is recorded (benches measuring the cost of recording).
    void SetRecording(bool on) { _recordingOn = on; }

    // --- the play scene's side ---------------------------------------------------
    /// Applies one input to the game; true when it took effect.
    using Applier = std::function<bool(const replay::InputEvent&)>;
    /// A game begins: inputs go to apply until its owner's EndOfScene.
    void BeginGame(uint8_t theme, const void* owner, Applier apply);
    /// The owner's game goes with its scene (a game left before its end is not kept);
    /// a later game's owner is left alone (scenes overlap while one replaces another).
    void EndOfScene(const void* owner);
    /// Queues an input; it takes effect at the next input phase (in a replay, only
    /// the recorded inputs do).
    void Submit(replay::InputKind kind, int32_t value = 0, float x = 0);
    /// Records an input the game applied itself in the input phase (a booster's drag).
    void Note(replay::InputKind kind, int32_t value = 0, float x = 0);
    void NoteMerge() { ++_merges; }
    void EndGame(int64_t score, uint64_t pileHash);

    // --- replays --------------------------------------------------------------------
    /// The next game started plays r's inputs instead of live ones.
    void Play(replay::Replay r);
    bool replaying() const { return _replaying; }
    bool gameOn() const { return _gameOn; }
    bool gameBegun() const { return _begun; }
    /// Frames of the game so far (live or replayed).
    uint32_t frame() const;
    /// Set once a game has ended (live or replayed).
    const std::optional<GameOutcome>& outcome() const { return _outcome; }
    /// The last game recorded live (kept after its end, for tests and the file).
    const replay::Replay& recorded() const { return _record; }
    /// The time scale the replay's frame runs at (the runner sets it before the frame).
    float ReplayTimeScale(uint32_t frame);

    void OnInput() override;

private:
    void Apply(const replay::InputEvent& e);
    void Record(replay::InputKind kind, int32_t value, float x);

    engine::RandomStream _play;
    engine::RandomStream _seeds;
    std::filesystem::path _folder;
    bool _recordingOn = true;
    bool _replaying = false;
    bool _gameOn = false;
    bool _begun = false;
    int _startFrame = 0;
    float _lastScale = 1;
    uint32_t _merges = 0;
    replay::Replay _record;
    replay::Replay _playing;
    size_t _nextEvent = 0;
    size_t _nextScale = 0;
    float _replayScale = 1;
    std::vector<replay::InputEvent> _queue;
    Applier _apply;
    const void* _owner = nullptr;
    std::optional<GameOutcome> _outcome;
};
