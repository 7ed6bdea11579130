/*
 * Starts and stops the real programs the tests run against, and gives them scratch folders, ports
 * and polling helpers. Child processes go through Spawn, which forks and executes, and KillChild,
 * which kills, reaps and resets the stored pid. The process classes keep that pid, wait until the
 * child answers, and kill it in their destructors. The cluster class builds on the same pieces: it
 * starts the nodes, lets redis-cli join them, and afterwards reads the slot map from a live node
 * whenever it needs to know who is master. Its port and pid lists run in parallel, so an index
 * means the same node in both.
 */
#include "support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <thread>

#include <hiredis/hiredis.h>

namespace ftserver::testing {

HttpConfig TestHttpConfig() {
    HttpConfig c;
    // Port 0 lets the system pick a free port, so tests can run side by side; the caller asks the
    // started service which one it got.
    c.port = 0;
    c.threads = 2;
    c.logRequests = false;
    c.perAddressPerSecond = 0;
    c.perPlayerPerSecond = 0;
    return c;
}

// Binding to port 0 makes the kernel choose, and getsockname reads the choice back. The socket is
// closed before returning so that the caller's program can bind the number itself; nothing holds
// the port in between.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

namespace {
// Every scratch folder of this program, removed when it exits (FT_KEEP_SCRATCH=1 keeps
// them for a look after a failure).
struct ScratchFolders {
    std::mutex mutex;
    std::vector<std::filesystem::path> made;
    ~ScratchFolders() {
        // Only the presence of the variable is tested, not its value.
        if (std::getenv("FT_KEEP_SCRATCH")) return;
        // The overload with an error code is used because an exception leaving a destructor would
        // end the program.
        std::error_code ec;
        for (const auto& dir : made) std::filesystem::remove_all(dir, ec);
    }
};
ScratchFolders& Scratch() {
    // Built on first use and destroyed at normal program exit, which is when the folders are
    // removed.
    static ScratchFolders folders;
    return folders;
}
}  // namespace

// The name joins tag, process id and a counter, such as ftserver-cluster-4242-0, so parallel test
// programs and repeated calls do not collide. A folder left by an earlier process with the same id
// is wiped first.
std::filesystem::path ScratchDir(const std::string& tag) {
    static std::atomic<int> counter{0};
    auto dir = std::filesystem::temp_directory_path() /
               ("ftserver-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The counter is atomic, but the shared list is a plain vector and needs the lock.
    std::lock_guard lock(Scratch().mutex);
    Scratch().made.push_back(dir);
    return dir;
}

std::string FindProgram(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The system folders are added because sbin, where servers are often installed, may be absent
    // from a user's PATH. They come last, so a program found through PATH wins.
    path += ":/usr/sbin:/usr/bin:/sbin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::filesystem::path p = std::filesystem::path(path.substr(start, end - start)) / name;
        if (!p.empty() && ::access(p.c_str(), X_OK) == 0) return p.string();
        // For "/usr/bin:/bin" the first colon is at 8, so the next part starts at 9. After the
        // last part, end equals the size and start passes it, which ends the loop.
        start = end + 1;
    }
    return {};
}

// Tells only that something accepts connections on the loopback port, not that it is ready to
// work; RedisReady goes further for that reason.
bool PortAnswers(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

RedisProcess::~RedisProcess() { Kill(); }

namespace {
// Redis answers connects while it still loads its data ("-LOADING" to every command):
// it is ready when a PING gets "+PONG".
bool RedisReady(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // Bounds the wait for a reply to one second, so a server that accepts but stays silent counts
    // as not ready instead of blocking the poll.
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    bool ready = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::send(fd, "PING\r\n", 6, MSG_NOSIGNAL) == 6) {
        char reply[16] = {};
        const ssize_t n = ::recv(fd, reply, sizeof reply - 1, 0);
        ready = n >= 5 && std::string(reply, 5) == "+PONG";
    }
    ::close(fd);
    return ready;
}
}  // namespace

namespace {
// Returns the child's pid without waiting for it. A named output file takes precedence over quiet,
// because its dup2 comes later. If execv fails, the child leaves through _exit with 127: a normal
// exit would run the parent's static destructors in the child and delete the scratch folders still
// in use.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, bool quiet = false,
            const std::string& outFile = {}, const std::string& errFile = {}) {
    // These pointers refer to the caller's strings, which stay alive throughout the call. The list
    // is built before the fork, so the child need not allocate memory for it, which could deadlock
    // if another thread held the allocator's lock.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (quiet) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        if (!outFile.empty()) ::dup2(::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        if (!errFile.empty()) ::dup2(::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}
}  // namespace

bool RedisProcess::Start(int port, const std::string& dataDir) {
    std::string program = FindProgram("redis-server");
    if (program.empty()) return false;
    // Passing the earlier port lets a test restart Redis where its clients expect it; 0 picks a
    // new one.
    _port = port ? port : FreePort();
    std::vector<std::string> args = {"--port", std::to_string(_port), "--bind", "127.0.0.1", "--save", "", "--daemonize", "no",
                                     "--loglevel", "warning"};
    if (dataDir.empty()) {
        args.insert(args.end(), {"--appendonly", "no"});
    } else {
        // With an append-only file synced on every write, acknowledged data survives Kill and is
        // loaded again by a Start with the same folder.
        args.insert(args.end(), {"--dir", dataDir, "--appendonly", "yes", "--appendfsync", "always"});
    }
    _pid = Spawn(program, args, /*quiet=*/true);
    // Up to 500 pauses of 10 ms, so about five seconds plus the time the probes take.
    for (int i = 0; i < 500; ++i) {
        if (RedisReady(_port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Kill();
    return false;
}

namespace {
void KillChild(pid_t& pid) {
    // Zero and negative pids must not reach kill, where they address whole groups of processes.
    // Since the pid becomes -1 below, a second call, such as the destructor's after an explicit
    // Kill, does nothing.
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}
}  // namespace

void RedisProcess::Kill() { KillChild(_pid); }

}  // namespace ftserver::testing

namespace ftserver::testing {

ServerProcess::~ServerProcess() { Kill(); }

bool ServerProcess::Start(const std::vector<std::string>& extra, const std::string& outputPrefix) {
    _port = FreePort();
    std::vector<std::string> args = {"--listen", "127.0.0.1:" + std::to_string(_port), "--log-requests", "off",
                                     "--rate-per-address", "0", "--rate-per-player", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    _pid = Spawn(std::string(FT_TEST_BINARY_DIR) + "/server/fruittank-server", args, false,
                 outputPrefix.empty() ? "" : outputPrefix + ".out", outputPrefix.empty() ? "" : outputPrefix + ".err");
    for (int i = 0; i < 300; ++i) {
        if (PortAnswers(_port)) return true;
        int status;
        // Notices a server that exits during startup, for example over a bad argument, instead of
        // polling on for the full three seconds. This waitpid also reaps it, so the pid is cleared
        // and Kill cannot hit a later process that reuses the number.
        if (::waitpid(_pid, &status, WNOHANG) == _pid) {
            _pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Kill();
    return false;
}

void ServerProcess::Kill() { KillChild(_pid); }

void ServerProcess::Signal(int signal) {
    if (_pid > 0) ::kill(_pid, signal);
}

bool ServerProcess::Running() {
    int status;
    return _pid > 0 && ::waitpid(_pid, &status, WNOHANG) == 0;
}

// Asks for an orderly end and blocks until it comes, with no time limit. Returns the exit code, or
// 128 plus the signal number as shells do: death by SIGTERM (15) gives 143. Without a child the
// result is -1.
int ServerProcess::Terminate() {
    if (_pid <= 0) return -1;
    ::kill(_pid, SIGTERM);
    int status = 0;
    ::waitpid(_pid, &status, 0);
    _pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace ftserver::testing

namespace ftserver::testing {

namespace {
// Walks nested arrays depth first and writes one line per value; a nil adds nothing. The reply [1,
// ["a", nil]] becomes "1\na\n", and an empty array leaves the text empty, which MoveSlot takes as
// its end signal.
void Flatten(const redisReply* r, std::string& out) {
    if (r->type == REDIS_REPLY_ARRAY) {
        for (size_t i = 0; i < r->elements; ++i) Flatten(r->element[i], out);
    } else if (r->type == REDIS_REPLY_INTEGER) {
        out += std::to_string(r->integer) + "\n";
    } else if (r->str) {
        out += std::string(r->str, r->len) + "\n";
    }
}

// A child that must end by itself within `seconds`; killed if it does not.
bool Finished(pid_t pid, double seconds) {
    int status = 0;
    // The successful waitpid reaps the child and fills status. It must not be repeated after that,
    // and WaitFor returns on the first true.
    const bool done = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    if (!done) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    return done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

// The condition is tested before the clock, so it runs at least once, and once more after the
// sleep in which the deadline passes. The steady clock keeps changes of the system time from
// altering the wait.
bool WaitFor(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Opens a connection for this one command. An empty optional means a failed connection or an error
// reply, with the reason in error if given; an empty string is a success whose reply held no
// values.
std::optional<std::string> RedisCall(int port, const std::vector<std::string>& command, std::string* error) {
    timeval timeout{2, 0};
    redisContext* c = redisConnectWithTimeout("127.0.0.1", port, timeout);
    if (!c || c->err) {
        if (error) *error = c ? c->errstr : "no connection";
        if (c) redisFree(c);
        return std::nullopt;
    }
    redisSetTimeout(c, timeout);
    std::vector<const char*> argv;
    // Explicit lengths let arguments contain spaces or zero bytes, which a formatted command
    // string would not carry intact.
    std::vector<size_t> lens;
    for (const auto& a : command) {
        argv.push_back(a.data());
        lens.push_back(a.size());
    }
    auto* r = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lens.data()));
    std::optional<std::string> out;
    if (!r) {
        // No reply object means the connection itself failed, so the reason is in the context and
        // must be copied before redisFree.
        if (error) *error = c->errstr;
    } else if (r->type == REDIS_REPLY_ERROR) {
        if (error) *error = std::string(r->str, r->len);
    } else {
        out.emplace();
        Flatten(r, *out);
    }
    if (r) freeReplyObject(r);
    redisFree(c);
    return out;
}

RedisCluster::~RedisCluster() {
    // The nodes are stopped before their folder is removed, since a running node could still write
    // its config file there.
    for (pid_t& pid : _pids) KillChild(pid);
    if (!_dir.empty()) std::filesystem::remove_all(_dir);
}

// Starts the nodes, waits for each to answer PING, joins them with redis-cli, then waits until
// they agree. On failure whyNot says which step failed, and nodes already started are left to the
// destructor.
bool RedisCluster::Start(int masters, int replicasPerMaster, std::string& whyNot) {
    const std::string server = FindProgram("redis-server"), cli = FindProgram("redis-cli");
    if (server.empty() || cli.empty()) {
        whyNot = "redis-server or redis-cli is not installed (scripts/setup installs them)";
        return false;
    }
    _dir = ScratchDir("cluster");
    // Three masters with one replica each make 3 * (1 + 1) = 6 nodes.
    const int nodes = masters * (1 + replicasPerMaster);
    std::vector<std::string> create = {"--cluster", "create"};
    for (int i = 0; i < nodes; ++i) {
        // The bus port is chosen explicitly because by default it is the client port plus 10000,
        // which for a port such as 60000 would pass 65535.
        const int port = FreePort(), bus = FreePort();
        _ports.push_back(port);
        const std::string p = std::to_string(port);
        _pids.push_back(Spawn(server,
                              {"--port", p, "--cluster-port", std::to_string(bus), "--bind", "127.0.0.1", "--cluster-enabled",
                               "yes", "--cluster-config-file", (_dir / ("nodes-" + p + ".conf")).string(), "--dir",
                               _dir.string(), "--cluster-node-timeout", "1000", "--cluster-require-full-coverage", "no",
                               "--cluster-replica-validity-factor", "0", "--save", "", "--appendonly", "no", "--daemonize",
                               "no", "--loglevel", "warning"},
                              /*quiet=*/true));
        create.push_back("127.0.0.1:" + p);
    }
    for (int port : _ports)
        if (!WaitFor([&] { return RedisReady(port); }, 5)) {
            whyNot = "a cluster node did not start on port " + std::to_string(port);
            return false;
        }
    create.insert(create.end(), {"--cluster-replicas", std::to_string(replicasPerMaster), "--cluster-yes"});
    if (!Finished(Spawn(cli, create, /*quiet=*/true), 30)) {
        whyNot = "redis-cli --cluster create failed";
        return false;
    }
    // Success of the create command is not enough, as nodes learn of each other gradually. Each
    // must report a healthy state and the full node count, and each replica a working link to its
    // master.
    auto up = [&] {
        for (int port : _ports) {
            auto info = RedisCall(port, {"CLUSTER", "INFO"});
            if (!info || info->find("cluster_state:ok") == std::string::npos ||
                info->find("cluster_known_nodes:" + std::to_string(nodes)) == std::string::npos)
                return false;
            auto replication = RedisCall(port, {"INFO", "replication"});
            if (!replication) return false;
            if (replication->find("role:slave") != std::string::npos &&
                replication->find("master_link_status:up") == std::string::npos)
                return false;
        }
        // Replicas show in the slot map once they hold their master's data.
        const auto masterPorts = Masters();
        size_t replicas = 0;
        for (int m : masterPorts) replicas += ReplicasOf(m).size();
        return masterPorts.size() == static_cast<size_t>(masters) &&
               replicas == static_cast<size_t>(masters * replicasPerMaster);
    };
    if (!WaitFor(up, 20)) {
        whyNot = "the cluster did not come up";
        return false;
    }
    return true;
}

namespace {
// CLUSTER SLOTS flattened: per range "first\nlast\nhost\nport\nid\n" then the replicas'.
struct SlotRange {
    // Both ends of the range are inclusive. The master and replicas are kept as ports, which
    // identify a node since they share one address.
    int first, last, master;
    std::vector<int> replicas;
};
// Asks the nodes in turn, skipping killed ones, and returns the view of the first that replies
// with an array. A range [0, 5460, [host, 7000, ...], [host, 7003, ...]] becomes {0, 5460, 7000,
// {7003}}. Nothing is cached, so a later call can see a failover or a moved slot.
std::vector<SlotRange> ReadSlots(const std::vector<int>& ports, const std::vector<pid_t>& pids) {
    for (size_t n = 0; n < ports.size(); ++n) {
        if (pids[n] <= 0) continue;
        timeval timeout{2, 0};
        redisContext* c = redisConnectWithTimeout("127.0.0.1", ports[n], timeout);
        if (!c || c->err) {
            if (c) redisFree(c);
            continue;
        }
        auto* r = static_cast<redisReply*>(redisCommand(c, "CLUSTER SLOTS"));
        std::vector<SlotRange> ranges;
        const bool ok = r && r->type == REDIS_REPLY_ARRAY;
        for (size_t i = 0; ok && i < r->elements; ++i) {
            const redisReply* range = r->element[i];
            SlotRange s{static_cast<int>(range->element[0]->integer), static_cast<int>(range->element[1]->integer),
                        static_cast<int>(range->element[2]->element[1]->integer), {}};
            for (size_t k = 3; k < range->elements; ++k) s.replicas.push_back(static_cast<int>(range->element[k]->element[1]->integer));
            ranges.push_back(std::move(s));
        }
        if (r) freeReplyObject(r);
        redisFree(c);
        if (ok) return ranges;
    }
    return {};
}
}  // namespace

// Returns 0 if the slot has no owner in the map or no node answered.
int RedisCluster::MasterOf(int slot) {
    for (const SlotRange& r : ReadSlots(_ports, _pids))
        if (slot >= r.first && slot <= r.last) return r.master;
    return 0;
}

std::vector<int> RedisCluster::Masters() {
    std::vector<int> masters;
    for (const SlotRange& r : ReadSlots(_ports, _pids))
        if (std::find(masters.begin(), masters.end(), r.master) == masters.end()) masters.push_back(r.master);
    return masters;
}

std::vector<int> RedisCluster::ReplicasOf(int port) {
    for (const SlotRange& r : ReadSlots(_ports, _pids))
        if (r.master == port) return r.replicas;
    return {};
}

// The port stays in the list and only the pid becomes -1, which keeps both lists aligned and makes
// ReadSlots pass over the node.
void RedisCluster::Kill(int port) {
    for (size_t i = 0; i < _ports.size(); ++i)
        if (_ports[i] == port) KillChild(_pids[i]);
}

bool RedisCluster::FlushAll() {
    // Only masters are flushed: replicas refuse writes by default and receive the flush through
    // replication.
    for (int port : Masters())
        if (!RedisCall(port, {"FLUSHALL"})) return false;
    return true;
}

std::string RedisCluster::NodeId(int port) {
    auto id = RedisCall(port, {"CLUSTER", "MYID"});
    return id ? id->substr(0, id->find('\n')) : std::string();
}

// The target is set to importing before the source is set to migrating, so that when the source
// starts redirecting clients for missing keys, the target already accepts them. With leaveOpen the
// slot stays in this half-moved state until FinishMove is called.
bool RedisCluster::MoveSlot(int slot, int from, int to, bool leaveOpen) {
    const std::string s = std::to_string(slot), fromId = NodeId(from), toId = NodeId(to);
    if (!RedisCall(to, {"CLUSTER", "SETSLOT", s, "IMPORTING", fromId}) ||
        !RedisCall(from, {"CLUSTER", "SETSLOT", s, "MIGRATING", toId}))
        return false;
    // Moves up to 100 keys per round. MIGRATE deletes them from the source, so the next query
    // returns the remaining ones, and an empty reply ends the loop.
    for (;;) {
        auto keys = RedisCall(from, {"CLUSTER", "GETKEYSINSLOT", s, "100"});
        if (!keys) return false;
        if (keys->empty()) break;
        std::vector<std::string> migrate = {"MIGRATE", "127.0.0.1", std::to_string(to), "", "0", "5000", "KEYS"};
        // Splits the flattened reply at its newlines: "a\nb\n" yields a and b, then the search
        // from 4 finds nothing. A key containing a newline would be cut in two, so test keys must
        // not have one.
        for (size_t start = 0, end; (end = keys->find('\n', start)) != std::string::npos; start = end + 1)
            migrate.push_back(keys->substr(start, end - start));
        if (!RedisCall(from, migrate)) return false;
    }
    return leaveOpen || FinishMove(slot, from, to);
}

bool RedisCluster::FinishMove(int slot, int from, int to) {
    const std::string s = std::to_string(slot), toId = NodeId(to);
    // The new owner first, so that it never refuses the slot it was just given.
    if (!RedisCall(to, {"CLUSTER", "SETSLOT", s, "NODE", toId}) || !RedisCall(from, {"CLUSTER", "SETSLOT", s, "NODE", toId}))
        return false;
    // The remaining masters are told directly so they need not wait for cluster gossip. Their
    // results are not checked; the move counts as done once both parties have accepted it.
    for (int port : Masters())
        if (port != to && port != from) RedisCall(port, {"CLUSTER", "SETSLOT", s, "NODE", toId});
    return true;
}

}  // namespace ftserver::testing
