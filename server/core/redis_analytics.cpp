/*
 * Keeps analytics records in Redis streams, one log per shard, with the shard's eventIds, byte
 * total, counts by kind and quota counts in keys beside it. A player hashes to one shard, so
 * Ingest and ErasePlayer touch that shard alone, while Count, Bytes, Records and Prune go over all
 * of them. Logs change only inside Lua scripts, which Redis runs without other commands in
 * between, so the totals move together with the entries. Ingest and the reads turn
 * StoreUnavailable into false, -1 or an empty list; Prune and ErasePlayer let it through to the
 * caller.
 */
#include "server/core/redis_analytics.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "server/core/store.h"

namespace ftserver {

namespace {

constexpr int64_t HourMs = 3600000;

// One batch: each record a duplicate (1), past the quota (2) or added (0). Stream ids
// never go behind the last one, so a clock stepped back still appends.
// KEYS: log, seen, bytes, quota, count. ARGV: now, quota, kind, player, then eventId, body pairs.
constexpr const char* IngestScript = R"LUA(
local now = tonumber(ARGV[1])
local quota = tonumber(ARGV[2])
local used = tonumber(redis.call('GET', KEYS[4]) or '0')
local ms = now
local last = redis.call('XREVRANGE', KEYS[1], '+', '-', 'COUNT', 1)
if #last > 0 then
  local lm = tonumber(string.match(last[1][1], '^(%d+)'))
  if lm > ms then ms = lm end
end
local out, added, bytes = {}, 0, 0
for i = 5, #ARGV, 2 do
  local id, body = ARGV[i], ARGV[i + 1]
  if id ~= '' and redis.call('ZSCORE', KEYS[2], id) then
    out[#out + 1] = 1
  elseif quota > 0 and used >= quota then
    out[#out + 1] = 2
  else
    redis.call('XADD', KEYS[1], ms .. '-*', 'k', ARGV[3], 'p', ARGV[4], 'b', body)
    if id ~= '' then redis.call('ZADD', KEYS[2], now, id) end
    used = used + 1
    added = added + 1
    bytes = bytes + #body
    out[#out + 1] = 0
  end
end
if added > 0 then
  redis.call('INCRBY', KEYS[3], bytes)
  redis.call('HINCRBY', KEYS[5], ARGV[3], added)
  if quota > 0 then redis.call('SET', KEYS[4], used, 'PX', 7200000) end
end
return out
)LUA";

// Removes the oldest entries: those received before ARGV[1], then more (received at or
// before ARGV[2]) until ARGV[3] bytes are freed; at most ARGV[4] at a time.
// KEYS: log, bytes, count. Returns {removed, freed}.
constexpr const char* TrimScript = R"LUA(
local before, stopMs, toFree = tonumber(ARGV[1]), tonumber(ARGV[2]), tonumber(ARGV[3])
local entries = redis.call('XRANGE', KEYS[1], '-', '+', 'COUNT', tonumber(ARGV[4]))
local freed, removed, kinds = 0, 0, {}
for _, e in ipairs(entries) do
  local ms = tonumber(string.match(e[1], '^(%d+)'))
  if not (ms < before or (freed < toFree and ms <= stopMs)) then break end
  local kind, size = '', 0
  local f = e[2]
  for i = 1, #f, 2 do
    if f[i] == 'k' then kind = f[i + 1] elseif f[i] == 'b' then size = #f[i + 1] end
  end
  redis.call('XDEL', KEYS[1], e[1])
  freed = freed + size
  removed = removed + 1
  kinds[kind] = (kinds[kind] or 0) + 1
end
if removed > 0 then
  redis.call('DECRBY', KEYS[2], freed)
  for k, n in pairs(kinds) do redis.call('HINCRBY', KEYS[3], k, -n) end
end
return {removed, freed}
)LUA";

// One player's records off their shard's log, a page at a time from ARGV[2] (a stream id,
// exclusive after the first page); the page's last id comes back to go on from.
// Their eventIds leave the deduplication set too. KEYS: log, bytes, count, seen. ARGV:
// player, start, page size. Returns {removed, last id or ''}.
constexpr const char* ErasePlayerScript = R"LUA(
local entries = redis.call('XRANGE', KEYS[1], ARGV[2], '+', 'COUNT', tonumber(ARGV[3]))
local freed, removed, kinds, last = 0, 0, {}, ''
for _, e in ipairs(entries) do
  last = e[1]
  local kind, body, player = '', '', ''
  local f = e[2]
  for i = 1, #f, 2 do
    if f[i] == 'k' then kind = f[i + 1] elseif f[i] == 'b' then body = f[i + 1] elseif f[i] == 'p' then player = f[i + 1] end
  end
  if player == ARGV[1] then
    local ok, record = pcall(cjson.decode, body)
    if ok and type(record) == 'table' and type(record.eventId) == 'string' then redis.call('ZREM', KEYS[4], record.eventId) end
    redis.call('XDEL', KEYS[1], e[1])
    freed = freed + #body
    removed = removed + 1
    kinds[kind] = (kinds[kind] or 0) + 1
  end
end
if removed > 0 then
  redis.call('DECRBY', KEYS[2], freed)
  for k, n in pairs(kinds) do redis.call('HINCRBY', KEYS[3], k, -n) end
end
if #entries < tonumber(ARGV[3]) then last = '' end
return {removed, last}
)LUA";

// Redis Cluster hashes only the part in braces, so all keys of one shard share a slot, which
// scripts and DEL over several keys require. A player id in `what` comes after the braces and
// cannot move the key.
std::string Key(int shard, const char* what) { return "ft:analytics:{an:" + std::to_string(shard) + "}:" + what; }

// A count as Redis keeps it: an integer reply, or digits in a string (nil: 0).
int64_t IntOf(const RedisReply& r) {
    if (r.type == REDIS_REPLY_INTEGER) return r.integer;
    int64_t v = 0;
    std::from_chars(r.str.data(), r.str.data() + r.str.size(), v);
    return v;
}

// Parsing stops at the first character that is no digit, so "1700-3" gives 1700. Records uses it
// for the sequence part as well.
int64_t MsOfId(std::string_view id) {
    int64_t ms = 0;
    std::from_chars(id.data(), id.data() + id.size(), ms);
    return ms;
}

}  // namespace

// 32-bit FNV-1a, the same on every node and after a restart. Changing it or Shards would send a
// player to another shard, where ErasePlayer, the quota and deduplication no longer find what is
// already stored.
int RedisAnalytics::ShardOf(std::string_view playerId) {
    uint32_t h = 2166136261u;
    // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the hash;
    // the multiplication wraps at 32 bits by design.
    for (char c : playerId) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return static_cast<int>(h % Shards);
}

bool RedisAnalytics::Ingest(std::string_view path, const std::vector<nlohmann::json>& records, const IngestContext& ctx,
                            IngestResult& result) {
    IngestResult r;
    const int shard = ShardOf(ctx.playerId);
    const int64_t hour = ctx.nowMs / HourMs;
    // "5" is the number of keys that follow; they and the four arguments after them must keep the
    // order IngestScript indexes. The hour in the quota key starts a fresh count every clock hour.
    std::vector<std::string> args = {"EVAL", IngestScript, "5", Key(shard, "log"), Key(shard, "seen"), Key(shard, "bytes"),
                                     Key(shard, ("quota:" + ctx.playerId + ":" + std::to_string(hour)).c_str()),
                                     Key(shard, "count"), std::to_string(ctx.nowMs), std::to_string(ctx.quotaPerHour),
                                     std::string(path), ctx.playerId};
    std::vector<std::string> ids;
    for (size_t i = 0; i < records.size(); ++i) {
        std::string id = EventIdOf(records[i]);
        if (auto why = CheckAnalyticsRecord(path, records[i])) {
            // A record without an eventId is named by its position in the batch, "#0" being the
            // first.
            r.rejected.emplace_back(id.empty() ? "#" + std::to_string(i) : id, *why);
            continue;
        }
        // The script reads id and body in pairs, and `ids` grows in step with them, so answer i
        // belongs to ids[i] even when rejected records were skipped.
        args.push_back(id);
        args.push_back(records[i].dump());
        ids.push_back(std::move(id));
    }
    // A batch with nothing valid never reaches Redis, yet still counts its rejections and
    // succeeds.
    if (!ids.empty()) {
        try {
            const RedisReply reply = _link.Run(args);
            if (reply.type != REDIS_REPLY_ARRAY || reply.elements.size() != ids.size()) {
                // Failure writes only this text: the counts gathered in `r` are dropped and the
                // totals stay as they were.
                result.failure = "analytics: redis gave an unexpected answer to a batch";
                return false;
            }
            for (size_t i = 0; i < ids.size(); ++i) {
                // The script checks for duplicates before the quota, so a resent record counts as
                // held even when the quota is used up. With a quota of 3 and 2 used, three new
                // records come back as 0, 2, 2.
                const int64_t state = reply.elements[i].integer;
                if (state == 2) {
                    ++r.deferred;
                    continue;
                }
                state == 1 ? ++r.duplicates : ++r.accepted;
                // Duplicates are listed too, since the store holds them; a record without an id
                // has nothing to list.
                if (!ids[i].empty()) r.stored.push_back(ids[i]);
            }
        } catch (const StoreUnavailable& e) {
            result.failure = e.what();
            return false;
        }
    }
    // Time left in the clock hour: at 5400000 ms the hour is 1, and 2 * 3600000 - 5400000 leaves
    // 1800000, half an hour.
    if (r.deferred > 0) r.retryAfterMs = (hour + 1) * HourMs - ctx.nowMs;
    AddTotals(path, r);
    result = std::move(r);
    return true;
}

// One pipeline over the shards (one round trip per master).
int64_t RedisAnalytics::Count(std::string_view path) {
    std::vector<RedisCommand> reads;
    for (int s = 0; s < Shards; ++s)
        reads.push_back(path.empty() ? RedisCommand{"HVALS", Key(s, "count")}
                                     : RedisCommand{"HGET", Key(s, "count"), std::string(path)});
    int64_t n = 0;
    try {
        for (const RedisReply& r : _link.Pipeline(reads)) {
            // HGET answers with a single value and HVALS with an array, so just one of these two
            // additions applies to a given call.
            if (!path.empty()) n += IntOf(r);
            for (const RedisReply& v : r.elements) n += IntOf(v);
        }
    } catch (const StoreUnavailable&) {
        return -1;
    }
    return n;
}

int64_t RedisAnalytics::Bytes() {
    std::vector<RedisCommand> reads;
    for (int s = 0; s < Shards; ++s) reads.push_back({"GET", Key(s, "bytes")});
    int64_t n = 0;
    try {
        for (const RedisReply& r : _link.Pipeline(reads)) n += IntOf(r);
    } catch (const StoreUnavailable&) {
        // A partial sum would pass for a real total; Prune relies on the negative value to notice
        // the failure.
        return -1;
    }
    return n;
}

std::vector<nlohmann::json> RedisAnalytics::Records(std::string_view path, size_t limit) {
    // (ms, seq, body) of every shard, merged oldest first.
    std::vector<std::tuple<int64_t, int64_t, std::string>> found;
    try {
        std::vector<RedisCommand> reads;
        // Each log is read whole, because the limit can only be applied once the shards are
        // merged.
        for (int s = 0; s < Shards; ++s) reads.push_back({"XRANGE", Key(s, "log"), "-", "+"});
        for (const RedisReply& r : _link.Pipeline(reads)) {
            for (const RedisReply& e : r.elements) {
                if (e.elements.size() != 2) continue;
                const std::string& id = e.elements[0].str;
                const std::vector<RedisReply>& f = e.elements[1].elements;
                std::string kind, body;
                for (size_t j = 0; j + 1 < f.size(); j += 2) {
                    if (f[j].str == "k") kind = f[j + 1].str;
                    if (f[j].str == "b") body = f[j + 1].str;
                }
                // Unlike in Count, an empty path does not stand for every kind here.
                if (kind != path) continue;
                const size_t dash = id.find('-');
                // Both halves of the id are compared as numbers: as text, 5-10 would sort before
                // 5-9.
                found.emplace_back(MsOfId(id), MsOfId(std::string_view(id).substr(dash + 1)), std::move(body));
            }
        }
    } catch (const StoreUnavailable&) {
        return {};
    }
    std::sort(found.begin(), found.end());
    std::vector<nlohmann::json> out;
    // Parsing runs without exceptions, so a body that is not JSON yields a discarded value instead
    // of ending the read.
    for (size_t i = 0; i < found.size() && i < limit; ++i)
        out.push_back(nlohmann::json::parse(std::get<2>(found[i]), nullptr, false));
    return out;
}

int64_t RedisAnalytics::ErasePlayer(const std::string& playerId, int64_t nowMs) {
    constexpr int Page = 1000;
    const int s = ShardOf(playerId);
    int64_t removed = 0;
    // Pages through the whole shard, as other players' records lie in between. A failure part way
    // leaves earlier pages erased, and a repeated call starts again from the beginning.
    for (std::string from = "-";;) {
        const RedisReply r = _link.Run({"EVAL", ErasePlayerScript, "4", Key(s, "log"), Key(s, "bytes"), Key(s, "count"), Key(s, "seen"), playerId,
                                        from, std::to_string(Page)});
        if (r.elements.size() != 2) throw StoreUnavailable("analytics: redis gave an unexpected answer to an erase");
        removed += r.elements[0].integer;
        // The script returns an empty id once a page comes back short: 2500 entries take pages of
        // 1000, 1000 and 500. A page without any record of this player still returns its last id,
        // so the walk goes on.
        if (r.elements[1].str.empty()) break;
        // The parenthesis makes the start exclusive, so the last entry seen is not read twice.
        from = "(" + r.elements[1].str;
    }
    // A quota count lives two hours (IngestScript): the hours around now name them all,
    // with an hour to spare each way for clocks of other nodes.
    RedisCommand del = {"DEL"};
    for (int64_t hour = nowMs / HourMs - 3; hour <= nowMs / HourMs + 1; ++hour)
        del.push_back(Key(s, ("quota:" + playerId + ":" + std::to_string(hour)).c_str()));
    _link.Run(del);
    return removed;
}

int64_t RedisAnalytics::Prune(int64_t nowMs, const AnalyticsRetention& retention) {
    constexpr int Chunk = 500;
    // Later than any real time in a stream id, and still exact as a double, which is how Lua holds
    // it when it arrives as stopMs.
    constexpr int64_t Never = int64_t(1) << 53;
    auto trim = [&](int s, int64_t before, int64_t stopMs, int64_t toFree, int64_t& freed) {
        const RedisReply r = _link.Run({"EVAL", TrimScript, "3", Key(s, "log"), Key(s, "bytes"), Key(s, "count"),
                                        std::to_string(before), std::to_string(stopMs), std::to_string(toFree),
                                        std::to_string(Chunk)});
        if (r.elements.size() != 2) throw StoreUnavailable("analytics: redis gave an unexpected answer to a trim");
        freed += r.elements[1].integer;
        return static_cast<int64_t>(r.elements[0].integer);
    };
    int64_t removed = 0;
    // An eventId is forgotten after DedupeMs, or sooner when records themselves are kept for less;
    // the same record sent after that is stored as new.
    const int64_t dedupe = retention.maxAgeMs > 0 ? std::min(retention.maxAgeMs, DedupeMs) : DedupeMs;
    for (int s = 0; s < Shards; ++s) {
        _link.Run({"ZREMRANGEBYSCORE", Key(s, "seen"), "-inf", "(" + std::to_string(nowMs - dedupe)});
        // The eventIds above are trimmed even when no age limit is set.
        if (retention.maxAgeMs <= 0) continue;
        // A full chunk means more may be due, a shorter one that the script met a younger entry or
        // the end: 1200 expired records go as 500, 500, 200.
        for (int64_t n = Chunk; n == Chunk;) {
            int64_t freed = 0;
            // Zero for stopMs and toFree switches the size rule off, leaving age alone to decide.
            n = trim(s, nowMs - retention.maxAgeMs, 0, 0, freed);
            removed += n;
        }
    }
    if (retention.maxBytes <= 0) return removed;
    // Read after the age pass, so bytes already freed there do not count against the limit.
    int64_t held = Bytes();
    if (held < 0) throw StoreUnavailable("analytics: redis does not answer");
    while (held > retention.maxBytes) {
        // The shard holding the oldest record gives up records up to the next shard's oldest.
        int oldest = -1;
        int64_t first = Never, second = Never;
        for (int s = 0; s < Shards; ++s) {
            const RedisReply r = _link.Run({"XRANGE", Key(s, "log"), "-", "+", "COUNT", "1"});
            if (r.elements.empty() || r.elements[0].elements.empty()) continue;
            const int64_t ms = MsOfId(r.elements[0].elements[0].str);
            // Finds the two earliest log heads: heads of 100, 300 and 200 end with first 100 and
            // second 200, so shard 0 may give up entries up to 200. With one filled shard, second
            // stays Never and sets no bound.
            if (ms < first) {
                second = first;
                first = ms;
                oldest = s;
            } else if (ms < second) {
                second = ms;
            }
        }
        if (oldest < 0) break;
        int64_t freed = 0;
        // A zero `before` switches the age rule off. The script stops once enough is freed or it
        // passes `second`, and the next round compares the heads again, which keeps removal oldest
        // first across shards.
        const int64_t n = trim(oldest, 0, second, held - retention.maxBytes, freed);
        // Without this exit a round that removes nothing, say because the log was emptied
        // meanwhile, would repeat forever, as `held` would not shrink.
        if (n == 0) break;
        removed += n;
        held -= freed;
    }
    return removed;
}

}  // namespace ftserver
