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

std::string Key(int shard, const char* what) { return "ft:analytics:{an:" + std::to_string(shard) + "}:" + what; }
std::string Route(int shard) { return "an:" + std::to_string(shard); }

int64_t MsOfId(std::string_view id) {
    int64_t ms = 0;
    std::from_chars(id.data(), id.data() + id.size(), ms);
    return ms;
}

}  // namespace

AnalyticsRedisLink::Reply::~Reply() {
    if (_r) freeReplyObject(_r);
}

int64_t AnalyticsRedisLink::Reply::Int() const {
    if (_r->type == REDIS_REPLY_INTEGER) return _r->integer;
    if (_r->type == REDIS_REPLY_STRING) {
        int64_t v = 0;
        std::from_chars(_r->str, _r->str + _r->len, v);
        return v;
    }
    return 0;
}

AnalyticsRedisLink::AnalyticsRedisLink(std::string host, int port, std::string password)
    : _password(std::move(password)), _home(host + ":" + std::to_string(port)) {}

AnalyticsRedisLink::~AnalyticsRedisLink() {
    for (auto& [node, list] : _idle)
        for (redisContext* c : list) redisFree(c);
}

int RedisAnalytics::ShardOf(std::string_view playerId) {
    uint32_t h = 2166136261u;
    for (char c : playerId) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return static_cast<int>(h % Shards);
}

redisContext* AnalyticsRedisLink::Acquire(const std::string& node, bool& pooled) {
    {
        std::lock_guard lock(_mutex);
        auto& list = _idle[node];
        pooled = !list.empty();
        if (pooled) {
            redisContext* c = list.back();
            list.pop_back();
            return c;
        }
    }
    const size_t colon = node.rfind(':');
    const std::string host = node.substr(0, colon);
    const int port = std::atoi(node.c_str() + colon + 1);
    timeval connectTimeout{0, 500000};
    redisContext* c = redisConnectWithTimeout(host.c_str(), port, connectTimeout);
    if (!c || c->err) {
        std::string why = c ? c->errstr : "out of memory";
        if (c) redisFree(c);
        throw StoreUnavailable("analytics: cannot connect to redis " + node + ": " + why);
    }
    timeval commandTimeout{2, 0};
    redisSetTimeout(c, commandTimeout);
    if (!_password.empty()) {
        const char* argv[] = {"AUTH", _password.c_str()};
        const size_t lens[] = {4, _password.size()};
        auto* r = static_cast<redisReply*>(redisCommandArgv(c, 2, argv, lens));
        const bool ok = r && r->type != REDIS_REPLY_ERROR;
        std::string why = !r ? std::string(c->errstr) : ok ? std::string() : std::string(r->str, r->len);
        if (r) freeReplyObject(r);
        if (!ok) {
            redisFree(c);
            throw StoreUnavailable("analytics: redis " + node + " refused AUTH: " + why);
        }
    }
    return c;
}

void AnalyticsRedisLink::Release(const std::string& node, redisContext* c) {
    std::lock_guard lock(_mutex);
    _idle[node].push_back(c);
}

AnalyticsRedisLink::Reply AnalyticsRedisLink::Run(const std::string& route, const std::vector<std::string>& args, const std::string& at) {
    std::string node = at.empty() ? _home : at;
    if (!route.empty()) {
        std::lock_guard lock(_mutex);
        auto it = _routeNode.find(route);
        if (it != _routeNode.end()) node = it->second;
    }
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (const std::string& a : args) {
        argv.push_back(a.data());
        lens.push_back(a.size());
    }
    bool asking = false;
    // A Cluster node answers MOVED (the slot lives elsewhere now) or ASK (this once,
    // while the slot migrates); follow a few, then give up as unavailable.
    for (int hop = 0, stale = 0; hop < 4; ++hop) {
        bool pooled = false;
        redisContext* c = Acquire(node, pooled);
        if (asking) {
            auto* a = static_cast<redisReply*>(redisCommand(c, "ASKING"));
            if (a) freeReplyObject(a);
        }
        auto* raw = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lens.data()));
        if (!raw) {
            std::string why = c->errstr;
            // An idle connection the server closed (it restarted, or timed it out) ran
            // nothing: try once more on a new one. Any other failure is the answer.
            const bool closed = c->err == REDIS_ERR_EOF || why.find("reset") != std::string::npos ||
                                why.find("Broken pipe") != std::string::npos;
            redisFree(c);
            if (pooled && closed && stale++ == 0) {
                --hop;
                continue;
            }
            throw StoreUnavailable("analytics: redis " + node + ": " + why);
        }
        Release(node, c);
        Reply r(raw);
        if (r->type != REDIS_REPLY_ERROR) return r;
        const std::string error(r->str, r->len);
        const bool moved = error.rfind("MOVED ", 0) == 0, ask = error.rfind("ASK ", 0) == 0;
        if (!moved && !ask) throw StoreUnavailable("analytics: redis " + node + ": " + error);
        node = error.substr(error.rfind(' ') + 1);
        asking = ask;
        if (moved && !route.empty()) {
            std::lock_guard lock(_mutex);
            _routeNode[route] = node;
        }
    }
    throw StoreUnavailable("analytics: redis redirected the request too often");
}

