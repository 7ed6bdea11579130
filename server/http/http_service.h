#pragma once
// The HTTP front of the leaderboard service (cpp-httplib): routes from routes.h, JSON
// errors for everything a client can get wrong, per-address and per-player rate
// limits, size limits and time-outs, /healthz, /metrics, one JSON log line per
// request. HTTPS when given a certificate and a key. Keeps no state a second process
// would need: several of them over one Redis serve the same boards.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "server/core/service.h"
#include "server/http/api.h"

namespace httplib {
class Server;
}

namespace ftserver {

class Api;
class AnalyticsStore;
class Metrics;
class RemoteConfigFile;
class RateLimiter;
class StaticFiles;

struct HttpConfig {
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: any free port (see HttpService::port)
    std::string tlsCertFile, tlsKeyFile;
    size_t maxBodyBytes = 4096;
    size_t maxAnalyticsBodyBytes = 256 * 1024;  // a batch of records
    size_t maxAnalyticsBatch = 500;
    int readTimeoutSeconds = 5;
    int writeTimeoutSeconds = 5;
    int threads = 8;
    double perAddressPerSecond = 50, perAddressBurst = 100;  // 0 turns a limit off
    double perPlayerPerSecond = 10, perPlayerBurst = 30;
    bool logRequests = true;
    /// Where request log lines go (stdout when empty).
    std::function<void(const std::string&)> logSink;
};

class HttpService {
public:
    HttpService(LeaderboardService& service, HttpConfig config);
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    /// Serves the analytics endpoints into `store` and the configuration endpoint from
    /// `config` (either may be null: those routes answer 503). Before Start.
    void SetAnalytics(AnalyticsStore* store, const RemoteConfigFile* config) {
        _analytics = store;
        _remoteConfig = config;
    }

    /// Serves the web build's files for GET and HEAD paths that are no API route (null:
    /// none). Before Start.
    void SetWebFiles(const StaticFiles* files) { _web = files; }

    /// Binds and starts serving on a thread of its own; false (and why) if it cannot.
    bool Start(std::string& error);
    /// Stops accepting, finishes the requests in flight, joins. Safe to call twice.
    void Stop();
    int port() const { return _port; }
    bool tls() const;

private:
    void Install();
    ApiAnswer HandleAnalytics(const std::string& path, const std::string& body);
    ApiAnswer HandleConfig(const std::string& gameId, const std::string& body);

    LeaderboardService& _service;
    HttpConfig _config;
    std::unique_ptr<httplib::Server> _server;
    std::unique_ptr<RateLimiter> _perAddress, _perPlayer;
    std::unique_ptr<Api> _api;
    std::unique_ptr<Metrics> _metrics;
    const StaticFiles* _web = nullptr;
    std::thread _thread;
    int _port = 0;
    AnalyticsStore* _analytics = nullptr;
    const RemoteConfigFile* _remoteConfig = nullptr;
};

}  // namespace ftserver
