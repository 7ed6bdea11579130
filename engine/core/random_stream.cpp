#include "engine/core/random_stream.h"

namespace engine {

float RandomStream::Value() {
    // 24 random bits over 2^24 - 1 so that both 0 and 1 can come out.
    const uint64_t bits = _engine() >> 40;
    return static_cast<float>(static_cast<double>(bits) / static_cast<double>((1u << 24) - 1));
}

int RandomStream::Range(int a, int b) {
    if (b <= a) return a;
    std::uniform_int_distribution<int> dist(a, b - 1);
    return dist(_engine);
}

}  // namespace engine
