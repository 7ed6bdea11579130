#pragma once
// The application: time, scenes and the engine's subsystems, and the one function
// that fixes the order of a frame (Application::RunFrame):
//
//   1 input events                      Subsystem::OnInput
//     network answers                   Subsystem::OnNetwork (HttpClient callbacks)
//   2 fixed physics steps + contacts    Subsystem::OnPhysics
//   3 Start (first frame), Update       behaviours, persistent scene first
//   4 timed routines                    Subsystem::OnRoutines
//   5 tweens                            Subsystem::OnTweens
//   6 LateUpdate                        behaviours
//   7 render                            Subsystem::OnRender
//   8 end of frame                      Subsystem::OnEndOfFrame (end-of-frame waits)
//   9 deferred destroys, scene loading  scenes
#include <memory>
#include <random>
#include <typeindex>
#include <vector>

#include "engine/core/scene.h"

namespace engine {

class Application;

/// The generator Random draws from outside any application; a new application copies it.
std::mt19937_64& DetachedRandom();

/// An engine module that takes part in the frame (physics, routines, tweens, ...).
class Subsystem {
public:
    explicit Subsystem(Application& app) : _app(app) {}
    virtual ~Subsystem() = default;
    virtual void OnInput() {}
    virtual void OnNetwork() {}
    virtual void OnPhysics() {}
    virtual void OnRoutines() {}
    virtual void OnTweens() {}
    virtual void OnRender() {}
    virtual void OnEndOfFrame() {}
    virtual void OnSceneUnloading(Scene&) {}

protected:
    Application& app() const { return _app; }

private:
    Application& _app;
};

struct TimeState {
    float deltaTime = 0;
    float unscaledDeltaTime = 0;
    float timeScale = 1;
    float time = 0;
    double unscaledTime = 0;
    float fixedDeltaTime = 1.f / 60.f;
    float maximumDeltaTime = 1.f / 3.f;
    int frameCount = 0;
    int targetFrameRate = 60;
};

/// Static view of the current application's clock.
class Time {
public:
    static float deltaTime();
    static float unscaledDeltaTime();
    static float timeScale();
    static void SetTimeScale(float scale);
    static float time();
    static double unscaledTime();
    static float fixedDeltaTime();
    static int frameCount();
    static int targetFrameRate();
    static void SetTargetFrameRate(int fps);
};

class Application {
public:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    /// The live application (the most recently created one still alive).
    static Application* Current();
    /// Makes this the current application (a test driving two in turn).
    void MakeCurrent();

    /// One frame with the given real (unscaled) frame time, in the order above.
    void RunFrame(float unscaledDeltaTime);
    bool insideFrame() const { return _insideFrame; }

    TimeState& time() { return _time; }
    /// This application's generator (Random draws from the current application's).
    std::mt19937_64& random() { return _random; }
    SceneManager& scenes() { return *_scenes; }

    /// The subsystem of type T, created on first use as T(Application&).
    template <class T>
    T& Get() {
        if (Subsystem* s = Find(typeid(T))) return static_cast<T&>(*s);
        auto owned = std::make_unique<T>(*this);
        T& ref = *owned;
        _subsystems.push_back({typeid(T), std::move(owned)});
        return ref;
    }
    template <class T>
    T* TryGet() {
        return static_cast<T*>(Find(typeid(T)));
    }

    void SetPaused(bool paused);
    void SetFocused(bool focused);
    void Quit() { _quitRequested = true; }
    bool quitRequested() const { return _quitRequested; }

    /// Tells every subsystem that a scene is about to be torn down.
    void NotifySceneUnloading(Scene& scene);

    /// Raised on pause/resume after every behaviour heard it.
    Event<bool> paused;

private:
    Subsystem* Find(std::type_index type) const;

    TimeState _time;
    std::mt19937_64 _random;
    std::unique_ptr<SceneManager> _scenes;
    std::vector<std::pair<std::type_index, std::unique_ptr<Subsystem>>> _subsystems;
    Application* _previous = nullptr;
    bool _insideFrame = false;
    bool _quitRequested = false;
};

/// Module state that belongs to one application (a font library, a resource table, ...)
/// without being a frame subsystem: one T per application, made on first use.
template <class T>
class ApplicationState final : public Subsystem {
public:
    explicit ApplicationState(Application& app) : Subsystem(app) {}
    T value{};
};

/// The current application's T. Outside any application (a tool, a unit test that makes
/// none) one detached T serves, as Time does without one.
template <class T>
T& StateOfCurrentApplication() {
    if (Application* app = Application::Current()) return app->Get<ApplicationState<T>>().value;
    static T detached;
    return detached;
}

/// Headless frame driver for tests: fixed frame time, N frames at a time.
class FrameDriver {
public:
    explicit FrameDriver(Application& app, float frameTime = 1.f / 60.f) : _app(app), _dt(frameTime) {}
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) _app.RunFrame(_dt);
    }
    void StepSeconds(float seconds) { Step(static_cast<int>(seconds / _dt + 0.5f)); }
    /// Steps until pred() holds; false if it did not within maxFrames.
    template <class Pred>
    bool StepUntil(Pred pred, int maxFrames) {
        for (int i = 0; i < maxFrames; ++i) {
            if (pred()) return true;
            _app.RunFrame(_dt);
        }
        return pred();
    }
    float frameTime() const { return _dt; }

private:
    Application& _app;
    float _dt;
};

}  // namespace engine
