#pragma once
// Reading the player's records from the preferences when they may hold what the game
// never wrote (an edited file, an old version, a bad disk). A record of the wrong kind
// reads as absent with one log line naming it; the loader then uses its default.
#include <cstdint>
#include <optional>
#include <string>

namespace stored_records {

/// The int under key. Nothing when absent (silently) or when a text is there (logged
/// as "<tag>: <key> holds a text where a number belongs; using <fallbackText>").
std::optional<int32_t> ReadInt(const char* tag, const char* key, const char* fallbackText);
/// The text under key. Nothing when absent (silently) or when an int is there (logged).
std::optional<std::string> ReadText(const char* tag, const char* key, const char* fallbackText);

}  // namespace stored_records
