#include "server/core/redis_store.h"

#include <chrono>

#include <hiredis/hiredis.h>

#include <charconv>
#include <cstdio>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "server/core/rank_key.h"

namespace ftserver {

namespace {

struct Reply {
    int type = REDIS_REPLY_NIL;
    long long integer = 0;
    std::string str;
    std::vector<Reply> elements;

    bool IsNil() const { return type == REDIS_REPLY_NIL; }
};

Reply Copy(const redisReply* r) {
    Reply out;
    out.type = r->type;
    out.integer = r->integer;
    if (r->str) out.str.assign(r->str, r->len);
    for (size_t i = 0; i < r->elements; ++i) out.elements.push_back(Copy(r->element[i]));
    return out;
}

using Command = std::vector<std::string>;

std::string PlayerKey(const std::string& id) { return "ft:player:{" + id + "}"; }
std::string BoardZset(const std::string& key) { return "ft:board:{" + key + "}"; }
std::string BoardMeta(const std::string& key) { return "ft:board:{" + key + "}:meta"; }
std::string BoardMembers(const std::string& key) { return "ft:board:{" + key + "}:members"; }
constexpr const char* SchemaKey = "ft:schema";

// A sorted-set score is a double: a rank key (rank_key.h, 63 bits) is split at bit 10.
// The set's score is key >> 10 and the member "DDDD:<player>" carries the low ten bits
// as four digits, so equal scores fall to the member in reverse order, as they should;
// a hash maps each player to their member.
constexpr int64_t LowBits = 1024;
std::string MemberOf(int64_t rankKey, const std::string& playerId) {
    char low[8];
    std::snprintf(low, sizeof low, "%04lld:", static_cast<long long>(rankKey % LowBits));
    return low + playerId;
}
std::string PlayerOfMember(const std::string& member) { return member.size() > 5 ? member.substr(5) : std::string(); }

// Keeps the larger key; returns {member, set score, rank, improved, metadata} and the entry
// before it {member, set score} ('' for none).
constexpr const char* SubmitScript = R"lua(
local m = redis.call('HGET', KEYS[2], ARGV[1])
local prev, prevScore = m or '', ''
local improved = 0
if not m then
  improved = 1
else
  prevScore = redis.call('ZSCORE', KEYS[1], m)
  local old = tonumber(prevScore)
  local new = tonumber(ARGV[2])
  if new > old or (new == old and ARGV[3] > m) then improved = 1 end
end
if improved == 1 then
  if m then redis.call('ZREM', KEYS[1], m) end
  redis.call('ZADD', KEYS[1], ARGV[2], ARGV[3])
  redis.call('HSET', KEYS[2], ARGV[1], ARGV[3])
  if ARGV[4] == '' then redis.call('HDEL', KEYS[3], ARGV[1]) else redis.call('HSET', KEYS[3], ARGV[1], ARGV[4]) end
  m = ARGV[3]
end
return {m, redis.call('ZSCORE', KEYS[1], m), redis.call('ZREVRANK', KEYS[1], m), improved, redis.call('HGET', KEYS[3], ARGV[1]),
  prev, prevScore}
)lua";

// {member, set score, rank} of a player, or an empty reply.
constexpr const char* OwnScript = R"lua(
local m = redis.call('HGET', KEYS[2], ARGV[1])
if not m then return {} end
return {m, redis.call('ZSCORE', KEYS[1], m), redis.call('ZREVRANK', KEYS[1], m)}
)lua";

// Schema 0 -> 1 for one board: members were bare player ids with a seconds rank key as
// their score. Atomic and idempotent, so servers starting together may both run it.
constexpr const char* MigrateBoardScript = R"lua(
if redis.call('EXISTS', KEYS[2]) == 1 then return 0 end
local items = redis.call('ZRANGE', KEYS[1], 0, -1, 'WITHSCORES')
for i = 1, #items, 2 do
  local id = items[i]
  local old = tonumber(items[i + 1])
  local score = math.floor(old / 2147483648)
  local seconds = 2147483647 - (old - score * 2147483648)
  local low = 2199023255551 - seconds * 1000
  local member = string.format('%04d:%s', low % 1024, id)
  redis.call('ZREM', KEYS[1], id)
  redis.call('ZADD', KEYS[1], string.format('%.0f', score * 2147483648 + math.floor(low / 1024)), member)
  redis.call('HSET', KEYS[2], id, member)
