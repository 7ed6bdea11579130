#include "engine/ui/window_events.h"

#include "engine/render/draw.h"
#include "engine/render/render_system.h"
#include "engine/render/software_backend.h"
#include "engine/ui/event_system.h"

namespace engine {

namespace {

// The window a pointer event happened in: its own, else the one we draw into (the
// game has one).
SDL_Window* EventWindow(const SDL_Event& e, RenderBackend& backend) {
    Uint32 id = 0;
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: id = e.button.windowID; break;
        case SDL_MOUSEMOTION: id = e.motion.windowID; break;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION: id = e.tfinger.windowID; break;
        default: break;
    }
    if (SDL_Window* w = id ? SDL_GetWindowFromID(id) : nullptr) return w;
    if (auto* sw = dynamic_cast<SoftwareWindowBackend*>(&backend)) return sw->window();
    return nullptr;
}

}  // namespace

Vec2 PointerSpace(Application& app, const SDL_Event& e) {
    const Vec2 logical{static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
    RenderBackend& backend = app.Get<RenderSystem>().backend();
    if (!dynamic_cast<SoftwareWindowBackend*>(&backend)) return logical;
    SDL_Window* window = EventWindow(e, backend);
    int w = 0, h = 0;
    if (window) SDL_GetWindowSize(window, &w, &h);
    return w > 0 && h > 0 ? Vec2{static_cast<float>(w), static_cast<float>(h)} : logical;
}

void PumpWindowEvents(Application& app, bool& quit) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // A drag keeps the mouse captured, so letting go outside the window is seen.
        if ((e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) && e.button.button == SDL_BUTTON_LEFT)
            SDL_CaptureMouse(e.type == SDL_MOUSEBUTTONDOWN ? SDL_TRUE : SDL_FALSE);
        if (Input::FeedSdlEvent(e, PointerSpace(app, e))) continue;
        switch (e.type) {
            case SDL_QUIT: quit = true; break;
            case SDL_WINDOWEVENT:
                // The logical screen takes the window's new shape at once (no bars).
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) Screen::FitToOutput(e.window.data1, e.window.data2);
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) app.SetFocused(true);
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) app.SetFocused(false);
                break;
            case SDL_APP_WILLENTERBACKGROUND: app.SetPaused(true); break;
            case SDL_APP_DIDENTERFOREGROUND: app.SetPaused(false); break;
            default: break;
        }
    }
}

}  // namespace engine
