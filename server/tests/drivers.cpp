/*
 * Runs API requests against the service inside the test process, with no HTTP in between. A call
 * passes through Dispatch to the Api, which works on the service and its store, and the answer's
 * status and body come back as a Reply. MakeDriver picks the store by kind and leaves "http" to a
 * separate factory; a null result comes with its reason in whyNot.
 */
#include "drivers.h"

#include "server/core/redis_store.h"
#include "server/core/sqlite_store.h"
#include "support.h"

namespace ftserver::testing {

namespace {

class DirectDriver : public Driver {
public:
    DirectDriver(std::unique_ptr<Store> store, const ServiceConfig& config)
        : _store(std::move(store)), _service(*_store, clock, config), _api(_service) {}
    Reply Call(const ApiRequest& request) override {
        ApiAnswer a = Dispatch(_api, request);
        return Reply{a.status, a.body};
    }

private:
    // Declaration order matters: the service refers to the store and the Api to the service, so
    // each must be built after what it uses.
    std::unique_ptr<Store> _store;
    LeaderboardService _service;
    Api _api;
};

class RedisDriver : public DirectDriver {
public:
    // The base is built before _redis, so url() is read before the process is moved away.
    RedisDriver(std::unique_ptr<RedisProcess> redis, const ServiceConfig& config)
        : DirectDriver(std::make_unique<RedisStore>(*ParseRedisUrl(redis->url())), config), _redis(std::move(redis)) {}
    ~RedisDriver() override = default;

private:
    std::unique_ptr<RedisProcess> _redis;
};

}  // namespace

std::unique_ptr<Driver> MakeHttpDriver(const ServiceConfig& config, std::string& whyNot);

std::unique_ptr<Driver> MakeDriverOver(std::unique_ptr<Store> store, const ServiceConfig& config) {
    return std::make_unique<DirectDriver>(std::move(store), config);
}

std::unique_ptr<Driver> MakeDriver(const std::string& kind, const ServiceConfig& config, std::string& whyNot) {
    if (kind == "sqlite") return std::make_unique<DirectDriver>(std::make_unique<SqliteStore>(ScratchDir("sqlite")), config);
    if (kind == "redis") {
        auto redis = std::make_unique<RedisProcess>();
        if (!redis->Start()) {
            whyNot = "redis-server is not installed or did not start (scripts/setup installs it)";
            return nullptr;
        }
        return std::make_unique<RedisDriver>(std::move(redis), config);
    }
    if (kind == "http") return MakeHttpDriver(config, whyNot);
    whyNot = "unknown driver " + kind;
    return nullptr;
}

}  // namespace ftserver::testing
