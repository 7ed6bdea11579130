// fruittank-server's flags, environment and HTTPS.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <map>

#include "server/core/sqlite_store.h"
#include "server/http/options.h"
#include "server/http/routes.h"
#include "support.h"

namespace ftserver::testing {
namespace {

// Replaces the process environment with a map, so tests neither depend on the real one nor alter
// it. An unset name gives null, and the pointers handed out stay valid until Parse returns,
// because env is its own copy.
std::optional<ServerOptions> Parse(const std::vector<std::string>& args, std::map<std::string, std::string> env,
                                   std::string& error) {
    return ParseServerOptions(
        args, [&](const char* n) { return env.count(n) ? env.at(n).c_str() : nullptr; }, error);
}

// FT_LISTEN is set as well and must lose to the flag, while the data directory, days to keep and
// password come from the environment alone. Both "--flag value" and "--flag=value" are covered.
TEST(ServerOptions, FlagsWinOverTheEnvironment) {
    std::string error;
    auto o = Parse({"--listen", "0.0.0.0:9000", "--store=redis://10.0.0.5:6380", "--reset-utc-offset", "+09:00"},
                   {{"FT_LISTEN", "127.0.0.1:1"}, {"FT_DATA_DIR", "/srv/ft"}, {"FT_KEEP_DAYS", "3"}, {"FT_REDIS_PASSWORD", "pw"}},
                   error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->http.host, "0.0.0.0");
    EXPECT_EQ(o->http.port, 9000);
    EXPECT_EQ(o->store, "redis://10.0.0.5:6380");
    EXPECT_EQ(o->dataDir, "/srv/ft");
    EXPECT_EQ(o->service.keepDailyPeriods, 3);
    // An offset of +09:00 is stored in minutes, 9 * 60 = 540.
    EXPECT_EQ(o->service.utcOffsetMinutes, 9 * 60);
    EXPECT_EQ(o->redisPassword, "pw");
}

// Trusted proxies add up over repeated flags; the first flag replaces the environment's
// list, as every flag wins over its variable.
TEST(ServerOptions, TrustedProxiesAndRetention) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::vector<std::string> proxies;
    };
    const std::vector<Case> cases = {
        {"none", {}, {}, {}},
        {"repeated flags", {"--trusted-proxy", "10.0.0.0/8", "--trusted-proxy=2001:db8::/32"}, {}, {"10.0.0.0/8", "2001:db8::/32"}},
        {"commas in the variable", {}, {{"FT_TRUSTED_PROXY", "10.0.0.0/8,192.168.0.1"}}, {"10.0.0.0/8", "192.168.0.1"}},
        {"a flag wins", {"--trusted-proxy", "172.16.0.0/12"}, {{"FT_TRUSTED_PROXY", "10.0.0.0/8"}}, {"172.16.0.0/12"}},
    };
    for (const Case& c : cases) {
        std::string error;
        auto o = Parse(c.args, c.env, error);
        ASSERT_TRUE(o) << c.name << ": " << error;
        EXPECT_EQ(o->http.trustedProxies, c.proxies) << c.name;
    }
    std::string error;
    auto o = Parse({"--retain-players-days", "400", "--retain-analytics-days", "90", "--analytics-max-mb", "512",
                    "--analytics-quota-per-hour", "2000", "--session-days", "30"},
                   {}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->retention.playersNotSeenMs, 400 * 86400000LL);
    EXPECT_EQ(o->retention.analytics.maxAgeMs, 90 * 86400000LL);
    EXPECT_EQ(o->retention.analytics.maxBytes, 512LL << 20);
    EXPECT_EQ(o->retention.sessionTtlMs, 30 * 86400000LL) << "a last sign-in is read from the session's end";
    EXPECT_EQ(o->http.analyticsQuotaPerHour, 2000);
    const auto settings = EffectiveSettings(*o);
    EXPECT_EQ(settings["retain_players_days"], 400);
    EXPECT_EQ(settings["analytics_max_mb"], 512);
}

