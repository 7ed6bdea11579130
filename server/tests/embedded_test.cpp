// The game's default: the service in-process on loopback, its file in the data folder.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/platform/http_client.h"
#include "server/core/sqlite_store.h"
#include "server/http/embedded.h"
#include "support.h"

namespace ftserver::testing {
namespace {

TEST(Embedded, TheGamesOwnServerAnswersOnLoopbackWithItsFileInTheDataFolder) {
    auto dir = ScratchDir("embedded");
    std::string error;
    auto server = EmbeddedServer::Start(dir, error);
    ASSERT_TRUE(server) << error;
    // Finding the text at position 0 makes this a prefix check, leaving the port open.
    EXPECT_EQ(server->url().rfind("http://127.0.0.1:", 0), 0u) << server->url();
    EXPECT_TRUE(std::filesystem::exists(dir / SqliteStore::FileName));

    auto app = std::make_unique<engine::Application>();
    auto& client = app->Get<engine::HttpClient>();
    client.SetBaseUrl(server->url());
    engine::HttpScope scope;
    int status = 0;
    std::string name;
    // The callback writes to locals by reference, so they have to outlive the request. Until it
    // runs status stays 0, which fails the 201 check below.
    client.Send({"POST", client.Url("/v1/auth/anonymous"), {}, "{}", 5000}, scope, [&](const engine::HttpResponse& r) {
        status = r.status;
        name = nlohmann::json::parse(r.body, nullptr, false).value("playerName", "");
    });
    // The answer arrives while frames run, so the test has to drive them itself. The limit on
    // rounds keeps a lost request from hanging the test.
    for (int i = 0; i < 5000 && client.pending() > 0; ++i) {
        app->RunFrame(1.f / 60.f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(status, 201);
    EXPECT_EQ(name.substr(0, 7), "Player#");
    app.reset();

    // The first server is still alive and holds the folder, so a second start on it must return
    // null and say why.
    auto second = EmbeddedServer::Start(dir, error);
    EXPECT_FALSE(second) << "one process owns a store";
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
}

// One player, its own game, on loopback: a fast-forwarded run sends far faster than a
// person plays, and nothing is protected by slowing it down.
TEST(Embedded, TheGamesOwnServerLimitsNoRateOfItsOneGame) {
    auto dir = ScratchDir("embedded_rate");
    std::string error;
    auto server = EmbeddedServer::Start(dir, error);
    ASSERT_TRUE(server) << error;
    httplib::Client c(server->url());
    auto signIn = c.Post("/v1/auth/anonymous", "", "application/json");
    ASSERT_TRUE(signIn);
    const std::string token = nlohmann::json::parse(signIn->body).value("sessionToken", "");
    int refused = 0;
    // Well past the standalone server's burst of 30 per player and 100 per address.
    for (int i = 0; i < 150; ++i) {
        auto r = c.Post("/v1/boards/TopGlobalCake/scores", {{"Authorization", "Bearer " + token}},
                        R"({"score": )" + std::to_string(i) + "}", "application/json");
        ASSERT_TRUE(r);
        refused += r->status == 429;
    }
    EXPECT_EQ(refused, 0);
}

}  // namespace
}  // namespace ftserver::testing
