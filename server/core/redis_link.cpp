/*
 * Sends Redis commands over pooled hiredis connections to a single server or to the masters of a
 * Cluster, and reports broken links and error replies as StoreUnavailable. The first Pipeline or
 * IsCluster call runs Discover, which asks the seeds for CLUSTER SLOTS and so settles which of the
 * two it is. On a Cluster, Pipeline picks a node per command through CommandSlot and MasterOf,
 * hands batches to RunOn and follows redirections. _mutex guards the node list, the idle
 * connections and the slot map; _mapMutex lets one thread at a time read a new map and is taken
 * before _mutex.
 */
#include "server/core/redis_link.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>

#include "server/core/redis_keys.h"
#include "server/core/store.h"

namespace ftserver {

bool RedisReply::IsNil() const { return type == REDIS_REPLY_NIL; }
bool RedisReply::IsError() const { return type == REDIS_REPLY_ERROR; }

namespace {

// Deep copy of a hiredis reply, so Read can free the original at once. Arrays are copied
// recursively, which CLUSTER SLOTS needs with its three levels, and strings by length, so bytes
// after a NUL are kept.
RedisReply Copy(const redisReply* r) {
    RedisReply out;
    out.type = r->type;
    out.integer = r->integer;
    if (r->str) out.str.assign(r->str, r->len);
    for (size_t i = 0; i < r->elements; ++i) out.elements.push_back(Copy(r->element[i]));
    return out;
}

bool StartsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// What an error reply means to an operator reading the log.
std::string Cause(const std::string& error) {
    if (StartsWith(error, "WRONGPASS") || StartsWith(error, "NOAUTH") || StartsWith(error, "ERR invalid password") ||
        StartsWith(error, "ERR AUTH"))
        return "STORE: redis refused authentication (" + error + ")";
    if (StartsWith(error, "CLUSTERDOWN")) return "STORE: redis cluster is down for this slot (" + error + ")";
    if (StartsWith(error, "NOPERM")) return "STORE: redis refused a command to this ACL user (" + error + ")";
    if (StartsWith(error, "READONLY")) return "STORE: redis answered from a replica (" + error + ")";
    if (StartsWith(error, "LOADING")) return "STORE: redis is still loading its data (" + error + ")";
    if (StartsWith(error, "MISCONF")) return "STORE: redis cannot persist, writes refused (" + error + ")";
    if (StartsWith(error, "OOM")) return "STORE: redis is out of memory (" + error + ")";
    // Pipeline follows redirections only on a Cluster. This text is reached when Discover settled
    // on a single server because CLUSTER SLOTS was refused with NOPERM, or when ParseRedirect
    // could not read the target.
    if (StartsWith(error, "MOVED ") || StartsWith(error, "ASK "))
        return "STORE: redis redirected a command as a Cluster node does (" + error +
               "); let this user run CLUSTER SLOTS so the server can follow";
    return "STORE: redis said " + error;
}

// "MOVED 3999 127.0.0.1:6381" / "ASK 3999 127.0.0.1:6381" -> host and port. A node that
// does not know its own address says ":6381" (or "?:6381"): the host of `from`.
bool ParseRedirect(const std::string& error, const std::string& from, std::string& host, int& port) {
    size_t space = error.rfind(' ');
    // The last colon splits off the port, so an IPv6 host keeps its own: "MOVED 3999 ::1:6381"
    // gives "::1" and 6381.
    size_t colon = error.rfind(':');
    if (space == std::string::npos || colon == std::string::npos || colon < space) return false;
    host = error.substr(space + 1, colon - space - 1);
    if (host.empty() || host == "?") host = from;
    auto [ptr, ec] = std::from_chars(error.data() + colon + 1, error.data() + error.size(), port);
    return ec == std::errc() && ptr == error.data() + error.size() && port > 0 && port <= 65535;
}

// Turns %XX into its byte: "p%40q" becomes "p@q". A bad escape sets ok to false and returns an
// empty string; ok is never set to true here, so a caller can pass one flag through several calls
// and test it once.
std::string PercentDecode(std::string_view s, bool& ok) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        int v = 0;
        // Both digits must lie inside the text: in "a%4" i is 1 and i + 2 equals the size 3, so it
        // is refused, while "a%41" passes. The end pointer shows that both characters were read as
        // a number.
        if (i + 2 >= s.size() || std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16).ptr != s.data() + i + 3) {
            ok = false;
            return {};
        }
        out += static_cast<char>(v);
        i += 2;
    }
    return out;
}

