#pragma once
// The share of a frame that work which can wait may use (screens made ready ahead, a
// hidden scene composed ahead). The render system makes one and hands it down; the
// work asks it whether to stop and never reads a clock itself, so that layout and UI
// code stay free of time, and a test can hand down a budget of so many steps.
//
//   FrameBudget budget = FrameBudget::Until(frameStart + spare);   // the render system
//   while (!done && !budget.Spent()) done = DoAStep();             // the work
#include <chrono>

namespace engine {

class FrameBudget {
public:
    using Clock = std::chrono::steady_clock;
    /// Spent once the wall clock reaches until.
    static FrameBudget Until(Clock::time_point until) {
        FrameBudget b;
        b._until = until;
        return b;
    }
    /// Answers "not spent" to the first steps checks, then "spent" for ever: the
    /// work's own steps, no clock (tests, and "nothing spare" with 0).
    static FrameBudget Steps(int steps) {
        FrameBudget b;
        b._byClock = false;
        b._steps = steps;
        return b;
    }
    /// Whether the work should stop here. A step budget counts the check as a step.
    bool Spent();
    /// The wall-clock end, for a back end that runs its own loop against the clock:
    /// a step budget gives the far future while steps are left, the past once spent.
    Clock::time_point deadline() const;

private:
    FrameBudget() = default;
    bool _byClock = true;
    Clock::time_point _until{};
    int _steps = 0;
};

}  // namespace engine
