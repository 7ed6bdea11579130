/*
 * Runs the frame: RunFrame updates the clock, then takes subsystems and loaded scenes through
 * their phases in a fixed order. Subsystems sit in a list in order of creation, which is also
 * their order within a phase. The static Time functions read and write the clock of the
 * application in g_current, which each new Application takes over and hands back when it is
 * destroyed.
 */
#include "engine/core/application.h"

#include <algorithm>

namespace engine {
namespace {
Application* g_current = nullptr;
}

Application::Application() : _previous(g_current) {
    // Set before the scene manager is built, so Current() already answers during its construction.
    g_current = this;
    _scenes = std::make_unique<SceneManager>(*this);
}

Application::~Application() {
    // Objects go first: their OnDestroy may still talk to subsystems.
    _scenes.reset();
    while (!_subsystems.empty()) _subsystems.pop_back();
    if (g_current == this) g_current = _previous;
}

Application* Application::Current() { return g_current; }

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
    _insideFrame = true;
    TimeState& t = _time;
    t.unscaledDeltaTime = std::max(0.f, unscaledDeltaTime);
    // Clamped before scaling: a 0.5 s hitch at time scale 0.5 gives 1/3 × 0.5, about 0.17 s, while
    // the unscaled delta stays 0.5.
    t.deltaTime = std::min(t.unscaledDeltaTime, t.maximumDeltaTime) * t.timeScale;
    t.time += t.deltaTime;
    t.unscaledTime += t.unscaledDeltaTime;
    ++t.frameCount;

    // Index loops throughout: subsystems are created on first use, even mid-frame.
    auto each = [this](auto phase) {
        // The size is read again on each pass, so a subsystem created during a phase still gets
        // that phase.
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
