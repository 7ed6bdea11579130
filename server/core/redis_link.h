#pragma once
// Commands to Redis, one server or a Cluster, over pooled hiredis connections.
//
// On a Cluster every command goes to the master of its key's slot (redis_keys.h): a
// slot map read with CLUSTER SLOTS, read again on MOVED (and after a node stops
// answering, so a promoted replica is found), ASK followed with ASKING. A master that
// is down fails only the commands for its slots. Every failure is a StoreUnavailable
// whose text names the cause (authentication refused, CLUSTERDOWN, a MOVED storm, an
// unreachable node), never a password.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ftserver {

struct RedisAddress {
    std::string host = "127.0.0.1";
    int port = 6379;
    std::string user;      // empty: AUTH with the password alone (the default user)
    std::string password;  // empty: no AUTH
    int db = 0;            // SELECTed on every connection (a Cluster has only 0)
    /// More nodes of the same Cluster, tried in turn when the first does not answer.
    std::vector<std::pair<std::string, int>> moreSeeds;
};

/// Parses "redis://[USER[:PASSWORD]@]HOST[:PORT][,HOST[:PORT]...][/DB]" (port 6379,
/// database 0; USER and PASSWORD may be %-encoded; HOST may be [IPv6]; more than one
/// node: seeds of one Cluster); nullopt if malformed.
std::optional<RedisAddress> ParseRedisUrl(std::string_view url);
/// The URL with its password masked ("redis://user:***@host:port/db"), for logs.
std::string MaskRedisUrl(std::string_view url);

struct RedisReply {
    int type = 0;  // REDIS_REPLY_* of hiredis
    long long integer = 0;
    std::string str;
    std::vector<RedisReply> elements;

    bool IsNil() const;
    bool IsError() const;
};

using RedisCommand = std::vector<std::string>;

/// The slot a command's key lands on; -1 for a command without a key (PING). The key
/// is the first argument, or the first key of EVAL / EVALSHA.
int CommandSlot(const RedisCommand& command);

class RedisLink {
public:
    /// Connects lazily, to `seed` first (then its moreSeeds); a Cluster's other nodes
    /// come from its slot map.
    explicit RedisLink(RedisAddress seed);
    ~RedisLink();
    RedisLink(const RedisLink&) = delete;
    RedisLink& operator=(const RedisLink&) = delete;

    /// Runs the commands and returns their replies in order. One Redis: one pipeline,
    /// in order. A Cluster: one pipeline per master, sent one after another in the
    /// order each master first appears among the commands; a redirected command holds
    /// back the masters after it until it has run. So steps given in order run in order
    /// as long as each step's master first appears before the next step's commands
    /// (one command a step does it). Any error reply throws, after the commands before
    /// it ran.
    std::vector<RedisReply> Pipeline(const std::vector<RedisCommand>& commands);
    RedisReply Run(const RedisCommand& command) { return std::move(Pipeline({command})[0]); }

    /// True once the first contact found a Cluster.
    bool IsCluster();
    /// One key per master, `base` with a hash tag that puts it on that master's slots
    /// (one key, `base`, on a single Redis): a check that must touch every master.
    std::vector<std::string> KeysOnEveryMaster(const std::string& base);

    /// Every key matching the SCAN pattern `match`, a page at a time, from every master
    /// (a Cluster's keys are spread over them). A key may come twice; a master that does
    /// not answer throws, after the pages before it.
    void ForEachKey(const std::string& match, const std::function<void(const std::vector<std::string>& keys)>& page);

    /// Redirections followed and slot map reads, since start (tests, metrics).
    int64_t Redirections() const { return _redirections.load(); }
    int64_t MapReads() const { return _mapReads.load(); }

    class Connection;
    struct Node;

private:
    void Discover();
    void ReadSlotMap(uint64_t seenGeneration);
    void ApplySlotMap(const RedisReply& map, int askedNode);
    int MasterOf(int slot);  // -1: no master known; slot -1: any master
    std::vector<int> MasterNodes();
    std::vector<RedisReply> RunOn(int node, const std::vector<const RedisCommand*>& commands,
                                  const std::vector<bool>& asking);
    int NodeIndex(const std::string& host, int port);
    Node& NodeRef(int index);

    RedisAddress _seed;
    std::mutex _mutex;     // guards _nodes (never shrinks), their pools and _slots
    std::mutex _mapMutex;  // one slot map read at a time
    std::vector<std::unique_ptr<Node>> _nodes;
    std::vector<int16_t> _slots;      // slot -> index in _nodes, -1 unknown
    std::atomic<bool> _known{false};  // first contact done
    std::atomic<bool> _cluster{false};
    std::atomic<int> _single{-1};          // the node of a single Redis
    std::atomic<uint64_t> _generation{0};  // slot map reads done
    std::atomic<bool> _stale{false};
    std::atomic<int64_t> _redirections{0};
    std::atomic<int64_t> _mapReads{0};
};

}  // namespace ftserver
