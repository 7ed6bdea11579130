/*
 * Plays keyframed clips on a game object. An AnimatorController holds named states, each a clip of
 * property tracks, sprite frames and timed events, built in code or by FromJson. Update scales the
 * frame time, and Advance moves the clock, writes the pose through Apply, fires the events passed
 * and last reports completion. Handlers may start another clip while this runs; a successful Play
 * changes _playId, and code that calls out compares it to know when to stop. Key lists stay sorted
 * by time, which the searches rely on.
 */
#include "engine/render/animator.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/platform/resources.h"
#include "engine/render/animator_target.h"
#include "engine/render/image.h"

namespace engine {

// --- Clips -----------------------------------------------------------------------

Vec3 AnimationTrack::Sample(float t) const {
    // Holds the first value before the first key and the last value after the last key, so the
    // search below has a key on both sides. No keys give a default Vec3.
    if (keys.empty()) return {};
    if (t <= keys.front().time) return keys.front().value;
    if (t >= keys.back().time) return keys.back().value;
    // hi is the first key later than t and lo the one before it. Keys at 0 and 2 with t = 0.5
    // blend by 0.25. With keys at 0, 1, 1 and 2, t = 1 takes the second key at 1 as lo, which
    // makes a jump.
    auto hi = std::upper_bound(keys.begin(), keys.end(), t, [](float v, const AnimationKey& k) { return v < k.time; });
    auto lo = hi - 1;
    const float span = hi->time - lo->time;
    return Vec3::Lerp(lo->value, hi->value, span > 0 ? (t - lo->time) / span : 1.f);
}

// Keeps one track per property, made at first use. Keys may be added in any order; one with an
// equal time goes behind those already there.
AnimationClip& AnimationClip::Key(AnimatedProperty property, float time, Vec3 value) {
    auto track = std::find_if(tracks.begin(), tracks.end(), [&](const AnimationTrack& tr) { return tr.property == property; });
    if (track == tracks.end()) {
        tracks.push_back({property, {}});
        // push_back can invalidate the iterator, so it is taken anew.
        track = tracks.end() - 1;
    }
    auto at = std::upper_bound(track->keys.begin(), track->keys.end(), time,
                               [](float v, const AnimationKey& k) { return v < k.time; });
    track->keys.insert(at, {time, value});
    return *this;
}

AnimationClip& AnimationClip::Frame(float time, std::shared_ptr<Sprite> sprite) {
    auto at = std::upper_bound(sprites.begin(), sprites.end(), time, [](float v, const SpriteKey& k) { return v < k.time; });
    sprites.insert(at, {time, std::move(sprite)});
    return *this;
}

// Events with the same time keep the order they were added in and fire in that order.
AnimationClip& AnimationClip::Event(float time, std::string name) {
    auto at = std::upper_bound(events.begin(), events.end(), time,
                               [](float v, const AnimationEvent& e) { return v < e.time; });
    events.insert(at, {time, std::move(name)});
    return *this;
}

// A known name is reset in place, which keeps names unique and the order of states unchanged.
// Animators point at the states themselves, so this also changes a clip that is being played.
AnimationClip& AnimatorController::AddState(const std::string& name, float length, bool loop) {
    for (auto& s : states)
        if (s.name == name) {
            s = AnimationClip{};
            s.name = name;
            s.length = length;
            s.loop = loop;
            return s;
        }
    AnimationClip clip;
    clip.name = name;
    clip.length = length;
    clip.loop = loop;
    states.push_back(std::move(clip));
    return states.back();
}

const AnimationClip* AnimatorController::Find(const std::string& name) const {
    for (const auto& s : states)
        if (s.name == name) return &s;
    return nullptr;
}

namespace {
std::map<std::string, std::shared_ptr<AnimatorController>>& CodeControllers() {
    static std::map<std::string, std::shared_ptr<AnimatorController>> registry;
    return registry;
}

// A key is an array of the time and then width numbers; further elements are ignored. With width
// 1, [0.5, 90] becomes time 0.5 and value {90, 0, 0}. Keys ahead of a bad one are already in the
// clip, but FromJson then drops the whole controller.
bool ReadKeys(const nlohmann::json& arr, int width, AnimationClip& clip, AnimatedProperty property) {
    if (!arr.is_array()) return false;
    for (const auto& k : arr) {
        if (!k.is_array() || static_cast<int>(k.size()) < 1 + width) return false;
        for (int i = 0; i <= width; ++i)
            if (!k[static_cast<size_t>(i)].is_number()) return false;
        Vec3 v{k[1].get<float>(), width > 1 ? k[2].get<float>() : 0.f, width > 2 ? k[3].get<float>() : 0.f};
        clip.Key(property, k[0].get<float>(), v);
    }
    return true;
}
}  // namespace

std::shared_ptr<AnimatorController> AnimatorController::FromJson(const std::string& text, const std::string& debugName) {
    // With exceptions off, a syntax error gives a discarded value, tested below.
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    auto fail = [&](const char* why) {
        Log::Error("RENDER: animator %s: %s", debugName.c_str(), why);
        return std::shared_ptr<AnimatorController>();
    };
    if (doc.is_discarded() || !doc.is_object()) return fail("not a JSON object");
    const auto states = doc.find("states");
    if (states == doc.end() || !states->is_array()) return fail("no states");
    auto controller = std::make_shared<AnimatorController>();
    for (const auto& s : *states) {
        if (!s.is_object() || !s.contains("name") || !s["name"].is_string()) return fail("a state without a name");
        const float length = s.value("length", 1.f);
        // FireEvents divides by the length of a looping clip, so zero must not get through.
        if (!(length > 0)) return fail("a state without a positive length");
        AnimationClip& clip = controller->AddState(s["name"].get<std::string>(), length, s.value("loop", false));
        clip.speed = s.value("speed", 1.f);
        struct Field {
            const char* name;
            int width;
            AnimatedProperty property;
        };
        static constexpr Field kFields[] = {{"position", 3, AnimatedProperty::LocalPosition},
                                            {"scale", 3, AnimatedProperty::LocalScale},
                                            {"rotation", 1, AnimatedProperty::Rotation},
                                            {"alpha", 1, AnimatedProperty::Alpha}};
        for (const Field& f : kFields)
            if (s.contains(f.name) && !ReadKeys(s[f.name], f.width, clip, f.property)) return fail("a bad key list");
        if (s.contains("sprites")) {
            if (!s["sprites"].is_array()) return fail("bad sprite frames");
            for (const auto& k : s["sprites"]) {
                if (!k.is_array() || k.size() < 2 || !k[0].is_number() || !k[1].is_string())
                    return fail("bad sprite frame");
                auto sprite = Resources::Load<Sprite>(k[1].get<std::string>());
                if (!sprite) Log::Warn("RENDER: animator %s: no sprite %s", debugName.c_str(), k[1].get<std::string>().c_str());
                // A sprite that was not found still takes its frame, as a null pointer, so the
                // frame before it does not run on past its time.
                clip.Frame(k[0].get<float>(), std::move(sprite));
            }
        }
        if (s.contains("events")) {
            if (!s["events"].is_array()) return fail("bad events");
            for (const auto& k : s["events"]) {
                if (!k.is_array() || k.size() < 2 || !k[0].is_number() || !k[1].is_string()) return fail("bad event");
                clip.Event(k[0].get<float>(), k[1].get<std::string>());
            }
        }
    }
    // Empty means the first state, as OnEnable reads it. The name is not checked here; Play warns
    // when no such state exists.
    controller->defaultState = doc.value("default", std::string());
    return controller;
}

void AnimatorController::Register(const std::string& path, std::shared_ptr<AnimatorController> controller) {
    CodeControllers()[path] = std::move(controller);
}

// A controller registered in code wins over a file of the same path and is shared by its users. A
// file is parsed anew on each call, so each caller gets its own controller.
std::shared_ptr<AnimatorController> AnimatorController::LoadFromResources(const std::string& path) {
    if (auto it = CodeControllers().find(path); it != CodeControllers().end()) return it->second;
    auto text = Resources::LoadText(path);
    if (!text) return nullptr;
    return FromJson(*text, path);
}

// --- Animator ------------------------------------------------------------------------

void Animator::SetController(std::shared_ptr<AnimatorController> controller) {
    _controller = std::move(controller);
    // The clip belongs to the old controller, and OnEnable does nothing while one is set.
    _clip = nullptr;
    _playing = false;
    if (isActiveAndEnabled()) OnEnable();
}

// Starts the default state only when no clip is chosen yet, so a component enabled again goes on
// where it was.
void Animator::OnEnable() {
    if (!_controller || _clip || _controller->states.empty()) return;
    const std::string& name = _controller->defaultState.empty() ? _controller->states.front().name : _controller->defaultState;
    Play(name);
}

const std::string& Animator::currentStateName() const {
    static const std::string kNone;
    return _clip ? _clip->name : kNone;
}

// Runs past 1 for a looping clip, whose time is not wrapped: 2.5 is halfway through the third
// pass. A clip that does not loop stops at 1.
float Animator::normalizedTime() const {
    if (!_clip || _clip->length <= 0) return 0;
    return static_cast<float>(_time / _clip->length);
}

void Animator::AddEventHandler(const std::string& eventName, std::function<void()> handler) {
    _handlers.emplace_back(eventName, std::move(handler));
}

// Shows the new pose at once but leaves events to the next Advance. An unknown state leaves the
// current clip running. Starting at 0.5 in a clip of 2 seconds sets the time to 1.
void Animator::Play(const std::string& state, int /*layer*/, float normalizedTimeAt) {
    const AnimationClip* clip = _controller ? _controller->Find(state) : nullptr;
    if (!clip) {
        Log::Warn("RENDER: animator on %s has no state %s", gameObject().name().c_str(), state.c_str());
        return;
    }
    _clip = clip;
    _time = std::max(0.f, normalizedTimeAt) * clip->length;
    if (!clip->loop) _time = std::min<double>(_time, clip->length);
    _playing = true;
    // Lets the next Advance include events lying exactly at the start time, which its open lower
    // bound would otherwise pass over.
    _freshPlay = true;
    ++_playId;
    Apply();
}

void Animator::Update() {
    if (!_playing || !_clip) return;
    Advance((useUnscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime()) * speed * _clip->speed);
}

// Covers the times after from up to and including to, with from itself added when inclusive. An
// event on the border of two steps thus fires once: one at 0.5 fires in the step 0.4 to 0.5 and
// not in 0.5 to 0.6. The play id is compared before each event and handler, so nothing more fires
// for a clip that was replaced.
void Animator::FireEvents(double from, double to, bool inclusive, uint32_t playId) {
    const double len = _clip->length;
    const AnimationClip* clip = _clip;
    auto fire = [&](const AnimationEvent& e) {
        onEvent.Raise(e.name);
        for (size_t i = 0; i < _handlers.size() && _playId == playId; ++i)
            if (_handlers[i].first == e.name) _handlers[i].second();
    };
    if (!clip->loop) {
        for (const auto& e : clip->events) {
            if (_playId != playId) return;
            if ((inclusive ? e.time >= from : e.time > from) && e.time <= to) fire(e);
        }
        return;
    }
    // A step can cross the end of a pass. With length 2, going from 3.5 to 4.5 visits cycles 1 and
    // 2; an event at 0.25 falls on 2.25 and 4.25, and just the second fires.
    const long first = static_cast<long>(std::floor(from / len)), last = static_cast<long>(std::floor(to / len));
    for (long cycle = first; cycle <= last; ++cycle)
        for (const auto& e : clip->events) {
            if (_playId != playId) return;
            const double at = cycle * len + e.time;
            if ((inclusive ? at >= from : at > from) && at <= to) fire(e);
        }
}

void Animator::Advance(float seconds) {
    if (!_playing || !_clip) return;
    // Copied before anything calls out, because a handler may call Play and change the members.
    const uint32_t id = _playId;
    const double from = _time;
    const bool inclusive = _freshPlay;
    _freshPlay = false;
    // Negative time counts as zero, so a negative speed holds the clip still.
    double to = from + std::max(0.f, seconds);
    const bool ends = !_clip->loop && to >= _clip->length;
    if (ends) to = _clip->length;
    _time = to;
    // Time and pose are brought up to date first, so event handlers see the object as it is at the
    // new time.
    Apply();
    FireEvents(from, to, inclusive, id);
    // If a handler started another clip, the lines below would stop that one and report the wrong
    // completion.
    if (_playId != id || !ends) return;
    // Cleared before the signal, so a listener that calls Play leaves the new clip running.
    _playing = false;
    onStateComplete.Raise(_clip->name);
}

void Animator::Apply() {
    if (!_clip) return;
    const float len = _clip->length;
    // The time of a looping clip keeps growing and is folded back here: 4.5 with length 2 samples
    // at 0.5, and exactly 2 samples at 0.
    float t = static_cast<float>(_clip->loop && len > 0 ? std::fmod(_time, static_cast<double>(len)) : _time);
    if (!_clip->loop) t = std::min(t, len);
    Transform& tr = transform();
    IAnimatorTarget* target = nullptr;
    bool targetLooked = false;
    auto findTarget = [&]() {
        // Looked up at most once per call and only when the clip needs it; a null result is
        // remembered too. Without a target, alpha and sprites are skipped while the transform
        // still moves.
        if (!targetLooked) target = gameObject().GetComponent<IAnimatorTarget>();
        targetLooked = true;
        return target;
    };
    for (const AnimationTrack& track : _clip->tracks) {
        const Vec3 v = track.Sample(t);
        switch (track.property) {
            case AnimatedProperty::LocalPosition: tr.SetLocalPosition(v); break;
            case AnimatedProperty::LocalScale: tr.SetLocalScale(v); break;
            case AnimatedProperty::Rotation: tr.SetLocalRotation(v.x); break;
            case AnimatedProperty::Alpha:
                if (IAnimatorTarget* tg = findTarget()) tg->SetAnimatedAlpha(v.x);
                break;
        }
    }
    if (!_clip->sprites.empty()) {
        // Sprites do not blend: the last frame at or before t is shown, and ahead of the first
        // frame the first one is used.
        auto it = std::upper_bound(_clip->sprites.begin(), _clip->sprites.end(), t,
                                   [](float v, const SpriteKey& k) { return v < k.time; });
        const SpriteKey& key = it == _clip->sprites.begin() ? *it : *(it - 1);
        if (IAnimatorTarget* tg = findTarget()) tg->SetAnimatedSprite(key.sprite);
    }
}

}  // namespace engine
