// Delivery of the outbox to the real service on loopback: offline, crashes, errors.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <mutex>
#include <condition_variable>
#include <set>
#include <thread>

#include "game/analytics/record_queue.h"
#include "tests/game/analytics/analytics_support.h"
#include "tests/support/temp_dir.h"

using namespace analytics;
using namespace std::chrono_literals;
using analytics_test::LoopbackService;

namespace {

// The number goes into the level field, which StoredLevels reads back. That makes it the record's
// identity in these tests: a count of 0 is a loss, 2 a duplicate.
nlohmann::json Level(int i) { return {{"level", i}, {"duration", 3}, {"wave", 0}, {"status", "Pass"}}; }

// Polls because delivery runs on its own thread. The condition is tested before the deadline, so
// one that already holds returns at once, and one that never holds returns false and fails the
// test instead of hanging it. The condition itself must not block.
template <class F>
bool WaitFor(F done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The values are tied to the tests: waits between 0.05 and 0.4 seconds let the back-off show
// within a second, and the 500 ms time-out is shorter than the 800 ms the hanging server sleeps.
DeliverySettings Fast(const std::string& url) {
    DeliverySettings s;
    s.baseUrl = url;
    s.batchSize = 20;
    s.timeoutMs = 500;
    s.firstBackoffSeconds = 0.05;
    s.maxBackoffSeconds = 0.4;
    return s;
}

// Each stored level record's number, with how often it is stored.
std::multiset<int> StoredLevels(LoopbackService& server) {
    // A multiset keeps repeated numbers; a plain set would hide a record stored twice.
    std::multiset<int> out;
    for (const auto& r : server.analytics.Records("/level-log", 100000)) out.insert(r["level"].get<int>());
    return out;
}

struct Child {
    pid_t pid = -1;
    int out = -1;
    bool Start(const std::string& dir, const std::string& url, int n, const std::string& authorization) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            const std::string exe = std::string(FT_TEST_BINARY_DIR) + "/tests/ft_analytics_child";
            const std::string count = std::to_string(n);
            execl(exe.c_str(), exe.c_str(), dir.c_str(), url.c_str(), count.c_str(), authorization.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        out = fds[0];
        char buf[16] = {};
        return read(out, buf, 7) == 7;  // "queued\n"
    }
    void Kill() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
        pid = -1;
        out = -1;
    }
    ~Child() { Kill(); }
};

}  // namespace

TEST(AnalyticsDelivery, RecordsMadeOfflineArriveOnceAfterTheServerReturns) {
    TempDir game{"ft_an_game"}, srv{"ft_an_srv"};
    const int port = analytics_test::FreePort();
    LoopbackService server(srv.path, port);
    RecordQueue queue;
    std::string error;
    ASSERT_TRUE(queue.Open(game.path, error)) << error;
    queue.SetAuthorization(server.Authorization());
    queue.StartDelivery(Fast(server.url()));
    for (int i = 0; i < 120; ++i) ASSERT_TRUE(queue.Enqueue("/level-log", Level(i)));
    ASSERT_TRUE(WaitFor([&] { return queue.failedAttempts() >= 2; })) << "nobody listens: it keeps trying";
    EXPECT_EQ(queue.queued(), 120u) << "kept while offline";
    EXPECT_GT(queue.currentBackoffSeconds(), 0);

    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(WaitFor([&] { return queue.queued() == 0; }));
    const auto stored = StoredLevels(server);
    ASSERT_EQ(stored.size(), 120u);
    for (int i = 0; i < 120; ++i) EXPECT_EQ(stored.count(i), 1u) << i;
    EXPECT_EQ(queue.delivered(), 120u);
    EXPECT_TRUE(analytics_test::Outbox(game.path).empty());
}