TEST(ServerOptions, BoardLimitsReachTheirBoardsOnly) {
    std::string error;
    auto o = Parse({"--board-limits", "TopDailyCake:500000:200000,TopGlobalCake:3000000"}, {}, error);
    ASSERT_TRUE(o) << error;
    for (const BoardConfig& b : o->service.boards) {
        SCOPED_TRACE(b.id);
        int64_t max = b.id == "TopDailyCake" ? 500000 : b.id == "TopGlobalCake" ? 3000000 : 4194303;
        EXPECT_EQ(b.maxScore, max);
        EXPECT_EQ(b.maxRise, b.id == "TopDailyCake" ? 200000 : 0);
    }
}

TEST(ServerOptions, BadValuesAreRefusedWithTheirReason) {
    const std::vector<std::vector<std::string>> bad = {
        {"--listen", "8080"},  {"--listen", "h:99999"},         {"--store", "mysql://x"}, {"--keep-days", "-1"},
        {"--threads", "0"},    {"--reset-utc-offset", "+9"},     {"--bogus"},              {"--listen"},
        {"--tls-cert", "c.pem"}, {"--log-requests", "maybe"},
        {"--board-limits", "TopDailyCake"}, {"--board-limits", "Nope:100"}, {"--board-limits", "TopDailyCake:-1"},
        {"--board-limits", "TopDailyCake:4194304"}, {"--board-limits", "TopDailyCake:100:x"},
        {"--trusted-proxy", "10.0.0.1/8"}, {"--trusted-proxy", "proxy.internal"}, {"--trusted-proxy", "10.0.0.0/8,"},
        {"--retain-players-days", "-3"}, {"--analytics-max-mb", "lots"}, {"--analytics-quota-per-hour", "1.5"}};
    for (const auto& args : bad) {
        std::string error;
        EXPECT_FALSE(Parse(args, {}, error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    EXPECT_FALSE(Parse({}, {{"FT_THREADS", "many"}}, error));
    EXPECT_NE(error.find("FT_THREADS"), std::string::npos);
}

TEST(ServerOptions, HelpNamesEveryFlagAndRoute) {
    std::string help = ServerHelp();
    for (const char* flag : {"--listen", "--data-dir", "--store", "--tls-cert", "--tls-key", "--reset-utc-offset", "--keep-days",
                             "--keep-weeks", "--session-days", "--threads", "--max-body", "--timeout", "--rate-per-address",
                             "--rate-per-player", "--log-requests", "--max-connections", "--max-connections-per-address",
                             "--max-header-bytes", "--max-headers", "--version", "--help", "SIGHUP"})
        EXPECT_NE(help.find(flag), std::string::npos) << flag;
    for (const auto& r : Routes()) EXPECT_NE(help.find(r.pattern), std::string::npos) << r.pattern;
}

// Makes a throwaway certificate, serves one request over TLS with it, then checks that a key file
// that does not exist stops the start.
TEST(ServerOptions, ACertificateAndKeyServeHttps) {
    std::string openssl = FindProgram("openssl");
    if (openssl.empty()) GTEST_SKIP() << "no openssl program to make a test certificate";
    auto dir = ScratchDir("tls");
    // -nodes leaves the key without a passphrase, so neither openssl nor the server has to ask for
    // one.
    std::string cmd = openssl + " req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                      (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    SqliteStore store(dir);
    SystemServiceClock clock;
    LeaderboardService service(store, clock);
    HttpConfig config = TestHttpConfig();
    config.tlsCertFile = (dir / "cert.pem").string();
    config.tlsKeyFile = (dir / "key.pem").string();
    HttpService https(service, config);
    std::string error;
    ASSERT_TRUE(https.Start(error)) << error;
    EXPECT_TRUE(https.tls());
    // A TLS client is needed here, since the server on this port no longer speaks plain HTTP.
    httplib::SSLClient client("127.0.0.1", https.port());
    client.enable_server_certificate_verification(false);  // self-signed, made just now
    auto r = client.Get("/healthz");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    client.stop();

    // Everything else stays as in the working setup. The port is still 0, so the start cannot fail
    // by clashing with the first server, and the error must speak of TLS.
    config.tlsKeyFile = (dir / "missing.pem").string();
    HttpService broken(service, config);
    EXPECT_FALSE(broken.Start(error));
    EXPECT_NE(error.find("TLS"), std::string::npos);
}

}  // namespace
}  // namespace ftserver::testing
