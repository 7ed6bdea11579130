/*
 * Finds the Api call that answers a request and names the route it belongs to. Dispatch tries a
 * chain of method and pattern tests, then falls back to the route table to tell a wrong method
 * from an unknown path. RouteName walks that same table, and both compare paths through
 * MatchRoute. The chain and the table are separate, so a new API route needs a branch in one and
 * an entry in the other.
 */
#include "server/http/routes.h"

namespace ftserver {

namespace {


// Null means the parameter is absent, which differs from present but empty ("?limit="). The
// pointer refers into the request's own map and lives only as long as that does.
const std::string* Param(const ApiRequest& r, const char* name) {
    auto it = r.query.find(name);
    return it == r.query.end() ? nullptr : &it->second;
}

}  // namespace

// Cuts a path at its slashes and drops empty pieces, so "/v1//me/" and "/v1/me" both give "v1",
// "me". The pieces are views into the argument, whose text must outlive them.
static std::vector<std::string_view> Segments(std::string_view path) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '/') {
            ++i;
            continue;
        }
        size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        out.push_back(path.substr(i, end - i));
        i = end;
    }
    return out;
}

// Compares segment by segment: "/v1/boards/{board}/scores" against "/v1/boards/daily/scores"
// captures "daily". Read the captures only after true, since a mismatch further along can leave
// earlier ones behind.
bool MatchRoute(std::string_view pattern, std::string_view path, std::vector<std::string>& captures) {
    auto p = Segments(pattern), s = Segments(path);
    // Equal counts keep s[i] in range below, and keep ".../scores" from matching ".../scores/me".
    if (p.size() != s.size()) return false;
    captures.clear();
    for (size_t i = 0; i < p.size(); ++i) {
        if (!p[i].empty() && p[i].front() == '{')
            captures.emplace_back(s[i]);
        else if (p[i] != s[i])
            return false;
    }
    return true;
}

// RouteName returns the first entry that fits, so order would matter if two patterns with the same
// method could match one path.
const std::vector<RouteInfo>& Routes() {
    static const std::vector<RouteInfo> routes = {
        {"POST", "/v1/auth/anonymous", "sign in: no token creates a player, a stored token signs the same player in"},
        {"GET", "/v1/me", "the signed-in player's id and display name"},
        {"PUT", "/v1/me/name", "set the display name: {\"name\": \"...\"}"},
        {"GET", "/v1/boards", "the boards and their current versions"},
        {"POST", "/v1/boards/{board}/scores", "post a score: {\"score\": n, \"metadata\": {\"k\": \"v\"}}"},
        {"GET", "/v1/boards/{board}/scores", "top of the current period: ?offset=0&limit=10"},
        {"GET", "/v1/boards/{board}/scores/me", "the player's own entry with its rank"},
        {"GET", "/v1/boards/{board}/scores/me/range", "entries around the player: ?rangeLimit=5"},
        {"GET", "/v1/boards/{board}/versions/{version}/scores", "a given period (\"2026-12-24\", \"all\"): ?offset&limit"},
        {"POST", "/ads-log", "analytics: ad records (one record, or {\"records\": [...]} with eventIds; as a signed-in player)"},
        {"POST", "/level-log", "analytics: level records"},
        {"POST", "/funnel-log", "analytics: funnel records"},
        {"POST", "/property-log", "analytics: property records"},
        {"POST", "/resource-log", "analytics: resource flow records"},
        {"POST", "/retention-log", "analytics: retention records"},
        {"POST", "/session-log", "analytics: session records"},
        {"POST", "/exception-log", "analytics: exception records"},
        {"POST", "/event-log", "analytics: attribution and app analytics events"},
        {"POST", "/kapigateway/abtestingservice/rmconfigs/getRemoteConfigsByFilters",
         "remote configuration for one device (header Game-Id)"},
        {"GET", "/livez", "liveness: 200 whenever the process answers"},
        {"GET", "/readyz", "readiness: 200 when the store takes a write and reads it back, 503 otherwise"},
        {"GET", "/healthz", "the same as /readyz"},
        {"GET", "/metrics", "Prometheus text format"},
    };
    return routes;
}

// Returns the pattern instead of the path, so all boards share one name and invented paths
// collapse into "other". Metrics keyed by it stay small. A known path with a method not listed for
// it is "other" too.
std::string RouteName(std::string_view method, std::string_view path) {
    std::vector<std::string> captures;
    for (const auto& r : Routes())
        if (method == r.method && MatchRoute(r.pattern, path, captures)) return r.pattern;
    return "other";
}

ApiAnswer Dispatch(Api& api, const ApiRequest& r) {
    std::vector<std::string> c;
    // Null tells the Api that no header was sent; otherwise the pointer refers to the request's
    // string.
    const std::string* auth = r.authorization ? &*r.authorization : nullptr;
    const bool get = r.method == "GET", post = r.method == "POST", put = r.method == "PUT";
    // Each branch may index `c` only as far as its pattern has placeholders: c[0] is the board,
    // c[1] the version.
    if (post && MatchRoute("/v1/auth/anonymous", r.path, c)) return api.SignIn(auth);
    if (get && MatchRoute("/v1/me", r.path, c)) return api.Me(auth);
    if (put && MatchRoute("/v1/me/name", r.path, c)) return api.Rename(auth, r.body);
    if (get && MatchRoute("/v1/boards", r.path, c)) return api.Boards();
    if (post && MatchRoute("/v1/boards/{board}/scores", r.path, c)) return api.Submit(auth, c[0], r.body);
    if (get && MatchRoute("/v1/boards/{board}/scores", r.path, c)) return api.Top(auth, c[0], Param(r, "offset"), Param(r, "limit"));
    if (get && MatchRoute("/v1/boards/{board}/scores/me", r.path, c)) return api.Own(auth, c[0]);
    if (get && MatchRoute("/v1/boards/{board}/scores/me/range", r.path, c)) return api.Range(auth, c[0], Param(r, "rangeLimit"));
    if (get && MatchRoute("/v1/boards/{board}/versions/{version}/scores", r.path, c))
        return api.Version(auth, c[0], c[1], Param(r, "offset"), Param(r, "limit"));
    // Reached when no branch took the request. DELETE on "/v1/me" matches a pattern here and gets
    // 405; "/v1/nope" matches none and gets 404.
    for (const auto& route : Routes())
        if (MatchRoute(route.pattern, r.path, c))
            return ApiAnswer{405, ToJson(ServiceError{405, "method_not_allowed", "this path does not take " + r.method}), {}};
    return ApiAnswer{404, ToJson(ServiceError{404, "not_found", "no such route"}), {}};
}

}  // namespace ftserver
