#include "server/core/redis_store.h"

#include <algorithm>
#include <chrono>

#include <hiredis/hiredis.h>

#include "server/core/redis_keys.h"

#include <charconv>
#include <cstdio>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "server/core/rank_key.h"

namespace ftserver {

namespace {

using Reply = RedisReply;
using Command = RedisCommand;

std::string PlayerKey(const std::string& id) { return redis_keys::Player(id); }
std::string BoardZset(const std::string& key) { return redis_keys::BoardZset(key); }
std::string BoardEntries(const std::string& key) { return redis_keys::BoardEntries(key); }
std::string MetaField(const std::string& id) { return redis_keys::MetaField(id); }
// Layout 1 kept a board's members and metadata in two hashes.
std::string V1Members(const std::string& key) { return "ft:board:{" + key + "}:members"; }
std::string V1Meta(const std::string& key) { return "ft:board:{" + key + "}:meta"; }
constexpr const char* SchemaKey = redis_keys::Schema;
constexpr const char* BoardsKey = redis_keys::Boards;
constexpr const char* PlayersKey = redis_keys::Players;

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
// KEYS: the board's set and its entries hash; ARGV: player, score, member, metadata.
constexpr const char* SubmitScript = R"lua(
local meta = ARGV[1] .. ':meta'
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
  if ARGV[4] == '' then redis.call('HDEL', KEYS[2], meta) else redis.call('HSET', KEYS[2], meta, ARGV[4]) end
  m = ARGV[3]
end
return {m, redis.call('ZSCORE', KEYS[1], m), redis.call('ZREVRANK', KEYS[1], m), improved, redis.call('HGET', KEYS[2], meta),
  prev, prevScore}
)lua";

// {member, set score, rank, metadata} of a player, or an empty reply.
constexpr const char* OwnScript = R"lua(
local m = redis.call('HGET', KEYS[2], ARGV[1])
if not m then return {} end
return {m, redis.call('ZSCORE', KEYS[1], m), redis.call('ZREVRANK', KEYS[1], m), redis.call('HGET', KEYS[2], ARGV[1] .. ':meta')}
)lua";

// Schema 0 -> 1 for one board: members were bare player ids with a seconds rank key as
// their score. Atomic and idempotent, so servers starting together may both run it;
// a board already in layout 2 (KEYS[3]) is left alone.
constexpr const char* MigrateBoardScript = R"lua(
if redis.call('EXISTS', KEYS[2]) == 1 or redis.call('EXISTS', KEYS[3]) == 1 then return 0 end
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
// KEYS: the board's set and its entries hash.
constexpr const char* ReadEntryScript = R"lua(
local m = redis.call('HGET', KEYS[2], ARGV[1])
if not m then return {} end
return {m, redis.call('ZSCORE', KEYS[1], m), redis.call('HGET', KEYS[2], ARGV[1] .. ':meta') or ''}
)lua";

// Takes a player's entry off one board; with ARGV[2] only if it is still that member.
constexpr const char* RemoveEntryScript = R"lua(
local m = redis.call('HGET', KEYS[2], ARGV[1])
if not m then return 0 end
if ARGV[2] ~= '' and ARGV[2] ~= m then return 0 end
redis.call('ZREM', KEYS[1], m)
redis.call('HDEL', KEYS[2], ARGV[1], ARGV[1] .. ':meta')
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

// Takes players' entries off one board. KEYS: the board's set and entries hash; ARGV:
// player ids.
constexpr const char* RemoveEntriesScript = R"lua(
for i = 1, #ARGV do
  local m = redis.call('HGET', KEYS[2], ARGV[i])
  if m then
    redis.call('ZREM', KEYS[1], m)
    redis.call('HDEL', KEYS[2], ARGV[i], ARGV[i] .. ':meta')
  end
end
return 0
)lua";

// Deletes the player's record; with a cut (ARGV[1]) only if their session still ended
// before it. 1 when deleted. KEYS: the player's hash.
constexpr const char* DropPlayerScript = R"lua(
if redis.call('HEXISTS', KEYS[1], 'h') == 0 then return 0 end
if ARGV[1] ~= '' then
  local e = tonumber(redis.call('HGET', KEYS[1], 'e') or '')
  if not e or e >= tonumber(ARGV[1]) then return 0 end
end
redis.call('DEL', KEYS[1])
return 1
)lua";

Command EntryCommand(const char* script, const std::string& boardKey, const std::string& playerId, std::string extra = {}) {
    Command c{"EVAL", script, "2", BoardZset(boardKey), BoardEntries(boardKey), playerId};
    if (script == RemoveEntryScript) c.push_back(std::move(extra));
    return c;
}

