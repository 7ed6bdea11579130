// libFuzzer: a whole request (method, path, query, Authorization, body) through the
// route table and the service, on a SQLite store in a scratch folder. Nothing may
// answer 5xx except a store that is down, which this one never is.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "server/core/sqlite_store.h"
#include "server/http/routes.h"

namespace {
struct World {
    World()
        : dir(std::filesystem::temp_directory_path() / ("ftserver-fuzz-" + std::to_string(::getpid()))),
          store((std::filesystem::remove_all(dir), dir)),
          service(store, clock),
          api(service) {
        token = service.SignInNew().sessionToken;
    }
    ~World() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    ftserver::ManualClock clock{1798761600000};
    ftserver::SqliteStore store;
    ftserver::LeaderboardService service;
    ftserver::Api api;
    std::string token;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    // Fields separated by '\n': method, path, query key, query value, auth, body.
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::string fields[6];
    for (int i = 0; i < 5; ++i) {
        size_t nl = in.find('\n');
        fields[i] = std::string(in.substr(0, nl));
        in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
    }
    fields[5] = std::string(in);
    ftserver::ApiRequest r;
    static const char* methods[] = {"GET", "POST", "PUT", "DELETE"};
    r.method = methods[fields[0].size() % 4];
    r.path = fields[1];
    if (!fields[2].empty()) r.query[fields[2]] = fields[3];
    if (fields[4] == "A")
        r.authorization = "Bearer " + world.token;
    else if (!fields[4].empty())
        r.authorization = fields[4];
    r.body = fields[5];
    ftserver::ApiAnswer a = ftserver::Dispatch(world.api, r);
    if (a.status >= 500 || a.status < 200) __builtin_trap();
    if (a.status >= 400 && !a.body.contains("error")) __builtin_trap();
    return 0;
}
