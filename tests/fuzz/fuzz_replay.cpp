// libFuzzer: the replay parser, on anything. A file it accepts must read back the same
// after writing it again (nothing kept that was not checked); a refusal must say why.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/replay/replay_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const replay::ParseResult r = replay::Parse(data, size);
    if (!r.ok) {
        if (r.error.empty()) __builtin_trap();
        return 0;
    }
    if (r.replay.frameTimes.size() != r.replay.header.frames) __builtin_trap();
    const std::vector<uint8_t> again = replay::Encode(r.replay);
    const replay::ParseResult back = replay::Parse(again.data(), again.size());
    if (!back.ok || !(back.replay.header == r.replay.header) || back.replay.events != r.replay.events) __builtin_trap();
    return 0;
}
