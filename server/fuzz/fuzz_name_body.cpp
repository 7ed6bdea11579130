// libFuzzer: the rename body parser and the name rules behind it.
#include <cstddef>
#include <cstdint>

#include "server/http/api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto r = ftserver::ParseNameRequest(text);
    if (r && (ftserver::CheckName(*r.value) || !ftserver::IsCleanUtf8(*r.value))) __builtin_trap();
    ftserver::CheckName(text);  // raw bytes straight into the rules
    return 0;
}
