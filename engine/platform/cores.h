#pragma once
// How many cores this process may use: its CPU affinity on Linux, the browser's count
// in a page (where no affinity exists).
namespace engine {

int AvailableCores();

}  // namespace engine