std::vector<AnalyticsRedisLink::Reply> AnalyticsRedisLink::Pipeline(const std::string& at,
                                                  const std::vector<std::vector<std::string>>& commands) {
    const std::string node = at.empty() ? _home : at;
    bool pooled = false;
    redisContext* c = Acquire(node, pooled);
    for (const auto& args : commands) {
        std::vector<const char*> argv;
        std::vector<size_t> lens;
        for (const std::string& a : args) {
            argv.push_back(a.data());
            lens.push_back(a.size());
        }
        redisAppendCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lens.data());
    }
    std::vector<Reply> out;
    for (size_t i = 0; i < commands.size(); ++i) {
        void* raw = nullptr;
        if (redisGetReply(c, &raw) != REDIS_OK || !raw) {
            std::string why = c->errstr;
            redisFree(c);
            throw StoreUnavailable("analytics: redis " + node + ": " + why);
        }
        out.emplace_back(static_cast<redisReply*>(raw));
    }
    Release(node, c);
    for (const Reply& r : out)
        if (r->type == REDIS_REPLY_ERROR) throw StoreUnavailable("redis " + node + ": " + std::string(r->str, r->len));
    return out;
}

std::vector<std::string> AnalyticsRedisLink::Masters() {
    Reply r = [&] {
        try {
            return Run({}, {"CLUSTER", "NODES"});
        } catch (const StoreUnavailable& e) {
            // "cluster support disabled": one node holds every key.
            if (std::string(e.what()).find("cluster support disabled") == std::string::npos) throw;
            return Reply(nullptr);
        }
    }();
    if (!r.get() || r->type != REDIS_REPLY_STRING) return {_home};
    // Lines: "<id> <host:port@bus> <flags> ...", masters flagged "master" and not failed.
    std::vector<std::string> out;
    std::string_view text(r->str, r->len);
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        std::vector<std::string_view> f;
        for (size_t at = 0; at < line.size() && f.size() < 3;) {
            size_t sp = line.find(' ', at);
            f.push_back(line.substr(at, sp - at));
            at = sp == std::string_view::npos ? line.size() : sp + 1;
        }
        if (f.size() < 3 || f[2].find("master") == std::string_view::npos || f[2].find("fail") != std::string_view::npos)
            continue;
        std::string_view address = f[1].substr(0, f[1].find('@'));
        if (address.empty() || address.front() == ':') continue;
        out.emplace_back(address);
    }
    return out.empty() ? std::vector<std::string>{_home} : out;
}

bool RedisAnalytics::Ingest(std::string_view path, const std::vector<nlohmann::json>& records, const IngestContext& ctx,
                            IngestResult& result) {
    IngestResult r;
    const int shard = ShardOf(ctx.playerId);
    const int64_t hour = ctx.nowMs / HourMs;
    std::vector<std::string> args = {"EVAL", IngestScript, "5", Key(shard, "log"), Key(shard, "seen"), Key(shard, "bytes"),
                                     Key(shard, ("quota:" + ctx.playerId + ":" + std::to_string(hour)).c_str()),
                                     Key(shard, "count"), std::to_string(ctx.nowMs), std::to_string(ctx.quotaPerHour),
                                     std::string(path), ctx.playerId};
    std::vector<std::string> ids;
    for (size_t i = 0; i < records.size(); ++i) {
        std::string id = EventIdOf(records[i]);
        if (auto why = CheckAnalyticsRecord(path, records[i])) {
            r.rejected.emplace_back(id.empty() ? "#" + std::to_string(i) : id, *why);
            continue;
        }
        args.push_back(id);
        args.push_back(records[i].dump());
        ids.push_back(std::move(id));
    }
    if (!ids.empty()) {
        try {
            AnalyticsRedisLink::Reply reply = _link.Run(Route(shard), args);
            if (reply->type != REDIS_REPLY_ARRAY || reply->elements != ids.size()) {
                result.failure = "analytics: redis gave an unexpected answer to a batch";
                return false;
            }
            for (size_t i = 0; i < ids.size(); ++i) {
                const int64_t state = reply->element[i]->integer;
                if (state == 2) {
                    ++r.deferred;
                    continue;
                }
                state == 1 ? ++r.duplicates : ++r.accepted;
                if (!ids[i].empty()) r.stored.push_back(ids[i]);
            }
        } catch (const StoreUnavailable& e) {
            result.failure = e.what();
            return false;
        }
    }
    if (r.deferred > 0) r.retryAfterMs = (hour + 1) * HourMs - ctx.nowMs;
    AddTotals(path, r);
    result = std::move(r);
    return true;
}

