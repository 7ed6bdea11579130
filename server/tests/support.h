#pragma once
// Test helpers: a private redis-server on a free loopback port, scratch folders.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "server/core/clock.h"
#include "server/core/service.h"
#include "server/http/http_service.h"

namespace ftserver::testing {

/// A loopback front on a free port: two threads, no request log, no rate limits.
HttpConfig TestHttpConfig();

/// The request and error log lines of a test's service, kept in memory. Read `lines`
/// once the service has stopped.
struct LogCapture {
    std::mutex mutex;
    std::vector<std::string> lines;
    /// TestHttpConfig() with request lines on, written here.
    HttpConfig Config() {
        HttpConfig config = TestHttpConfig();
        config.logRequests = true;
        config.logSink = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        };
        return config;
    }
};

/// The service over `store` behind a started HTTP front whose log lines are captured.
struct LoggedServer {
    SystemServiceClock clock;
    LeaderboardService service;
    LogCapture log;
    HttpService http;
    std::string error;  // why Start failed
    bool started;

    explicit LoggedServer(Store& store) : service(store, clock), http(service, log.Config()), started(http.Start(error)) {}
};

/// A free TCP port on 127.0.0.1 (bound and released; good enough for tests).
int FreePort();
/// A fresh empty folder under the system temp folder.
std::filesystem::path ScratchDir(const std::string& tag);
/// Path of a program in PATH or the usual sbin folders; empty if none.
std::string FindProgram(const std::string& name);

class RedisProcess {
public:
    RedisProcess() = default;
    ~RedisProcess();
    RedisProcess(const RedisProcess&) = delete;
    RedisProcess& operator=(const RedisProcess&) = delete;

    /// Starts redis-server on `port` (0: a free one) and waits until it answers. With a
    /// folder, it keeps an append-only file there (fsync always), so a restart keeps data.
    bool Start(int port = 0, const std::string& dataDir = {});
    void Kill();  // SIGKILL, like a crash
    bool running() const { return _pid > 0; }
    int port() const { return _port; }
    std::string url() const { return "redis://127.0.0.1:" + std::to_string(_port); }

private:
    pid_t _pid = -1;
    int _port = 0;
};

/// One command to the Redis at 127.0.0.1:port on a connection of its own: the reply's
/// text (an integer as digits, an array as its elements one a line), or nullopt for an
/// error reply or no answer (the error's text in *error).
std::optional<std::string> RedisCall(int port, const std::vector<std::string>& command, std::string* error = nullptr);

/// A Redis Cluster of its own on loopback free ports: masters, each with replicas,
/// joined by `redis-cli --cluster create`. A master that fails over takes ~1 s
/// (cluster-node-timeout) and the cluster keeps serving the other masters' slots
/// (cluster-require-full-coverage no).
class RedisCluster {
public:
    RedisCluster() = default;
    ~RedisCluster();
    RedisCluster(const RedisCluster&) = delete;
    RedisCluster& operator=(const RedisCluster&) = delete;

    /// Starts and joins the nodes and waits until every one says the cluster is up and
    /// every replica is in sync; false (with the reason) if that does not happen.
    bool Start(int masters, int replicasPerMaster, std::string& whyNot);
    /// The first node's URL (a client finds the others from it).
    std::string url() const { return "redis://127.0.0.1:" + std::to_string(_ports.at(0)); }
    /// The port of the master serving `slot`, as a live node sees it (0: none).
    int MasterOf(int slot);
    /// The ports of the masters serving slots.
    std::vector<int> Masters();
    /// The ports of the replicas of the master at `port`.
    std::vector<int> ReplicasOf(int port);
    void Kill(int port);  // SIGKILL, like a crash
    /// Empties every master (between cases).
    bool FlushAll();
    /// Moves `slot` and its keys from the master at `from` to the one at `to`:
    /// MIGRATING / IMPORTING, MIGRATE of every key, then (unless `leaveOpen`) the slot
    /// given to `to` on every master. Left open, the old owner answers ASK.
    bool MoveSlot(int slot, int from, int to, bool leaveOpen = false);
    /// Ends a move left open.
    bool FinishMove(int slot, int from, int to);

private:
    std::string NodeId(int port);
    std::filesystem::path _dir;
    std::vector<int> _ports;
    std::vector<pid_t> _pids;
};

/// Polls `condition` every few milliseconds until it holds or `seconds` pass.
bool WaitFor(const std::function<bool()>& condition, double seconds);

/// A fruittank-server child process on a free loopback port.
class ServerProcess {
public:
    ~ServerProcess();
    /// Starts the built binary with these extra arguments and waits until it listens.
    /// With a prefix, its stdout goes to PREFIX.out and its stderr to PREFIX.err.
    bool Start(const std::vector<std::string>& args, const std::string& outputPrefix = {});
    void Kill();               // SIGKILL
    void Signal(int signal);
    bool Running();            // false once it has exited
    int Terminate();           // SIGTERM, then its exit status
    int port() const { return _port; }

private:
    pid_t _pid = -1;
    int _port = 0;
};

/// True when something answers a TCP connect on 127.0.0.1:port.
bool PortAnswers(int port);

}  // namespace ftserver::testing
