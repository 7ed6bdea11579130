#pragma once
// Who drives the frames. A program owns its thread and loops; a page must give the
// thread back to the browser after every frame, so there the browser's animation
// callback calls `frame`, and nothing after RunFrameLoop runs.
#include <functional>

namespace engine {

/// Calls `frame` until it returns false, then `done`, whose result is returned (the
/// program's exit code). In a page it does not return; `done` runs from the last frame.
int RunFrameLoop(std::function<bool()> frame, std::function<int()> done);

/// False where RunFrameLoop returns only once the game ends (a program), true in a page.
bool FrameLoopIsTheBrowsers();

}  // namespace engine
