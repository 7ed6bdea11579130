#pragma once
// What the service accepts from a client. Every check names its reason, which goes
// back to the client in a 400.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ftserver {

/// Scores are whole numbers in [0, MaxScore]; the bound keeps the rank key exact (rank_key.h).
inline constexpr double MaxScore = 4194303;  // 2^22 - 1
inline constexpr size_t MaxNameUnits = 30;    // UTF-16 code units, as the game counts
inline constexpr size_t MaxNameBytes = 120;
inline constexpr size_t MaxMetadataPairs = 8;
inline constexpr size_t MaxMetadataKeyBytes = 32;
inline constexpr size_t MaxMetadataValueBytes = 64;

using Metadata = std::map<std::string, std::string>;

/// nullopt when valid, else the reason.
std::optional<std::string> CheckName(std::string_view name);
std::optional<std::string> CheckScore(double score);
std::optional<std::string> CheckMetadata(const Metadata& metadata);
/// Valid UTF-8 without surrogates, overlong forms or control characters.
bool IsCleanUtf8(std::string_view text);

}  // namespace ftserver
