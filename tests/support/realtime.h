#pragma once
// Frames stepped against the wall clock, for answers that come from other threads
// (HTTP workers, a server on loopback) while the game runs on fixed frames.
#include <chrono>
#include <thread>

#include "engine/core/application.h"

namespace realtime {

/// Steps frames until pred holds; false once seconds of real time have passed.
template <class F>
bool StepUntil(engine::FrameDriver& driver, F pred, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        driver.Step();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return true;
}

}  // namespace realtime
