#include "support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <thread>

namespace ftserver::testing {

HttpConfig TestHttpConfig() {
    HttpConfig c;
    c.port = 0;
    c.threads = 2;
    c.logRequests = false;
    c.perAddressPerSecond = 0;
    c.perPlayerPerSecond = 0;
    return c;
}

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
        if (std::getenv("FT_KEEP_SCRATCH")) return;
        std::error_code ec;
        for (const auto& dir : made) std::filesystem::remove_all(dir, ec);
    }
};
ScratchFolders& Scratch() {
    static ScratchFolders folders;
    return folders;
}
}  // namespace

std::filesystem::path ScratchDir(const std::string& tag) {
    static std::atomic<int> counter{0};
    auto dir = std::filesystem::temp_directory_path() /
               ("ftserver-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::lock_guard lock(Scratch().mutex);
    Scratch().made.push_back(dir);
    return dir;
}

std::string FindProgram(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/usr/bin:/sbin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::filesystem::path p = std::filesystem::path(path.substr(start, end - start)) / name;
        if (!p.empty() && ::access(p.c_str(), X_OK) == 0) return p.string();
        start = end + 1;
    }
    return {};
}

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
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, bool quiet = false,
            const std::string& outFile = {}, const std::string& errFile = {}) {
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
    _port = port ? port : FreePort();
    std::vector<std::string> args = {"--port", std::to_string(_port), "--bind", "127.0.0.1", "--save", "", "--daemonize", "no",
                                     "--loglevel", "warning"};
    if (dataDir.empty()) {
        args.insert(args.end(), {"--appendonly", "no"});
    } else {
        args.insert(args.end(), {"--dir", dataDir, "--appendonly", "yes", "--appendfsync", "always"});
    }
    _pid = Spawn(program, args, /*quiet=*/true);
    for (int i = 0; i < 500; ++i) {
        if (RedisReady(_port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Kill();
    return false;
}

namespace {
void KillChild(pid_t& pid) {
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

int ServerProcess::Terminate() {
    if (_pid <= 0) return -1;
    ::kill(_pid, SIGTERM);
    int status = 0;
    ::waitpid(_pid, &status, 0);
    _pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace ftserver::testing
