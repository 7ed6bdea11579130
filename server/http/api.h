#pragma once
// The wire format: JSON bodies in, JSON bodies out. Parsers never throw; a body that
// is not what the route expects is a 400 with the reason. Each parser has a fuzz
// target in server/fuzz.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "server/core/service.h"

namespace ftserver {

inline constexpr size_t MaxBodyBytes = 4096;

struct SubmitRequest {
    double score = 0;
    Metadata metadata;
};

/// {"score": number, "metadata": {string: string, ...}?}
Outcome<SubmitRequest> ParseSubmitRequest(std::string_view body);
/// {"name": string}
Outcome<std::string> ParseNameRequest(std::string_view body);
/// A decimal integer query parameter in [min, max]; an absent one is `fallback`.
Outcome<int64_t> ParseIntParam(const char* name, const std::string* text, int64_t fallback, int64_t min, int64_t max);
/// "Bearer <token>" -> token; 401 for anything else.
Outcome<std::string> ParseBearer(std::string_view header);

nlohmann::json ToJson(const PlayerView& p);
nlohmann::json ToJson(const SignInResult& s);
nlohmann::json ToJson(const EntryView& e);
nlohmann::json ToJson(const PageView& p);
nlohmann::json ToJson(const ServiceError& e);

class RateLimiter;

struct ApiAnswer {
    int status = 200;
    nlohmann::json body;
    std::string playerId;  // who asked, when known (logs)
};

/// The operations of the service as the wire sees them: strings in, status and JSON
/// out. The HTTP front only matches routes and moves bytes; tests call this directly.
/// `authorization` is the Authorization header (null when absent).
class Api {
public:
    explicit Api(LeaderboardService& service, RateLimiter* perPlayer = nullptr) : _service(service), _perPlayer(perPlayer) {}

    /// No header: a new anonymous player. "Device <credential>" or a stored session
    /// token ("Bearer ..."): the same player again.
    ApiAnswer SignIn(const std::string* authorization);
    ApiAnswer Me(const std::string* authorization);
    ApiAnswer Rename(const std::string* authorization, std::string_view body);
    ApiAnswer Submit(const std::string* authorization, const std::string& boardId, std::string_view body);
    ApiAnswer Top(const std::string* authorization, const std::string& boardId, const std::string* offset,
                  const std::string* limit);
    ApiAnswer Version(const std::string* authorization, const std::string& boardId, const std::string& versionId,
                      const std::string* offset, const std::string* limit);
    ApiAnswer Own(const std::string* authorization, const std::string& boardId);
    ApiAnswer Range(const std::string* authorization, const std::string& boardId, const std::string* rangeLimit);
    ApiAnswer Boards();

    LeaderboardService& service() { return _service; }
    /// Told the store's own cause of every failure that becomes a 503 (the log's, never the client's).
    void OnStoreError(std::function<void(const std::string&)> sink) { _onStoreError = std::move(sink); }

private:
    template <class F>
    ApiAnswer Authed(const std::string* authorization, F&& f);

    LeaderboardService& _service;
    RateLimiter* _perPlayer;
    std::function<void(const std::string&)> _onStoreError;
};

}  // namespace ftserver
