#pragma once
// The operators' API under /admin/v1: its own token (never a player's), compared in
// constant time; without a token configured the routes do not exist. Each request is
// answered with JSON (an export with its format) and says what it did for the audit log.
#include <nlohmann/json.hpp>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/admin.h"
#include "server/http/routes.h"

namespace ftserver {

inline constexpr const char* AdminPrefix = "/admin/";

struct AdminAnswer {
    int status = 200;
    nlohmann::json body;
    std::string text;  // set instead of body for an export
    std::string contentType = "application/json";
    // For the audit line: what was asked, of what, and how it ended ("ok" or the error code).
    std::string action, target, outcome;
};

/// Every admin route, for --help and the README.
const std::vector<RouteInfo>& AdminRoutes();
/// The admin route's pattern for metrics, or "other".
std::string AdminRouteName(std::string_view method, std::string_view path);
bool IsAdminPath(std::string_view path);

class AdminApi {
public:
    /// `token` must not be empty (the caller leaves the routes out then).
    AdminApi(LeaderboardService& service, std::string token);

    /// `authorization` is the Authorization header (null when absent).
    AdminAnswer Handle(const std::string& method, const std::string& path, const std::map<std::string, std::string>& query,
                       const std::string* authorization, std::string_view body);
    /// True when `header` is "Bearer <the admin token>"; the time taken does not depend on
    /// how much of it matches.
    bool Authorized(const std::string* header) const;
    void SetAnalytics(AnalyticsSink* analytics) { _admin.SetAnalytics(analytics); }

private:
    AdminAnswer Run(const std::string& method, const std::string& path, const std::map<std::string, std::string>& query,
                    std::string_view body);

    AdminService _admin;
    std::string _tokenHash;
};

/// The admin token from a file (--admin-token-file) or its text (FT_ADMIN_TOKEN): one
/// line, trailing white space dropped, at least 16 characters of no white space. Empty
/// and `error` set when it does not do.
std::string LoadAdminToken(const std::string& file, const std::string& text, std::string& error);

}  // namespace ftserver
