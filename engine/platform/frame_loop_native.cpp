/*
 * Runs frames on the calling thread until one returns false, then returns done's result.
 */
#include "engine/platform/frame_loop.h"

namespace engine {

int RunFrameLoop(std::function<bool()> frame, std::function<int()> done) {
    while (frame()) {
    }
    return done();
}

bool FrameLoopIsTheBrowsers() { return false; }

}  // namespace engine
