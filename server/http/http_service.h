#pragma once
// The HTTP front of the leaderboard service (connections in front.h): routes from
// routes.h, JSON errors for everything a client can get wrong, per-address and
// per-player rate limits, size limits and deadlines, /livez, /readyz, /metrics, one
// JSON log line per request. HTTPS when given a certificate and a key. Keeps no state a second process
// would need: several of them over one Redis serve the same boards.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <optional>
#include <chrono>

#include <nlohmann/json.hpp>

#include "server/core/service.h"
#include "server/http/api.h"

namespace ftserver {

class Api;
class Front;
struct FrontAnswer;
struct FrontRequest;
class AdminApi;
class AnalyticsSink;
class TrustedProxies;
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
    int readTimeoutSeconds = 5;   // deadline for a whole request head, and again for its body
    int writeTimeoutSeconds = 5;
    int threads = 8;              // event loops that serve connections; waiting for bytes holds none
    size_t maxHeaderBytes = 16 * 1024;
    size_t maxHeaderCount = 64;
    int maxConnections = 10000;
    int maxConnectionsPerAddress = 256;
    int backlog = 511;
    double perAddressPerSecond = 50, perAddressBurst = 100;  // 0 turns a limit off
    double perPlayerPerSecond = 10, perPlayerBurst = 30;
    /// New analytics records one player may add per clock hour (0: no limit); past it 429.
    int64_t analyticsQuotaPerHour = 5000;
    /// Peers whose X-Forwarded-For names the client (CIDRs, checked by ParseServerOptions);
    /// from anyone else the header is ignored.
    std::vector<std::string> trustedProxies;
    bool logRequests = true;
    // The admin API (admin_api.h): absent without a token. With adminPort set (0: any free
    // port) it is served on adminHost:adminPort only, never on the public address.
    std::string adminToken;
    std::string adminHost = "127.0.0.1";
    int adminPort = -1;
    size_t maxAdminBodyBytes = 8 * 1024 * 1024;  // an import
    double adminPerSecond = 5, adminBurst = 20;  // per address, bad tokens included
    /// Where request log lines go (stdout, each line whole and flushed, when empty).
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
    void SetAnalytics(AnalyticsSink* store, const RemoteConfigFile* config);

    /// Serves `config` from now on in place of the one given to SetAnalytics (SIGHUP).
    void ReplaceRemoteConfig(RemoteConfigFile config);

    /// Serves the web build's files for GET and HEAD paths that are no API route (null:
    /// none). Before Start.
    void SetWebFiles(const StaticFiles* files) { _web = files; }

    /// Binds and starts serving on a thread of its own; false (and why) if it cannot.
    bool Start(std::string& error);
    /// Stops accepting, finishes the requests in flight, joins. Safe to call twice.
    void Stop();
    int port() const { return _port; }
    /// The admin listener's port (-1: none of its own).
    int adminPort() const { return _adminPort; }
    bool tls() const;
    /// New TLS certificate and key for connections from now on (SIGHUP); the old ones
    /// stay when the new ones do not load.
    bool ReloadTls(std::string& error);

private:
    FrontAnswer Handle(const FrontRequest& req, bool adminListener);
    FrontAnswer Route(const FrontRequest& req, const std::string& id, std::chrono::steady_clock::time_point start,
                      bool adminListener);
    FrontAnswer RouteAdmin(const FrontRequest& req, const std::string& id, std::chrono::steady_clock::time_point start,
                           const std::string& path, const std::map<std::string, std::string>& query);
    bool AdminHere(bool adminListener) const { return _admin && adminListener == (_config.adminPort >= 0); }
    void Audit(const FrontRequest& req, const std::string& id, int status, const std::string& action, const std::string& target,
               const std::string& outcome);
    std::optional<FrontAnswer> Early(const FrontRequest& req, bool adminListener);
    FrontAnswer Finish(const FrontRequest& req, const std::string& requestId, int status, const nlohmann::json& body,
                       const std::string& playerId, std::chrono::steady_clock::time_point start,
                       std::string contentType = "application/json", std::string text = {});
    std::string RequestId(const FrontRequest& req);
    void LogError(const char* what, const std::string& cause);
    ApiAnswer HandleAnalytics(const std::string& path, const FrontRequest& req, int64_t& retryAfterMs);
    /// The client's address: the peer, or what a trusted proxy says it forwarded for.
    std::string ClientAddress(const FrontRequest& req) const;
    ApiAnswer HandleConfig(const std::string& gameId, const std::string& body);

    LeaderboardService& _service;
    HttpConfig _config;
    std::unique_ptr<Front> _front, _adminFront;
    std::unique_ptr<AdminApi> _admin;
    std::unique_ptr<RateLimiter> _adminLimiter;
    int _adminPort = -1;
    std::unique_ptr<RateLimiter> _perAddress, _perPlayer;
    std::unique_ptr<Api> _api;
    std::unique_ptr<Metrics> _metrics;
    std::unique_ptr<TrustedProxies> _proxies;
    const StaticFiles* _web = nullptr;
    int _port = 0;
    std::string _idPrefix;
    std::atomic<uint64_t> _requestCounter{0};
    AnalyticsSink* _analytics = nullptr;
    const RemoteConfigFile* _remoteConfig = nullptr;
    std::mutex _reloadMutex;
    std::shared_ptr<const RemoteConfigFile> _reloaded;  // set by ReplaceRemoteConfig
};

}  // namespace ftserver
