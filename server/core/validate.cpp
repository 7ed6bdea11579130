/*
 * Decides whether a player name, a score or a metadata map is acceptable, and says why not. The
 * Check functions return nullopt for good input, so a result that tests true means refusal and
 * holds the text for the client. Both text rules walk the bytes through DecodeUtf8, which moves
 * the index itself, and stop at the first bad code point.
 */
#include "server/core/validate.h"

#include <cmath>

namespace ftserver {

namespace {

// Decodes one code point at text[i]; -1 for a broken, overlong or surrogate sequence.
int32_t DecodeUtf8(std::string_view text, size_t& i) {
    // Needs i < text.size(). i moves only on success, so a caller that went on after -1 would loop
    // forever.
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    int extra;
    int32_t cp;
    if (c < 0x80) {
        ++i;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, cp = c & 0x07;
    } else {
        return -1;
    }
    if (i + extra >= text.size()) return -1;
    for (int k = 1; k <= extra; ++k) {
        unsigned char cc = byte(i + k);
        if ((cc & 0xC0) != 0x80) return -1;
        // E2 82 AC gives 0x2, then 0x82, then 0x20AC, the euro sign.
        cp = (cp << 6) | (cc & 0x3F);
    }
    static const int32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the two-byte minimum of 0x80, so a character has just one accepted
    // spelling.
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    i += extra + 1;
    return cp;
}

bool IsControl(int32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Characters that render as nothing or as a gap, or reorder text around them.
bool IsInvisibleOrSpace(int32_t cp) {
    return cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F) ||
           (cp >= 0x205F && cp <= 0x206F) || cp == 0x3000 || cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF;
}

}  // namespace

bool IsCleanUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        int32_t cp = DecodeUtf8(text, i);
        if (cp < 0 || IsControl(cp)) return false;
    }
    return true;
}

std::optional<std::string> CheckName(std::string_view name) {
    if (name.empty()) return "name is empty";
    // Thirty units take at most 90 bytes (three per BMP character), so this cheap bound refuses no
    // name the unit count would accept.
    if (name.size() > MaxNameBytes) return "name is longer than 30 characters";
    size_t units = 0;
    for (size_t i = 0; i < name.size();) {
        int32_t cp = DecodeUtf8(name, i);
        if (cp < 0) return "name is not valid UTF-8";
        if (IsControl(cp)) return "name contains a control character";
        if (IsInvisibleOrSpace(cp)) return "name contains a space";
        // Beyond 0xFFFF a character is a surrogate pair in UTF-16, so 15 such characters fill the
        // limit of 30.
        units += cp >= 0x10000 ? 2 : 1;
    }
    if (units > MaxNameUnits) return "name is longer than 30 characters";
    return std::nullopt;
}

std::optional<std::string> CheckScore(double score) {
    if (!std::isfinite(score)) return "score is not a finite number";
    if (score < 0) return "score is negative";
    if (score > MaxScore) return "score is above 4194303";
    if (score != std::floor(score)) return "score is not a whole number";
    return std::nullopt;
}

std::optional<std::string> CheckMetadata(const Metadata& metadata) {
    if (metadata.size() > MaxMetadataPairs) return "metadata has more than 8 pairs";
    for (const auto& [key, value] : metadata) {
        if (key.empty() || key.size() > MaxMetadataKeyBytes) return "metadata key must be 1 to 32 bytes";
        for (char c : key) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
            if (!ok) return "metadata key may hold only letters, digits, '_', '-' and '.'";
        }
        // An empty value passes; the limit counts bytes, not characters.
        if (value.size() > MaxMetadataValueBytes) return "metadata value is longer than 64 bytes";
        if (!IsCleanUtf8(value)) return "metadata value is not clean UTF-8";
    }
    return std::nullopt;
}

}  // namespace ftserver
