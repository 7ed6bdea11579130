#pragma once
// What the screens tell the subsystems above them (the ads), one set per application:
// those listen, so the screens include none of them. Listeners run at once, inside
// the call that raises.
#include "engine/core/core.h"
#include "game/ui/load_scene_manager.h"

class ScreenEvents final : public engine::Subsystem {
public:
    explicit ScreenEvents(engine::Application& app) : Subsystem(app) {}

    /// A new scene is loaded, still under the loading panel: what goes with a scene (the
    /// banner) settles now, before the panel lifts.
    engine::Event<SceneName> sceneSettled;
    /// The home screen starts, however it was reached.
    engine::Event<> homeStarted;
    /// The player starts a game from the home screen.
    engine::Event<> playRequested;
    /// Asked before the back key goes anywhere; a listener sets ignore to keep the key
    /// from the screens (a full-screen ad is showing).
    engine::Event<bool&> backKeyAsked;
};

/// The current application's screen events; null outside an application.
inline ScreenEvents* CurrentScreenEvents() {
    engine::Application* app = engine::Application::Current();
    return app ? &app->Get<ScreenEvents>() : nullptr;
}
