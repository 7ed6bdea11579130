#include "engine/core/application.h"

#include <algorithm>

namespace engine {
namespace {
Application* g_current = nullptr;
}

// A new application continues the generator where its creator left it, so a seed set
// before the application (--seed, a test) is the application's seed.
Application::Application() : _random(g_current ? g_current->_random : DetachedRandom()), _previous(g_current) {
    g_current = this;
    _scenes = std::make_unique<SceneManager>(*this);
}

Application::~Application() {
    // Objects go first: their OnDestroy may still talk to subsystems.
    _scenes.reset();
    // Taken out before it goes: a subsystem's destructor may reach state made on first
    // use (a new entry here), which then goes in a later round.
    while (!_subsystems.empty()) {
        std::unique_ptr<Subsystem> last = std::move(_subsystems.back().second);
        _subsystems.pop_back();
        last.reset();
    }
    if (g_current == this) g_current = _previous;
    // The last one hands its generator on, so applications made one after another
    // draw one stream, as a relaunch in a test expects.
    if (!g_current) DetachedRandom() = _random;
}

Application* Application::Current() { return g_current; }
void Application::MakeCurrent() { g_current = this; }

Subsystem* Application::Find(std::type_index type) const {
    // Matches the exact type: asking for a base class does not find a subsystem stored under its
    // derived type.
    for (const auto& [t, s] : _subsystems)
        if (t == type) return s.get();
    return nullptr;
}

void Application::NotifySceneUnloading(Scene& scene) {
    for (size_t i = 0; i < _subsystems.size(); ++i) _subsystems[i].second->OnSceneUnloading(scene);
}

void Application::RunFrame(float unscaledDeltaTime) {
    // A frame runs with its own application current, so two applications driven in
    // turn in one process each reach their own state.
    Application* const outer = g_current;
    g_current = this;
    _insideFrame = true;
    TimeState& t = _time;
    t.unscaledDeltaTime = std::max(0.f, unscaledDeltaTime);
    t.deltaTime = std::min(t.unscaledDeltaTime, t.maximumDeltaTime) * t.timeScale;
    t.time += t.deltaTime;
    t.unscaledTime += t.unscaledDeltaTime;
    ++t.frameCount;

    // Index loops throughout: subsystems are created on first use, even mid-frame.
    auto each = [this](auto phase) {
        for (size_t i = 0; i < _subsystems.size(); ++i) (_subsystems[i].second.get()->*phase)();
    };
    each(&Subsystem::OnInput);
    each(&Subsystem::OnNetwork);
    each(&Subsystem::OnPhysics);
    _scenes->ForEachLoadedScene([](Scene& s) { s.RunStarts(); });
    _scenes->ForEachLoadedScene([](Scene& s) { s.RunUpdates(); });
    each(&Subsystem::OnRoutines);
    each(&Subsystem::OnTweens);
    _scenes->ForEachLoadedScene([](Scene& s) { s.RunLateUpdates(); });
    each(&Subsystem::OnRender);
    each(&Subsystem::OnEndOfFrame);
    _scenes->ForEachLoadedScene([](Scene& s) { s.FlushDestroyed(); });
    _scenes->AdvanceLoading(true);
    _insideFrame = false;
    g_current = outer;
}

void Application::SetPaused(bool isPaused) {
    _scenes->ForEachLoadedScene([isPaused](Scene& s) { s.BroadcastPause(isPaused); });
    paused.Raise(isPaused);
}

void Application::SetFocused(bool focused) {
    _scenes->ForEachLoadedScene([focused](Scene& s) { s.BroadcastFocus(focused); });
}

// --- Time -------------------------------------------------------------------------

namespace {
TimeState* CurrentTime() {
    // Without an application, reads give defaults and writes land in this fallback; a later
    // application does not inherit them.
    static TimeState fallback;
    return g_current ? &g_current->time() : &fallback;
}
}  // namespace

float Time::deltaTime() { return CurrentTime()->deltaTime; }
float Time::unscaledDeltaTime() { return CurrentTime()->unscaledDeltaTime; }
float Time::timeScale() { return CurrentTime()->timeScale; }
void Time::SetTimeScale(float scale) { CurrentTime()->timeScale = std::max(0.f, scale); }
float Time::time() { return CurrentTime()->time; }
double Time::unscaledTime() { return CurrentTime()->unscaledTime; }
float Time::fixedDeltaTime() { return CurrentTime()->fixedDeltaTime; }
int Time::frameCount() { return CurrentTime()->frameCount; }
int Time::targetFrameRate() { return CurrentTime()->targetFrameRate; }
void Time::SetTargetFrameRate(int fps) { CurrentTime()->targetFrameRate = fps; }

}  // namespace engine
