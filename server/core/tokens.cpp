/*
 * Makes random ids and secrets as lower-case hex, hashes text with SHA-256, and splits a session
 * token into its id and secret after checking its shape alone.
 */
#include "server/core/tokens.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

namespace ftserver {

namespace {
std::string ToHex(const unsigned char* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        // High half first: byte 0xA7 becomes "a7".
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 15];
    }
    return out;
}
bool IsLowerHex(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}
}  // namespace

std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    // RAND_bytes reports success only as 1; throwing on the rest keeps an unfilled buffer from
    // becoming an id.
    if (RAND_bytes(buf.data(), static_cast<int>(bytes)) != 1) throw std::runtime_error("AUTH: no random bytes from the OS");
    return ToHex(buf.data(), bytes);
}

std::string NewPlayerId() { return RandomHex(16); }
std::string NewTokenSecret() { return RandomHex(32); }

std::string Sha256Hex(std::string_view data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return ToHex(digest, sizeof digest);
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp needs equal lengths. Only the length can end the comparison early, not the
    // position of a difference.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool IsPlayerIdShape(std::string_view id) { return id.size() == 32 && IsLowerHex(id); }

std::optional<TokenParts> SplitToken(std::string_view token) {
    // 97 characters: the id at 0 to 31, the dot at 32, the secret from 33. Upper-case hex is
    // refused.
    if (token.size() != 32 + 1 + 64 || token[32] != '.') return std::nullopt;
    std::string_view id = token.substr(0, 32), secret = token.substr(33);
    if (!IsPlayerIdShape(id) || !IsLowerHex(secret)) return std::nullopt;
    return TokenParts{std::string(id), std::string(secret)};
}

}  // namespace ftserver