// Schema 1 -> 2 for one board: the members hash and the metadata hash become one
// entries hash, so a board is two keys that exist together. (A Cluster that moves a
// slot serves a script only when every key it names is there, or none is: with a
// metadata hash that most boards never had, posts were refused for the whole move.)
// KEYS: layout 1's members and metadata hashes, the entries hash. Atomic and
// idempotent; returns the entries moved.
constexpr const char* MigrateEntriesScript = R"lua(
local members = redis.call('HGETALL', KEYS[1])
for i = 1, #members, 2 do redis.call('HSET', KEYS[3], members[i], members[i + 1]) end
local meta = redis.call('HGETALL', KEYS[2])
for i = 1, #meta, 2 do redis.call('HSET', KEYS[3], meta[i] .. ':meta', meta[i + 1]) end
redis.call('DEL', KEYS[1], KEYS[2])
return #members / 2
)lua";

// Text that is empty or has no leading number gives 0, so a nil field or a counter not yet created
// reads as 0.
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
    // With exceptions off, bad JSON parses to a discarded value, which is not an object; the entry
    // then shows no metadata instead of failing the whole read.
    auto j = nlohmann::json::parse(r.str, nullptr, false);
    if (!j.is_object()) return m;
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it->is_string()) m[it.key()] = it->get<std::string>();
    return m;
}

}  // namespace

RedisStore::RedisStore(RedisAddress address) : _link(std::move(address)) {}
RedisStore::~RedisStore() = default;

template <class F>
auto RedisStore::With(F&& f) {
    Connection c(_link);
    if (!_schemaReady.load()) EnsureSchema(c);
    return f(c);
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
    // Each step ends by recording its version, so a start that dies midway resumes
    // from the last finished step; every step may run again over boards already done.
    if (found < SchemaVersion) {
        const auto boards = c.Run({"SMEMBERS", BoardsKey}).elements;
        if (found < 1) {
            for (const Reply& board : boards)
                c.Run({"EVAL", MigrateBoardScript, "3", BoardZset(board.str), V1Members(board.str), BoardEntries(board.str)});
            c.Run({"SET", SchemaKey, "1"});
        }
        int64_t entries = 0;
        for (const Reply& board : boards)
            entries += c.Run({"EVAL", MigrateEntriesScript, "3", V1Members(board.str), V1Meta(board.str), BoardEntries(board.str)})
                           .integer;
        c.Run({"SET", SchemaKey, std::to_string(SchemaVersion)});
        _migratedFrom = static_cast<int>(found);
        _migratedEntries = entries;
    }
    _schemaReady = true;
}

