#include <algorithm>
#include <thread>

#include "engine/platform/cores.h"

namespace engine {

// navigator.hardwareConcurrency
int AvailableCores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

}  // namespace engine
