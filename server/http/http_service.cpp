/*
 * Turns HTTP requests into calls on the leaderboard, admin, analytics and static file code, and
 * answers into logged, measured responses. Start opens a public listener and, if configured, a
 * separate admin one; both use the same callbacks with a flag telling them apart. Early sees the
 * head alone and refuses on rate, admin token or announced size. Handle then takes the complete
 * request through Route, which picks the part that answers. Answers from both stages go through
 * Finish, which adds the request id, records metrics and writes the log line. Requests run at the
 * same time on several threads and share the limiters, the metrics and the reloadable
 * configuration.
 */
#include "server/http/http_service.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <cstdlib>
#include <map>
#include <random>

#include "server/core/analytics_store.h"
#include "server/core/validate.h"
#include "server/http/admin_api.h"
#include "server/http/api.h"
#include "server/http/client_address.h"
#include "server/http/front.h"
#include "server/http/metrics.h"
#include "server/http/rate_limit.h"
#include "server/http/routes.h"
#include "server/http/static_files.h"

namespace ftserver {

namespace {

// Compared with the whole path. Early grants it the analytics body limit, and a POST to it goes to
// HandleConfig.
constexpr const char* ConfigPath = "/kapigateway/abtestingservice/rmconfigs/getRemoteConfigsByFilters";

// Value of one hexadecimal digit, or -1 for any other character, which Decode uses to leave a
// broken escape as it is.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX decoding; in a query '+' is a space as well.
std::string Decode(std::string_view s, bool query) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Both digits must be present and valid. "%41" gives 4 * 16 + 1 = 65, the letter A, while
        // "%4" or "%zz" is copied unchanged rather than refused.
        if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
            out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
            i += 2;
        } else if (query && s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits first and decodes afterwards, so an escaped '?', '&' or '=' stays part of its text
// instead of acting as a separator.
void SplitTarget(const std::string& target, std::string& path, std::map<std::string, std::string>& query) {
    size_t q = target.find('?');
    path = Decode(std::string_view(target).substr(0, q), false);
    if (q == std::string::npos) return;
    std::string_view rest = std::string_view(target).substr(q + 1);
    while (!rest.empty()) {
        size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        size_t eq = pair.find('=');
        // emplace keeps the first value of a repeated name, and a name without '=' gets an empty
        // value: "x=1&x=2&y" gives x = "1" and y = "".
        if (!pair.empty())
            query.emplace(Decode(pair.substr(0, eq), true), eq == std::string_view::npos ? "" : Decode(pair.substr(eq + 1), true));
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
}

// A client's own id is kept when it is short and plain, so it can be searched for in
// the log; anything else gets one of ours.
bool PlainRequestId(const std::string& id) {
    // Audit applies the same test to the actor's name. An empty text fails, so the caller falls
    // back to its own value.
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    });
}

// Writes one whole line with one system call per try: nothing is held in a buffer
// that a crash would lose, and lines of concurrent requests never interleave.
void WriteLine(int fd, std::string line) {
    // Added before writing, so that the text and its line end go out in the same call.
    line += '\n';
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        // An interrupted call wrote nothing and is tried again. Any other failure drops the rest
        // of the line, since a log that cannot be written must not fail the request.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// Builds an error answer without a player id; a caller that knows the player sets it afterwards,
// so that the log line names them.
ApiAnswer Refuse(int status, const char* code, std::string message) {
    return ApiAnswer{status, ToJson(ServiceError{status, code, std::move(message)}), {}};
}

}  // namespace

HttpService::HttpService(LeaderboardService& service, HttpConfig config)
    : _service(service),
      _config(std::move(config)),
      _perAddress(std::make_unique<RateLimiter>(_config.perAddressPerSecond, _config.perAddressBurst)),
      _perPlayer(std::make_unique<RateLimiter>(_config.perPlayerPerSecond, _config.perPlayerBurst)),
      _api(std::make_unique<Api>(service, _perPlayer.get())),
      _metrics(std::make_unique<Metrics>()) {
    // Without a token neither object is created, so code that uses them must first know that the
    // admin interface is on.
    if (!_config.adminToken.empty()) {
        _admin = std::make_unique<AdminApi>(service, _config.adminToken);
        _adminLimiter = std::make_unique<RateLimiter>(_config.adminPerSecond, _config.adminBurst);
    }
    std::string error;
    auto proxies = TrustedProxies::Parse(_config.trustedProxies, error);
    // A list that does not parse stops the construction, so the service cannot run with a proxy
    // setting other than the one asked for.
    if (!proxies) throw std::invalid_argument("trusted proxies: " + error);
    _proxies = std::make_unique<TrustedProxies>(std::move(*proxies));
    _api->OnStoreError([this](const std::string& cause) { LogError("store", cause); });
    std::random_device seed;
    // A number from 0 to 99999999 drawn at each start, so that the counter, which begins anew,
    // rarely repeats an id from an earlier run. Ids then look like 48213377-1, 48213377-2.
    _idPrefix = std::to_string(seed() % 100000000u);
}

// Ends the listeners' threads first, because their callbacks use the members that are destroyed
// next.
HttpService::~HttpService() { Stop(); }

bool HttpService::tls() const { return !_config.tlsCertFile.empty(); }

// Builds one set of limits for both listeners and starts them. On failure nothing stays running,
// and `error` says why.
bool HttpService::Start(std::string& error) {
    FrontLimits limits;
    // Head and body share the configured read timeout, with one second as the minimum: a setting
    // of 0 gives 1000 ms, not an immediate timeout.
    limits.headDeadlineMs = limits.bodyDeadlineMs = std::max(1, _config.readTimeoutSeconds) * 1000;
    limits.writeDeadlineMs = std::max(1, _config.writeTimeoutSeconds) * 1000;
    limits.maxHeaderBytes = _config.maxHeaderBytes;
    limits.maxHeaderCount = _config.maxHeaderCount;
    // Front knows a single body cap, so it gets the largest that any route may need. The smaller
    // caps are applied by route in Early, Route, RouteAdmin and HandleAnalytics.
    limits.maxBodyBytes = std::max(_config.maxBodyBytes, _config.maxAnalyticsBodyBytes);
    if (_admin) limits.maxBodyBytes = std::max(limits.maxBodyBytes, _config.maxAdminBodyBytes);
    limits.maxConnections = _config.maxConnections;
    limits.maxConnectionsPerAddress = _config.maxConnectionsPerAddress;
    // Connections from a trusted proxy are exempt from the per-address cap. The callback holds a
    // plain pointer, which stays good because the listeners are stopped before the proxies are
    // destroyed.
    if (!_proxies->empty()) limits.uncapped = [proxies = _proxies.get()](const std::string& a) { return proxies->Trusted(a); };
    limits.backlog = _config.backlog;
    // Requests run on the loop that read them: no hand-over between threads.
    limits.ioThreads = std::max(1, _config.threads);
    // Front then creates no pool, and a request keeps its loop busy until it is answered. More
    // requests at once therefore take a higher `threads`, not workers.
    limits.workers = 0;
    // Each listener gets its own copy of the limits and counts its own connections. `admin` is
    // captured by value, because the callbacks outlive this call.
    auto make = [&](bool admin) {
        return std::make_unique<Front>(
            limits, [this, admin](const FrontRequest& r) { return Handle(r, admin); },
            [this, admin](const FrontRequest& r) { return Early(r, admin); },
            [this](Refusal why, const std::string&) { _metrics->Refused(RefusalName(why)); });
    };
    // The admin address first: once the public one answers, both do.
    if (_admin && _config.adminPort >= 0) {
        _adminFront = make(true);
        if (!_adminFront->Start(_config.adminHost, _config.adminPort, _config.tlsCertFile, _config.tlsKeyFile, error)) {
            error = "admin listener: " + error;
            _adminFront.reset();
            return false;
        }
        _adminPort = _adminFront->port();
    }
    _front = make(false);
    if (!_front->Start(_config.host, _config.port, _config.tlsCertFile, _config.tlsKeyFile, error)) {
        _front.reset();
        // The admin listener is already serving at this point, so it is stopped before the failure
        // is reported.
        if (_adminFront) _adminFront->Stop();
        _adminFront.reset();
        _adminPort = -1;
        return false;
    }
    _port = _front->port();
    return true;
}

// Having nothing to reload counts as success: without TLS, or before Start, it returns true. The
// admin listener is tried only after the public one has taken the new files.
bool HttpService::ReloadTls(std::string& error) {
    if (!tls() || !_front) return true;
    if (!_front->ReloadTls(_config.tlsCertFile, _config.tlsKeyFile, error)) return false;
    return !_adminFront || _adminFront->ReloadTls(_config.tlsCertFile, _config.tlsKeyFile, error);
}

void HttpService::ReplaceRemoteConfig(RemoteConfigFile config) {
    // Built before the lock, which then covers just the pointer swap. Requests that already took
    // the old file keep it alive until they are done.
    auto next = std::make_shared<const RemoteConfigFile>(std::move(config));
    std::lock_guard lock(_reloadMutex);
    _reloaded = std::move(next);
}

// The listeners are stopped but not destroyed, so calling this again is harmless: Front::Stop
// returns at once the second time.
void HttpService::Stop() {
    if (_adminFront) _adminFront->Stop();
    if (_front) _front->Stop();
}

// The address used for limits and logs. Without configured proxies the X-Forwarded-For header is
// ignored, since any client can write it.
std::string HttpService::ClientAddress(const FrontRequest& req) const {
    if (_proxies->empty()) return req.remoteAddr;
    std::vector<std::string_view> forwarded;
    // The header may occur several times, so all its values are passed on in their order. They are
    // views into `req` and valid only during this call. 15 is the length of "x-forwarded-for".
    for (const auto& [name, value] : req.headers)
        if (name.size() == 15 && std::equal(name.begin(), name.end(), "x-forwarded-for", [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            }))
            forwarded.push_back(value);
    return _proxies->Client(req.remoteAddr, forwarded);
}

// Each call without a usable client id draws a new number, so a caller must keep the result to use
// the same id in its log lines and its answer.
std::string HttpService::RequestId(const FrontRequest& req) {
    if (const std::string* given = req.Header("X-Request-Id"); given && PlainRequestId(*given)) return *given;
    return _idPrefix + "-" + std::to_string(++_requestCounter);
}

// The common way out for answers of both stages. `text` replaces `body` when it is not empty;
// `start` is the moment from which the logged time counts.
FrontAnswer HttpService::Finish(const FrontRequest& req, const std::string& requestId, int status, const nlohmann::json& body,
                                const std::string& playerId, std::chrono::steady_clock::time_point start,
                                std::string contentType, std::string text) {
    using namespace std::chrono;
    FrontAnswer a;
    a.status = status;
    a.contentType = std::move(contentType);
    // An empty `text` selects the JSON body, so a caller that wants no content has to clear the
    // answer afterwards. Invalid UTF-8 is replaced rather than thrown on.
    a.body = text.empty() ? body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : std::move(text);
    a.headers.emplace_back("X-Request-Id", requestId);
    // Both mean "later": say how much later, so clients do not hammer back at once.
    if (status == 429 || status == 503) a.headers.emplace_back("Retry-After", "1");

    std::string path;
    std::map<std::string, std::string> query;
    SplitTarget(req.target, path, query);
    // Metrics and log carry the route's name and not the raw path, which a client could vary
    // without end.
    std::string route = RouteName(req.method, path);
    if (_admin && IsAdminPath(path)) route = AdminRouteName(req.method, path);
    if (path == "/healthz" || path == "/livez" || path == "/readyz" || path == "/metrics") route = path;
    double seconds = duration<double>(steady_clock::now() - start).count();
    _metrics->Record(req.method, route, status, seconds);
    // HandleAnalytics has already counted a quota refusal under its own name, so it is left out
    // here. value() throws on anything but an object, hence the test before it.
    if (status == 429 && !(body.is_object() && body.value("error", "") == "analytics_quota")) _metrics->Refused("rate_limited");
    if (_config.logRequests) {
        // The time is in milliseconds with two decimals: 0.0123456 s becomes 1234.56, is rounded
        // to 1235 and logged as 12.35.
        nlohmann::json line = {
            {"ts", duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()},
            {"level", status >= 500 ? "error" : "info"},
            {"id", requestId},
            {"method", req.method},
            {"route", route},
            {"status", status},
            {"ms", std::round(seconds * 1e5) / 100},
            {"addr", ClientAddress(req)},
            {"bytes_in", req.body.size()},
            {"bytes_out", a.body.size()},
        };
        if (!playerId.empty()) line["player"] = playerId;
        std::string out = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (_config.logSink)
            _config.logSink(out);
        else
            WriteLine(STDOUT_FILENO, std::move(out));
    }
    return a;
}

// The objects are neither copied nor owned, so they must outlive the service. Requests read both
// pointers without a lock, so set them before Start.
void HttpService::SetAnalytics(AnalyticsSink* store, const RemoteConfigFile* config) {
    _analytics = store;
    _remoteConfig = config;
    if (_admin) _admin->SetAnalytics(store);
}

// Runs on the head alone and must not wait on the store. The checks go from cheap and general to
// specific: address rate, admin rate, admin token, then announced size. No answer means that the
// body may be read.
std::optional<FrontAnswer> HttpService::Early(const FrontRequest& req, bool adminListener) {
    auto start = std::chrono::steady_clock::now();
    if (!_perAddress->Allow(ClientAddress(req)))
        return Finish(req, RequestId(req), 429,
                      ToJson(ServiceError{429, "rate_limited", "too many requests from this address; slow down"}), {}, start);
    // Only batches of records may be larger than a leaderboard body: refuse before reading it.
    std::string path = req.target.substr(0, req.target.find('?'));
    const auto& paths = AnalyticsPaths();
    const bool large = std::find(paths.begin(), paths.end(), path) != paths.end() || path == ConfigPath;
    const bool admin = AdminHere(adminListener) && IsAdminPath(path);
    // Every admin request counts, a refused token too: guessing it is slow.
    if (admin && !_adminLimiter->Allow(req.remoteAddr)) {
        const std::string id = RequestId(req);
        Audit(req, id, 429, AdminRouteName(req.method, path), {}, "rate_limited");
        return Finish(req, id, 429, ToJson(ServiceError{429, "rate_limited", "too many admin requests; slow down"}), {}, start);
    }
    // A wrong admin token is refused before its body is read: only an operator may send a large one.
    if (admin && !_admin->Authorized(req.Header("Authorization"))) {
        const std::string id = RequestId(req);
        // Tells a missing header from a wrong token, so that the audit line and the answer say
        // which it was.
        const bool none = req.Header("Authorization") == nullptr;
        Audit(req, id, 401, AdminRouteName(req.method, path), {}, none ? "no_admin_token" : "bad_admin_token");
        return Finish(req, id, 401,
                      ToJson(ServiceError{401, none ? "no_admin_token" : "bad_admin_token",
                                          "an Authorization: Bearer header with the admin token is required"}),
                      {}, start);
    }
    // A chunked body announces no length and passes this point. Front's cap stops it while it is
    // being read, and the code for ordinary, admin and analytics requests checks the received size
    // again.
    if (const std::string* length = req.Header("Content-Length")) {
        size_t limit = admin ? _config.maxAdminBodyBytes : large ? _config.maxAnalyticsBodyBytes : _config.maxBodyBytes;
        // More than 12 characters is refused without parsing, so the number cannot overflow; the
        // largest one parsed is 999999999999.
        if (length->size() > 12 || std::strtoull(length->c_str(), nullptr, 10) > limit) {
            const std::string id = RequestId(req);
            if (admin) Audit(req, id, 413, AdminRouteName(req.method, path), {}, "body_too_large");
            return Finish(req, id, 413, ToJson(ServiceError{413, "body_too_large", "request body is too large"}), {}, start);
        }
    }
    return std::nullopt;
}

// Catches what escapes the routes, so that the 500 carries the request id and is logged and
// counted like other answers. The clock starts here, after the body has arrived, so a slow upload
// does not show in the request time.
FrontAnswer HttpService::Handle(const FrontRequest& req, bool adminListener) {
    auto start = std::chrono::steady_clock::now();
    std::string id = RequestId(req);
    try {
        return Route(req, id, start, adminListener);
    } catch (const std::exception& e) {
        LogError("internal", e.what());
        return Finish(req, id, 500, ToJson(ServiceError{500, "internal", "internal error"}), {}, start);
    }
}

// The order decides which part wins: admin, health and metrics, analytics and configuration,
// static files, then the leaderboard API, which gets whatever is left.
FrontAnswer HttpService::Route(const FrontRequest& req, const std::string& id, std::chrono::steady_clock::time_point start,
                               bool adminListener) {
    std::string path;
    std::map<std::string, std::string> query;
    SplitTarget(req.target, path, query);
    if (AdminHere(adminListener) && IsAdminPath(path)) return RouteAdmin(req, id, start, path, query);
    // The admin listener serves nothing else; elsewhere an admin path is as unknown as any.
    if (adminListener) return Finish(req, id, 404, ToJson(ServiceError{404, "not_found", "no such route"}), {}, start);

    // Does not touch the store, so it shows that the process answers even while the store is down.
    if (path == "/livez") return Finish(req, id, 200, {{"status", "ok"}}, {}, start);
    if (path == "/readyz" || path == "/healthz") {
        auto t0 = std::chrono::steady_clock::now();
        std::string cause;
        // Probe is skipped when Healthy already says no. `cause` is then empty, and the log line
        // gets a general text instead.
        bool ready = _service.store().Healthy() && _service.store().Probe(cause);
        _metrics->StoreLatency(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (!ready) {
            LogError("readiness", cause.empty() ? "the store does not answer" : cause);
        }
        nlohmann::json body = {{"status", ready ? "ok" : "store_unavailable"}, {"store", _service.store().Kind()}};
        if (!ready && !cause.empty()) body["cause"] = cause;
        return Finish(req, id, ready ? 200 : 503, body, {}, start);
    }
    if (path == "/metrics" && req.method == "GET") {
        // The admin listener has returned above, so `_front` exists here, and the connection
        // figures are those of the public listener alone.
        std::string text = _metrics->Text(_service.store(), {_front->inFlight(), _front->connections()}, _service.counters());
        if (_analytics) {
            text += "# HELP fruittank_analytics_records_total Analytics records by kind and outcome.\n"
                    "# TYPE fruittank_analytics_records_total counter\n";
            for (const auto& [p, t] : _analytics->Totals()) {
                // The order must match the three counts that Totals returns for a kind.
                const char* outcomes[] = {"accepted", "duplicate", "rejected"};
                for (int i = 0; i < 3; ++i)
                    text += "fruittank_analytics_records_total{kind=\"" + p + "\",outcome=\"" + outcomes[i] + "\"} " +
                            std::to_string(t[i]) + "\n";
            }
        }
        return Finish(req, id, 200, {}, {}, start, "text/plain; version=0.0.4", std::move(text));
    }
    const auto& paths = AnalyticsPaths();
    const bool analytics = std::find(paths.begin(), paths.end(), path) != paths.end();
    const bool config = path == ConfigPath;
    // Other methods on these paths are not refused here but fall through to the code below.
    if ((analytics || config) && req.method == "POST") {
        const std::string* game = req.Header("Game-Id");
        // Set by HandleAnalytics only when records went past the quota; zero leaves the headers as
        // Finish made them.
        int64_t retryAfterMs = 0;
        ApiAnswer a = analytics ? HandleAnalytics(path, req, retryAfterMs)
                                : HandleConfig(game ? *game : std::string(), req.body);
        FrontAnswer answer = Finish(req, id, a.status, a.body, a.playerId, start);
        if (retryAfterMs > 0) {
            // Past the quota: not before the player's hour is over.
            const std::string seconds = std::to_string((retryAfterMs + 999) / 1000);
            bool set = false;
            // A 429 already carries the value "1" from Finish, which is overwritten. A batch
            // stored in part is a 200 without the header, so there it is added.
            for (auto& [k, v] : answer.headers)
                if (k == "Retry-After") v = seconds, set = true;
            if (!set) answer.headers.emplace_back("Retry-After", seconds);
        }
        return answer;
    }
    // Files are offered only for paths that are no known route, so a file cannot hide an API call.
    // If none is found, the request goes on to the API.
    if (_web && (req.method == "GET" || req.method == "HEAD") && RouteName(req.method, path) == "other") {
        const std::string* encoding = req.Header("Accept-Encoding");
        const std::string* etag = req.Header("If-None-Match");
        const StaticRequest file{req.method, path, encoding ? *encoding : std::string(), etag ? *etag : std::string()};
        if (std::optional<StaticAnswer> found = _web->Serve(file)) {
            FrontAnswer a = Finish(req, id, found->status, {}, {}, start, found->contentType(), std::move(found->body));
            // Finish writes the JSON body when the text is empty, but a 304 must not carry any
            // content.
            if (found->status == 304) a.body.clear();
            // Content-Type is already set through Finish; Front adds headers without replacing, so
            // passing it on would send it twice.
            for (const auto& [k, v] : found->headers)
                if (k != "Content-Type") a.headers.emplace_back(k, v);
            return a;
        }
    }
    // Needed despite Front's cap, which is as large as the biggest analytics or admin body, and
    // despite Early, which judges only an announced length.
    if (req.body.size() > _config.maxBodyBytes)
        return Finish(req, id, 413, ToJson(ServiceError{413, "body_too_large", "request body is too large"}), {}, start);
    ApiRequest r;
    r.method = req.method;
    r.path = path;
    r.query = std::move(query);
    if (const std::string* auth = req.Header("Authorization")) r.authorization = *auth;
    r.body = req.body;
    auto t0 = std::chrono::steady_clock::now();
    ApiAnswer a = Dispatch(*_api, r);
    _metrics->StoreLatency(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (a.status == 503) _metrics->StoreError();
    return Finish(req, id, a.status, a.body, a.playerId, start);
}

// Serves admin paths on whichever listener has them. Each outcome is audited before it is
// answered, the refusal for size included.
FrontAnswer HttpService::RouteAdmin(const FrontRequest& req, const std::string& id, std::chrono::steady_clock::time_point start,
                                    const std::string& path, const std::map<std::string, std::string>& query) {
    if (req.body.size() > _config.maxAdminBodyBytes) {
        Audit(req, id, 413, AdminRouteName(req.method, path), {}, "body_too_large");
        return Finish(req, id, 413, ToJson(ServiceError{413, "body_too_large", "request body is too large"}), {}, start);
    }
    auto t0 = std::chrono::steady_clock::now();
    AdminAnswer a = _admin->Handle(req.method, path, query, req.Header("Authorization"), req.body);
    _metrics->StoreLatency(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    // On a 503 `outcome` carries the cause of the failure. The cause goes to the error log, and
    // the audit line gets a fixed word in its place.
    if (a.status == 503) {
        _metrics->StoreError();
        LogError("store", a.outcome);
        a.outcome = "store_unavailable";
    }
    Audit(req, id, a.status, a.action, a.target, a.outcome);
    if (a.contentType != "application/json") {
        // Must be read before the text is moved away. Finish would fill an empty text with a JSON
        // body, so the body is cleared again afterwards.
        const bool empty = a.text.empty();  // an empty board: no lines at all
        FrontAnswer f = Finish(req, id, a.status, {}, {}, start, a.contentType, std::move(a.text));
        if (empty) f.body.clear();
        return f;
    }
    return Finish(req, id, a.status, a.body, {}, start);
}

// One line per admin action, in the request lines' form and place. The actor is who the
// caller says it is (X-Admin-Actor, plain text only) and where it came from; never the token.
void HttpService::Audit(const FrontRequest& req, const std::string& id, int status, const std::string& action,
                        const std::string& target, const std::string& outcome) {
    using namespace std::chrono;
    // Taken on the caller's word, and a name with other characters is logged as "unknown", which
    // keeps spaces and quotes out of the field.
    const std::string* actor = req.Header("X-Admin-Actor");
    nlohmann::json line = {{"ts", duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()},
                           {"level", status >= 400 ? "warn" : "info"},
                           {"event", "admin"},
                           {"id", id},
                           {"actor", actor && PlainRequestId(*actor) ? *actor : std::string("unknown")},
                           {"addr", req.remoteAddr},
                           {"action", action},
                           {"target", target},
                           {"outcome", outcome},
                           {"status", status}};
    std::string out = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (_config.logSink)
        _config.logSink(out);
    else
        WriteLine(STDOUT_FILENO, std::move(out));
}

// Goes to standard error, while request and audit lines go to standard output; a configured sink
// receives all of them. The cause is logged in full, also where the client gets only a general
// message.
void HttpService::LogError(const char* what, const std::string& cause) {
    using namespace std::chrono;
    nlohmann::json line = {{"ts", duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()},
                           {"level", "error"},
                           {"event", what},
                           {"cause", cause}};
    std::string out = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (_config.logSink)
        _config.logSink(out);
    else
        WriteLine(STDERR_FILENO, std::move(out));
}

namespace {
// Parses without exceptions: bad input gives a discarded value. Arrays and plain values are
// refused as well, since the callers look up members by name.
bool ParseObject(const std::string& body, nlohmann::json& out) {
    out = nlohmann::json::parse(body, nullptr, false);
    return !out.is_discarded() && out.is_object();
}
}  // namespace

// Identifies the player, reads one record or a batch, stores what the quota allows and reports
// what became of it. `retryAfterMs` is written only when records were deferred, so the caller must
// set it to zero first.
ApiAnswer HttpService::HandleAnalytics(const std::string& path, const FrontRequest& req, int64_t& retryAfterMs) {
    const std::string& body = req.body;
    if (!_analytics) return Refuse(503, "analytics_unavailable", "this server keeps no analytics");
    if (body.size() > _config.maxAnalyticsBodyBytes) return Refuse(413, "body_too_large", "request body is too large");
    // Records come from a signed-in player: their quota is what bounds one sender.
    const std::string* authorization = req.Header("Authorization");
    if (!authorization) return Refuse(401, "no_token", "an Authorization: Bearer header is required");
    auto token = ParseBearer(*authorization);
    if (!token) return ApiAnswer{token.error.status, ToJson(token.error), {}};
    IngestContext context;
    try {
        // Authentication reads the store and may throw when it is down. That becomes a 503, which
        // tells the client to keep its records, rather than the 500 that Handle would make of it.
        auto player = _service.Authenticate(*token.value);
        if (!player) return ApiAnswer{player.error.status, ToJson(player.error), {}};
        context.playerId = player.value->id;
    } catch (const StoreUnavailable& e) {
        _metrics->StoreError();
        LogError("store", e.what());
        return Refuse(503, "store_unavailable", "the store did not answer; send the records again");
    }
    context.nowMs = _service.clock().NowMs();
    context.quotaPerHour = _config.analyticsQuotaPerHour;
    nlohmann::json j;
    if (!ParseObject(body, j)) return Refuse(400, "bad_json", "body must be a JSON object");
    // One record, as the client's plain calls send it, or a batch.
    std::vector<nlohmann::json> records;
    // "records" must be the only member: an object that has other fields beside it is taken as a
    // single record.
    const bool batch = j.size() == 1 && j.contains("records");
    if (batch) {
        // The type is tested first, so the size is that of a list. An empty batch is refused like
        // one that is too long.
        if (!j["records"].is_array() || j["records"].empty() || j["records"].size() > _config.maxAnalyticsBatch)
            return Refuse(400, "bad_batch",
                          "\"records\" must be a list of 1 to " + std::to_string(_config.maxAnalyticsBatch) + " records");
        records = j["records"].get<std::vector<nlohmann::json>>();
    } else {
        records.push_back(std::move(j));
    }
    IngestResult result;
    if (!_analytics->Ingest(path, records, context, result)) {
        _metrics->StoreError();
        LogError("store", result.failure.empty() ? "analytics records not stored" : result.failure);
        ApiAnswer a = Refuse(503, "store_unavailable", "records not stored; send them again");
        a.playerId = context.playerId;
        return a;
    }
    if (result.deferred > 0) {
        // Counted also when part of the batch was stored and the answer is a 200.
        _metrics->Refused("analytics_quota");
        retryAfterMs = result.retryAfterMs;
        // Nothing of this batch is held: a plain refusal, the sender keeps every record.
        if (result.stored.empty() && result.accepted == 0) {
            ApiAnswer a = Refuse(429, "analytics_quota",
                                 "this player sent " + std::to_string(_config.analyticsQuotaPerHour) +
                                     " records this hour; send the rest later");
            a.playerId = context.playerId;
            return a;
        }
    }
    // A lone invalid record sent bare is the sender's fault: 400. A batch (also of one)
    // lists what is stored and what is refused for good, by eventId: the sender deletes
    // exactly those and keeps the rest.
    if (!batch && !result.rejected.empty()) return Refuse(400, "bad_record", result.rejected[0].second);
    nlohmann::json rejected = nlohmann::json::array();
    for (const auto& [id, why] : result.rejected) rejected.push_back({{"eventId", id}, {"error", why}});
    // Records past the quota are in neither list: the sender keeps them for later.
    return ApiAnswer{200,
                     {{"accepted", result.accepted},
                      {"duplicates", result.duplicates},
                      {"deferred", result.deferred},
                      {"stored", result.stored},
                      {"rejected", rejected}},
                     context.playerId};
}

// Answers with the remote configuration for a device. It needs no sign-in, just a Game-Id header
// of 1 to 64 bytes of clean text.
ApiAnswer HttpService::HandleConfig(const std::string& gameId, const std::string& body) {
    if (gameId.empty() || gameId.size() > 64 || !IsCleanUtf8(gameId))
        return Refuse(400, "no_game_id", "a Game-Id header is required");
    nlohmann::json j;
    if (!ParseObject(body, j)) return Refuse(400, "bad_json", "body must be a JSON object");
    std::string device;
    // The field is optional, and leaving it out passes an empty device on. The type is tested
    // first because reading a non-string as text throws; 64 bytes pass, 65 are refused.
    if (auto d = j.find("DeviceId"); d != j.end()) {
        if (!d->is_string() || d->get<std::string>().size() > 64 || !IsCleanUtf8(d->get<std::string>()))
            return Refuse(400, "bad_device", "\"DeviceId\" must be a text of at most 64 bytes");
        device = d->get<std::string>();
    }
    static const RemoteConfigFile empty;
    // This copy keeps the file alive for the rest of the call, since `current` refers to it after
    // the lock is gone and ReplaceRemoteConfig may swap it meanwhile.
    std::shared_ptr<const RemoteConfigFile> reloaded;
    {
        std::lock_guard lock(_reloadMutex);
        reloaded = _reloaded;
    }
    // A reloaded file wins over the one given to SetAnalytics; with neither, an empty
    // configuration answers, so the client still gets a 200.
    const RemoteConfigFile& current = reloaded ? *reloaded : _remoteConfig ? *_remoteConfig : empty;
    return ApiAnswer{200, current.Answer(device), {}};
}

}  // namespace ftserver