// Rounds of sending one Pipeline call may take on a Cluster, the first included.
constexpr int MaxHops = 5;

// "host", "host:port", "[v6]" or "[v6]:port"; the port is left as given when absent.
bool ParseHostPort(std::string_view text, std::string& hostOut, int& portOut) {
    if (text.empty()) return false;
    std::string_view host = text, port;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        host = text.substr(1, close - 1);
        std::string_view after = text.substr(close + 1);
        if (!after.empty() && (after.front() != ':' || after.size() == 1)) return false;
        if (!after.empty()) port = after.substr(1);
    } else if (size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        // Without brackets the last colon starts the port. "::1" is cut into host ":" and port "1"
        // and then refused below for the colon left in its host.
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (port.empty()) return false;
    }
    // A bare IPv6 address needs its brackets.
    const bool bracketed = text.front() == '[';
    if (host.empty() || host.find_first_of(bracketed ? "/@[]," : "/@[]:,") != std::string_view::npos) return false;
    hostOut = std::string(host);
    if (!port.empty()) {
        int p = 0;
        auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
        // The whole port text must be digits within 1 to 65535, so "6379x" is refused and not read
        // as 6379. portOut is written only after this check.
        if (ec != std::errc() || ptr != port.data() + port.size() || p <= 0 || p > 65535) return false;
        portOut = p;
    }
    return true;
}

}  // namespace

// The Cluster slot that decides which master gets a command, or -1 when any master will do. Only
// the first key is looked at, so the other keys of a command must share its hash tag.
int CommandSlot(const RedisCommand& c) {
    if (c.empty()) return -1;
    std::string name = c[0];
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::toupper(ch); });
    if (name == "EVAL" || name == "EVALSHA" || name == "EVAL_RO" || name == "EVALSHA_RO" || name == "FCALL") {
        // The layout is name, script or function, number of keys, first key. {"EVAL", script, "2",
        // "ft:board:{b}", "ft:board:{b}:entries"} goes by c[3], thus by the tag "b"; with "0" keys
        // there is nothing to hash.
        if (c.size() < 4 || c[2] == "0") return -1;
        return redis_keys::HashSlot(c[3]);
    }
    if (name == "PING" || name == "INFO" || name == "CLUSTER" || name == "ASKING" || name == "AUTH" ||
        name == "SELECT" || name == "SCRIPT" || name == "DBSIZE" || name == "ECHO" || name == "TIME" ||
        name == "CONFIG")
        return -1;
    // A command not named above is taken to have its key as first argument. One that carries its
    // key elsewhere needs a case of its own, or it is routed by the wrong word.
    return c.size() > 1 ? redis_keys::HashSlot(c[1]) : -1;
}

std::optional<RedisAddress> ParseRedisUrl(std::string_view url) {
    constexpr std::string_view scheme = "redis://";
    if (url.substr(0, scheme.size()) != scheme) return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    RedisAddress a;
    bool ok = true;
    // The last '@' ends the credentials, and they are cut off before '/' and ',' are searched for,
    // so a password may hold these characters unescaped. The first ':' ends the user name, so a
    // password may hold ':' too, but a user name must write it as %3A.
    if (size_t at = rest.rfind('@'); at != std::string_view::npos) {
        std::string_view info = rest.substr(0, at);
        rest = rest.substr(at + 1);
        size_t colon = info.find(':');
        a.user = PercentDecode(info.substr(0, colon), ok);
        if (colon != std::string_view::npos) a.password = PercentDecode(info.substr(colon + 1), ok);
        // "user:@host" is refused: a colon promises a password, and Connection sends no AUTH for
        // an empty one.
        if (!ok || (colon != std::string_view::npos && a.password.empty())) return std::nullopt;
    }
    if (size_t slash = rest.find('/'); slash != std::string_view::npos) {
        std::string_view db = rest.substr(slash + 1);
        rest = rest.substr(0, slash);
        while (!db.empty() && db.back() == '/') db.remove_suffix(1);
        if (!db.empty()) {
            auto [ptr, ec] = std::from_chars(db.data(), db.data() + db.size(), a.db);
            if (ec != std::errc() || ptr != db.data() + db.size() || a.db < 0) return std::nullopt;
        }
    }
    // The <= lets an empty last piece reach ParseHostPort, which refuses it: for "a," the second
    // round starts at 2, the size of the text. An empty host list fails the same way, in the first
    // round.
    for (size_t start = 0; start <= rest.size();) {
        size_t comma = rest.find(',', start);
        if (comma == std::string_view::npos) comma = rest.size();
        std::string host;
        // Port used when the piece names none; each host starts from it again, so "a:7000,b" gives
        // b 6379.
        int port = 6379;
        if (!ParseHostPort(rest.substr(start, comma - start), host, port)) return std::nullopt;
        if (start == 0) {
            a.host = std::move(host);
            a.port = port;
        } else {
            a.moreSeeds.emplace_back(std::move(host), port);
        }
        start = comma + 1;
    }
    return a;
}

