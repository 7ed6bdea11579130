// The game's HTTP client against a small loopback server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "engine/core/scene.h"
#include "engine/platform/http_client.h"
#include "support.h"

namespace ftserver::testing {
namespace {

using namespace std::chrono_literals;

// The default of 10 s is far above the 400 ms that /slow takes, so a test that wants a time-out
// has to ask for one.
engine::HttpRequest Get(std::string url, int timeoutMs = 10000) { return {"GET", std::move(url), {}, {}, timeoutMs}; }

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        _server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_param_value("q"), "text/plain");
        });
        _server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
        _server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(400ms);
            res.set_content("late", "text/plain");
        });
        // Binding comes before the thread starts, so the port is known and connections can queue
        // even if the thread is not yet accepting.
        _port = _server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(_port, 0);
        _thread = std::thread([this] { _server.listen_after_bind(); });
        client().SetBaseUrl("http://127.0.0.1:" + std::to_string(_port));
    }
    void TearDown() override {
        app.reset();  // closes the client's keep-alive connections, so the server stops at once
        // Stopping makes listen_after_bind return, which the join waits for.
        _server.stop();
        _thread.join();
    }
    engine::HttpClient& client() { return app->Get<engine::HttpClient>(); }
    // Runs frames until nothing is pending (or 5 s of real time pass).
    void Drain() {
        // The limit is real time because the answers come over a real socket, whatever step the
        // frames are given. Reaching it is not reported here, so tests check their own results
        // after the call.
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (client().pending() > 0 && std::chrono::steady_clock::now() < deadline) {
            app->RunFrame(1.f / 60.f);
            std::this_thread::sleep_for(1ms);
        }
    }

    // Held by pointer so that TearDown can destroy it before the server stops.
    std::unique_ptr<engine::Application> app = std::make_unique<engine::Application>();
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
};

TEST_F(HttpClientTest, AnAnswerArrivesOnTheMainThreadDuringAFrame) {
    int calls = 0;
    std::thread::id where;
    engine::HttpScope scope;
    // Without escaping, the & would end the parameter and the server would echo only the part
    // before it.
    client().Send({"GET", client().Url("/echo?q=" + engine::HttpClient::Escape("a b&c")), {}, {}, 2000}, scope,
                  [&](const engine::HttpResponse& r) {
                      ++calls;
                      where = std::this_thread::get_id();
                      EXPECT_EQ(r.status, 200);
                      EXPECT_EQ(r.body, "a b&c");
                  });
    // The answer is in (waiting on the client's own signal, not on the clock)...
    ASSERT_TRUE(client().WaitForArrivals(1, 10s));
    EXPECT_EQ(calls, 0) << "nothing is delivered between frames";
    Drain();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(where, std::this_thread::get_id());
    EXPECT_EQ(client().reachability(), engine::Reachability::Reachable);
}

// Three callers go away in different ways: a destroyed object, a scope that ends and a cancelled
// id. All share one counter with a fourth request that stays alive, so the expected 1 also proves
// that the callback works.
TEST_F(HttpClientTest, NoAnswerReachesACallerThatIsGone) {
    int calls = 0;
    auto count = [&](const engine::HttpResponse&) { ++calls; };
    engine::Scene scene("callers");
    engine::GameObject* owner = scene.CreateObject("owner");
    client().Send(Get(client().Url("/slow")), owner, count);
    engine::GameObject::Destroy(owner);
    // The scene is local and is not handed to the application, so the test flushes it itself
    // before any frame runs.
    scene.FlushDestroyed();
    {
        engine::HttpScope scope;
        client().Send(Get(client().Url("/slow")), scope, count);
    }
    engine::HttpScope kept;
    auto id = client().Send(Get(client().Url("/slow")), kept, count);
    client().Cancel(id);
    client().Send({"POST", client().Url("/echo"), {}, "{}"}, kept, count);  // the one that arrives
    Drain();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(client().pending(), 0u);
}

TEST_F(HttpClientTest, ATimeOutIsAnAnswerWithoutStatus) {
    engine::HttpScope scope;
    engine::HttpResponse got;
    // The expected status is 0, so the start value must differ from it: -1 left over would mean
    // that the callback never ran.
    got.status = -1;
    // 100 ms runs out well before the 400 ms that /slow needs.
    client().Send({"GET", client().Url("/slow"), {}, {}, 100}, scope, [&](const engine::HttpResponse& r) { got = r; });
    Drain();
    EXPECT_EQ(got.status, 0);
    EXPECT_TRUE(got.timedOut);
    EXPECT_FALSE(got.error.empty());
}

TEST_F(HttpClientTest, ReachabilityFollowsTheLastAttempt) {
    engine::HttpScope scope;
    EXPECT_TRUE(client().IsReachable()) << "unknown until tried";
    // Nothing should be listening on this port, so the attempt fails without involving the
    // fixture's server.
    int closed = FreePort();
    client().Send(Get("http://127.0.0.1:" + std::to_string(closed) + "/", 1000), scope, [](const auto&) {});
    Drain();
    EXPECT_FALSE(client().IsReachable());
    client().Send(Get(client().Url("/echo?q=1")), scope, [](const auto&) {});
    Drain();
    EXPECT_TRUE(client().IsReachable());
}

TEST_F(HttpClientTest, AClientDestroyedWithRequestsInFlightCallsNobody) {
    int calls = 0;
    engine::HttpScope scope;
    {
        // A second application is destroyed at the end of this block while the scope lives on, so
        // it is the client's end, not the scope's, that must silence the callback. Only the URL
        // comes from the fixture's client.
        engine::Application other;
        auto& c = other.Get<engine::HttpClient>();
        c.Send(Get(client().Url("/slow")), scope, [&](const auto&) { ++calls; });
        // Gives the request time to get under way, yet ends long before the 400 ms answer is due.
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace ftserver::testing
