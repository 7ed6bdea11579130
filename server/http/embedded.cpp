#include "server/http/embedded.h"

#include "server/core/analytics_store.h"
#include "server/core/clock.h"
#include "server/core/service.h"
#include "server/core/sqlite_store.h"
#include "server/http/http_service.h"

namespace ftserver {

// The analytics file grows with every game played; the game keeps only a little of
// it in memory (it only appends).
constexpr int kAnalyticsCacheKiB = 256;

struct EmbeddedServer::Parts {
    // The game's own files: damage is set aside and salvaged, never a reason to go offline.
    Parts(const std::filesystem::path& dir, const ServiceConfig& config)
        : store(dir, SqliteStore::OnDamage::SetAside), analytics(dir, true, kAnalyticsCacheKiB),
          service(store, clock, config) {}
    SqliteStore store;
    AnalyticsStore analytics;
    RemoteConfigFile remoteConfig;
    SystemServiceClock clock;
    LeaderboardService service;
    std::unique_ptr<HttpService> http;
};

std::unique_ptr<EmbeddedServer> EmbeddedServer::Start(const std::filesystem::path& dataDir, std::string& error,
                                                     const EmbeddedLimits& limits) {
    std::unique_ptr<EmbeddedServer> server(new EmbeddedServer());
    ServiceConfig service;
    if (auto why = ApplyBoardLimits(limits.boardLimits, service.boards)) {
        error = "SERVER: board limits: " + *why;
        return nullptr;
    }
    try {
        server->_parts = std::make_unique<Parts>(dataDir, service);
    } catch (const StoreUnavailable& e) {
        error = e.what();
        return nullptr;
    }
    HttpConfig config;
    config.host = "127.0.0.1";
    config.port = 0;
    // Event loops: a kept-alive idle connection holds none, so two serve the game's
    // handful of connections (boards, own entries, analytics, configuration).
    config.threads = 2;
    config.logRequests = false;
    config.perAddressPerSecond = 0;  // every request comes from this process
    config.perPlayerPerSecond = limits.perPlayerPerSecond;
    config.perPlayerBurst = limits.perPlayerBurst;
    server->_parts->http = std::make_unique<HttpService>(server->_parts->service, config);
    server->_parts->http->SetAnalytics(&server->_parts->analytics, &server->_parts->remoteConfig);
    if (!server->_parts->http->Start(error)) return nullptr;
    server->_url = "http://127.0.0.1:" + std::to_string(server->_parts->http->port());
    for (const std::string* note : {&server->_parts->store.OpenNote(), &server->_parts->analytics.OpenNote()})
        if (!note->empty()) server->_notes.push_back(*note);
    return server;
}

EmbeddedServer::~EmbeddedServer() {
    if (_parts && _parts->http) _parts->http->Stop();
}

}  // namespace ftserver