TEST(AnalyticsDelivery, AKilledGameLosesNoneAndDuplicatesNoneAfterItsRestart) {
    TempDir game{"ft_an_game"}, srv{"ft_an_srv"};
    const int port = analytics_test::FreePort();
    LoopbackService server(srv.path, port);
    constexpr int N = 200;
    {
        // Killed between queueing and sending: the service is not there yet.
        Child child;
        ASSERT_TRUE(child.Start(game.path.string(), server.url(), N, server.Authorization()));
        child.Kill();
    }
    EXPECT_EQ(analytics_test::Outbox(game.path).size(), size_t(N));
    ASSERT_TRUE(server.Start());
    {
        // Killed again in the middle of sending, more than once.
        for (int round = 0; round < 3; ++round) {
            Child child;
            ASSERT_TRUE(child.Start(game.path.string(), server.url(), 0, server.Authorization()));
            const int64_t before = server.analytics.Count("/level-log");
            ASSERT_TRUE(WaitFor([&] { return server.analytics.Count("/level-log") > before + 10; }));
            child.Kill();
        }
    }
    ASSERT_LT(server.analytics.Count("/level-log"), N) << "the test must kill it before the end";
    RecordQueue queue;
    std::string error;
    ASSERT_TRUE(queue.Open(game.path, error)) << error;
    queue.SetAuthorization(server.Authorization());
    queue.StartDelivery(Fast(server.url()));
    ASSERT_TRUE(WaitFor([&] { return queue.queued() == 0; }));
    const auto stored = StoredLevels(server);
    ASSERT_EQ(stored.size(), size_t(N));
    for (int i = 0; i < N; ++i) EXPECT_EQ(stored.count(i), 1u) << i;
}

TEST(AnalyticsDelivery, AServerAnswering500OrNothingIsRetriedWithBackOffAndNeverHoldsTheCaller) {
    TempDir game{"ft_an_game"}, srv{"ft_an_srv"};
    const int port = analytics_test::FreePort();
    std::atomic<int> hits{0};
    // A hanging server holds each attempt until the test lets it go.
    std::mutex hangMutex;
    std::condition_variable hangEnds;
    bool hang = false;
    httplib::Server bad;
    bad.set_keep_alive_timeout(1);
    // Bound as fruittank-server binds (SO_REUSEADDR, no SO_REUSEPORT), so the service can
    // take the port over while this one's closed connections still linger.
    bad.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    bad.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        std::unique_lock lock(hangMutex);
        hangEnds.wait_for(lock, 20s, [&] { return !hang; });
        res.status = 500;
        res.set_content("{\"error\":\"internal\"}", "application/json");
    });
    ASSERT_TRUE(bad.bind_to_port("127.0.0.1", port));
    std::thread serving([&] { bad.listen_after_bind(); });

    RecordQueue queue;
    std::string error;
    ASSERT_TRUE(queue.Open(game.path, error)) << error;
    // The wait in force when each answer comes (the one the answer before it set).
    std::mutex waitsMutex;
    std::vector<double> waits;
    std::atomic<int> answers{0};
    queue.SetAnswerListener([&](const std::string&, long) {
        std::lock_guard lock(waitsMutex);
        waits.push_back(queue.currentBackoffSeconds());
        ++answers;
    });
    DeliverySettings settings = Fast("http://127.0.0.1:" + std::to_string(port));
    settings.timeoutMs = 20000;  // an attempt lasts as long as the server holds it
    queue.StartDelivery(settings);
    for (int i = 0; i < 10; ++i) queue.Enqueue("/level-log", Level(i));
    ASSERT_TRUE(WaitFor([&] { return answers >= 5; }));
    {
        // Back-off: each wait at least doubles the one two failures before (the jitter
        // takes at most half), until the cap.
        std::lock_guard lock(waitsMutex);
        ASSERT_GE(waits.size(), 5u);
        EXPECT_EQ(waits[0], 0.0) << "the first attempt waits for nothing";
        for (size_t i = 1; i + 2 < 5; ++i)
            EXPECT_GE(waits[i + 2], 2 * waits[i]) << "wait " << i + 2 << " against wait " << i;
        EXPECT_GT(waits[1], 0.0);
    }
    EXPECT_EQ(queue.queued(), 10u) << "nothing is dropped for a server error";

    // A server that answers nothing: while an attempt hangs, the caller goes on.
    {
        std::lock_guard lock(hangMutex);
        hang = true;
    }
    const int before = hits;
    ASSERT_TRUE(WaitFor([&] { return hits > before; }));
    const int answered = answers;
    int frames = 0;
    for (; frames < 100; ++frames) EXPECT_TRUE(queue.Enqueue("/level-log", Level(1000 + frames)));
    EXPECT_EQ(answers.load(), answered) << "every record was queued while the attempt still hung";
    {
        std::lock_guard lock(hangMutex);
        hang = false;
    }
    hangEnds.notify_all();
    bad.stop();
    serving.join();

    // The real service comes up on the same port: everything arrives once.
    LoopbackService server(srv.path, port);
    queue.SetAuthorization(server.Authorization());
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(WaitFor([&] { return queue.queued() == 0; }, 20s));
    EXPECT_EQ(server.analytics.Count("/level-log"), 10 + frames);
}

