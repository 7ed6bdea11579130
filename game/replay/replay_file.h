#pragma once
// Replay files in the data folder's replays/: written whole or not at all (a
// temporary file renamed over), the player's last games and best games kept.
#include <filesystem>
#include <string>

#include "game/replay/replay_format.h"

inline constexpr int kKeepLastReplays = 20;
inline constexpr int kKeepBestReplays = 5;

/// Writes r into dataDir/replays/ and prunes the folder; false (and why) when it could not.
bool SaveReplay(const std::filesystem::path& dataDir, const replay::Replay& r, std::string* error);
/// Reads and checks a replay file; refuses (with the reason) anything it cannot trust.
replay::ParseResult LoadReplay(const std::filesystem::path& file);
/// Keeps the newest kKeepLastReplays and the kKeepBestReplays best-scoring files.
void PruneReplays(const std::filesystem::path& folder);
