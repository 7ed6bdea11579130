#include "drivers.h"

namespace ftserver::testing {
std::unique_ptr<Driver> MakeHttpDriver(const ServiceConfig&, std::string& whyNot) {
    whyNot = "not yet";
    return nullptr;
}
}  // namespace ftserver::testing