TEST(AnalyticsDelivery, AFullQueueDropsTheOldestFirstAndCountsThem) {
    TempDir game{"ft_an_game"};
    RecordQueue queue;
    std::string error;
    ASSERT_TRUE(queue.Open(game.path, error));
    // Delivery is never started here, so the limit alone removes records: of 80, levels 0 to 29 go
    // and 30 to 79 stay.
    queue.set_maxQueued(50);
    for (int i = 0; i < 80; ++i) ASSERT_TRUE(queue.Enqueue("/level-log", Level(i)));
    EXPECT_EQ(queue.queued(), 50u);
    EXPECT_EQ(queue.dropped(), 30u);
    auto rows = analytics_test::Outbox(game.path);
    ASSERT_EQ(rows.size(), 50u);
    EXPECT_EQ(rows.front().body["level"], 30) << "the oldest went first";
    EXPECT_EQ(rows.back().body["level"], 79);
    RecordQueue reopened;
    // The second queue opens the same directory with counters of its own, so the 30 must come from
    // disk.
    ASSERT_TRUE(reopened.Open(game.path, error));
    EXPECT_EQ(reopened.dropped(), 30u) << "the count is kept";
}

TEST(AnalyticsDelivery, ADamagedOutboxIsKeptAsideAndAFreshOneTakesRecords) {
    TempDir game{"ft_an_game"};
    {
        std::ofstream bad(game.path / "analytics.db", std::ios::binary);
        bad << std::string(8192, '\x5a');
    }
    RecordQueue queue;
    std::string error;
    ASSERT_TRUE(queue.Open(game.path, error)) << error;
    EXPECT_TRUE(std::filesystem::exists(game.path / "analytics.db.corrupt"));
    EXPECT_TRUE(queue.Enqueue("/level-log", Level(1)));
    EXPECT_EQ(analytics_test::Outbox(game.path).size(), 1u);
}

// Records are sent as the signed-in player. Without a session (an old game, or one not
// signed in yet) the service answers 401: nothing is stored, nothing leaves the outbox,
// and the records go as soon as a session is set, without waiting out the back-off.
TEST(AnalyticsDelivery, RecordsWaitForASessionAndGoAsSoonAsOneIsSet) {
    TempDir game{"ft_an_game"}, srv{"ft_an_srv"};
    LoopbackService server(srv.path, analytics_test::FreePort());
    ASSERT_TRUE(server.Start());
    RecordQueue queue;
    std::string error;
    ASSERT_TRUE(queue.Open(game.path, error));
    std::atomic<int> unauthorized{0};
    queue.SetAnswerListener([&](const std::string&, long status) { unauthorized += status == 401; });
    DeliverySettings settings = Fast(server.url());
    settings.firstBackoffSeconds = settings.maxBackoffSeconds = 3600;  // only a new session ends the wait
    for (int i = 0; i < 5; ++i) queue.Enqueue("/level-log", Level(i));
    queue.StartDelivery(settings);
    ASSERT_TRUE(WaitFor([&] { return unauthorized >= 1; }));
    EXPECT_EQ(queue.queued(), 5u) << "a 401 acknowledges nothing";
    EXPECT_EQ(server.analytics.Count(), 0);
    queue.SetAuthorization("Bearer " + std::string("nobody.") + std::string(43, 'A'));
    ASSERT_TRUE(WaitFor([&] { return unauthorized >= 2; })) << "a new session is tried at once";
    EXPECT_EQ(queue.queued(), 5u);
    queue.SetAuthorization(server.Authorization());
    ASSERT_TRUE(WaitFor([&] { return queue.queued() == 0; }));
    EXPECT_EQ(StoredLevels(server), (std::multiset<int>{0, 1, 2, 3, 4}));
}

