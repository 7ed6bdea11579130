/*
 * Turns header, query and body strings into calls on the leaderboard service, and its results into
 * a status with a JSON body. Parsers return an Outcome holding a value or a ServiceError, and a
 * handler stops at the first failed one and sends that error on unchanged. Handlers that need a
 * player run inside Authed, which checks the token and the player's request rate before calling
 * them. Authed in turn runs inside Guard, where a store failure becomes a 503. SignIn uses Guard
 * directly, since its caller may have no session yet.
 */
#include "server/http/api.h"

#include <charconv>

#include "server/http/rate_limit.h"

namespace ftserver {

namespace {
template <class T>
Outcome<T> Bad(std::string message, std::string code = "bad_request") {
    // Fail takes the code before the message, while Bad takes the message first so that the code
    // can be left out.
    return Outcome<T>::Fail(400, std::move(code), std::move(message));
}

// The size test comes first, so a body over MaxBodyBytes is never parsed. With exceptions off,
// malformed text gives a discarded value; arrays and bare values parse but are not objects.
// Callers see one false for all of these and answer bad_json.
bool ParseObject(std::string_view body, nlohmann::json& out) {
    if (body.size() > MaxBodyBytes) return false;
    out = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    return !out.is_discarded() && out.is_object();
}
}  // namespace

Outcome<SubmitRequest> ParseSubmitRequest(std::string_view body) {
    nlohmann::json j;
    if (!ParseObject(body, j)) return Bad<SubmitRequest>("body must be a JSON object", "bad_json");
    auto score = j.find("score");
    // Integers and fractions both pass; a quoted number such as "12" is a string and is refused.
    if (score == j.end() || !score->is_number()) return Bad<SubmitRequest>("\"score\" must be a number", "bad_score");
    SubmitRequest r;
    r.score = score->get<double>();
    if (auto why = CheckScore(r.score)) return Bad<SubmitRequest>(*why, "bad_score");
    auto meta = j.find("metadata");
    // An explicit null counts as no metadata and leaves the map empty.
    if (meta != j.end() && !meta->is_null()) {
        if (!meta->is_object()) return Bad<SubmitRequest>("\"metadata\" must be an object of strings", "bad_metadata");
        // Counted before the loop, so an oversized object is refused without copying its pairs.
        if (meta->size() > MaxMetadataPairs) return Bad<SubmitRequest>("metadata has more than 8 pairs", "bad_metadata");
        for (auto it = meta->begin(); it != meta->end(); ++it) {
            if (!it->is_string()) return Bad<SubmitRequest>("metadata values must be strings", "bad_metadata");
            r.metadata[it.key()] = it->get<std::string>();
        }
        // Runs once the map is complete, when each value is known to be a string.
        if (auto why = CheckMetadata(r.metadata)) return Bad<SubmitRequest>(*why, "bad_metadata");
    }
    return Outcome<SubmitRequest>{std::move(r), {}};
}

Outcome<std::string> ParseNameRequest(std::string_view body) {
    nlohmann::json j;
    if (!ParseObject(body, j)) return Bad<std::string>("body must be a JSON object", "bad_json");
    auto name = j.find("name");
    if (name == j.end() || !name->is_string()) return Bad<std::string>("\"name\" must be a string", "bad_name");
    std::string n = name->get<std::string>();
    if (auto why = CheckName(n)) return Bad<std::string>(*why, "bad_name");
    return Outcome<std::string>{std::move(n), {}};
}

// A null `text` means the parameter was absent and gives `fallback`, which is not itself checked
// against the range. A parameter that is present but empty is an error.
Outcome<int64_t> ParseIntParam(const char* name, const std::string* text, int64_t fallback, int64_t min, int64_t max) {
    auto fail = [&] {
        return Outcome<int64_t>::Fail(400, "bad_paging",
                                      std::string(name) + " must be a whole number from " + std::to_string(min) + " to " +
                                          std::to_string(max));
    };
    if (!text) return Outcome<int64_t>{fallback, {}};
    int64_t v = 0;
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, v);
    // from_chars reports overflow through ec and stops at the first character it cannot use, so
    // for "10x" ptr rests on the x and differs from end. It skips no leading space and takes no
    // plus sign, so those fail too.
    if (text->empty() || ec != std::errc() || ptr != end || v < min || v > max) return fail();
    return Outcome<int64_t>{v, {}};
}