std::string MaskRedisUrl(std::string_view url) {
    constexpr std::string_view scheme = "redis://";
    if (url.substr(0, scheme.size()) != scheme) return std::string(url);
    std::string_view rest = url.substr(scheme.size());
    size_t at = rest.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    std::string_view info = rest.substr(0, at);
    size_t colon = info.find(':');
    std::string user = colon == std::string_view::npos ? std::string() : std::string(info.substr(0, colon));
    return std::string(scheme) + user + (colon == std::string_view::npos ? "***@" : ":***@") +
           std::string(rest.substr(at + 1));
}

// One hiredis connection, already authenticated and on its database once constructed. It has no
// lock: RunOn takes it out of the idle list, so one thread at a time uses it.
class RedisLink::Connection {
public:
    Connection(const RedisAddress& a, const std::string& host, int port) : _where(host + ":" + std::to_string(port)) {
        // Half a second to connect, so that a dead node does not hold up the caller for long
        // before another seed or node is tried.
        timeval connectTimeout{0, 500000};
        _ctx = redisConnectWithTimeout(host.c_str(), port, connectTimeout);
        try {
            if (!_ctx || _ctx->err) Broken("connect");
            // Two seconds for a read or write. hiredis marks the context as failed on a timeout,
            // so ok() turns false and the connection is not pooled again; a command that blocks
            // for longer cannot be used here.
            timeval commandTimeout{2, 0};
            redisSetTimeout(_ctx, commandTimeout);
            // A refused password, or a database a Cluster does not have, throws.
            if (!a.password.empty())
                Expect(a.user.empty() ? RedisCommand{"AUTH", a.password} : RedisCommand{"AUTH", a.user, a.password});
            // Comes after AUTH, because a server that wants a password refuses SELECT before it.
            // Pooled connections stay on this database, so no command sent through the link should
            // switch it.
            if (a.db != 0) Expect({"SELECT", std::to_string(a.db)});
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

    /// Sends every command (ASKING first where asked), then reads every reply: one
    /// round trip. Error replies are returned; a broken link throws.
    std::vector<RedisReply> Send(const std::vector<const RedisCommand*>& commands, const std::vector<bool>& asking) {
        static const RedisCommand askingCommand = {"ASKING"};
        size_t sent = 0;
        auto append = [&](const RedisCommand& c) {
            std::vector<const char*> argv;
            std::vector<size_t> lens;
            for (const std::string& arg : c) {
                // Pointer and length for each argument, so values may hold spaces, NUL bytes or
                // nothing at all. hiredis formats them into its own buffer within the call, which
                // is why these vectors can be local.
                argv.push_back(arg.data());
                lens.push_back(arg.size());
            }
            if (redisAppendCommandArgv(_ctx, static_cast<int>(argv.size()), argv.data(), lens.data()) != REDIS_OK)
                Broken("send");
            ++sent;
        };
        for (size_t i = 0; i < commands.size(); ++i) {
            if (!asking.empty() && asking[i]) append(askingCommand);
            append(*commands[i]);
        }
        std::vector<RedisReply> replies;
        replies.reserve(commands.size());
        // Replies come in the order of the commands, and each one must be read, the one to ASKING
        // included. A reply left unread would be taken for the answer to the next command on this
        // connection.
        for (size_t i = 0; i < commands.size(); ++i) {
            if (!asking.empty() && asking[i]) Read();  // +OK of ASKING
            replies.push_back(Read());
        }
        return replies;
    }
    // Tells whether the link itself still works. An error reply from Redis does not change it; a
    // failed read, write or connect does.
    bool ok() const { return _ctx && !_ctx->err; }

private:
    RedisReply Read() {
        void* raw = nullptr;
        if (redisGetReply(_ctx, &raw) != REDIS_OK || !raw) Broken("read");
        RedisReply r = Copy(static_cast<redisReply*>(raw));
        freeReplyObject(raw);
        return r;
    }
    // For set-up commands, where an error reply means the connection is of no use. It throws, and
    // the constructor then frees the context.
    void Expect(const RedisCommand& c) {
        RedisReply r = Send({&c}, {})[0];
        if (r.IsError()) throw StoreUnavailable(Cause(r.str) + " at " + _where);
    }
    [[noreturn]] void Broken(const char* what) {
        std::string why = _ctx && _ctx->errstr[0] ? _ctx->errstr : "no connection";
        throw StoreUnavailable("STORE: redis " + _where + " " + what + " failed: " + why);
    }
    std::string _where;
    redisContext* _ctx = nullptr;
};

// A server and its idle connections. host and port do not change once the node is in _nodes, so
// they are read without a lock; idle is touched only under _mutex. A connection in use is in no
// list and belongs to the RunOn call that took it.
struct RedisLink::Node {
    std::string host;
    int port = 0;
    std::vector<std::unique_ptr<Connection>> idle;
};

RedisLink::RedisLink(RedisAddress seed) : _seed(std::move(seed)) {}
// Defaulted here and not in the class, because destroying the nodes needs the full definitions of
// Node and Connection.
RedisLink::~RedisLink() = default;

int RedisLink::NodeIndex(const std::string& host, int port) {
    std::lock_guard lock(_mutex);
    for (size_t i = 0; i < _nodes.size(); ++i)
        if (_nodes[i]->host == host && _nodes[i]->port == port) return static_cast<int>(i);
    auto node = std::make_unique<Node>();
    node->host = host;
    node->port = port;
    _nodes.push_back(std::move(node));
    return static_cast<int>(_nodes.size() - 1);
}

// The reference outlives the lock because _nodes holds pointers: a growing vector moves the
// pointers, not the nodes, and none is removed.
RedisLink::Node& RedisLink::NodeRef(int index) {
    std::lock_guard lock(_mutex);
    return *_nodes[static_cast<size_t>(index)];
}

// A pooled connection whose link broke is stale (the node restarted since it was
// made), and so is every other idle one of that node: they all go and the commands run
// once more on a new connection, so the first request after a restart is answered. A
// new connection that fails is the caller's; on a Cluster it also means the slot map
// may be out of date (a replica may be taking over), so it is read again next time.
std::vector<RedisReply> RedisLink::RunOn(int index, const std::vector<const RedisCommand*>& commands,
                                         const std::vector<bool>& asking) {
    Node& node = NodeRef(index);
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<Connection> c;
        bool pooled = false;
        {
            // The lock covers only the pool, not the connecting and sending below, so a slow node
            // does not block threads that talk to others.
            std::lock_guard lock(_mutex);
            if (!node.idle.empty()) {
                c = std::move(node.idle.back());
                node.idle.pop_back();
                pooled = true;
            }
        }
        try {
            if (!c) c = std::make_unique<Connection>(_seed, node.host, node.port);
            auto replies = c->Send(commands, asking);
            // Only a connection whose replies were all read returns to the pool. When Send throws,
            // c is still owned here and is closed.
            if (c->ok()) {
                std::lock_guard lock(_mutex);
                node.idle.push_back(std::move(c));
            }
            return replies;
        } catch (const StoreUnavailable&) {
            // One retry, and only for a pooled connection whose link broke. c is null when
            // connecting itself failed, but pooled is then false, so c->ok() is not evaluated.
            if (!pooled || c->ok() || attempt > 0) {
                if (_cluster) _stale = true;
                throw;
            }
            std::lock_guard lock(_mutex);
            node.idle.clear();
        }
    }
}

// Settles once whether this is a Cluster. Seeds are tried in order and one that cannot be reached
// is passed over; with none left, the last failure is thrown and the next call starts again, since
// _known is still false.
void RedisLink::Discover() {
    std::lock_guard mapLock(_mapMutex);
    // Another thread may have finished the work while this one waited for the mutex.
    if (_known.load()) return;
    std::vector<std::pair<std::string, int>> seeds = {{_seed.host, _seed.port}};
    seeds.insert(seeds.end(), _seed.moreSeeds.begin(), _seed.moreSeeds.end());
    const RedisCommand slots = {"CLUSTER", "SLOTS"};
    std::string last;
    for (const auto& [host, port] : seeds) {
        const int seed = NodeIndex(host, port);
        RedisReply r;
        try {
            r = RunOn(seed, {&slots}, {})[0];
        } catch (const StoreUnavailable& e) {
            last = e.what();
            continue;
        }
        if (r.IsError()) {
            // A single Redis says so; an ACL user without CLUSTER may still be on one.
            if (r.str.find("cluster support disabled") == std::string::npos && !StartsWith(r.str, "NOPERM"))
                throw StoreUnavailable(Cause(r.str));
            _single = seed;
            _cluster = false;
        } else {
            ApplySlotMap(r, seed);
            _cluster = true;
        }
        // Set last: other threads skip Discover as soon as they see it, and then rely on _cluster,
        // _single and the slot map.
        _known = true;
        return;
    }
    throw StoreUnavailable(last);
}

// Builds a new slot table from a CLUSTER SLOTS reply, whose entries are first slot, last slot,
// master, then replicas; only the master is used. Slots that no valid entry covers stay -1, which
// makes Pipeline read the map again. Callers hold _mapMutex.
void RedisLink::ApplySlotMap(const RedisReply& map, int askedNode) {
    std::vector<int16_t> slots(redis_keys::Slots, -1);
    for (const RedisReply& range : map.elements) {
        if (range.elements.size() < 3 || range.elements[2].elements.size() < 2) continue;
        const long long first = range.elements[0].integer, last = range.elements[1].integer;
        if (first < 0 || last >= redis_keys::Slots || first > last) continue;
        std::string host = range.elements[2].elements[0].str;
        if (host.empty() || host == "?") host = NodeRef(askedNode).host;  // "the address you reached me on"
        const int node = NodeIndex(host, static_cast<int>(range.elements[2].elements[1].integer));
        for (long long s = first; s <= last; ++s) slots[static_cast<size_t>(s)] = static_cast<int16_t>(node);
    }
    {
        // Locked only for the swap, since NodeRef and NodeIndex above lock _mutex themselves.
        std::lock_guard lock(_mutex);
        _slots = std::move(slots);
    }
    // Raised after the new table is in place, so whoever sees the new number also finds the new
    // slots.
    ++_generation;
    ++_mapReads;
    _stale = false;
}

// Asks the masters it knows, then every other node it has met, for the slot map; the
// first answer wins. Skipped when another thread read it since `seen`.
void RedisLink::ReadSlotMap(uint64_t seen) {
    std::lock_guard mapLock(_mapMutex);
    // Saves repeated reads. If two threads meet a MOVED at generation 3, the first reads the map
    // and makes it 4; the second then gets the mutex, finds 4 instead of 3 and uses that map.
    if (_generation.load() != seen) return;
    std::vector<int> order;
    {
        // The order is copied under the lock and the nodes are asked after it is released, because
        // RunOn takes _mutex too.
        std::lock_guard lock(_mutex);
        for (int16_t n : _slots)
            if (n >= 0 && std::find(order.begin(), order.end(), n) == order.end()) order.push_back(n);
        for (size_t i = 0; i < _nodes.size(); ++i)
            if (std::find(order.begin(), order.end(), static_cast<int>(i)) == order.end())
                order.push_back(static_cast<int>(i));
    }
    const RedisCommand slots = {"CLUSTER", "SLOTS"};
    std::string last = "no node known";
    for (int node : order) {
        try {
            RedisReply r = RunOn(node, {&slots}, {})[0];
            if (r.IsError()) {
                last = Cause(r.str);
                continue;
            }
            ApplySlotMap(r, node);
            return;
        } catch (const StoreUnavailable& e) {
            last = e.what();
        }
    }
    throw StoreUnavailable("STORE: redis cluster: no node gave its slot map (last: " + last + ")");
}

// Index of the node that serves a slot, or -1 when the map has none. A negative slot stands for a
// command without a key and gets the first master in slot order.
int RedisLink::MasterOf(int slot) {
    std::lock_guard lock(_mutex);
    if (_slots.empty()) return -1;
    if (slot < 0) {
        for (int16_t n : _slots)
            if (n >= 0) return n;
        return -1;
    }
    return _slots[static_cast<size_t>(slot)];
}

bool RedisLink::IsCluster() {
    if (!_known.load()) Discover();
    return _cluster;
}

// Runs the commands and returns their replies in the order of the commands, whichever node
// answered. On a Cluster it works in rounds: pending holds the indices still to be sent, and a
// round ends with those to send again.
std::vector<RedisReply> RedisLink::Pipeline(const std::vector<RedisCommand>& commands) {
    if (!_known.load()) Discover();
    std::vector<RedisReply> out(commands.size());
    if (!_cluster) {
        std::vector<const RedisCommand*> all;
        for (const RedisCommand& c : commands) all.push_back(&c);
        out = RunOn(_single.load(), all, {});
    } else {
        if (_stale.load()) ReadSlotMap(_generation.load());
        std::vector<int> forced(commands.size(), -1);  // a node named by MOVED or ASK
        std::vector<bool> ask(commands.size(), false);
        std::vector<size_t> pending(commands.size());
        for (size_t i = 0; i < pending.size(); ++i) pending[i] = i;
        for (int hop = 0;; ++hop) {
            // One pipeline per master, in the order the masters first appear.
            std::vector<std::pair<int, std::vector<size_t>>> groups;
            // Commands for masters A, B, A make two groups: A with the first and third, B with the
            // second. A node named by a redirection goes before the slot map.
            for (size_t i : pending) {
                int node = forced[i] >= 0 ? forced[i] : MasterOf(CommandSlot(commands[i]));
                if (node < 0) {
                    ReadSlotMap(_generation.load());
                    node = MasterOf(CommandSlot(commands[i]));
                }
                if (node < 0)
                    throw StoreUnavailable("STORE: redis cluster: no master serves slot " +
                                           std::to_string(CommandSlot(commands[i])));
                auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& p) { return p.first == node; });
                if (g == groups.end())
                    groups.push_back({node, {i}});
                else
                    g->second.push_back(i);
            }
            // A group with a redirection holds back the groups after it, so commands on
            // different masters still run in the order given.
            std::vector<size_t> again;
            bool moved = false, busy = false, held = false;
            std::string lastRedirect;
            for (const auto& [node, indices] : groups) {
                if (held) {
                    again.insert(again.end(), indices.begin(), indices.end());
                    continue;
                }
                std::vector<const RedisCommand*> batch;
                std::vector<bool> asking;
                for (size_t i : indices) {
                    batch.push_back(&commands[i]);
                    asking.push_back(ask[i]);
                }
                auto replies = RunOn(node, batch, asking);
                for (size_t k = 0; k < indices.size(); ++k) {
                    const size_t i = indices[k];
                    out[i] = std::move(replies[k]);
                    const RedisReply& r = out[i];
                    if (!r.IsError()) continue;
                    std::string host;
                    int port = 0;
                    const bool isMoved = StartsWith(r.str, "MOVED "), isAsk = StartsWith(r.str, "ASK ");
                    if ((isMoved || isAsk) && ParseRedirect(r.str, NodeRef(node).host, host, port)) {
                        // ASK holds for this one command while its slot is being moved, so it
                        // needs ASKING in front and leaves the map alone. MOVED means the slot has
                        // a new owner, so the map is read again before the next round.
                        forced[i] = NodeIndex(host, port);
                        ask[i] = isAsk;
                        moved = moved || isMoved;
                    } else if (StartsWith(r.str, "TRYAGAIN")) {
                        // A multi-key command while its slot moves: the keys are split for a moment.
                        forced[i] = -1;
                        ask[i] = false;
                        busy = true;
                    } else {
                        // Not sent again in this call: the error stays in out and is thrown at the
                        // end. Marking the map stale makes the next call read it first, in case
                        // another node has taken over.
                        if (StartsWith(r.str, "CLUSTERDOWN") || StartsWith(r.str, "READONLY")) _stale = true;
                        continue;
                    }
                    if (isMoved || isAsk) ++_redirections;
                    lastRedirect = r.str;
                    again.push_back(i);
                    held = true;
                }
            }
            if (again.empty()) break;
            // Redirected and held back commands were added group by group; sorting puts them back
            // in the caller's order before they are grouped anew.
            std::sort(again.begin(), again.end());
            if (hop + 1 >= MaxHops)
                throw StoreUnavailable("STORE: redis cluster redirected a command " + std::to_string(MaxHops) +
                                       " times (MOVED storm: the slot map keeps changing; last: " + lastRedirect + ")");
            if (moved) ReadSlotMap(_generation.load());
            // Waits 10, 20, 30, then 40 ms, so at most 100 ms in one call: a fifth round that
            // still leaves commands throws above.
            if (busy) std::this_thread::sleep_for(std::chrono::milliseconds(10 * (hop + 1)));
            pending = std::move(again);
        }
    }
    // One error reply fails the whole call, although the other commands may have taken effect.
    // Only the outermost reply is checked, so an error nested in an array reaches the caller.
    for (const RedisReply& r : out)
        if (r.IsError()) throw StoreUnavailable(Cause(r.str));
    return out;
}