// Refused for good (listed as rejected): that record alone goes, the rest arrive. An
// answer that acknowledges nothing (a route the service lacks answers 404) keeps its
// record, and that kind's back-off does not hold the other kinds back.
TEST(AnalyticsDelivery, ARecordTheServiceRefusesIsDroppedAloneAndOneItCannotTakeIsKeptWithoutBlockingTheRest) {
    TempDir game{"ft_an_game"}, srv{"ft_an_srv"};
    LoopbackService server(srv.path, analytics_test::FreePort());
    ASSERT_TRUE(server.Start());
    RecordQueue queue;
    std::string error;
    ASSERT_TRUE(queue.Open(game.path, error));
    queue.Enqueue("/no-such-log", Level(2));
    queue.Enqueue("/level-log", Level(1));
    queue.Enqueue("/level-log", {{"level", "not a number"}});
    queue.Enqueue("/level-log", Level(3));
    queue.SetAuthorization(server.Authorization());
    queue.StartDelivery(Fast(server.url()));
    ASSERT_TRUE(WaitFor([&] { return queue.queued() == 1 && queue.failedAttempts() >= 2; }));
    EXPECT_EQ(StoredLevels(server), (std::multiset<int>{1, 3}));
    const auto left = analytics_test::Outbox(game.path);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].path, "/no-such-log") << "a 404 is no acknowledgement";
    EXPECT_EQ(queue.delivered(), 2u) << "the refused one is not counted as delivered";
}

// The one reading of an answer: only eventIds of the batch listed in a 200 of the
// service's form leave; every other answer acknowledges nothing and names its kind.
TEST(AnalyticsDelivery, OnlyAListingOfTheBatchsOwnEventIdsIsAnAcknowledgement) {
    const std::vector<std::string> sent = {"aaaaaaaa", "bbbbbbbb", "cccccccc"};
    struct Case {
        const char* name;
        long status;
        std::string body;
        std::set<std::string> stored, refused;
        bool acknowledged;
    };
    const std::vector<Case> cases = {
        {"stored and refused", 200, R"({"stored":["aaaaaaaa","cccccccc"],"rejected":[{"eventId":"bbbbbbbb","error":"bad"}]})",
         {"aaaaaaaa", "cccccccc"}, {"bbbbbbbb"}, true},
        {"ids of another batch", 200, R"({"stored":["zzzzzzzz"],"rejected":[{"eventId":"yyyyyyyy"}]})", {}, {}, false},
        {"part of the batch", 200, R"({"stored":["bbbbbbbb"]})", {"bbbbbbbb"}, {}, true},
        {"a 200 of any other body", 200, R"({"ok":true,"accepted":3})", {}, {}, false},
        {"an empty 200", 200, "", {}, {}, false},
        {"a proxy page", 200, "<html><body>Sign in to the network</body></html>", {}, {}, false},
        {"cut off", 200, R"({"stored":["aaaaaaaa","bbbb)", {}, {}, false},
        {"stored not a list", 200, R"({"stored":"aaaaaaaa"})", {}, {}, false},
        {"listed but 201", 201, R"({"stored":["aaaaaaaa"]})", {}, {}, false},
        {"listed but 500", 500, R"({"stored":["aaaaaaaa"]})", {}, {}, false},
        {"a redirect", 302, "", {}, {}, false},
        {"no answer", 0, "", {}, {}, false},
        {"both lists name one id: stored wins", 200, R"({"stored":["aaaaaaaa"],"rejected":[{"eventId":"aaaaaaaa"}]})",
         {"aaaaaaaa"}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Acknowledgement a = ReadAcknowledgement(c.status, c.body, sent);
        EXPECT_EQ(a.kind.empty(), c.acknowledged) << a.kind;
        EXPECT_EQ(a.stored, c.stored);
        std::set<std::string> refused;
        for (const auto& [id, why] : a.refused) refused.insert(id);
        EXPECT_EQ(refused, c.refused);
    }
}
