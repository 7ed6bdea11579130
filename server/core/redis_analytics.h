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
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/core/analytics_store.h"

struct redisContext;
struct redisReply;

namespace ftserver {

/// Connections to one Redis, or to the nodes of a Cluster reached through it: a command
/// goes to the node last named for its route by a MOVED answer (ASK is followed once).
class AnalyticsRedisLink {
public:
    class Reply;
    AnalyticsRedisLink(std::string host, int port, std::string password);
    ~AnalyticsRedisLink();
    AnalyticsRedisLink(const AnalyticsRedisLink&) = delete;
    AnalyticsRedisLink& operator=(const AnalyticsRedisLink&) = delete;
    /// Runs one command; `route` names the slot its keys share (MOVED answers are kept by
    /// it). Throws StoreUnavailable. An empty route runs on `node` (default: the given one).
    Reply Run(const std::string& route, const std::vector<std::string>& args, const std::string& node = {});
    /// Several commands to one node in one round trip (keys that node holds: no
    /// redirections are followed). Throws StoreUnavailable.
    std::vector<Reply> Pipeline(const std::string& node, const std::vector<std::vector<std::string>>& commands);
    /// Every master of a Cluster ("host:port"), or just the given node when it is no Cluster.
    std::vector<std::string> Masters();

private:
    /// An idle connection to `node` (pooled) or a new one.
    redisContext* Acquire(const std::string& node, bool& pooled);
    void Release(const std::string& node, redisContext* c);

    std::string _password;
    std::mutex _mutex;
    std::string _home;                                        // "host:port" given at start
    std::map<std::string, std::vector<redisContext*>> _idle;  // node -> idle connections
    std::map<std::string, std::string> _routeNode;            // route -> node a MOVED named
};

class AnalyticsRedisLink::Reply {
public:
    explicit Reply(redisReply* r) : _r(r) {}
    Reply(Reply&& o) noexcept : _r(o._r) { o._r = nullptr; }
    ~Reply();
    const redisReply* operator->() const { return _r; }
    const redisReply* get() const { return _r; }
    int64_t Int() const;

private:
    redisReply* _r;
};

class RedisAnalytics final : public AnalyticsSink {
public:
    static constexpr int Shards = 16;
    /// Ids of records are remembered this long (or for the retention age when shorter)
    /// to know a record sent again.
    static constexpr int64_t DedupeMs = 30LL * 86400000;

    /// Connects lazily, like RedisStore: a Redis that is down makes calls fail until it is
    /// back. Follows Cluster redirections (MOVED, ASK) to the node they name.
    explicit RedisAnalytics(AnalyticsRedisLink& link) : _link(link) {}
    RedisAnalytics(const RedisAnalytics&) = delete;
    RedisAnalytics& operator=(const RedisAnalytics&) = delete;

    const char* Kind() const override { return "redis"; }
    bool Ingest(std::string_view path, const std::vector<nlohmann::json>& records, const IngestContext& context,
                IngestResult& result) override;
    int64_t Count(std::string_view path = {}) override;
    int64_t Bytes() override;
    std::vector<nlohmann::json> Records(std::string_view path, size_t limit = 1000) override;
    int64_t Prune(int64_t nowMs, const AnalyticsRetention& retention) override;

    /// The shard of a player's records.
    static int ShardOf(std::string_view playerId);

private:
    AnalyticsRedisLink& _link;
};

}  // namespace ftserver
