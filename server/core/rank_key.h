#pragma once
// One integer orders a board: higher scores first, and among equal scores the earlier
// post first. key = score * 2^31 + (2^31 - 1 - seconds since 2020-01-01 UTC).
// With scores below 2^22 the key stays below 2^53, so a double (a Redis sorted-set
// score) holds it exactly, and "keep the best" is a plain greater-than on the key:
// a higher score always wins, an equal score posted later has a smaller key and
// leaves the earlier one in place. Posts in the same second tie on the key; both
// stores then order by the player (Redis by member, SQLite by row), consistently.
#include <algorithm>
#include <cstdint>

namespace ftserver {

inline constexpr int64_t RankKeyEpochMs = 1577836800000;  // 2020-01-01 00:00 UTC
inline constexpr int64_t RankKeyTimeSpan = int64_t{1} << 31;

inline int64_t MakeRankKey(double score, int64_t postedMs) {
    int64_t seconds = std::clamp<int64_t>((postedMs - RankKeyEpochMs) / 1000, 0, RankKeyTimeSpan - 1);
    return static_cast<int64_t>(score) * RankKeyTimeSpan + (RankKeyTimeSpan - 1 - seconds);
}
inline int64_t ScoreOfRankKey(int64_t key) { return key / RankKeyTimeSpan; }
inline int64_t PostedMsOfRankKey(int64_t key) {
    return RankKeyEpochMs + (RankKeyTimeSpan - 1 - key % RankKeyTimeSpan) * 1000;
}

}  // namespace ftserver
