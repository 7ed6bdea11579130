#pragma once
// The leaderboard client against a real fruittank-server on loopback (its SQLite file
// in a temporary folder), frames stepped with a fixed 1/60 s while the HTTP worker
// answers in real time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/core.h"
#include "engine/platform/http_client.h"
#include "engine/platform/prefs.h"
#include "game/leaderboard/simple_leaderboard.h"
#include "server/http/embedded.h"
#include "tests/support/realtime.h"

struct LeaderboardFixture : ::testing::Test {
    std::filesystem::path dir, serverDir;
    std::unique_ptr<engine::Application> app;
    std::unique_ptr<engine::FrameDriver> driver;
    std::unique_ptr<ftserver::EmbeddedServer> server;

    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "ft_lb_XXXXXX").string();
        dir = mkdtemp(templ.data());
        serverDir = dir / "server";
        std::filesystem::create_directories(serverDir);
        StartServer();
        Launch();
    }
    void TearDown() override {
        Quit();
        server.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void StartServer(const ftserver::EmbeddedLimits& limits = {}) {
        std::string error;
        server = ftserver::EmbeddedServer::Start(serverDir, error, limits);
        ASSERT_TRUE(server) << error;
    }
    std::string Url() const { return server ? server->url() : "http://127.0.0.1:9"; }
    /// A new run of the game on the same saves; the client is made, not started.
    void Launch(bool startClient = true) {
        Quit();
        app = std::make_unique<engine::Application>();
        driver = std::make_unique<engine::FrameDriver>(*app);
        ASSERT_TRUE(engine::Prefs::Open(dir / "saves"));
        PointAtServer();
        if (startClient) client = CreateSimpleLeaderboard();
    }
    /// The game's own service: one origin whatever port it comes back on.
    void PointAtServer() { app->Get<engine::HttpClient>().SetBaseUrl(Url(), "embedded"); }
    void Quit() {
        if (!app) return;
        engine::Prefs::Close();
        client = nullptr;
        driver.reset();
        app.reset();
    }
    /// Steps frames until pred holds (or seconds of real time pass).
    template <class F>
    bool Until(F pred, double seconds = 5) {
        return realtime::StepUntil(*driver, pred, seconds);
    }
    bool SignedIn() {
        return Until([&] { return client && client->SignInSuccess(); });
    }

    SimpleLeaderboard* client = nullptr;
};