end
return #items / 2
)lua";

// --- Keys and scripts of operator actions (bans, listings), apart from the boards' own ---
//   ft:banned:{<player id>}  hash: board key -> {"k": rank key, "m": metadata} set aside by a ban
//   ft:seen                  sorted set: player id -> session expiry (every sign-in moves it)
//   ft:jumps                 sorted set: player id -> largest rise of a best in one post
// The player hash also keeps b (banned at, ms), j, jb, jm (that rise, its board, its time).
std::string BannedKey(const std::string& id) { return "ft:banned:{" + id + "}"; }
constexpr const char* SeenKey = "ft:seen";
constexpr const char* JumpsKey = "ft:jumps";

Command SeenCommand(const std::string& id, int64_t expiresMs) { return {"ZADD", SeenKey, std::to_string(expiresMs), id}; }

// {member, set score, metadata or ''} of a player on one board, or an empty reply.
constexpr const char* ReadEntryScript = R"lua(
local m = redis.call('HGET', KEYS[2], ARGV[1])
if not m then return {} end
return {m, redis.call('ZSCORE', KEYS[1], m), redis.call('HGET', KEYS[3], ARGV[1]) or ''}
)lua";

// Takes a player's entry off one board; with ARGV[2] only if it is still that member.
constexpr const char* RemoveEntryScript = R"lua(
local m = redis.call('HGET', KEYS[2], ARGV[1])
if not m then return 0 end
if ARGV[2] ~= '' and ARGV[2] ~= m then return 0 end
redis.call('ZREM', KEYS[1], m)
redis.call('HDEL', KEYS[2], ARGV[1])
redis.call('HDEL', KEYS[3], ARGV[1])
return 1
)lua";

// Keeps the larger rise on the player's hash; 1 when it was larger.
constexpr const char* JumpScript = R"lua(
if redis.call('EXISTS', KEYS[1]) == 0 then return 0 end
local j = tonumber(redis.call('HGET', KEYS[1], 'j') or '0')
if tonumber(ARGV[1]) <= j then return 0 end
redis.call('HSET', KEYS[1], 'j', ARGV[1], 'jb', ARGV[2], 'jm', ARGV[3])
return 1
)lua";

Command EntryCommand(const char* script, const std::string& boardKey, const std::string& playerId, std::string extra = {}) {
    Command c{"EVAL", script, "3", BoardZset(boardKey), BoardMembers(boardKey), BoardMeta(boardKey), playerId};
    if (script == RemoveEntryScript) c.push_back(std::move(extra));
    return c;
}

int64_t ParseInt(const std::string& s) {
    int64_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}
// Sorted-set scores come back as text; every rank key is an integer below 2^53.
int64_t ParseKey(const std::string& s) { return static_cast<int64_t>(std::llround(std::strtod(s.c_str(), nullptr))); }

// The rank key of a ReadEntryScript answer; -1 for none.
int64_t KeyOfRead(const Reply& r) {
    if (r.elements.size() != 3 || r.elements[1].IsNil()) return -1;
    return ParseKey(r.elements[1].str) * LowBits + ParseInt(r.elements[0].str.substr(0, 4));
}

std::string MetadataText(const Metadata& m) { return nlohmann::json(m).dump(); }
Metadata MetadataFrom(const Reply& r) {
    Metadata m;
    if (r.type != REDIS_REPLY_STRING) return m;
    auto j = nlohmann::json::parse(r.str, nullptr, false);
    if (!j.is_object()) return m;
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it->is_string()) m[it.key()] = it->get<std::string>();
    return m;
}

}  // namespace