Outcome<std::string> ParseBearer(std::string_view header) {
    constexpr std::string_view prefix = "Bearer ";
    // The prefix must match exactly, including case and the one space. Using <= also refuses
    // "Bearer " with nothing after it, so a returned token has at least one character.
    if (header.size() <= prefix.size() || header.substr(0, prefix.size()) != prefix)
        return Outcome<std::string>::Fail(401, "no_token", "an Authorization: Bearer header is required");
    return Outcome<std::string>{std::string(header.substr(prefix.size())), {}};
}

nlohmann::json ToJson(const PlayerView& p) { return {{"playerId", p.playerId}, {"playerName", p.playerName}}; }

nlohmann::json ToJson(const SignInResult& s) {
    // Starts from the player's own object, so playerId and playerName sit at the top level beside
    // the session fields.
    nlohmann::json j = ToJson(s.player);
    j["sessionToken"] = s.sessionToken;
    j["created"] = s.created;
    j["expiresAt"] = s.expiresMs;
    // Without a credential the key is left out, not sent as an empty string.
    if (!s.deviceCredential.empty()) j["deviceCredential"] = s.deviceCredential;
    return j;
}

nlohmann::json ToJson(const EntryView& e) {
    nlohmann::json j = {{"playerId", e.playerId}, {"playerName", e.playerName}, {"rank", e.rank},
                        {"score", e.score},       {"updatedAt", e.updatedMs},   {"metadata", e.metadata}};
    // Tests whether a value is present, not whether it is true: a false is still written.
    if (e.improved) j["improved"] = *e.improved;
    return j;
}

nlohmann::json ToJson(const PageView& p) {
    nlohmann::json results = nlohmann::json::array();
    for (const auto& e : p.results) results.push_back(ToJson(e));
    return {{"boardId", p.boardId}, {"versionId", p.versionId}, {"offset", p.offset}, {"limit", p.limit},
            {"total", p.total},     {"results", std::move(results)}, {"pruned", p.pruned}};
}

nlohmann::json ToJson(const ServiceError& e) { return {{"error", e.code}, {"message", e.message}}; }

namespace {
ApiAnswer Error(const ServiceError& e) { return ApiAnswer{e.status, ToJson(e), {}}; }
template <class T>
ApiAnswer Answer(const Outcome<T>& o, int status = 200) {
    if (!o) return Error(o.error);
    return ApiAnswer{status, ToJson(*o.value), {}};
}
// A store that is down is the one failure that is not the client's: 503, retry later.
template <class F>
ApiAnswer Guard(const std::function<void(const std::string&)>& onStoreError, F&& f) {
    try {
        // Only StoreUnavailable is caught here; any other exception from f passes on to the
        // caller.
        return f();
    } catch (const StoreUnavailable& e) {
        if (onStoreError) onStoreError(e.what());
        return Error(ServiceError{503, "store_unavailable", "the score store is unavailable; retry later"});
    }
}
}  // namespace

template <class F>
ApiAnswer Api::Authed(const std::string* authorization, F&& f) {
    // The order matters: the limiter is keyed by player id, so it can only run after Authenticate,
    // and a request with a refused token uses up nobody's allowance. A null _perPlayer means no
    // per-player limit.
    return Guard(_onStoreError, [&] {
        if (!authorization) return Error(ServiceError{401, "no_token", "an Authorization: Bearer header is required"});
        auto token = ParseBearer(*authorization);
        if (!token) return Error(token.error);
        auto player = _service.Authenticate(*token.value);
        if (!player) return Error(player.error);
        if (_perPlayer && !_perPlayer->Allow(player.value->id))
            return Error(ServiceError{429, "rate_limited", "too many requests; slow down"});
        ApiAnswer a = f(*player.value);
        // Set after f returns, so its error answers carry the id as well. Answers refused before f
        // runs leave it empty.
        a.playerId = player.value->id;
        return a;
    });
}

// No header creates a player and answers 201; the other two ways answer 200 through Answer. None
// of them goes through the per-player limiter.
ApiAnswer Api::SignIn(const std::string* authorization) {
    return Guard(_onStoreError, [&] {
        if (!authorization) {
            SignInResult r = _service.SignInNew();
            return ApiAnswer{201, ToJson(r), r.player.playerId};
        }
        constexpr std::string_view device = "Device ";
        const std::string_view header = *authorization;
        // A bare "Device " fails the size test and falls through to ParseBearer, which answers
        // 401.
        if (header.size() > device.size() && header.substr(0, device.size()) == device) {
            auto r = _service.SignInDevice(header.substr(device.size()));
            ApiAnswer a = Answer(r);
            // r holds a value only on success, so a refused credential leaves playerId empty.
            if (r) a.playerId = r.value->player.playerId;
            return a;
        }
        auto token = ParseBearer(*authorization);
        if (!token) return Error(token.error);
        auto r = _service.SignInStored(*token.value);
        ApiAnswer a = Answer(r);
        if (r) a.playerId = r.value->player.playerId;
        return a;
    });
}

