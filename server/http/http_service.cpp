#include "server/http/http_service.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "server/core/analytics_store.h"
#include "server/http/api.h"
#include "server/http/metrics.h"
#include "server/http/rate_limit.h"
#include "server/http/routes.h"
#include "server/core/validate.h"

namespace ftserver {

namespace {

// Per-request facts the logger needs; httplib calls the routing and the logger on the
// same worker thread, one request at a time.
struct RequestFacts {
    std::chrono::steady_clock::time_point start;
    std::string playerId;
};
thread_local RequestFacts t_facts;

void SendJson(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void SendError(httplib::Response& res, int status, const char* code, const std::string& message) {
    SendJson(res, status, ToJson(ServiceError{status, code, message}));
}

}  // namespace

HttpService::HttpService(LeaderboardService& service, HttpConfig config)
    : _service(service),
      _config(std::move(config)),
      _perAddress(std::make_unique<RateLimiter>(_config.perAddressPerSecond, _config.perAddressBurst)),
      _perPlayer(std::make_unique<RateLimiter>(_config.perPlayerPerSecond, _config.perPlayerBurst)),
      _api(std::make_unique<Api>(service, _perPlayer.get())),
      _metrics(std::make_unique<Metrics>()) {}

HttpService::~HttpService() { Stop(); }

bool HttpService::tls() const { return !_config.tlsCertFile.empty(); }

bool HttpService::Start(std::string& error) {
    if (tls()) {
        auto ssl = std::make_unique<httplib::SSLServer>(_config.tlsCertFile.c_str(), _config.tlsKeyFile.c_str());
        if (!ssl->is_valid()) {
            error = "cannot load the TLS certificate " + _config.tlsCertFile + " and key " + _config.tlsKeyFile;
            return false;
        }
        _server = std::move(ssl);
    } else {
        _server = std::make_unique<httplib::Server>();
    }
    Install();
    if (_config.port == 0) {
        _port = _server->bind_to_any_port(_config.host);
        if (_port <= 0) {
            error = "cannot listen on " + _config.host;
            return false;
        }
    } else {
        if (!_server->bind_to_port(_config.host, _config.port)) {
            error = "cannot listen on " + _config.host + ":" + std::to_string(_config.port);
            return false;
        }
        _port = _config.port;
    }
    _listenEnded = false;
    _thread = std::thread([this] {
        _server->listen_after_bind();
        _listenEnded = true;
    });
    // httplib's stop() does nothing until the listening thread has begun, and a Stop()
    // right after Start() would then wait on accept() for ever: return once it listens.
    while (!_server->is_running() && !_listenEnded) std::this_thread::yield();
    return true;
}

void HttpService::Stop() {
    if (_server) _server->stop();
    if (_thread.joinable()) _thread.join();
}

void HttpService::Install() {
    httplib::Server& s = *_server;
    int threads = std::max(1, _config.threads);
    s.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    s.set_payload_max_length(std::max(_config.maxBodyBytes, _config.maxAnalyticsBodyBytes));
    s.set_read_timeout(_config.readTimeoutSeconds, 0);
    s.set_write_timeout(_config.writeTimeoutSeconds, 0);
    s.set_keep_alive_timeout(2);  // also the longest an idle client holds up Stop()
    s.set_keep_alive_max_count(1000);
    s.set_tcp_nodelay(true);

    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        t_facts = RequestFacts{std::chrono::steady_clock::now(), {}};
        if (!_perAddress->Allow(req.remote_addr)) {
            SendError(res, 429, "rate_limited", "too many requests from this address; slow down");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/healthz") {
            bool up = _service.store().Healthy();
            SendJson(res, up ? 200 : 503, {{"status", up ? "ok" : "store_unavailable"}, {"store", _service.store().Kind()}});
            return;
        }
        if (req.path == "/metrics" && req.method == "GET") {
            std::string text = _metrics->Text(_service.store(), _service.counters());
            if (_analytics) {
                text += "# HELP fruittank_analytics_records_total Analytics records by kind and outcome.\n"
                        "# TYPE fruittank_analytics_records_total counter\n";
                for (const auto& [path, t] : _analytics->Totals()) {
                    const char* outcomes[] = {"accepted", "duplicate", "rejected"};
                    for (int i = 0; i < 3; ++i)
                        text += "fruittank_analytics_records_total{kind=\"" + path + "\",outcome=\"" + outcomes[i] + "\"} " +
                                std::to_string(t[i]) + "\n";
                }
            }
            res.set_content(text, "text/plain; version=0.0.4");
            return;
        }
        const auto& paths = AnalyticsPaths();
        const bool analytics = std::find(paths.begin(), paths.end(), req.path) != paths.end();
        const bool config = req.path == "/kapigateway/abtestingservice/rmconfigs/getRemoteConfigsByFilters";
        if ((analytics || config) && req.method == "POST") {
            ApiAnswer a = analytics ? HandleAnalytics(req.path, req.body)
                                    : HandleConfig(req.get_header_value("Game-Id"), req.body);
            SendJson(res, a.status, a.body);
            return;
        }
        // Only batches of records may be larger than a leaderboard body.
        if (req.body.size() > _config.maxBodyBytes) {
            SendError(res, 413, "body_too_large", "request body is too large");
            return;
        }
        ApiRequest r;
        r.method = req.method;
        r.path = req.path;
        for (const auto& [k, v] : req.params) r.query.emplace(k, v);  // the first of repeated keys wins
        if (req.has_header("Authorization")) r.authorization = req.get_header_value("Authorization");
        r.body = req.body;
        ApiAnswer a = Dispatch(*_api, r);
        if (a.status == 503) _metrics->StoreError();
        t_facts.playerId = a.playerId;
        SendJson(res, a.status, a.body);
    };
    s.Get(".*", handle);
    s.Post(".*", handle);
    s.Put(".*", handle);
    s.Delete(".*", handle);
    s.Patch(".*", handle);