std::optional<RedisAddress> ParseRedisUrl(std::string_view url) {
    constexpr std::string_view scheme = "redis://";
    if (url.substr(0, scheme.size()) != scheme) return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    RedisAddress a;
    size_t colon = rest.rfind(':');
    std::string_view host = colon == std::string_view::npos ? rest : rest.substr(0, colon);
    if (host.empty() || host.find('/') != std::string_view::npos || host.find('@') != std::string_view::npos) return std::nullopt;
    a.host = std::string(host);
    if (colon != std::string_view::npos) {
        std::string_view port = rest.substr(colon + 1);
        int p = 0;
        auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
        if (ec != std::errc() || ptr != port.data() + port.size() || p <= 0 || p > 65535) return std::nullopt;
        a.port = p;
    }
    return a;
}

class RedisStore::Connection {
public:
    explicit Connection(const RedisAddress& a) {
        timeval connectTimeout{0, 500000};
        _ctx = redisConnectWithTimeout(a.host.c_str(), a.port, connectTimeout);
        try {
            if (!_ctx || _ctx->err) Broken("connect");
            timeval commandTimeout{2, 0};
            redisSetTimeout(_ctx, commandTimeout);
            if (!a.password.empty()) Run({"AUTH", a.password});  // a refused password throws
        } catch (...) {
            // A constructor that throws runs no destructor.
            if (_ctx) redisFree(_ctx);
            _ctx = nullptr;
            throw;
        }
    }
    ~Connection() {
        if (_ctx) redisFree(_ctx);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    /// Sends every command, then reads every reply (one round trip).
    std::vector<Reply> Pipeline(const std::vector<Command>& commands) {
        for (const Command& c : commands) {
            std::vector<const char*> argv;
            std::vector<size_t> lens;
            for (const std::string& a : c) {
                argv.push_back(a.data());
                lens.push_back(a.size());
            }
            if (redisAppendCommandArgv(_ctx, static_cast<int>(argv.size()), argv.data(), lens.data()) != REDIS_OK)
                Broken("send");
        }
        std::vector<Reply> replies;
        replies.reserve(commands.size());
        for (size_t i = 0; i < commands.size(); ++i) {
            void* raw = nullptr;
            if (redisGetReply(_ctx, &raw) != REDIS_OK || !raw) Broken("read");
            replies.push_back(Copy(static_cast<redisReply*>(raw)));
            freeReplyObject(raw);
        }
        for (const Reply& r : replies)
            if (r.type == REDIS_REPLY_ERROR) throw StoreUnavailable("STORE: redis said " + r.str);
        return replies;
    }
    Reply Run(const Command& c) { return std::move(Pipeline({c})[0]); }
    bool ok() const { return _ctx && !_ctx->err; }

private:
    [[noreturn]] void Broken(const char* what) {
        std::string why = _ctx && _ctx->errstr[0] ? _ctx->errstr : "no connection";
        throw StoreUnavailable(std::string("STORE: redis ") + what + " failed: " + why);
    }
    redisContext* _ctx = nullptr;
};

RedisStore::RedisStore(RedisAddress address) : _address(std::move(address)) {}
RedisStore::~RedisStore() = default;

std::unique_ptr<RedisStore::Connection> RedisStore::Acquire(bool& pooled) {
    {
        std::lock_guard lock(_mutex);
        if (!_idle.empty()) {
            auto c = std::move(_idle.back());
            _idle.pop_back();
            pooled = true;
            return c;
        }
    }
    pooled = false;
    return std::make_unique<Connection>(_address);
}

void RedisStore::Release(std::unique_ptr<Connection> c) {
    if (!c->ok()) return;
    std::lock_guard lock(_mutex);
    _idle.push_back(std::move(c));
}

// Runs f on a pooled connection; a connection that failed is dropped, not pooled. A
// pooled connection whose link broke is stale (Redis restarted since it was made), and
// so is every other idle one: they all go and f runs once more on a new connection, so
// the first request after a restart is answered, not failed. A new connection that
// fails, or an error Redis itself answered, is the caller's.
template <class F>
auto RedisStore::With(F&& f) {
    for (int attempt = 0;; ++attempt) {
        bool pooled = false;
        auto c = Acquire(pooled);
        try {
            if (!_schemaReady.load()) EnsureSchema(*c);
            if constexpr (std::is_void_v<decltype(f(*c))>) {
                f(*c);
                Release(std::move(c));
                return;
            } else {
                auto result = f(*c);
                Release(std::move(c));
                return result;
            }
        } catch (const StoreUnavailable&) {
            if (!pooled || c->ok() || attempt > 0) throw;
            std::lock_guard lock(_mutex);
            _idle.clear();
        }
    }
}

// Before the first command: the layout this server reads, migrated from an earlier
// release's, or a clear refusal of a newer one.
void RedisStore::EnsureSchema(Connection& c) {
    std::lock_guard lock(_schemaMutex);
    if (_schemaReady.load()) return;
    Reply v = c.Run({"GET", SchemaKey});
    const int64_t found = v.IsNil() ? 0 : ParseInt(v.str);
    if (found > SchemaVersion)
        throw StoreUnavailable("STORE: redis holds schema version " + std::to_string(found) + ", newer than this server's " +
                               std::to_string(SchemaVersion) + "; run a newer server");
    if (found < SchemaVersion) {
        int64_t entries = 0;
        for (const Reply& board : c.Run({"SMEMBERS", "ft:boards"}).elements)
            entries += c.Run({"EVAL", MigrateBoardScript, "2", BoardZset(board.str), BoardMembers(board.str)}).integer;
        c.Run({"SET", SchemaKey, std::to_string(SchemaVersion)});
        _migratedFrom = static_cast<int>(found);
        _migratedEntries = entries;
    }
    _schemaReady = true;
}

void RedisStore::CreatePlayer(const PlayerRecord& p) {
    With([&](Connection& c) {
        c.Pipeline({{"HSET", PlayerKey(p.id), "n", p.name, "h", p.tokenHash, "e", std::to_string(p.expiresMs), "c",
                     std::to_string(p.createdMs), "d", p.deviceHash},
                    {"INCR", "ft:players"},
                    SeenCommand(p.id, p.expiresMs)});
    });
}

std::optional<PlayerRecord> RedisStore::FindPlayer(const std::string& id) {
    return With([&](Connection& c) -> std::optional<PlayerRecord> {
        Reply r = c.Run({"HMGET", PlayerKey(id), "n", "h", "e", "c", "d", "b"});
        if (r.elements.size() != 6 || r.elements[1].IsNil()) return std::nullopt;
        return PlayerRecord{id, r.elements[0].str, r.elements[1].str, ParseInt(r.elements[2].str), ParseInt(r.elements[3].str),
                            r.elements[4].IsNil() ? std::string() : r.elements[4].str, ParseInt(r.elements[5].str)};
    });
}

void RedisStore::SetPlayerName(const std::string& id, const std::string& name) {
    With([&](Connection& c) { c.Run({"HSET", PlayerKey(id), "n", name}); });
}

void RedisStore::SetPlayerExpiry(const std::string& id, int64_t expiresMs) {
    With([&](Connection& c) { c.Pipeline({{"HSET", PlayerKey(id), "e", std::to_string(expiresMs)}, SeenCommand(id, expiresMs)}); });
}

void RedisStore::SetPlayerSecrets(const std::string& id, const std::string& tokenHash, const std::string& deviceHash,
                                  int64_t expiresMs) {
    With([&](Connection& c) {
        if (deviceHash.empty())
            c.Pipeline({{"HSET", PlayerKey(id), "h", tokenHash, "e", std::to_string(expiresMs)}, SeenCommand(id, expiresMs)});
        else
            c.Pipeline({{"HSET", PlayerKey(id), "h", tokenHash, "e", std::to_string(expiresMs), "d", deviceHash},
                        SeenCommand(id, expiresMs)});
    });
}

StoredEntry RedisStore::Submit(const std::string& boardKey, const std::string& playerId, int64_t rankKey,
                               const Metadata& metadata) {
    return With([&](Connection& c) {
        auto r = c.Pipeline({{"EVAL", SubmitScript, "3", BoardZset(boardKey), BoardMembers(boardKey), BoardMeta(boardKey),
                              playerId, std::to_string(rankKey / LowBits), MemberOf(rankKey, playerId),
                              metadata.empty() ? std::string() : MetadataText(metadata)},
                             {"SADD", "ft:boards", boardKey},
                             {"HMGET", PlayerKey(playerId), "n", "b", "j"}});
        const auto& v = r[0].elements;
        if (v.size() != 7 || r[2].elements.size() != 3)
            throw StoreUnavailable("STORE: redis gave a malformed answer to a score post");
        StoredEntry e;
        e.playerId = playerId;
        e.rankKey = ParseKey(v[1].str) * LowBits + ParseInt(v[0].str.substr(0, 4));
        e.rank = v[2].integer;
        e.playerName = r[2].elements[0].str;
        e.metadata = MetadataFrom(v[4]);
        e.playerBanned = ParseInt(r[2].elements[1].str) != 0;
        const bool improved = v[3].integer == 1;
        const int64_t old = v[6].str.empty() ? -1 : ParseKey(v[6].str) * LowBits + ParseInt(v[5].str.substr(0, 4));
        if (e.playerBanned) {
            // The player and the board live on different keys: undo a post the ban missed
            // (an entry it displaced comes back without its metadata).
            if (improved) UndoPost(c, boardKey, playerId, rankKey, old, std::string());
        } else if (improved) {
            RecordJump(c, boardKey, playerId, rankKey, old, ParseInt(r[2].elements[2].str));
        }
        return e;
    });
}

StoredPage RedisStore::Top(const std::string& boardKey, int64_t offset, int64_t limit) {
    return With([&](Connection& c) {
        std::string z = BoardZset(boardKey), meta = BoardMeta(boardKey);
        auto r = c.Pipeline({{"ZREVRANGE", z, std::to_string(offset), std::to_string(offset + limit - 1), "WITHSCORES"},
                             {"ZCARD", z}});
        StoredPage page;
        page.total = r[1].integer;
        const auto& items = r[0].elements;
        if (items.empty()) return page;
        std::vector<Command> lookups;
        for (size_t i = 0; i + 1 < items.size(); i += 2) {
            lookups.push_back({"HGET", PlayerKey(PlayerOfMember(items[i].str)), "n"});
            lookups.push_back({"HGET", meta, PlayerOfMember(items[i].str)});
        }
        auto details = c.Pipeline(lookups);
        for (size_t i = 0; i + 1 < items.size(); i += 2) {
            StoredEntry e;
            e.playerId = PlayerOfMember(items[i].str);
            e.rankKey = ParseKey(items[i + 1].str) * LowBits + ParseInt(items[i].str.substr(0, 4));
            e.rank = offset + static_cast<int64_t>(i / 2);
            e.playerName = details[i].str;
            e.metadata = MetadataFrom(details[i + 1]);
            page.entries.push_back(std::move(e));
        }
        return page;
    });
}

std::optional<StoredEntry> RedisStore::Own(const std::string& boardKey, const std::string& playerId) {
    return With([&](Connection& c) -> std::optional<StoredEntry> {
        auto r = c.Pipeline({{"EVAL", OwnScript, "2", BoardZset(boardKey), BoardMembers(boardKey), playerId},
                             {"HGET", PlayerKey(playerId), "n"},
                             {"HGET", BoardMeta(boardKey), playerId}});
        const auto& v = r[0].elements;
        if (v.size() != 3 || v[1].IsNil() || v[2].IsNil()) return std::nullopt;
        StoredEntry e;
        e.playerId = playerId;
        e.rankKey = ParseKey(v[1].str) * LowBits + ParseInt(v[0].str.substr(0, 4));
        e.rank = v[2].integer;
        e.playerName = r[1].str;
        e.metadata = MetadataFrom(r[2]);
        return e;
    });
}

std::vector<std::string> RedisStore::BoardKeys() {
    return With([&](Connection& c) {
        std::vector<std::string> keys;
        for (const Reply& m : c.Run({"SMEMBERS", "ft:boards"}).elements) keys.push_back(m.str);
        return keys;
    });
}

void RedisStore::DropBoard(const std::string& boardKey) {
    With([&](Connection& c) {
        c.Pipeline({{"DEL", BoardZset(boardKey)},
                    {"DEL", BoardMembers(boardKey)},
                    {"DEL", BoardMeta(boardKey)},
                    {"SREM", "ft:boards", boardKey}});
    });
}

StoreStats RedisStore::Stats() {
    return With([&](Connection& c) {
        auto r = c.Pipeline({{"GET", "ft:players"}, {"SCARD", "ft:boards"}});
        return StoreStats{ParseInt(r[0].str), r[1].integer};
    });
}

bool RedisStore::Healthy() {
    try {
        return With([&](Connection& c) { return c.Run({"PING"}).str == "PONG"; });
    } catch (const StoreUnavailable&) {
        return false;
    }
}

bool RedisStore::Probe(std::string& cause) {
    try {
        const std::string value = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        const std::string key = "ft:probe:" + value;  // one key per probe: several nodes may probe at once
        bool same = With([&](Connection& c) {
            auto r = c.Pipeline({{"SET", key, value, "PX", "10000"}, {"GET", key}, {"DEL", key}});
            return r[1].str == value;
        });
        cause = same ? "" : "STORE: redis read back another value";
        return same;
    } catch (const StoreUnavailable& e) {
        cause = e.what();
        return false;
    }
}

// --- Operator actions ---

// Only a rise above the player's largest so far costs a round trip.
void RedisStore::RecordJump(Connection& c, const std::string& boardKey, const std::string& playerId, int64_t rankKey,
                            int64_t old, int64_t largest) {
    const int64_t rise = ScoreOfRankKey(rankKey) - (old >= 0 ? ScoreOfRankKey(old) : 0);
    if (rise <= largest) return;
    const std::string r = std::to_string(rise);
    c.Pipeline({{"EVAL", JumpScript, "1", PlayerKey(playerId), r, boardKey, std::to_string(PostedMsOfRankKey(rankKey))},
                {"ZADD", JumpsKey, "GT", r, playerId}});
}

void RedisStore::UndoPost(Connection& c, const std::string& boardKey, const std::string& playerId, int64_t rankKey,
                          int64_t oldKey, const std::string& oldMetadata) {
    c.Run(EntryCommand(RemoveEntryScript, boardKey, playerId, MemberOf(rankKey, playerId)));
    if (oldKey >= 0)
        c.Run({"EVAL", SubmitScript, "3", BoardZset(boardKey), BoardMembers(boardKey), BoardMeta(boardKey), playerId,
               std::to_string(oldKey / LowBits), MemberOf(oldKey, playerId), oldMetadata});
}

bool RedisStore::SetBanned(const std::string& id, bool banned, int64_t atMs) {
    return With([&](Connection& c) {
        if (c.Run({"HEXISTS", PlayerKey(id), "h"}).integer == 0) return false;
        std::vector<std::string> boards;
        for (const Reply& m : c.Run({"SMEMBERS", "ft:boards"}).elements) boards.push_back(m.str);
        if (banned) {
            // The flag first: a post that slips in afterwards sees it and is taken off again.
            c.Run({"HSETNX", PlayerKey(id), "b", std::to_string(std::max<int64_t>(1, atMs))});
            std::vector<Command> reads;
            for (const std::string& b : boards) reads.push_back(EntryCommand(ReadEntryScript, b, id));
            if (reads.empty()) return true;
            std::vector<Reply> found = c.Pipeline(reads);
            std::vector<Reply> aside = c.Pipeline({{"HGETALL", BannedKey(id)}});
            std::map<std::string, int64_t> kept;  // what an earlier ban already set aside
            for (size_t i = 0; i + 1 < aside[0].elements.size(); i += 2) {
                auto j = nlohmann::json::parse(aside[0].elements[i + 1].str, nullptr, false);
                kept[aside[0].elements[i].str] = j.is_object() ? j.value("k", int64_t{-1}) : -1;
            }
            // Set aside before taking off, so a failure in between loses nothing.
            std::vector<Command> writes, removes;
            for (size_t i = 0; i < boards.size(); ++i) {
                const int64_t key = KeyOfRead(found[i]);
                if (key < 0) continue;
                auto k = kept.find(boards[i]);
                if (k == kept.end() || key > k->second) {
                    nlohmann::json j = {{"k", key}, {"m", found[i].elements[2].str}};
                    writes.push_back({"HSET", BannedKey(id), boards[i], j.dump()});
                }
                removes.push_back(EntryCommand(RemoveEntryScript, boards[i], id, found[i].elements[0].str));
            }
            if (!writes.empty()) c.Pipeline(writes);
            if (!removes.empty()) c.Pipeline(removes);
            return true;
        }
        Reply aside = c.Run({"HGETALL", BannedKey(id)});
        std::vector<Command> restores;
        for (size_t i = 0; i + 1 < aside.elements.size(); i += 2) {
            auto j = nlohmann::json::parse(aside.elements[i + 1].str, nullptr, false);
            if (!j.is_object() || !j.contains("k") || !j["k"].is_number_integer()) continue;
            const std::string& board = aside.elements[i].str;
            const int64_t key = j["k"].get<int64_t>();
            const std::string meta = j.value("m", std::string());
            restores.push_back({"EVAL", SubmitScript, "3", BoardZset(board), BoardMembers(board), BoardMeta(board), id,
                                std::to_string(key / LowBits), MemberOf(key, id), meta});
            restores.push_back({"SADD", "ft:boards", board});
        }
        if (!restores.empty()) c.Pipeline(restores);
        c.Pipeline({{"DEL", BannedKey(id)}, {"HDEL", PlayerKey(id), "b"}});
        return true;
    });
}

bool RedisStore::ImportEntry(const std::string& boardKey, const std::string& playerId, int64_t rankKey,
                             const Metadata& metadata) {
    return With([&](Connection& c) {
        auto r = c.Pipeline({{"EVAL", SubmitScript, "3", BoardZset(boardKey), BoardMembers(boardKey), BoardMeta(boardKey),
                              playerId, std::to_string(rankKey / LowBits), MemberOf(rankKey, playerId),
                              metadata.empty() ? std::string() : MetadataText(metadata)},
                             {"SADD", "ft:boards", boardKey}});
        return r[0].elements.size() == 7 && r[0].elements[3].integer == 1;
    });
}

bool RedisStore::DeleteEntry(const std::string& boardKey, const std::string& playerId) {
    return With([&](Connection& c) { return c.Run(EntryCommand(RemoveEntryScript, boardKey, playerId)).integer == 1; });
}

bool RedisStore::ErasePlayer(const std::string& id) {
    return With([&](Connection& c) {
        if (c.Run({"HEXISTS", PlayerKey(id), "h"}).integer == 0) return false;
        std::vector<Command> removes;
        for (const Reply& m : c.Run({"SMEMBERS", "ft:boards"}).elements)
            removes.push_back(EntryCommand(RemoveEntryScript, m.str, id));
        if (!removes.empty()) c.Pipeline(removes);
        c.Pipeline({{"DEL", BannedKey(id)}, {"ZREM", SeenKey, id}, {"ZREM", JumpsKey, id}, {"DEL", PlayerKey(id)}, {"DECR", "ft:players"}});
        return true;
    });
}

std::vector<PlayerSummary> RedisStore::ListPlayers(PlayerOrder order, int64_t limit) {
    return With([&](Connection& c) {
        const bool recent = order == PlayerOrder::RecentSignIn;
        Reply ids = c.Run({"ZREVRANGE", recent ? SeenKey : JumpsKey, "0", std::to_string(std::max<int64_t>(limit, 1) - 1)});
        std::vector<Command> reads;
        for (const Reply& id : ids.elements) reads.push_back({"HMGET", PlayerKey(id.str), "n", "h", "c", "e", "b", "j", "jb", "jm"});
        std::vector<PlayerSummary> out;
        if (reads.empty()) return out;
        std::vector<Reply> rows = c.Pipeline(reads);
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& f = rows[i].elements;
            if (f.size() != 8 || f[1].IsNil()) continue;  // erased meanwhile
            out.push_back(PlayerSummary{ids.elements[i].str, f[0].str, ParseInt(f[2].str), ParseInt(f[3].str), ParseInt(f[4].str),
                                        ParseInt(f[5].str), f[6].str, ParseInt(f[7].str)});
        }
        return out;
    });
}

}  // namespace ftserver
