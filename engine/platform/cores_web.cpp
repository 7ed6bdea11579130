#include <algorithm>
#include <thread>

#include "engine/platform/cores.h"

namespace engine {

// navigator.hardwareConcurrency, held to what the page's thread pool was sized for: a
// thread beyond the pool starts only once the main thread returns to the browser, and a
// frame that waits for it never ends.
constexpr unsigned kWorkersForCores = 4;

int AvailableCores() {
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kWorkersForCores));
}

}  // namespace engine
