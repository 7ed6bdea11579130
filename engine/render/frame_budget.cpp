/*
 * Answers from either a clock or a count of steps; Spent() uses up a step, while deadline()
 * changes nothing.
 */
#include "engine/render/frame_budget.h"

namespace engine {

bool FrameBudget::Spent() {
    if (_byClock) return Clock::now() >= _until;
    if (_steps <= 0) return true;
    --_steps;
    return false;
}

FrameBudget::Clock::time_point FrameBudget::deadline() const {
    if (_byClock) return _until;
    return _steps > 0 ? Clock::time_point::max() : Clock::time_point::min();
}

}  // namespace engine