    // Whatever httplib answers by itself (413, 400 for a broken request line) gets a JSON body too.
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        const char* code = res.status == 413 ? "body_too_large" : res.status == 404 ? "not_found" : "bad_request";
        SendError(res, res.status, code, res.status == 413 ? "request body is too large" : "request refused");
    });
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        SendError(res, 500, "internal", "internal error");
    });

    s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        using namespace std::chrono;
        std::string route = RouteName(req.method, req.path);
        if (req.path == "/healthz" || req.path == "/metrics") route = req.path;
        double seconds = t_facts.start.time_since_epoch().count() == 0
                             ? 0
                             : duration<double>(steady_clock::now() - t_facts.start).count();
        _metrics->Record(route, res.status, seconds);
        if (_config.logRequests) {
            nlohmann::json line = {
                {"ts", duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()},
                {"method", req.method},
                {"route", route},
                {"status", res.status},
                {"ms", std::round(seconds * 1e5) / 100},
                {"addr", req.remote_addr},
                {"bytes_in", req.body.size()},
                {"bytes_out", res.body.size()},
            };
            if (!t_facts.playerId.empty()) line["player"] = t_facts.playerId;
            std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            if (_config.logSink)
                _config.logSink(text);
            else
                std::fprintf(stdout, "%s\n", text.c_str());
        }
        t_facts = RequestFacts{};
    });
}

namespace {
ApiAnswer Refuse(int status, const char* code, std::string message) {
    return ApiAnswer{status, ToJson(ServiceError{status, code, std::move(message)}), {}};
}
bool ParseObject(const std::string& body, nlohmann::json& out) {
    out = nlohmann::json::parse(body, nullptr, false);
    return !out.is_discarded() && out.is_object();
}
}  // namespace

ApiAnswer HttpService::HandleAnalytics(const std::string& path, const std::string& body) {
    if (!_analytics) return Refuse(503, "analytics_unavailable", "this server keeps no analytics");
    if (body.size() > _config.maxAnalyticsBodyBytes) return Refuse(413, "body_too_large", "request body is too large");
    nlohmann::json j;
    if (!ParseObject(body, j)) return Refuse(400, "bad_json", "body must be a JSON object");
    // One record, as the client's plain calls send it, or a batch.
    std::vector<nlohmann::json> records;
    const bool batch = j.size() == 1 && j.contains("records");
    if (batch) {
        if (!j["records"].is_array() || j["records"].empty() || j["records"].size() > _config.maxAnalyticsBatch)
            return Refuse(400, "bad_batch",
                          "\"records\" must be a list of 1 to " + std::to_string(_config.maxAnalyticsBatch) + " records");
        records = j["records"].get<std::vector<nlohmann::json>>();
    } else {
        records.push_back(std::move(j));
    }
    IngestResult result;
    if (!_analytics->Ingest(path, records, result)) {
        _metrics->StoreError();
        return Refuse(503, "store_unavailable", "records not stored; send them again");
    }
    // A lone invalid record sent bare is the sender's fault: 400. A batch (also of one)
    // lists what is stored and what is refused for good, by eventId: the sender deletes
    // exactly those and keeps the rest.
    if (!batch && !result.rejected.empty()) return Refuse(400, "bad_record", result.rejected[0].second);
    nlohmann::json rejected = nlohmann::json::array();
    for (const auto& [id, why] : result.rejected) rejected.push_back({{"eventId", id}, {"error", why}});
    return ApiAnswer{200,
                     {{"accepted", result.accepted},
                      {"duplicates", result.duplicates},
                      {"stored", result.stored},
                      {"rejected", rejected}},
                     {}};
}

ApiAnswer HttpService::HandleConfig(const std::string& gameId, const std::string& body) {
    if (gameId.empty() || gameId.size() > 64 || !IsCleanUtf8(gameId))
        return Refuse(400, "no_game_id", "a Game-Id header is required");
    nlohmann::json j;
    if (!ParseObject(body, j)) return Refuse(400, "bad_json", "body must be a JSON object");
    std::string device;
    if (auto d = j.find("DeviceId"); d != j.end()) {
        if (!d->is_string() || d->get<std::string>().size() > 64 || !IsCleanUtf8(d->get<std::string>()))
            return Refuse(400, "bad_device", "\"DeviceId\" must be a text of at most 64 bytes");
        device = d->get<std::string>();
    }
    static const RemoteConfigFile empty;
    return ApiAnswer{200, (_remoteConfig ? *_remoteConfig : empty).Answer(device), {}};
}

}  // namespace ftserver
