#pragma once
// Player ids and session tokens. A token is "<player id>.<secret>"; the service keeps
// only SHA-256 of the secret and compares hashes in constant time.
#include <optional>
#include <string>
#include <string_view>

namespace ftserver {

/// n random bytes from the OS, as lowercase hex.
std::string RandomHex(size_t bytes);
std::string NewPlayerId();     // 32 hex characters
std::string NewTokenSecret();  // 64 hex characters
/// Lowercase hex SHA-256.
std::string Sha256Hex(std::string_view data);
bool ConstantTimeEquals(std::string_view a, std::string_view b);

struct TokenParts {
    std::string playerId;
    std::string secret;
};
/// Splits "<id>.<secret>"; nullopt unless both parts have the shape the service issues.
std::optional<TokenParts> SplitToken(std::string_view token);
bool IsPlayerIdShape(std::string_view id);

}  // namespace ftserver
