#pragma once
// Names of the shared store's Redis keys, and the Cluster slot each one lands on.
//
// A key's hash tag (the text between its first '{' and the next '}') decides its slot.
// Everything one command or script touches shares one tag: a board's three keys carry
// the board key ({<board key>}: one tag per board and period), a player's keys carry
// the player id. A board's keys exist together (a Cluster moving a slot refuses a
// script some of whose keys are missing), so a board is a set and one hash. The few keys of the whole store (index,
// counter, schema) have no tag; each is a slot of its own and is written in a step of its own. New keys: pick the tag
// of what the command must touch atomically, never two.
#include <cstdint>
#include <string>
#include <string_view>

namespace ftserver::redis_keys {

inline std::string Player(const std::string& id) { return "ft:player:{" + id + "}"; }
inline std::string BoardZset(const std::string& board) { return "ft:board:{" + board + "}"; }
/// Hash of a board's entries: "<player id>" -> their member in the sorted set,
/// "<player id>:meta" -> the metadata JSON of their kept score (player ids have no ':').
inline std::string BoardEntries(const std::string& board) { return "ft:board:{" + board + "}:entries"; }
inline std::string MetaField(const std::string& playerId) { return playerId + ":meta"; }
/// Set of live board keys (pruning, metrics).
inline constexpr const char* Boards = "ft:boards";
/// Count of players created.
inline constexpr const char* Players = "ft:players";
/// The key layout's version: the one name no layout may ever change.
inline constexpr const char* Schema = "ft:schema";

/// Number of Cluster slots.
inline constexpr int Slots = 16384;

/// The Cluster slot of a key: CRC16 (XMODEM) of its hash tag, or of the whole key when
/// it has none (or an empty one), modulo 16384.
inline int HashSlot(std::string_view key) {
    if (size_t open = key.find('{'); open != std::string_view::npos) {
        size_t close = key.find('}', open + 1);
        if (close != std::string_view::npos && close > open + 1) key = key.substr(open + 1, close - open - 1);
    }
    uint16_t crc = 0;
    for (unsigned char byte : key) {
        crc ^= static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc % Slots;
}

}  // namespace ftserver::redis_keys
