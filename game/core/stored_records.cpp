/*
 * Looks a key up once in the preferences and returns its value only if it has the requested kind,
 * so callers can chain value_or for both absent and mismatched records.
 */
#include "game/core/stored_records.h"

#include "engine/core/log.h"
#include "engine/platform/prefs.h"

using engine::Log;
using engine::Prefs;

namespace stored_records {

std::optional<int32_t> ReadInt(const char* tag, const char* key, const char* fallbackText) {
    const auto* value = Prefs::Find(key);
    if (!value) return std::nullopt;
    if (const int* i = std::get_if<int>(value)) return *i;
    // std::get throws on a mismatch, so this relies on a value that is not an int being a string.
    const std::string& text = std::get<std::string>(*value);
    // The precision caps the quoted text at 40 bytes, which keeps a long record from flooding the
    // log.
    Log::Error("%s: %s holds the text \"%.40s\" where a number belongs; using %s", tag, key, text.c_str(), fallbackText);
    return std::nullopt;
}

std::optional<std::string> ReadText(const char* tag, const char* key, const char* fallbackText) {
    const auto* value = Prefs::Find(key);
    if (!value) return std::nullopt;
    if (const std::string* text = std::get_if<std::string>(value)) return *text;
    Log::Error("%s: %s holds the number %d where a text record belongs; using %s", tag, key, std::get<int>(*value),
               fallbackText);
    return std::nullopt;
}

}  // namespace stored_records
