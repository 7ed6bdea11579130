/*
 * Parses a hex colour string into a Color, giving white for null, a wrong length or a non-hex
 * character.
 */
#include "engine/core/math.h"

#include <cstring>

namespace engine {

Color Color::FromHex(const char* hex) {
    if (!hex) return White();
    if (*hex == '#') ++hex;
    size_t n = std::strlen(hex);
    if (n != 6 && n != 8) return White();
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Fifteens preset the alpha pair, so six digits give 15 * 16 + 15 = 255, fully opaque.
    int v[8] = {15, 15, 15, 15, 15, 15, 15, 15};
    for (size_t i = 0; i < n; ++i)
        if ((v[i] = nibble(hex[i])) < 0) return White();
    return FromRGBA8(uint8_t(v[0] * 16 + v[1]), uint8_t(v[2] * 16 + v[3]), uint8_t(v[4] * 16 + v[5]),
                     uint8_t(v[6] * 16 + v[7]));
}

}  // namespace engine
