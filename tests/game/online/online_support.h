#pragma once
// The game's online side in tests: one folder of saves, run after run, with the
// leaderboard client in its app and the analytics outbox delivering to the same server.
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "engine/core/core.h"
#include "engine/platform/http_client.h"
#include "engine/platform/prefs.h"
#include "game/analytics/record_queue.h"
#include "game/leaderboard/simple_leaderboard.h"
#include "tests/support/realtime.h"
#include "tests/support/temp_dir.h"

namespace online_test {

using engine::Prefs;

inline nlohmann::json Level(int i) { return {{"level", i}, {"duration", 3}, {"wave", 0}, {"status", "Pass"}}; }

inline analytics::DeliverySettings Fast(const std::string& url) {
    analytics::DeliverySettings s;
    s.baseUrl = url;
    s.batchSize = 10;
    s.timeoutMs = 400;
    s.firstBackoffSeconds = 0.05;
    s.maxBackoffSeconds = 0.3;
    return s;
}

inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One origin's player as the identities file holds it ("" when none).
inline std::string HeldPlayer(const std::filesystem::path& saves, const std::string& origin) {
    const auto j = nlohmann::json::parse(ReadFile(saves / "leaderboard_identities"), nullptr, false);
    if (j.is_discarded() || !j.contains("origins") || !j["origins"].contains(origin)) return {};
    return j["origins"][origin].value("playerId", "");
}

// A figure of the real service's /metrics ("fruittank_players"), -1 when absent.
inline long Metric(const std::string& url, const std::string& pattern) {
    httplib::Client c(url);
    auto r = c.Get("/metrics");
    if (!r) return -1;
    std::smatch m;
    const std::regex re(pattern + R"( (\d+))");
    return std::regex_search(r->body, m, re) ? std::stol(m[1]) : -1;
}

// The game on one folder of saves: the leaderboard client in its app, and the
// analytics outbox delivering to the same server.
struct Game {
    TempDir dir{"ft_online"};
    std::filesystem::path saves = dir.path / "saves";
    std::unique_ptr<engine::Application> app;
    std::unique_ptr<engine::FrameDriver> driver;
    std::unique_ptr<analytics::RecordQueue> queue;
    SimpleLeaderboard* client = nullptr;
    int signInFailures = 0;

    void Launch(const std::string& url) {
        Quit();
        app = std::make_unique<engine::Application>();
        driver = std::make_unique<engine::FrameDriver>(*app);
        ASSERT_TRUE(Prefs::Open(saves));
        app->Get<engine::HttpClient>().SetBaseUrl(url);
        client = CreateSimpleLeaderboard();
        client->requestTimeoutMs = 400;  // a server that never answers fails fast
        signInFailures = 0;
        client->onSignInFail = [this](const RequestFailedException&) { ++signInFailures; };
        queue = std::make_unique<analytics::RecordQueue>();
        std::string error;
        ASSERT_TRUE(queue->Open(saves, error)) << error;
        // As the loading scene wires them: records go as the player signed in there.
        client->OnSession.Add([q = queue.get()](const std::string&, const std::string& token) {
            q->SetAuthorization("Bearer " + token);
        });
        queue->StartDelivery(Fast(url));
    }
    void Quit() {
        if (!app) return;
        queue.reset();
        Prefs::Close();
        client = nullptr;
        driver.reset();
        app.reset();
    }
    template <class F>
    bool Until(F pred, double seconds = 15) {
        return realtime::StepUntil(*driver, pred, seconds);
    }
    ~Game() { Quit(); }
};

}  // namespace online_test