int64_t RedisAnalytics::Count(std::string_view path) {
    int64_t n = 0;
    try {
        for (int s = 0; s < Shards; ++s) {
            if (!path.empty()) {
                n += _link.Run(Route(s), {"HGET", Key(s, "count"), std::string(path)}).Int();
                continue;
            }
            AnalyticsRedisLink::Reply all = _link.Run(Route(s), {"HVALS", Key(s, "count")});
            for (size_t i = 0; i < all->elements; ++i)
                n += std::strtoll(all->element[i]->str ? all->element[i]->str : "0", nullptr, 10);
        }
    } catch (const StoreUnavailable&) {
        return -1;
    }
    return n;
}

int64_t RedisAnalytics::Bytes() {
    int64_t n = 0;
    try {
        for (int s = 0; s < Shards; ++s) n += _link.Run(Route(s), {"GET", Key(s, "bytes")}).Int();
    } catch (const StoreUnavailable&) {
        return -1;
    }
    return n;
}

std::vector<nlohmann::json> RedisAnalytics::Records(std::string_view path, size_t limit) {
    // (ms, seq, body) of every shard, merged oldest first.
    std::vector<std::tuple<int64_t, int64_t, std::string>> found;
    try {
        for (int s = 0; s < Shards; ++s) {
            AnalyticsRedisLink::Reply r = _link.Run(Route(s), {"XRANGE", Key(s, "log"), "-", "+"});
            for (size_t i = 0; i < r->elements; ++i) {
                const redisReply* e = r->element[i];
                if (e->elements != 2) continue;
                const std::string id(e->element[0]->str, e->element[0]->len);
                const redisReply* f = e->element[1];
                std::string kind, body;
                for (size_t j = 0; j + 1 < f->elements; j += 2) {
                    std::string_view name(f->element[j]->str, f->element[j]->len);
                    if (name == "k") kind.assign(f->element[j + 1]->str, f->element[j + 1]->len);
                    if (name == "b") body.assign(f->element[j + 1]->str, f->element[j + 1]->len);
                }
                if (kind != path) continue;
                const size_t dash = id.find('-');
                found.emplace_back(MsOfId(id), MsOfId(std::string_view(id).substr(dash + 1)), std::move(body));
            }
        }
    } catch (const StoreUnavailable&) {
        return {};
    }
    std::sort(found.begin(), found.end());
    std::vector<nlohmann::json> out;
    for (size_t i = 0; i < found.size() && i < limit; ++i)
        out.push_back(nlohmann::json::parse(std::get<2>(found[i]), nullptr, false));
    return out;
}

int64_t RedisAnalytics::Prune(int64_t nowMs, const AnalyticsRetention& retention) {
    constexpr int Chunk = 500;
    constexpr int64_t Never = int64_t(1) << 53;
    auto trim = [&](int s, int64_t before, int64_t stopMs, int64_t toFree, int64_t& freed) {
        AnalyticsRedisLink::Reply r = _link.Run(Route(s), {"EVAL", TrimScript, "3", Key(s, "log"), Key(s, "bytes"), Key(s, "count"), std::to_string(before),
                          std::to_string(stopMs), std::to_string(toFree), std::to_string(Chunk)});
        if (r->type != REDIS_REPLY_ARRAY || r->elements != 2) throw StoreUnavailable("analytics: redis: unexpected trim answer");
        freed += r->element[1]->integer;
        return r->element[0]->integer;
    };
    int64_t removed = 0;
    const int64_t dedupe = retention.maxAgeMs > 0 ? std::min(retention.maxAgeMs, DedupeMs) : DedupeMs;
    for (int s = 0; s < Shards; ++s) {
        _link.Run(Route(s), {"ZREMRANGEBYSCORE", Key(s, "seen"), "-inf", "(" + std::to_string(nowMs - dedupe)});
        if (retention.maxAgeMs <= 0) continue;
        for (int64_t n = Chunk; n == Chunk;) {
            int64_t freed = 0;
            n = trim(s, nowMs - retention.maxAgeMs, 0, 0, freed);
            removed += n;
        }
    }
    if (retention.maxBytes <= 0) return removed;
    int64_t held = Bytes();
    if (held < 0) throw StoreUnavailable("analytics: redis does not answer");
    while (held > retention.maxBytes) {
        // The shard holding the oldest record gives up records up to the next shard's oldest.
        int oldest = -1;
        int64_t first = Never, second = Never;
        for (int s = 0; s < Shards; ++s) {
            AnalyticsRedisLink::Reply r = _link.Run(Route(s), {"XRANGE", Key(s, "log"), "-", "+", "COUNT", "1"});
            if (r->type != REDIS_REPLY_ARRAY || r->elements == 0) continue;
            const int64_t ms = MsOfId(std::string_view(r->element[0]->element[0]->str, r->element[0]->element[0]->len));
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
        const int64_t n = trim(oldest, 0, second, held - retention.maxBytes, freed);
        if (n == 0) break;
        removed += n;
        held -= freed;
    }
    return removed;
}

}  // namespace ftserver