ApiAnswer Api::Me(const std::string* authorization) {
    return Authed(authorization, [&](const PlayerRecord& p) {
        return ApiAnswer{200, ToJson(PlayerView{p.id, LeaderboardService::DisplayName(p.name, p.id)}), {}};
    });
}

ApiAnswer Api::Rename(const std::string* authorization, std::string_view body) {
    return Authed(authorization, [&](const PlayerRecord& p) {
        // Parsed only after the token is accepted, so a bad token gets its 401 even when the body
        // is malformed too.
        auto name = ParseNameRequest(body);
        if (!name) return Error(name.error);
        return Answer(_service.Rename(p, *name.value));
    });
}

ApiAnswer Api::Submit(const std::string* authorization, const std::string& boardId, std::string_view body) {
    return Authed(authorization, [&](const PlayerRecord& p) {
        // Checked before the body, so an unknown board is a 404 whatever was sent.
        if (!_service.CurrentVersion(boardId)) return Error(ServiceError{404, "unknown_board", "no board with that id"});
        auto req = ParseSubmitRequest(body);
        if (!req) return Error(req.error);
        return Answer(_service.Submit(p, boardId, req.value->score, req.value->metadata));
    });
}

ApiAnswer Api::Top(const std::string* authorization, const std::string& boardId, const std::string* offset,
                   const std::string* limit) {
    auto version = _service.CurrentVersion(boardId);
    // For an unknown board the version id is empty, but Version looks the board up itself and
    // answers 404 before using the id.
    return Version(authorization, boardId, version ? *version : std::string(), offset, limit);
}

ApiAnswer Api::Version(const std::string* authorization, const std::string& boardId, const std::string& versionId,
                       const std::string* offset, const std::string* limit) {
    // Shared by the public and the signed-in path, so both apply the same checks and defaults.
    auto read = [&] {
        if (!_service.CurrentVersion(boardId)) return Error(ServiceError{404, "unknown_board", "no board with that id"});
        auto o = ParseIntParam("offset", offset, 0, 0, MaxPageOffset);
        if (!o) return Error(o.error);
        // Defaults to 10 and starts at 1, so limit=0 is a 400, while offset=0 is valid.
        auto l = ParseIntParam("limit", limit, 10, 1, MaxPageLimit);
        if (!l) return Error(l.error);
        return Answer(_service.Version(boardId, versionId, *o.value, *l.value));
    };
    // Public boards: a request without a token reads; one with a token still has it checked.
    if (!authorization && _service.config().publicBoards) return Guard(_onStoreError, read);
    // The player is ignored: Authed is used here for its token and rate checks.
    return Authed(authorization, [&](const PlayerRecord&) { return read(); });
}

ApiAnswer Api::Own(const std::string* authorization, const std::string& boardId) {
    return Authed(authorization, [&](const PlayerRecord& p) { return Answer(_service.Own(p, boardId)); });
}

ApiAnswer Api::Range(const std::string* authorization, const std::string& boardId, const std::string* rangeLimit) {
    return Authed(authorization, [&](const PlayerRecord& p) {
        // Unlike a page limit, 0 is accepted here; an absent parameter means 5.
        auto r = ParseIntParam("rangeLimit", rangeLimit, 5, 0, MaxRangeLimit);
        if (!r) return Error(r.error);
        return Answer(_service.Range(p, boardId, *r.value));
    });
}

ApiAnswer Api::Boards() {
    nlohmann::json boards = nlohmann::json::array();
    for (const auto& b : _service.config().boards) {
        // Indexed by the numeric value of b.period, so the order must match the enumerators: value
        // 0 gives "daily". A new period needs an entry here.
        static const char* kinds[] = {"daily", "weekly", "alltime"};
        boards.push_back({{"boardId", b.id}, {"period", kinds[static_cast<int>(b.period)]},
                          {"versionId", *_service.CurrentVersion(b.id)}});
    }
    return ApiAnswer{200, {{"boards", std::move(boards)}}, {}};
}

}  // namespace ftserver
