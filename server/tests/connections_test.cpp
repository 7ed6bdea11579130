// Attacks on the connection layer, each as a client would make it on raw sockets:
// slow and idle clients, oversized heads, bodies left unread, a taken port.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "server/core/sqlite_store.h"
#include "server/http/http_service.h"
#include "support.h"

namespace ftserver::testing {
namespace {

// A raw TCP client. `from` picks the source address (any of 127/8 reaches loopback).
class Raw {
public:
    explicit Raw(int port, const char* from = "127.0.0.1") {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &src.sin_addr);
        ::bind(_fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        _connected = ::connect(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Raw() {
        if (_fd >= 0) ::close(_fd);
    }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    bool connected() const { return _connected; }

    bool Send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // Everything until the server closes, or `patienceMs` passes without a byte (then
    // `closed` stays false). The patience only bounds a hang; no result depends on it.
    std::string ReadToClose(bool& closed, int patienceMs = 10000) {
        std::string out;
        closed = false;
        char buf[4096];
        for (;;) {
            pollfd p{_fd, POLLIN, 0};
            if (::poll(&p, 1, patienceMs) <= 0) return out;
            ssize_t n = ::recv(_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                closed = true;
                return out;
            }
            out.append(buf, static_cast<size_t>(n));
        }
    }
    // One whole answer (head and Content-Length body), or "" when none comes.
    std::string ReadAnswer(int patienceMs = 10000) {
        std::string out;
        char buf[4096];
        for (;;) {
            size_t headEnd = out.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                size_t length = 0;
                if (size_t cl = out.find("Content-Length: "); cl != std::string::npos && cl < headEnd)
                    length = std::stoul(out.substr(cl + 16));
                if (out.size() >= headEnd + 4 + length) return out.substr(0, headEnd + 4 + length);
            }
            pollfd p{_fd, POLLIN, 0};
            if (::poll(&p, 1, patienceMs) <= 0) return "";
            ssize_t n = ::recv(_fd, buf, sizeof buf, 0);
            if (n <= 0) return "";
            out.append(buf, static_cast<size_t>(n));
        }
    }

private:
    int _fd = -1;
    bool _connected = false;
};

int Status(const std::string& answer) { return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0; }
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class ConnectionsTest : public ::testing::Test {
protected:
    void Start(HttpConfig c) {
        http = std::make_unique<HttpService>(service, c);
        std::string error;
        ASSERT_TRUE(http->Start(error)) << error;
    }
    void TearDown() override {
        if (http) http->Stop();
    }
    SqliteStore store{ScratchDir("connections")};
    SystemServiceClock clock;
    LeaderboardService service{store, clock};
    std::unique_ptr<HttpService> http;
};

TEST_F(ConnectionsTest, SlowAndIdleClientsDoNotStopHealthyOnes) {
    HttpConfig c = TestHttpConfig();  // two workers: each held connection used to take one
    c.readTimeoutSeconds = 30;
    c.maxConnectionsPerAddress = 1000;
    Start(c);
    std::vector<std::unique_ptr<Raw>> held;
    for (int i = 0; i < 64; ++i) {  // a head begun and never finished
        held.push_back(std::make_unique<Raw>(http->port()));
        ASSERT_TRUE(held.back()->Send("GET /livez HTTP/1.1\r\nHost: x\r\nX-Slow: "));
    }
    for (int i = 0; i < 64; ++i) {  // a body promised and never sent
        held.push_back(std::make_unique<Raw>(http->port()));
        ASSERT_TRUE(held.back()->Send("POST /v1/auth/anonymous HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\n{"));
    }
    for (int i = 0; i < 200; ++i) held.push_back(std::make_unique<Raw>(http->port()));  // idle
    httplib::Client probe("127.0.0.1", http->port());
    probe.set_connection_timeout(5, 0);
    probe.set_read_timeout(5, 0);
    for (int i = 0; i < 5; ++i) {
        auto r = i % 2 ? probe.Get("/livez") : probe.Post("/v1/auth/anonymous", "", "application/json");
        ASSERT_TRUE(r) << "probe " << i << " unanswered beside 328 held connections";
        EXPECT_LT(r->status, 300);
    }
}

TEST_F(ConnectionsTest, AHeadDrippedByteByByteIsCutOffAtItsDeadline) {
    HttpConfig c = TestHttpConfig();
    c.readTimeoutSeconds = 1;
    Start(c);
    Raw slow(http->port());
    const std::string head = "GET /livez HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(200, 'a') + "\r\n\r\n";
    // Each byte alone comes well inside a per-read time-out; the whole head never inside
    // its deadline. The server must end it before the head is complete.
    size_t sent = 0;
    for (; sent < head.size(); ++sent) {
        if (!slow.Send(head.substr(sent, 1))) break;
        pollfd p{-1, 0, 0};
        ::poll(&p, 0, 25);
    }
    bool closed = false;
    std::string answer = slow.ReadToClose(closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer.find("200 OK"), std::string::npos) << "a head slower than its deadline was served";
}

TEST_F(ConnectionsTest, OversizedHeadsAreRefusedBeforeTheyAreKept) {
    HttpConfig c = TestHttpConfig();
    c.maxHeaderBytes = 16 * 1024;
    c.maxHeaderCount = 64;
    Start(c);
    std::string many, large, huge;
    for (int i = 0; i < 100; ++i) many += "X-H" + std::to_string(i) + ": 1\r\n";           // 1 KB, too many
    for (int i = 0; i < 10; ++i) large += "X-L" + std::to_string(i) + ": " + std::string(4096, 'v') + "\r\n";  // 40 KB
    huge = "X-Huge: " + std::string(25000 * 4, 'h') + "\r\n";
    struct Case {
        const char* name;
        std::string headers;
    } cases[] = {{"a hundred small headers", many}, {"ten headers of 4 KB", large}, {"one header of 100 KB", huge}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Raw raw(http->port());
        raw.Send("GET /livez HTTP/1.1\r\nHost: x\r\n" + k.headers + "\r\n");
        bool closed = false;
        std::string answer = raw.ReadToClose(closed);
        EXPECT_EQ(Status(answer), 431) << answer.substr(0, 200);
        EXPECT_TRUE(closed);
    }
    Raw fine(http->port());
    fine.Send("GET /metrics HTTP/1.1\r\nHost: x\r\nX-A: 1\r\n\r\n");
    std::string metrics = fine.ReadAnswer();
    EXPECT_EQ(Status(metrics), 200) << "a plain request still passes";
    for (const char* want : {"fruittank_refused_total{limit=\"header_count\"} 1", "fruittank_refused_total{limit=\"header_bytes\"} 2"})
        EXPECT_NE(metrics.find(want), std::string::npos) << want << "\n" << metrics;
}

TEST_F(ConnectionsTest, APostWithoutABodyIsAnsweredAtOnce) {
    HttpConfig c = TestHttpConfig();
    c.readTimeoutSeconds = 60;  // waiting for a body that never comes would outlast the patience below
    Start(c);
    std::string token = service.SignInNew().sessionToken;
    Raw raw(http->port());
    raw.Send("POST /v1/boards/TopGlobalCake/scores HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\n\r\n");
    std::string answer = raw.ReadAnswer(5000);
    EXPECT_EQ(Status(answer), 400) << answer;
}

// An answer given before the body is read must not leave the body to be taken as the
// next request on the same connection. The body is sent only once the early answer has
// come, as a client that sends its head and body in two writes does.
TEST_F(ConnectionsTest, AnEarlyAnswerNeverTakesTheUnreadBodyForTheNextRequest) {
    HttpConfig c = TestHttpConfig();
    c.perAddressPerSecond = 0.001;
    c.perAddressBurst = 1;
    Start(c);
    const std::string smuggled = "GET /v1/boards HTTP/1.1\r\nHost: x\r\n\r\n";
    std::string padded = smuggled + std::string(5000 - smuggled.size(), ' ');  // over the 4 KB body cap
    struct Case {
        const char* name;
        std::string body;
        int status;
        const char* from;  // its own address: its own rate-limit bucket
    } cases[] = {
        {"413 for a declared body over the cap", padded, 413, "127.0.0.2"},
        {"429 once the address is over its rate", smuggled, 429, "127.0.0.3"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.status == 429) {  // spend the address's one token
            Raw first(http->port(), k.from);
            first.Send("GET /livez HTTP/1.1\r\nHost: x\r\n\r\n");
            ASSERT_EQ(Status(first.ReadAnswer()), 200);
        }
        Raw raw(http->port(), k.from);
        ASSERT_TRUE(raw.connected());
        raw.Send("POST /v1/me/name HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(k.body.size()) + "\r\n\r\n");
        std::string early = raw.ReadAnswer();
        EXPECT_EQ(Status(early), k.status) << "no answer before the body: " << early;
        raw.Send(k.body);
        bool closed = false;
        std::string rest = raw.ReadToClose(closed);
        EXPECT_EQ(Count(rest, "HTTP/1.1 "), 0u) << "the body was answered as a request:\n" << rest;
        EXPECT_TRUE(closed);
        if (k.status == 429) {
            EXPECT_NE(early.find("Retry-After: "), std::string::npos) << early;
        }
    }
}

TEST_F(ConnectionsTest, ConnectionCapsPerAddressAndInAll) {
    HttpConfig c = TestHttpConfig();
    c.maxConnectionsPerAddress = 3;
    c.maxConnections = 5;
    Start(c);
    std::vector<std::unique_ptr<Raw>> open;
    auto answered = [&](const char* from) {
        auto raw = std::make_unique<Raw>(http->port(), from);
        raw->Send("GET /livez HTTP/1.1\r\nHost: x\r\n\r\n");
        std::string a = raw->ReadAnswer();
        open.push_back(std::move(raw));
        return Status(a);
    };
    struct Step {
        const char* from;
        int status;
    } steps[] = {{"127.0.0.1", 200}, {"127.0.0.1", 200}, {"127.0.0.1", 200},
                 {"127.0.0.1", 503},  // a fourth from one address
                 {"127.0.0.2", 200}, {"127.0.0.3", 200},
                 {"127.0.0.4", 503}};  // a sixth in all
    for (const Step& s : steps) EXPECT_EQ(answered(s.from), s.status) << s.from << " after " << open.size();
    std::string metrics = open[0]->Send("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n") ? open[0]->ReadAnswer() : "";
    for (const char* want : {"fruittank_refused_total{limit=\"connections_per_address\"} 1",
                             "fruittank_refused_total{limit=\"connections\"} 1", "fruittank_connections 5"})
        EXPECT_NE(metrics.find(want), std::string::npos) << want << "\n" << metrics;
    open.clear();  // closed connections free their places
    httplib::Client again("127.0.0.1", http->port());
    for (int i = 0; i < 500; ++i) {  // the server sees the closes on its own thread
        auto r = again.Get("/livez");
        if (r && r->status == 200) return;
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 2);
    }
    ADD_FAILURE() << "places were not freed";
}

TEST(Listen, ASecondServerOnATakenPortRefusesToStart) {
    SqliteStore storeA(ScratchDir("taken-a")), storeB(ScratchDir("taken-b"));
    SystemServiceClock clock;
    LeaderboardService a(storeA, clock), b(storeB, clock);
    HttpConfig c = TestHttpConfig();
    HttpService first(a, c);
    std::string error;
    ASSERT_TRUE(first.Start(error)) << error;
    c.port = first.port();
    HttpService second(b, c);
    EXPECT_FALSE(second.Start(error)) << "two servers split one port";
    EXPECT_NE(error.find("in use"), std::string::npos) << error;

    // The program says so in one line and exits non-zero.
    auto dir = ScratchDir("taken-bin");
    std::string cmd = "timeout 20 " + std::string(FT_TEST_BINARY_DIR) + "/server/fruittank-server --listen 127.0.0.1:" +
                      std::to_string(first.port()) + " --data-dir " + dir.string() + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int status = ::pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    // Every line JSON (a warning may come first); the last says why.
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(out.substr(start, end - start));
    ASSERT_FALSE(lines.empty()) << out;
    for (const auto& l : lines) EXPECT_TRUE(nlohmann::json::parse(l, nullptr, false).is_object()) << l;
    auto line = nlohmann::json::parse(lines.back(), nullptr, false);
    ASSERT_TRUE(line.is_object()) << out;
    EXPECT_EQ(line["event"], "cannot_listen");
    EXPECT_NE(line["error"].get<std::string>().find("in use"), std::string::npos) << out;
}

TEST(Listen, TheBacklogHoldsAtLeast511) {
    SqliteStore store(ScratchDir("backlog"));
    SystemServiceClock clock;
    LeaderboardService service(store, clock);
    HttpService http(service, TestHttpConfig());
    std::string error;
    ASSERT_TRUE(http.Start(error)) << error;
    // For a listening socket `ss` shows the backlog as Send-Q.
    std::string cmd = "ss -ltnH 'sport = :" + std::to_string(http.port()) + "' 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512] = {};
    std::string out(buf, std::fread(buf, 1, sizeof buf - 1, p));
    ::pclose(p);
    if (out.empty()) GTEST_SKIP() << "ss is not installed";
    char state[32];
    unsigned recvQ = 0, sendQ = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%31s %u %u", state, &recvQ, &sendQ), 3) << out;
    EXPECT_GE(sendQ, 511u) << out;
}

}  // namespace
}  // namespace ftserver::testing
