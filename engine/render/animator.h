#pragma once
// Our keyframe animator. A controller is data: named states, each a clip of keyed
// tracks (local position, scale, rotation, alpha, sprite frames) and events at keyed
// times. Controllers are built in code or read from JSON under the asset roots:
//
//   { "default": "Idle",
//     "states": [ { "name": "Idle", "length": 1.0, "loop": true, "speed": 1,
//                   "position": [[0, 0, 0, 0], [0.5, 0, 0.1, 0]],   // t, x, y, z
//                   "scale":    [[0, 1, 1, 1]],                     // t, x, y, z
//                   "rotation": [[0, 0], [1, 360]],                 // t, degrees
//                   "alpha":    [[0, 1]],                           // t, alpha
//                   "sprites":  [[0, "Sprites/Default/Hammer/0"]],  // t, sprite path
//                   "events":   [[0.4, "Pop"]] } ] }                // t, name
//
// Events fire once per play when their time is reached, again on every loop; a
// handler may Play another state (the rest of that step is then dropped).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/math.h"
#include "engine/render/draw.h"

namespace engine {

enum class AnimatedProperty { LocalPosition, LocalScale, Rotation, Alpha };

struct AnimationKey {
    float time = 0;
    Vec3 value;  // rotation and alpha use x
};

struct AnimationTrack {
    AnimatedProperty property = AnimatedProperty::LocalPosition;
    std::vector<AnimationKey> keys;  // by time; linear in between, held past the ends
    Vec3 Sample(float t) const;
};

struct SpriteKey {
    float time = 0;
    std::shared_ptr<Sprite> sprite;
};

struct AnimationEvent {
    float time = 0;
    std::string name;
};

struct AnimationClip {
    std::string name;
    float length = 1;  // seconds
    bool loop = false;
    float speed = 1;
    std::vector<AnimationTrack> tracks;
    std::vector<SpriteKey> sprites;  // frames by time, each held until the next
    std::vector<AnimationEvent> events;

    AnimationClip& Key(AnimatedProperty property, float time, Vec3 value);
    AnimationClip& Frame(float time, std::shared_ptr<Sprite> sprite);
    AnimationClip& Event(float time, std::string name);
};

class AnimatorController {
public:
    std::vector<AnimationClip> states;
    std::string defaultState;  // played on enable; the first state when empty

    /// Adds (or replaces) a state.
    AnimationClip& AddState(const std::string& name, float length, bool loop);
    const AnimationClip* Find(const std::string& name) const;

    /// Null (and a log line) on malformed text.
    static std::shared_ptr<AnimatorController> FromJson(const std::string& text, const std::string& debugName);
    /// Puts a controller built in code under a resource path; Resources::Load finds it
    /// before any JSON file.
    static void Register(const std::string& path, std::shared_ptr<AnimatorController> controller);
    /// The loader behind Resources::Load<AnimatorController>.
    static std::shared_ptr<AnimatorController> LoadFromResources(const std::string& path);
};

class Animator : public Behaviour {
public:
    float speed = 1;
    bool useUnscaledTime = false;

    std::shared_ptr<AnimatorController> controller() const { return _controller; }
    /// Sets the controller and, while enabled, plays its default state.
    void SetController(std::shared_ptr<AnimatorController> controller);

    /// Starts state at normalizedTime (0..1 of its length). There is one layer: any
    /// layer is accepted. An unknown state logs once and changes nothing.
    void Play(const std::string& state, int layer = -1, float normalizedTime = 0);
    /// Stops advancing; the pose stays.
    void Stop() { _playing = false; }
    bool IsPlaying() const { return _playing; }
    bool IsInState(const std::string& state) const { return _clip && _clip->name == state; }
    /// Empty before the first Play.
    const std::string& currentStateName() const;
    /// Time in the state over its length; past 1 on looping states (2.5 = half through the third loop).
    float normalizedTime() const;
    /// Moves the current state on by seconds (already scaled), firing its events.
    void Advance(float seconds);

    /// Every event reached, by name.
    engine::Event<const std::string&> onEvent;
    /// A non-looping state reached its end (once per play), by name.
    engine::Event<const std::string&> onStateComplete;
    /// Calls handler for each event of this name (a keyed function, in effect).
    void AddEventHandler(const std::string& eventName, std::function<void()> handler);

    void OnEnable() override;
    void Update() override;

private:
    void Apply();
    void FireEvents(double from, double to, bool inclusive, uint32_t playId);

    std::shared_ptr<AnimatorController> _controller;
    const AnimationClip* _clip = nullptr;
    double _time = 0;  // seconds into the state, not wrapped
    bool _playing = false;
    bool _freshPlay = false;  // events at the start time still to fire
    uint32_t _playId = 0;
    std::vector<std::pair<std::string, std::function<void()>>> _handlers;
};

}  // namespace engine
