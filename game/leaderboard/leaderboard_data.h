#pragma once
// The board records every ranking view reads: one entry, one page of a board, and the
// three boards in the order every multi-board operation follows.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

enum class RankingType { Daily = 0, Weekly = 1, Overall = 2 };

class DataplayerResponse {
public:
    std::string playerId;
    std::string playerName;
    int rank = -1;  // zero-based: 0 is the top of the board
    double score = 0;

    /// True when playerId is not empty and is the signed-in player's id.
    bool IsMine() const;
};

class DataLeaderboardResponse {
public:
    int limit = 0;
    int total = 0;
    std::vector<DataplayerResponse> results;  // best first
};

/// Reads the named fields of the service's entry and page objects; everything else is
/// dropped, and a field of the wrong kind keeps its default.
DataplayerResponse DataplayerFromJson(const nlohmann::json& j);
DataLeaderboardResponse DataLeaderboardFromJson(const nlohmann::json& j);
nlohmann::json ToJson(const DataplayerResponse& d);
nlohmann::json ToJson(const DataLeaderboardResponse& d);

/// The service's names carry a five-character suffix of its own; the cached records
/// show the name without it (a shorter name is kept as it is).
std::string TrimServiceSuffix(const std::string& name);
