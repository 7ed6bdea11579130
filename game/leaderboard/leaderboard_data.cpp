/*
 * Converts board entries and pages between JSON and records. Reading is tolerant: Read copies a
 * field only when the key exists and holds the right kind, so the rest keep their defaults. ToJson
 * writes the same keys, so its output can be read back.
 */
#include "game/leaderboard/leaderboard_data.h"

#include "game/leaderboard/simple_leaderboard.h"

namespace {
template <class T>
void Read(const nlohmann::json& j, const char* key, T& out) {
    auto it = j.find(key);
    if (it == j.end()) return;
    if constexpr (std::is_same_v<T, std::string>) {
        if (it->is_string()) out = it->template get<std::string>();
    } else {
        // Any JSON number passes, so 3.7 read into an int field becomes 3.
        if (it->is_number()) out = it->template get<T>();
    }
}
}  // namespace

bool DataplayerResponse::IsMine() const {
    // Without this, a row with no player would count as ours whenever the client's own id is empty
    // too.
    if (playerId.empty()) return false;
    SimpleLeaderboard* client = SimpleLeaderboard::Instance();
    return client && client->PlayerId() == playerId;
}

DataplayerResponse DataplayerFromJson(const nlohmann::json& j) {
    DataplayerResponse d;
    if (!j.is_object()) return d;
    Read(j, "playerId", d.playerId);
    Read(j, "playerName", d.playerName);
    Read(j, "rank", d.rank);
    Read(j, "score", d.score);
    return d;
}

DataLeaderboardResponse DataLeaderboardFromJson(const nlohmann::json& j) {
    DataLeaderboardResponse d;
    if (!j.is_object()) return d;
    Read(j, "limit", d.limit);
    Read(j, "total", d.total);
    auto it = j.find("results");
    // An element that is not an object still adds a default row with rank -1, so results stays as
    // long as the array.
    if (it != j.end() && it->is_array())
        for (const auto& e : *it) d.results.push_back(DataplayerFromJson(e));
    return d;
}

nlohmann::json ToJson(const DataplayerResponse& d) {
    return {{"playerId", d.playerId}, {"playerName", d.playerName}, {"rank", d.rank}, {"score", d.score}};
}

nlohmann::json ToJson(const DataLeaderboardResponse& d) {
    nlohmann::json results = nlohmann::json::array();
    for (const auto& e : d.results) results.push_back(ToJson(e));
    return {{"limit", d.limit}, {"total", d.total}, {"results", results}};
}

std::string TrimServiceSuffix(const std::string& name) {
    constexpr size_t kSuffix = 5;
    // A nine-byte name keeps its first four bytes; one of exactly five is kept whole rather than
    // emptied.
    return name.size() > kSuffix ? name.substr(0, name.size() - kSuffix) : name;
}
