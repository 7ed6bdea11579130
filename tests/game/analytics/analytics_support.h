#pragma once
// Helpers of the analytics tests: the outbox's rows as JSON, and the real service on a
// loopback port that can go away and come back on the same port.
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server/core/analytics_store.h"
#include "server/core/clock.h"
#include "server/core/service.h"
#include "server/core/sqlite_store.h"
#include "server/http/http_service.h"

namespace analytics_test {

struct Row {
    std::string path;
    nlohmann::json body;
};

/// Every record still queued in dir/analytics.db, oldest first.
inline std::vector<Row> Outbox(const std::filesystem::path& dir) {
    std::vector<Row> rows;
    sqlite3* db = nullptr;
    // Opened read-only, so looking never creates the file. A missing database therefore gives an
    // empty list, the same as an empty outbox.
    if (sqlite3_open_v2((dir / "analytics.db").string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it has to be closed;
        // closing a null one does nothing.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT path, body FROM outbox ORDER BY id", -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            rows.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                            nlohmann::json::parse(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)))});
    // If the prepare failed, st is still null, which sqlite3_finalize accepts.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

inline std::vector<Row> OutboxOf(const std::filesystem::path& dir, const std::string& path) {
    std::vector<Row> out;
    for (auto& r : Outbox(dir))
        if (r.path == path) out.push_back(std::move(r));
    return out;
}

/// fruittank-server's HTTP front with its analytics store, on 127.0.0.1:port.
class LoopbackService {
public:
    LoopbackService(const std::filesystem::path& dir, int port)
        : _store(dir), _service(_store, _clock), analytics(dir), _port(port) {}
    ~LoopbackService() { Stop(); }
    bool Start() {
        ftserver::HttpConfig c;
        c.port = _port;
        c.threads = 2;
        c.logRequests = false;
        c.perAddressPerSecond = 0;
        c.perPlayerPerSecond = 0;
        _http = std::make_unique<ftserver::HttpService>(_service, c);
        _http->SetAnalytics(&analytics, &config);
        std::string error;
        return _http->Start(error);
    }
    void Stop() {
        if (_http) _http->Stop();
        _http.reset();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    /// "Bearer <session token>" of one player signed in on this service (made once).
    std::string Authorization() {
        if (_authorization.empty()) _authorization = "Bearer " + _service.SignInNew().sessionToken;
        return _authorization;
    }

private:
    ftserver::SqliteStore _store;
    ftserver::SystemServiceClock _clock;
    ftserver::LeaderboardService _service;

public:
    ftserver::AnalyticsStore analytics;
    ftserver::RemoteConfigFile config;

private:
    std::unique_ptr<ftserver::HttpService> _http;
    int _port;
    std::string _authorization;
};

/// A free TCP port on 127.0.0.1.
inline int FreePort() {
    // Binding to port 0 lets the system choose, and getsockname tells which port it took. The
    // socket is closed again, so the caller gets a number and no reservation; 0 means that a step
    // failed.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

}  // namespace analytics_test
