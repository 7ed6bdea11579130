// fruittank-server: see ServerHelp() (--help) and server/README.md.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <memory>
#include <nlohmann/json.hpp>

#include "server/core/analytics_store.h"
#include "server/core/clock.h"
#include "server/core/redis_analytics.h"
#include "server/core/redis_store.h"
#include "server/core/retention.h"
#include "server/core/sqlite_store.h"
#include "server/http/admin_client.h"
#include "server/http/build_info.h"
#include "server/http/options.h"
#include "server/http/static_files.h"

// Takes the server process from its command line to its exit status. After the options are read,
// main blocks the stop and reload signals, opens a store with a matching analytics sink, loads the
// optional files, starts the HTTP service and then the retention task, and waits in sigwait.
// SIGHUP reloads what can be reloaded and returns to waiting; SIGTERM and SIGINT lead to an
// orderly stop. A bad option or file ends with status 2, a store or listener that cannot be opened
// with 1. The parts are handed to one another by reference or raw pointer, so both tasks are
// stopped before main's locals go.
extern char** environ;

namespace {

// Start-up, reload and error lines: the same JSON form as request lines, on stderr,
// each written whole and at once.
void Log(const char* level, const char* event, nlohmann::json fields = nlohmann::json::object()) {
    using namespace std::chrono;
    // The fields were taken by value, so these three are added to a copy; a caller's field of the
    // same name would be overwritten.
    fields["ts"] = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    fields["level"] = level;
    fields["event"] = event;
    // Newlines inside strings are escaped by the dump, so one event stays one line. The replace
    // handler swaps invalid UTF-8 for a substitute character; the default would throw on it, for
    // instance on an odd byte in a path.
    std::string line = fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // write may accept part of the line, so the loop goes on from the bytes already done. An error
    // or a zero result gives up the rest.
    for (size_t done = 0; done < line.size();) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ftserver;
    // The operator's command line speaks to a running server; it starts none.
    if (argc > 1 && std::string_view(argv[1]) == "admin")
        return RunAdminCommand(std::vector<std::string>(argv + 2, argv + argc), [](const char* n) { return std::getenv(n); },
                               std::cin, std::cout, std::cerr);
    std::string error;
    auto options = ParseServerOptions(std::vector<std::string>(argv + 1, argv + argc), [](const char* n) { return std::getenv(n); },
                                      error);
    if (!options) {
        Log("error", "bad_option", {{"error", error}});
        return 2;
    }
    if (options->help) {
        std::fputs(ServerHelp().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("fruittank-server %s (%s)\n", ServerVersion(), ServerCommit());
        return 0;
    }
    std::vector<std::string> environment;
    // The array ends with a null pointer, and its items are whole NAME=value strings.
    for (char** e = environ; e && *e; ++e) environment.emplace_back(*e);
    for (const std::string& name : UnknownServerVariables(environment))
        Log("warn", "unknown_variable", {{"name", name}, {"message", "no setting reads " + name + " (see --help)"}});

    // Signals are taken by one thread that waits for them; the others never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    // This must come before any thread is started, since new threads inherit the mask. sigwait
    // also needs these signals blocked, or their default action would end the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the client has closed then fails with EPIPE and does not kill the
    // process.
    signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<Store> store;
    // With Redis everything a node writes goes there: a node has no files of its own.
    std::unique_ptr<RedisLink> link;
    std::unique_ptr<AnalyticsSink> analytics;
    try {
        // Any other value is read as a Redis URL.
        if (options->store == "sqlite") {
            auto sqlite = std::make_unique<SqliteStore>(options->dataDir);
            store = std::move(sqlite);
            analytics = std::make_unique<AnalyticsStore>(options->dataDir);
        } else {
            auto address = ParseRedisUrl(options->store);
            if (!address) {
                Log("error", "bad_option", {{"error", "--store " + MaskRedisUrl(options->store) + " is not a redis:// URL"}});
                return 2;
            }
            // A password given separately wins over one in the URL. It is set before the store and
            // the link are built, so both get it.
            if (!options->redisPassword.empty()) address->password = options->redisPassword;
            store = std::make_unique<RedisStore>(*address);
            // Analytics keep their own connections, to the same address as the store:
            // user, database and password (from its file too) alike.
            link = std::make_unique<RedisLink>(*address);
            analytics = std::make_unique<RedisAnalytics>(*link);
            std::string cause;
            // A failed probe only warns and start-up goes on, while a StoreUnavailable exception
            // below ends the process.
            if (!store->Probe(cause))
                Log("warn", "store_unavailable", {{"cause", cause}, {"message", "serving 503 until the store answers"}});
        }
    } catch (const StoreUnavailable& e) {
        Log("error", "store_unavailable", {{"cause", e.what()}});
        return 1;
    }

    RemoteConfigFile remoteConfig;
    if (!options->remoteConfigFile.empty()) {
        auto loaded = RemoteConfigFile::Load(options->remoteConfigFile, error);
        if (!loaded) {
            Log("error", "bad_option", {{"error", "--remote-config " + error}});
            return 2;
        }
        remoteConfig = std::move(*loaded);
    }

    SystemServiceClock clock;
    LeaderboardService service(*store, clock, options->service);
    HttpService http(service, options->http);
    // Raw pointers: both objects are declared before http and so outlive it.
    http.SetAnalytics(analytics.get(), &remoteConfig);
    std::unique_ptr<StaticFiles> web;
    if (!options->webDir.empty()) {
        // The web build runs threads, which a browser allows only cross-origin isolated.
        web = StaticFiles::Open(options->webDir, true, error);
        if (!web) {
            Log("error", "bad_web_dir", {{"dir", options->webDir}, {"error", error}});
            return 2;
        }
        http.SetWebFiles(web.get());
    }
    // Everything a request may need is attached before this call, because requests can arrive as
    // soon as it listens.
    if (!http.Start(error)) {
        Log("error", "cannot_listen", {{"error", error}});
        return 1;
    }
    // Retention erases a player as the admin erase does (Store::PrunePlayers).
    auto prunePlayers = [s = store.get()](int64_t before) { return s->PrunePlayers(before); };
    RetentionTask retention(prunePlayers, analytics.get(), clock, options->retention, [](const RetentionPass& pass) {
        if (!pass.error.empty())
            Log("error", "retention", {{"cause", pass.error}, {"players", pass.players}, {"records", pass.records}});
        else if (pass.players > 0 || pass.records > 0)
            Log("info", "retention", {{"players", pass.players}, {"records", pass.records}});
    });
    // Started after the listener is up, so a start that ends in cannot_listen has begun no
    // retention pass.
    retention.Start();
    nlohmann::json settings = EffectiveSettings(*options);
    settings["listen"] = options->http.host + ":" + std::to_string(http.port());
    Log("info", "listening",
        {{"url", std::string(http.tls() ? "https" : "http") + "://" + options->http.host + ":" + std::to_string(http.port())},
         {"version", ServerVersion()},
         {"commit", ServerCommit()},
         {"settings", settings}});

    for (;;) {
        int received = 0;
        // Signals of one kind do not queue: several SIGHUPs arriving during a reload cause one
        // more reload.
        sigwait(&signals, &received);
        if (received != SIGHUP) {
            Log("info", "stopping", {{"signal", received == SIGTERM ? "SIGTERM" : "SIGINT"},
                                     {"message", "finishing requests in flight"}});
            break;
        }
        // Each part reloads on its own: a bad file keeps the old values and says why.
        if (!options->remoteConfigFile.empty()) {
            if (auto loaded = RemoteConfigFile::Load(options->remoteConfigFile, error)) {
                http.ReplaceRemoteConfig(std::move(*loaded));
                Log("info", "reloaded", {{"what", "remote_config"}, {"file", options->remoteConfigFile}});
            } else {
                Log("error", "reload_failed", {{"what", "remote_config"}, {"error", error}});
            }
        }
        // A reload renews TLS where it is already on; it does not switch it on.
        if (http.tls()) {
            if (http.ReloadTls(error))
                Log("info", "reloaded", {{"what", "tls"}, {"file", options->http.tlsCertFile}});
            else
                Log("error", "reload_failed", {{"what", "tls"}, {"error", error}});
        }
    }
    retention.Stop();
    http.Stop();
    Log("info", "stopped");
    return 0;
}
