// libFuzzer: the score-post body parser.
#include <cstddef>
#include <cstdint>

#include "server/http/api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto r = ftserver::ParseSubmitRequest(body);
    if (r) {
        // Whatever passes must be what the service accepts.
        if (ftserver::CheckScore(r.value->score) || ftserver::CheckMetadata(r.value->metadata)) __builtin_trap();
    } else if (r.error.status != 400) {
        __builtin_trap();
    }
    return 0;
}
