#include "game/replay/game_inputs.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/physics/physics_world.h"
#include "engine/ui/event_system.h"
#include "game/replay/replay_file.h"

#ifndef FT_BUILD_ID
#define FT_BUILD_ID "fruittank-dev"
#endif

using namespace engine;
using replay::InputEvent;
using replay::InputKind;

const char* ReplayBuildId() { return FT_BUILD_ID; }

float QuantizedFrameTime::Next(double seconds) {
    const double q = replay::kTimeQuantum;
    const double want = std::max(0.0, seconds) + _carry;
    double units = _units;
    if (units < 0 || std::fabs(want - units * q) > q) units = std::min(std::round(want / q), 240.0);  // a second at most
    _units = units;
    _carry = std::clamp(want - units * q, -q, q);
    return static_cast<float>(units) * replay::kTimeQuantum;
}

namespace {
// The first game's seed follows the shared generator's seed (--seed, a test's) without
// drawing from it: the game no longer shifts what others draw.
uint64_t SeedFromShared() {
    std::mt19937_64 copy = Random::Engine();
    uint64_t z = copy() + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}
}  // namespace

GameInputs::GameInputs(Application& app) : Subsystem(app), _seeds(SeedFromShared()) {
    // Touches are dispatched in the event system's input phase: made first, it runs
    // before this one, so a touch's input takes effect in the frame it came in.
    app.Get<EventSystem>();
}

GameInputs* GameInputs::Current() {
    Application* app = Application::Current();
    return app ? &app->Get<GameInputs>() : nullptr;
}

uint32_t GameInputs::frame() const {
    return _begun ? static_cast<uint32_t>(app().time().frameCount - _startFrame) : 0;
}

void GameInputs::BeginGame(uint8_t theme, const void* owner, Applier apply) {
    _apply = std::move(apply);
    _owner = owner;
    _begun = true;
    _gameOn = true;
    _startFrame = app().time().frameCount;
    _merges = 0;
    _queue.clear();
    _outcome.reset();
    // A game steps its physics from a clean slate, whatever ran before it.
    if (PhysicsWorld* world = PhysicsWorld::Current()) world->Rebuild();
    if (_replaying) {
        _play.Seed(_playing.header.seed);
        _nextEvent = 0;
        _nextScale = 0;
        _replayScale = 1;
        return;
    }
    _record = {};
    _record.header.buildId = ReplayBuildId();
    _record.header.seed = _seeds.Next();
    _record.header.theme = theme;
    _play.Seed(_record.header.seed);
    _lastScale = 1;
}

void GameInputs::Submit(InputKind kind, int32_t value, float x) {
    if (_replaying || !_gameOn) return;
    _queue.push_back(InputEvent{0, kind, value, x});
}

void GameInputs::Note(InputKind kind, int32_t value, float x) {
    if (!_replaying && _gameOn) Record(kind, value, x);
}

void GameInputs::Record(InputKind kind, int32_t value, float x) {
    if (!_recordingOn) return;
    // Frame 0 is the frame the game began in: what happens in it counts as frame 1's.
    _record.events.push_back(InputEvent{std::max<uint32_t>(1, frame()), kind, value, x});
}

float GameInputs::ReplayTimeScale(uint32_t f) {
    const auto& events = _playing.events;
    while (_nextScale < events.size() && events[_nextScale].frame <= f) {
        if (events[_nextScale].kind == InputKind::TimeScale) _replayScale = events[_nextScale].x;
        ++_nextScale;
    }
    return _replayScale;
}

void GameInputs::OnInput() {
    if (!_gameOn) return;
    const uint32_t f = frame();
    if (f == 0) return;  // the frame the game began in
    if (_replaying) {
        const auto& events = _playing.events;
        while (_nextEvent < events.size() && events[_nextEvent].frame <= f) {
            const InputEvent e = events[_nextEvent++];
            if (e.frame == f) Apply(e);
        }
        return;
    }
    if (_recordingOn) {
        const TimeState& t = app().time();
        _record.frameTimes.push_back(t.unscaledDeltaTime);
        // The scale this frame's time was made with: an input handler earlier in this
        // phase may have changed the live one already.
        const float base = std::min(t.unscaledDeltaTime, t.maximumDeltaTime);
        float scale = t.timeScale;
        if (base * scale != t.deltaTime) scale = t.deltaTime == 0 ? 0.f : t.deltaTime == base ? 1.f : t.deltaTime / base;
        if (scale != _lastScale) {
            _lastScale = scale;
            Record(InputKind::TimeScale, 0, scale);
        }
    }
    // Applying may queue more (a choice that ends the game): those wait a frame.
    std::vector<InputEvent> now;
    now.swap(_queue);
    for (InputEvent& e : now) Apply(e);
}

void GameInputs::Apply(const InputEvent& e) {
    if (!_apply || e.kind == InputKind::TimeScale || e.kind == InputKind::AdOutcome) return;
    if (_replaying) {
        _apply(e);
        return;
    }
    // Recorded before it is applied (an answer that ends the game writes the file), and
    // taken back when it had no effect: a drop refused now is no input of the game.
    const size_t before = _record.events.size();
    Record(e.kind, e.value, e.x);
    if (!_apply(e) && _record.events.size() > before) _record.events.resize(before);
}

void GameInputs::EndGame(int64_t score, uint64_t pileHash) {
    if (!_gameOn) return;
    _gameOn = false;
    GameOutcome o{score, pileHash, _merges, frame()};
    _outcome = o;
    if (_replaying) return;
    if (!_recordingOn) return;
    _record.header.finalScore = score;
    _record.header.pileHash = pileHash;
    _record.header.merges = _merges;
    _record.header.frames = static_cast<uint32_t>(_record.frameTimes.size());
    if (!_folder.empty()) {
        std::string error;
        if (!SaveReplay(_folder, _record, &error)) Log::Warn("REPLAY: game not kept: %s", error.c_str());
    }
}

void GameInputs::Play(replay::Replay r) {
    _playing = std::move(r);
    _replaying = true;
    _begun = false;
    _gameOn = false;
    _outcome.reset();
}

void GameInputs::EndOfScene(const void* owner) {
    if (owner != _owner) return;
    _owner = nullptr;
    _gameOn = false;
    _apply = nullptr;
    _queue.clear();
}
