#pragma once
// Analytics records in the shared Redis, so a node of a stateless tier keeps nothing on
// its own disk and one eventId sent to two nodes is stored once.
//
// Records are spread over Shards slots by player; every command of one request names
// keys of one shard only, which share a Cluster hash tag ({an:K}):
//   ft:analytics:{an:K}:log                  stream: k kind, p player, b body; id "<received ms>-<seq>"
//   ft:analytics:{an:K}:seen                 sorted set: eventId -> received ms (deduplication)
//   ft:analytics:{an:K}:bytes                bytes of bodies in the log
//   ft:analytics:{an:K}:count                hash: kind -> records in the log
//   ft:analytics:{an:K}:quota:<player>:<hour> records the player added in that clock hour
// A player's records always go to one shard, so their eventIds meet their duplicates.
#include <cstdint>
#include <string>
#include <vector>

#include "server/core/analytics_store.h"
#include "server/core/redis_link.h"

namespace ftserver {

class RedisAnalytics final : public AnalyticsSink {
public:
    static constexpr int Shards = 16;
    /// Ids of records are remembered this long (or for the retention age when shorter)
    /// to know a record sent again.
    static constexpr int64_t DedupeMs = 30LL * 86400000;

    /// Connects lazily, like RedisStore: a Redis that is down makes calls fail until it is
    /// back. On a Cluster each command goes to the master of its shard's slot
    /// (RedisLink: the same ACL user, database and password as the store).
    explicit RedisAnalytics(RedisLink& link) : _link(link) {}
    RedisAnalytics(const RedisAnalytics&) = delete;
    RedisAnalytics& operator=(const RedisAnalytics&) = delete;

    const char* Kind() const override { return "redis"; }
    bool Ingest(std::string_view path, const std::vector<nlohmann::json>& records, const IngestContext& context,
                IngestResult& result) override;
    int64_t Count(std::string_view path = {}) override;
    int64_t Bytes() override;
    std::vector<nlohmann::json> Records(std::string_view path, size_t limit = 1000) override;
    int64_t Prune(int64_t nowMs, const AnalyticsRetention& retention) override;
    int64_t ErasePlayer(const std::string& playerId, int64_t nowMs) override;

    /// The shard of a player's records.
    static int ShardOf(std::string_view playerId);

private:
    RedisLink& _link;
};

}  // namespace ftserver
