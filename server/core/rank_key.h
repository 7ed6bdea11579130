#pragma once
// One integer orders a board: higher scores first, and among equal scores the earlier
// post first, to the millisecond. key = score * 2^41 + (2^41 - 1 - ms since
// 2020-01-01 UTC). With scores below 2^22 the key fits an int64, and "keep the best"
// is a plain greater-than on the key: a higher score always wins, an equal score posted
// later has a smaller key and leaves the earlier one in place. Only posts in the same
// millisecond tie on the key; both stores then order by the player, consistently.
// A Redis sorted-set score (a double) holds 53 bits: RedisStore splits the key there.
#include <algorithm>
#include <cstdint>

namespace ftserver {

inline constexpr int64_t RankKeyEpochMs = 1577836800000;  // 2020-01-01 00:00 UTC
inline constexpr int64_t RankKeyTimeSpan = int64_t{1} << 41;  // ms: until 2089

inline int64_t MakeRankKey(double score, int64_t postedMs) {
    int64_t ms = std::clamp<int64_t>(postedMs - RankKeyEpochMs, 0, RankKeyTimeSpan - 1);
    return static_cast<int64_t>(score) * RankKeyTimeSpan + (RankKeyTimeSpan - 1 - ms);
}
inline int64_t ScoreOfRankKey(int64_t key) { return key / RankKeyTimeSpan; }
inline int64_t PostedMsOfRankKey(int64_t key) { return RankKeyEpochMs + (RankKeyTimeSpan - 1 - key % RankKeyTimeSpan); }

/// The key as the release before milliseconds made it (seconds, 2^31 of them), for
/// migrating stored boards.
inline constexpr int64_t SecondsRankKeySpan = int64_t{1} << 31;
inline int64_t RankKeyFromSecondsKey(int64_t old) {
    int64_t score = old / SecondsRankKeySpan;
    int64_t seconds = SecondsRankKeySpan - 1 - old % SecondsRankKeySpan;
    return score * RankKeyTimeSpan + (RankKeyTimeSpan - 1 - seconds * 1000);
}

}  // namespace ftserver