// Each master that serves at least one slot, once, in slot order. The map is refreshed before
// _mutex is taken, because ReadSlotMap locks it as well. It does not run Discover, so callers go
// through IsCluster first.
std::vector<int> RedisLink::MasterNodes() {
    if (_stale.load()) ReadSlotMap(_generation.load());
    std::vector<int> masters;
    std::lock_guard lock(_mutex);
    for (int16_t n : _slots)
        if (n >= 0 && std::find(masters.begin(), masters.end(), n) == masters.end()) masters.push_back(n);
    return masters;
}

// Passes the matching key names to page, one SCAN step at a time, with no lock held during the
// call. SCAN may report a key more than once, so page must bear repeats. If a node fails midway
// this throws, and the pages already handed over stay handled.
void RedisLink::ForEachKey(const std::string& match, const std::function<void(const std::vector<std::string>&)>& page) {
    const std::vector<int> nodes = IsCluster() ? MasterNodes() : std::vector<int>{_single.load()};
    for (int node : nodes) {
        // A cursor means something only to the node that gave it, so each node starts from "0";
        // getting "0" back ends its scan. A page may be empty before that, which is why the loop
        // looks at the cursor and not at the keys.
        std::string cursor = "0";
        do {
            const RedisCommand scan = {"SCAN", cursor, "MATCH", match, "COUNT", "500"};
            RedisReply r = RunOn(node, {&scan}, {})[0];
            if (r.IsError()) throw StoreUnavailable(Cause(r.str));
            if (r.elements.size() != 2) throw StoreUnavailable("STORE: redis gave an unexpected answer to SCAN");
            cursor = r.elements[0].str;
            std::vector<std::string> keys;
            for (RedisReply& k : r.elements[1].elements) keys.push_back(std::move(k.str));
            if (!keys.empty()) page(keys);
        } while (cursor != "0");
    }
}

// One key name per master, made by trying the tags {0}, {1}, {2} and so on behind base and keeping
// the first that lands on each master. A single server gets base itself, without a tag. The names
// follow the slot map of the moment, so they can differ after slots have moved.
std::vector<std::string> RedisLink::KeysOnEveryMaster(const std::string& base) {
    if (!IsCluster()) return {base};
    const std::vector<int> masters = MasterNodes();
    std::vector<std::string> keys;
    std::vector<int> covered;
    // The bound of 1048576 tags ends the search when some master cannot be matched, for instance
    // because the map changed after masters was read; the list is then shorter than the number of
    // masters.
    for (int tag = 0; covered.size() < masters.size() && tag < 1 << 20; ++tag) {
        std::string key = base + "{" + std::to_string(tag) + "}";
        const int node = MasterOf(redis_keys::HashSlot(key));
        if (node < 0 || std::find(covered.begin(), covered.end(), node) != covered.end()) continue;
        covered.push_back(node);
        keys.push_back(std::move(key));
    }
    return keys;
}

}  // namespace ftserver
