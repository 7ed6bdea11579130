#pragma once
// The route table of the service, matched once here for the HTTP front and for tests.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/http/api.h"

namespace ftserver {

struct ApiRequest {
    std::string method;  // "GET", "POST", "PUT"
    std::string path;    // without the query
    std::map<std::string, std::string> query;
    std::optional<std::string> authorization;
    std::string body;
};

struct RouteInfo {
    const char* method;
    const char* pattern;  // {board}, {version} stand for path segments
    const char* summary;
};

/// Matches a pattern ("/v1/boards/{board}/scores") against a path; the {placeholders}
/// captured in order.
bool MatchRoute(std::string_view pattern, std::string_view path, std::vector<std::string>& captures);

/// Every route, for --help and the README.
const std::vector<RouteInfo>& Routes();

/// The route's pattern for metrics ("/v1/boards/{board}/scores"), or "other".
std::string RouteName(std::string_view method, std::string_view path);

/// Runs the request; unknown paths are 404, known paths with another method 405.
ApiAnswer Dispatch(Api& api, const ApiRequest& request);

}  // namespace ftserver
