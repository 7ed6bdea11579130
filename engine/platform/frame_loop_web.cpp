// Frames on requestAnimationFrame (emscripten_set_main_loop). Not ASYNCIFY: the engine's
// coroutines need tail calls, which its transform cannot take.
#include <emscripten.h>

#include <memory>

#include "engine/platform/frame_loop.h"

namespace engine {

namespace {
struct Loop {
    std::function<bool()> frame;
    std::function<int()> done;
};

void Tick(void* arg) {
    auto* loop = static_cast<Loop*>(arg);
    if (loop->frame()) return;
    emscripten_cancel_main_loop();
    const int code = loop->done();
    delete loop;
    emscripten_force_exit(code);
}
}  // namespace

int RunFrameLoop(std::function<bool()> frame, std::function<int()> done) {
    // Lives until the last frame: main's stack is gone once this unwinds it.
    auto* loop = new Loop{std::move(frame), std::move(done)};
    emscripten_set_main_loop_arg(Tick, loop, 0, /*simulate_infinite_loop=*/1);
    return 0;  // not reached
}

bool FrameLoopIsTheBrowsers() { return true; }

}  // namespace engine
