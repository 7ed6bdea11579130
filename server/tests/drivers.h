#pragma once
// One contract, three ways in: the service over SQLite, over Redis, and through HTTP
// with the game's own client. Each driver owns its clock; cases move it.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "server/core/clock.h"
#include "server/core/service.h"
#include "server/http/routes.h"

namespace ftserver::testing {

struct Reply {
    int status = 0;
    nlohmann::json body;
};

class Driver {
public:
    virtual ~Driver() = default;
    virtual Reply Call(const ApiRequest& request) = 0;
    ManualClock clock{1798761600000};  // 2027-01-01 00:00 UTC, a Friday

    Reply Call(const std::string& method, const std::string& path, const std::string& token = {},
               const std::string& body = {}, std::map<std::string, std::string> query = {}) {
        ApiRequest r{method, path, std::move(query), std::nullopt, body};
        if (!token.empty()) r.authorization = "Bearer " + token;
        return Call(r);
    }
};

/// kind: "sqlite", "redis" or "http"; null (with a reason) when it cannot run here.
std::unique_ptr<Driver> MakeDriver(const std::string& kind, const ServiceConfig& config, std::string& whyNot);
/// The service over a store the caller made (a Redis Cluster's, say).
std::unique_ptr<Driver> MakeDriverOver(std::unique_ptr<Store> store, const ServiceConfig& config);

}  // namespace ftserver::testing
