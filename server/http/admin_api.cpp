/*
 * Checks, routes and answers the operators' HTTP requests, and labels every answer for the audit
 * log. A request enters at Handle, which looks up its route pattern, checks the token and only
 * then lets Run match the path and call the AdminService. Run builds its answers with Fail or
 * Done, so refusals and successes carry the same audit fields. A StoreUnavailable thrown on the
 * way becomes a 503 in Handle. The route table serves naming and the 405 answer, while Run repeats
 * the patterns, so the two must change together.
 */
#include "server/http/admin_api.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "server/core/store.h"
#include "server/core/tokens.h"
#include "server/http/options.h"
#include "server/http/routes.h"

namespace ftserver {

namespace {

// Counted after trailing white space is dropped, so 15 characters and a newline do not make 16.
constexpr size_t MinTokenLength = 16;

// The code goes both to the client and into the audit outcome, the message to the client alone.
// The initialisers here and in Done follow AdminAnswer's field order.
AdminAnswer Fail(const ServiceError& e, std::string action, std::string target) {
    return AdminAnswer{e.status, {{"error", e.code}, {"message", e.message}}, {}, "application/json", std::move(action),
                       std::move(target), e.code};
}

AdminAnswer Done(nlohmann::json body, std::string action, std::string target) {
    return AdminAnswer{200, std::move(body), {}, "application/json", std::move(action), std::move(target), "ok"};
}

// Shapes a player alike in the list and in the ban and unban answers. With no ban or no rise the
// matching fields are left out, not sent as 0.
nlohmann::json ToJson(const PlayerListing& l) {
    nlohmann::json j = {{"playerId", l.player.id},
                        {"playerName", l.displayName},
                        {"createdAt", l.player.createdMs},
                        {"lastSignInAt", l.lastSignInMs},
                        {"banned", l.player.bannedMs != 0}};
    if (l.player.bannedMs != 0) j["bannedAt"] = l.player.bannedMs;
    if (l.player.bestJump > 0) {
        j["bestJump"] = l.player.bestJump;
        j["jumpBoard"] = l.player.jumpBoard;
        j["jumpAt"] = l.player.jumpMs;
    }
    return j;
}

// A whole number query parameter in [min, max] (absent: fallback); false when malformed.
bool IntParam(const std::map<std::string, std::string>& query, const char* name, int64_t fallback, int64_t min, int64_t max,
              int64_t& out) {
    auto it = query.find(name);
    if (it == query.end()) {
        out = fallback;
        return true;
    }
    const std::string& t = it->second;
    // from_chars takes a minus sign but no plus and no leading space, and sets ec when the number
    // overflows. The test on p refuses trailing text: "50x" stops at the x with 50 already in out,
    // so out counts only when the result is true. The fallback is not held against min and max.
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return !t.empty() && ec == std::errc() && p == t.data() + t.size() && out >= min && out <= max;
}

}  // namespace

// Built on the first call and kept from then on, so references into it stay valid. Run does not
// dispatch from it: a route added only here is answered with 405, one added only in Run works but
// is named "other".
const std::vector<RouteInfo>& AdminRoutes() {
    static const std::vector<RouteInfo> routes = {
        {"GET", "/admin/v1/players", "players: ?order=recent (latest sign-in first) or jump (largest rise of a best)&limit=50"},
        {"POST", "/admin/v1/players/{player}/ban", "ban: off every board and rank, posts refused (403 banned)"},
        {"POST", "/admin/v1/players/{player}/unban", "lift a ban: the player's entries come back"},
        {"DELETE", "/admin/v1/players/{player}", "erase the player, their credentials and every entry"},
        {"DELETE", "/admin/v1/boards/{board}/versions/{version}/scores/{player}", "delete one entry"},
        {"DELETE", "/admin/v1/boards/{board}/versions/{version}/scores", "reset one period of a board"},
        {"GET", "/admin/v1/boards/{board}/versions/{version}/export", "export: ?format=jsonl|csv&offset=0&limit=1000000"},
        {"POST", "/admin/v1/boards/{board}/versions/{version}/import", "import JSON lines (as exported); all or nothing"},
    };
    return routes;
}

// The prefix is 7 characters with its closing slash, so "/administrator" does not match and
// "/admin" needs its own test.
bool IsAdminPath(std::string_view path) { return path.substr(0, 7) == AdminPrefix || path == "/admin"; }

std::string AdminRouteName(std::string_view method, std::string_view path) {
    std::vector<std::string> captures;
    for (const auto& r : AdminRoutes())
        if (method == r.method && MatchRoute(r.pattern, path, captures)) return r.pattern;
    return "other";
}

AdminApi::AdminApi(LeaderboardService& service, std::string token) : _admin(service), _tokenHash(Sha256Hex(token)) {}

bool AdminApi::Authorized(const std::string* header) const {
    constexpr std::string_view prefix = "Bearer ";
    // "Bearer " is 7 characters, so a header of just that length holds no token and is refused
    // before any hashing.
    if (!header || header->size() <= prefix.size() || std::string_view(*header).substr(0, prefix.size()) != prefix) return false;
    // Hashes have one length whatever was sent, so the comparison's time says nothing.
    return ConstantTimeEquals(Sha256Hex(std::string_view(*header).substr(prefix.size())), _tokenHash);
}

AdminAnswer AdminApi::Handle(const std::string& method, const std::string& path, const std::map<std::string, std::string>& query,
                             const std::string* authorization, std::string_view body) {
    // Worked out before the token check so that a 401 or a 503 can still name the route. Those two
    // carry the pattern as their action, where Run uses short names such as "ban".
    const std::string route = AdminRouteName(method, path);
    if (!Authorized(authorization))
        return Fail(ServiceError{401, authorization ? "bad_admin_token" : "no_admin_token",
                                 "an Authorization: Bearer header with the admin token is required"},
                    route, {});
    try {
        return Run(method, path, query, body);
    } catch (const StoreUnavailable& e) {
        AdminAnswer a = Fail(ServiceError{503, "store_unavailable", "the score store is unavailable; retry later"}, route, {});
        a.outcome = std::string("store_unavailable: ") + e.what();
        return a;
    }
}

AdminAnswer AdminApi::Run(const std::string& method, const std::string& path, const std::map<std::string, std::string>& query,
                          std::string_view body) {
    // Receives the path's placeholders in pattern order: for the route that deletes one entry,
    // c[0] is the board, c[1] the version, c[2] the player.
    std::vector<std::string> c;
    const bool get = method == "GET", post = method == "POST", del = method == "DELETE";
    if (get && MatchRoute("/admin/v1/players", path, c)) {
        auto order = query.find("order");
        int64_t limit = 0;
        if (!IntParam(query, "limit", 50, 1, MaxListPlayers, limit))
            return Fail(ServiceError{400, "bad_paging", "limit must be 1 to " + std::to_string(MaxListPlayers)}, "list_players", {});
        const std::string by = order == query.end() ? "recent" : order->second;
        auto r = _admin.ListPlayers(by, limit);
        if (!r) return Fail(r.error, "list_players", by);
        nlohmann::json players = nlohmann::json::array();
        for (const PlayerListing& l : *r.value) players.push_back(ToJson(l));
        return Done({{"order", by}, {"players", std::move(players)}}, "list_players", by);
    }
    if ((post && MatchRoute("/admin/v1/players/{player}/ban", path, c)) || (post && MatchRoute("/admin/v1/players/{player}/unban", path, c))) {
        // One branch serves both routes, and the slash tells them apart: ".../unban" ends in
        // "nban", not in "/ban".
        const bool ban = path.size() >= 4 && path.compare(path.size() - 4, 4, "/ban") == 0;
        const char* action = ban ? "ban" : "unban";
        auto r = ban ? _admin.Ban(c[0]) : _admin.Unban(c[0]);
        if (!r) return Fail(r.error, action, c[0]);
        return Done(ToJson(*r.value), action, c[0]);
    }
    if (del && MatchRoute("/admin/v1/players/{player}", path, c)) {
        auto r = _admin.ErasePlayer(c[0]);
        if (!r) return Fail(r.error, "erase_player", c[0]);
        return Done({{"erased", c[0]}}, "erase_player", c[0]);
    }
    if (del && MatchRoute("/admin/v1/boards/{board}/versions/{version}/scores/{player}", path, c)) {
        const std::string target = c[0] + ":" + c[1] + " " + c[2];
        auto r = _admin.DeleteEntry(c[0], c[1], c[2]);
        if (!r) return Fail(r.error, "delete_entry", target);
        return Done({{"deleted", c[2]}, {"board", *r.value}}, "delete_entry", *r.value + " " + c[2]);
    }
    if (del && MatchRoute("/admin/v1/boards/{board}/versions/{version}/scores", path, c)) {
        // Resolved first because the answer and the audit line show its key. On failure nothing is
        // removed, and the audit line falls back to the board and version from the path.
        auto target = _admin.Target(c[0], c[1]);
        if (!target) return Fail(target.error, "reset_board", c[0] + ":" + c[1]);
        auto r = _admin.ResetBoard(c[0], c[1]);
        if (!r) return Fail(r.error, "reset_board", target.value->key);
        return Done({{"board", target.value->key}, {"removed", *r.value}}, "reset_board", target.value->key);
    }
    if (get && MatchRoute("/admin/v1/boards/{board}/versions/{version}/export", path, c)) {
        auto format = query.find("format");
        const std::string f = format == query.end() ? "jsonl" : format->second;
        int64_t offset = 0, limit = 0;
        if (!IntParam(query, "offset", 0, 0, MaxPageOffset, offset) ||
            !IntParam(query, "limit", MaxExportEntries, 1, MaxExportEntries, limit))
            return Fail(ServiceError{400, "bad_paging", "offset from 0, limit 1 to " + std::to_string(MaxExportEntries)}, "export",
                        c[0] + ":" + c[1]);
        auto target = _admin.Target(c[0], c[1]);
        if (!target) return Fail(target.error, "export", c[0] + ":" + c[1]);
        auto r = _admin.Export(c[0], c[1], f, offset, limit);
        if (!r) return Fail(r.error, "export", target.value->key);
        // The JSON body stays null and text carries the export. Done has set the JSON content
        // type, so it is replaced afterwards.
        AdminAnswer a = Done({}, "export", target.value->key);
        a.text = std::move(*r.value);
        a.contentType = f == "csv" ? "text/csv; charset=utf-8" : "application/x-ndjson";
        return a;
    }
    if (post && MatchRoute("/admin/v1/boards/{board}/versions/{version}/import", path, c)) {
        auto target = _admin.Target(c[0], c[1]);
        if (!target) return Fail(target.error, "import", c[0] + ":" + c[1]);
        auto r = _admin.Import(c[0], c[1], body);
        if (!r) return Fail(r.error, "import", target.value->key);
        return Done({{"board", target.value->key}, {"lines", r.value->lines}, {"kept", r.value->kept}}, "import",
                    target.value->key);
    }
    // Has to stay after all the branches: only then does a matching pattern mean a known path with
    // the wrong method. PUT on /admin/v1/players gives 405, an unknown path falls through to 404.
    for (const auto& route : AdminRoutes())
        if (MatchRoute(route.pattern, path, c))
            return Fail(ServiceError{405, "method_not_allowed", "this path does not take " + method}, "other", {});
    return Fail(ServiceError{404, "not_found", "no such route"}, "other", {});
}

// The file wins when both are given; text is then ignored, even if the file cannot be used.
std::string LoadAdminToken(const std::string& file, const std::string& text, std::string& error) {
    std::string token = text;
    if (!file.empty()) {
        token = ReadSecretFile(file, "the admin token file", error);
        if (token.empty()) return {};
    }
    // Text files usually end in a newline, which is no part of the token. Only the end is trimmed;
    // a leading space is refused below.
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r' || token.back() == ' ' || token.back() == '\t'))
        token.pop_back();
    if (token.empty()) {
        error = file.empty() ? "the admin token is empty" : "the admin token file " + file + " is empty";
        return {};
    }
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and count
    // as a control character. With it, bytes above 0x7f pass.
    for (char ch : token)
        if (static_cast<unsigned char>(ch) <= ' ' || ch == 0x7f) {
            error = "the admin token must be one line without spaces or control characters";
            return {};
        }
    if (token.size() < MinTokenLength) {
        error = "the admin token must be at least " + std::to_string(MinTokenLength) + " characters";
        return {};
    }
    return token;
}

}  // namespace ftserver