// Two steps on two slots: the player, then the count. A crash between them leaves a
// player no client ever got a credential for, uncounted: nothing to repair.
void RedisStore::CreatePlayer(const PlayerRecord& p) {
    With([&](Connection& c) {
        c.Pipeline({{"HSET", PlayerKey(p.id), "n", p.name, "h", p.tokenHash, "e", std::to_string(p.expiresMs), "c",
                     std::to_string(p.createdMs), "d", p.deviceHash},
                    {"INCR", PlayersKey},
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
        // The index first, then the board (another slot): a crash between them leaves an
        // indexed board with no entries yet: harmless, and pruned with its period.
        auto r = c.Pipeline({{"SADD", BoardsKey, boardKey},
                             {"EVAL", SubmitScript, "2", BoardZset(boardKey), BoardEntries(boardKey), playerId,
                              std::to_string(rankKey / LowBits), MemberOf(rankKey, playerId),
                              metadata.empty() ? std::string() : MetadataText(metadata)},
                             {"HMGET", PlayerKey(playerId), "n", "b", "j"}});
        const auto& v = r[1].elements;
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
        std::string z = BoardZset(boardKey);
        auto r = c.Pipeline({{"ZREVRANGE", z, std::to_string(offset), std::to_string(offset + limit - 1), "WITHSCORES"},
                             {"ZCARD", z}});
        StoredPage page;
        page.total = r[1].integer;
        const auto& items = r[0].elements;
        if (items.empty()) return page;
        // Metadata in one command on the board's slot, names from each player's slot.
        std::vector<Command> lookups = {{"HMGET", BoardEntries(boardKey)}};
        for (size_t i = 0; i + 1 < items.size(); i += 2) {
            lookups[0].push_back(MetaField(PlayerOfMember(items[i].str)));
            lookups.push_back({"HGET", PlayerKey(PlayerOfMember(items[i].str)), "n"});
        }
        auto details = c.Pipeline(lookups);
        for (size_t i = 0; i + 1 < items.size(); i += 2) {
            StoredEntry e;
            e.playerId = PlayerOfMember(items[i].str);
            e.rankKey = ParseKey(items[i + 1].str) * LowBits + ParseInt(items[i].str.substr(0, 4));
            e.rank = offset + static_cast<int64_t>(i / 2);
            e.playerName = details[1 + i / 2].str;
            e.metadata = details[0].elements.size() > i / 2 ? MetadataFrom(details[0].elements[i / 2]) : Metadata{};
            page.entries.push_back(std::move(e));
        }
        return page;
    });
}

std::optional<StoredEntry> RedisStore::Own(const std::string& boardKey, const std::string& playerId) {
    return With([&](Connection& c) -> std::optional<StoredEntry> {
        auto r = c.Pipeline({{"EVAL", OwnScript, "2", BoardZset(boardKey), BoardEntries(boardKey), playerId},
                             {"HGET", PlayerKey(playerId), "n"}});
        const auto& v = r[0].elements;
        if (v.size() < 3 || v[1].IsNil() || v[2].IsNil()) return std::nullopt;
        StoredEntry e;
        e.playerId = playerId;
        e.rankKey = ParseKey(v[1].str) * LowBits + ParseInt(v[0].str.substr(0, 4));
        e.rank = v[2].integer;
        e.playerName = r[1].str;
        e.metadata = v.size() > 3 ? MetadataFrom(v[3]) : Metadata{};
        return e;
    });
}

std::vector<std::string> RedisStore::BoardKeys() {
    return With([&](Connection& c) {
        std::vector<std::string> keys;
        for (const Reply& m : c.Run({"SMEMBERS", BoardsKey}).elements) keys.push_back(m.str);
        return keys;
    });
}

void RedisStore::DropBoard(const std::string& boardKey) {
    // The board, then its index entry (another slot): after a crash between them the
    // index still names the board, and the next pruning drops it again.
    With([&](Connection& c) {
        c.Pipeline({{"DEL", BoardZset(boardKey), BoardEntries(boardKey)}, {"SREM", BoardsKey, boardKey}});
    });
}

StoreStats RedisStore::Stats() {
    return With([&](Connection& c) {
        auto r = c.Pipeline({{"GET", PlayersKey}, {"SCARD", BoardsKey}});
        return StoreStats{ParseInt(r[0].str), r[1].integer};
    });
}

// On a Cluster a master that is down fails only the requests for its slots, so the
// store is up while any master answers; the ones that do not are named in `cause`.
bool RedisStore::Healthy() {
    try {
        return With([&](Connection& c) {
            for (const std::string& key : _link.KeysOnEveryMaster("ft:ping")) {
                try {
                    c.Run({"EXISTS", key});
                    return true;
                } catch (const StoreUnavailable&) {
                }
            }
            return false;
        });
    } catch (const StoreUnavailable&) {
        return false;
    }
}

// A write read back: false when no master takes it; true with a cause when some do not
// (a Cluster serving part of its slots).
bool RedisStore::Probe(std::string& cause) {
    cause.clear();
    try {
        const std::string value = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        // One key per probe, as several servers may probe at once; on a Cluster one on
        // every master.
        int good = 0;
        With([&](Connection& c) {
            for (const std::string& key : _link.KeysOnEveryMaster("ft:probe:" + value)) {
                try {
                    auto r = c.Pipeline({{"SET", key, value, "PX", "10000"}, {"GET", key}, {"DEL", key}});
                    if (r[1].str == value) ++good;
                    else cause += std::string(cause.empty() ? "" : "; ") + "STORE: redis read back another value";
                } catch (const StoreUnavailable& e) {
                    cause += std::string(cause.empty() ? "" : "; ") + e.what();
                }
            }
        });
        return good > 0;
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
        c.Run({"EVAL", SubmitScript, "2", BoardZset(boardKey), BoardEntries(boardKey), playerId,
               std::to_string(oldKey / LowBits), MemberOf(oldKey, playerId), oldMetadata});
}

bool RedisStore::SetBanned(const std::string& id, bool banned, int64_t atMs) {
    return With([&](Connection& c) {
        if (c.Run({"HEXISTS", PlayerKey(id), "h"}).integer == 0) return false;
        std::vector<std::string> boards;
        for (const Reply& m : c.Run({"SMEMBERS", BoardsKey}).elements) boards.push_back(m.str);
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
            restores.push_back({"EVAL", SubmitScript, "2", BoardZset(board), BoardEntries(board), id,
                                std::to_string(key / LowBits), MemberOf(key, id), meta});
            restores.push_back({"SADD", BoardsKey, board});
        }
        if (!restores.empty()) c.Pipeline(restores);
        c.Pipeline({{"DEL", BannedKey(id)}, {"HDEL", PlayerKey(id), "b"}});
        return true;
    });
}

bool RedisStore::ImportEntry(const std::string& boardKey, const std::string& playerId, int64_t rankKey,
                             const Metadata& metadata) {
    return With([&](Connection& c) {
        auto r = c.Pipeline({{"EVAL", SubmitScript, "2", BoardZset(boardKey), BoardEntries(boardKey),
                              playerId, std::to_string(rankKey / LowBits), MemberOf(rankKey, playerId),
                              metadata.empty() ? std::string() : MetadataText(metadata)},
                             {"SADD", BoardsKey, boardKey}});
        return r[0].elements.size() == 7 && r[0].elements[3].integer == 1;
    });
}

bool RedisStore::DeleteEntry(const std::string& boardKey, const std::string& playerId) {
    return With([&](Connection& c) { return c.Run(EntryCommand(RemoveEntryScript, boardKey, playerId)).integer == 1; });
}

// The admin erase and retention both come here, so neither leaves what the other
// removes. Steps on several slots, the players' records last: a pass cut short leaves
// players that the next one finds and finishes. With a cut, a record goes only if its
// session still ended before it; a sign-in in the moment between the entries and the
// record keeps the player (without those entries). Returns the players erased.
int64_t RedisStore::Erase(Connection& c, const std::vector<std::string>& ids, std::optional<int64_t> endedBefore) {
    std::vector<Command> reads;
    for (const std::string& id : ids) reads.push_back({"HMGET", PlayerKey(id), "h", "e"});
    if (reads.empty()) return 0;
    const std::vector<Reply> found = c.Pipeline(reads);
    std::vector<std::string> going;
    for (size_t i = 0; i < ids.size(); ++i) {
        const auto& f = found[i].elements;
        if (f.size() != 2 || f[0].IsNil()) continue;
        if (endedBefore && ParseInt(f[1].str) >= *endedBefore) continue;
        going.push_back(ids[i]);
    }
    if (going.empty()) return 0;
    // Entries: one script per board for the whole batch, and what a ban set aside.
    std::vector<Command> removes;
    for (const Reply& board : c.Run({"SMEMBERS", BoardsKey}).elements) {
        Command drop = {"EVAL", RemoveEntriesScript, "2", BoardZset(board.str), BoardEntries(board.str)};
        drop.insert(drop.end(), going.begin(), going.end());
        removes.push_back(std::move(drop));
    }
    for (const std::string& id : going) removes.push_back({"DEL", BannedKey(id)});
    c.Pipeline(removes);
    const std::string cut = endedBefore ? std::to_string(*endedBefore) : std::string();
    std::vector<Command> drops;
    for (const std::string& id : going) drops.push_back({"EVAL", DropPlayerScript, "1", PlayerKey(id), cut});
    const std::vector<Reply> dropped = c.Pipeline(drops);
    Command seen = {"ZREM", SeenKey}, jumps = {"ZREM", JumpsKey};
    for (size_t i = 0; i < going.size(); ++i)
        if (dropped[i].integer == 1) {
            seen.push_back(going[i]);
            jumps.push_back(going[i]);
        }
    const int64_t erased = static_cast<int64_t>(seen.size()) - 2;
    if (erased > 0) c.Pipeline({seen, jumps, {"DECRBY", PlayersKey, std::to_string(erased)}});
    return erased;
}

bool RedisStore::ErasePlayer(const std::string& id) {
    return With([&](Connection& c) { return Erase(c, {id}, std::nullopt) == 1; });
}

// Every player record is found by SCAN on every master (records older than the
// listings are in none of them), its session end read a page at a time; the expired
// are erased a page at a time.
int64_t RedisStore::PrunePlayers(int64_t expiresBeforeMs) {
    return With([&](Connection& c) {
        constexpr std::string_view prefix = "ft:player:{";
        int64_t removed = 0;
        _link.ForEachKey(std::string(prefix) + "*}", [&](const std::vector<std::string>& keys) {
            std::vector<std::string> ids;
            std::vector<Command> reads;
            for (const std::string& key : keys) {
                if (key.compare(0, prefix.size(), prefix) != 0 || key.back() != '}') continue;
                ids.push_back(key.substr(prefix.size(), key.size() - prefix.size() - 1));
                reads.push_back({"HGET", key, "e"});
            }
            if (reads.empty()) return;
            const std::vector<Reply> ends = c.Pipeline(reads);
            std::vector<std::string> expired;
            for (size_t i = 0; i < ids.size(); ++i)
                if (!ends[i].IsNil() && ParseInt(ends[i].str) < expiresBeforeMs) expired.push_back(std::move(ids[i]));
            // A key SCAN gives twice is erased once: the second time it is gone.
            removed += Erase(c, expired, expiresBeforeMs);
        });
        return removed;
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
