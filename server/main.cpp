// fruittank-server: see ServerHelp() (--help) and server/README.md.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "server/core/analytics_store.h"
#include "server/core/clock.h"
#include "server/core/redis_store.h"
#include "server/core/sqlite_store.h"
#include "server/http/options.h"
#include "server/http/static_files.h"

int main(int argc, char** argv) {
    using namespace ftserver;
    std::string error;
    auto options = ParseServerOptions(std::vector<std::string>(argv + 1, argv + argc), [](const char* n) { return std::getenv(n); },
                                      error);
    if (!options) {
        std::fprintf(stderr, "SERVER: %s\n", error.c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(ServerHelp().c_str(), stdout);
        return 0;
    }

    // Signals are taken by one thread that waits for them; the others never see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<Store> store;
    try {
        if (options->store == "sqlite") {
            store = std::make_unique<SqliteStore>(options->dataDir);
        } else {
            auto address = ParseRedisUrl(options->store);
            if (!address) {
                std::fprintf(stderr, "SERVER: --store %s is not redis://HOST:PORT\n", options->store.c_str());
                return 2;
            }
            address->password = options->redisPassword;
            store = std::make_unique<RedisStore>(*address);
            if (!store->Healthy()) std::fprintf(stderr, "SERVER: redis at %s does not answer yet; serving 503 until it does\n",
                                                options->store.c_str());
        }
    } catch (const StoreUnavailable& e) {
        std::fprintf(stderr, "SERVER: %s\n", e.what());
        return 1;
    }

    std::unique_ptr<AnalyticsStore> analytics;
    RemoteConfigFile remoteConfig;
    try {
        analytics = std::make_unique<AnalyticsStore>(options->dataDir);
    } catch (const StoreUnavailable& e) {
        std::fprintf(stderr, "SERVER: %s\n", e.what());
        return 1;
    }
    if (!options->remoteConfigFile.empty()) {
        auto loaded = RemoteConfigFile::Load(options->remoteConfigFile, error);
        if (!loaded) {
            std::fprintf(stderr, "SERVER: --remote-config %s\n", error.c_str());
            return 2;
        }
        remoteConfig = std::move(*loaded);
    }

    SystemServiceClock clock;
    LeaderboardService service(*store, clock, options->service);
    HttpService http(service, options->http);
    http.SetAnalytics(analytics.get(), &remoteConfig);
    std::unique_ptr<StaticFiles> web;
    if (!options->webDir.empty()) {
        // The web build runs threads, which a browser allows only cross-origin isolated.
        web = StaticFiles::Open(options->webDir, true, error);
        if (!web) {
            std::fprintf(stderr, "SERVER: --web %s\n", error.c_str());
            return 2;
        }
        http.SetWebFiles(web.get());
    }
    if (!http.Start(error)) {
        std::fprintf(stderr, "SERVER: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "SERVER: listening on %s://%s:%d, store %s\n", http.tls() ? "https" : "http",
                 options->http.host.c_str(), http.port(), store->Kind());
    std::fflush(stderr);

    int received = 0;
    sigwait(&stopSignals, &received);
    std::fprintf(stderr, "SERVER: %s, finishing requests in flight\n", received == SIGTERM ? "SIGTERM" : "SIGINT");
    http.Stop();
    std::fprintf(stderr, "SERVER: stopped\n");
    return 0;
}
