#pragma once
// The window's event pump: every waiting SDL event goes where it belongs once a frame,
// before the frame runs. Pointer input goes to the event system on the logical screen
// (the mouse acts as a finger), a resize refits the logical screen, focus and
// background reach the application.
//
//   bool quit = false;
//   PumpWindowEvents(app, quit);   // then app.RunFrame(dt)
#include <SDL2/SDL.h>

#include "engine/core/application.h"
#include "engine/core/math.h"

namespace engine {

/// The size of the space SDL gives the event's pointer positions in, for
/// Input::FeedSdlEvent. The GPU back end sets SDL's logical size, so SDL reports them
/// on the logical screen already; the software back end draws the window's own pixels,
/// so they come in window units (the window's size). Without a window: the logical
/// screen.
Vec2 PointerSpace(Application& app, const SDL_Event& e);

/// Takes every waiting event; quit becomes true when the window is asked to close.
void PumpWindowEvents(Application& app, bool& quit);

}  // namespace engine
