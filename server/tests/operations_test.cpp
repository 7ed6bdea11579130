// What an on-call engineer relies on: liveness apart from readiness, request ids, log
// lines that survive a crash, start-up lines, SIGHUP.
#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <httplib.h>

#include <poll.h>
#include <signal.h>

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "server/core/redis_store.h"
#include "server/core/sqlite_store.h"
#include "server/http/options.h"
#include "support.h"

namespace ftserver::testing {
namespace {

// A file that cannot be opened gives an empty string, so a caller may poll for one that is not
// there yet.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A line that does not parse is kept as a value that is not an object, so callers can detect a
// torn line instead of getting an exception. A last line without a line break is included as well.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line, nullptr, false));
    return out;
}

// A negative descriptor makes poll ignore the entry, which leaves a plain timer. A signal can end
// the wait early, so callers use it in loops that check a condition.
void WaitMs(int ms) {
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, ms);
}

// True only if the server was reached and its reply is not an error. hiredis reads the command as
// a format string, so spaces separate the arguments and a % would be taken as a placeholder.
bool RedisCommand(int port, const char* command) {
    redisContext* c = redisConnect("127.0.0.1", port);
    if (!c || c->err) return false;
    auto* r = static_cast<redisReply*>(redisCommand(c, command));
    bool ok = r && r->type != REDIS_REPLY_ERROR;
    freeReplyObject(r);
    redisFree(c);
    return ok;
}

// A store that answers a ping but takes no write (as on a full disk) is alive and not ready.
TEST(Operations, ReadinessFailsWhenTheStoreTakesNoWriteWhileLivenessHolds) {
    RedisProcess redis;
    if (!redis.Start()) GTEST_SKIP() << "redis-server is not installed";
    RedisStore store(*ParseRedisUrl(redis.url()));
    LoggedServer server(store);
    ASSERT_TRUE(server.started) << server.error;
    std::vector<std::string>& lines = server.log.lines;
    HttpService& http = server.http;
    httplib::Client c("127.0.0.1", http.port());
    // All three answer 200 first, so the 503s below can be put down to the setting changed next.
    for (const char* path : {"/livez", "/readyz", "/healthz"}) EXPECT_EQ(c.Get(path)->status, 200) << path;

    ASSERT_TRUE(RedisCommand(redis.port(), "CONFIG SET min-replicas-to-write 1"));  // writes now refused, PING still answered
    // Liveness must not depend on writes: a restart would not cure a store that refuses them.
    EXPECT_EQ(c.Get("/livez")->status, 200);
    for (const char* path : {"/readyz", "/healthz"}) {
        auto r = c.Get(path);
        EXPECT_EQ(r->status, 503) << path;
        EXPECT_EQ(r->get_header_value("Retry-After"), "1") << path;
        EXPECT_NE(r->body.find("NOREPLICAS"), std::string::npos) << "the store's cause: " << r->body;
    }
    auto signIn = c.Post("/v1/auth/anonymous", "", "application/json");
    EXPECT_EQ(signIn->status, 503);
    EXPECT_EQ(signIn->get_header_value("Retry-After"), "1");
    c.stop();
    // The log lines are read without their mutex below, so the server has to be stopped first.
    http.Stop();
    // The cause of each store failure is logged (the client only hears "unavailable").
    int causes = 0;
    for (const auto& l : lines) {
        auto j = nlohmann::json::parse(l);
        // The check for "cause" comes before the lookup, because converting a missing entry to a
        // string would throw.
        if (j.value("level", "") == "error" && j.contains("cause") && j["cause"].get<std::string>().find("NOREPLICAS") != std::string::npos)
            ++causes;
    }
    // /readyz, /healthz and the sign-in add one each; the /livez call adds none.
    EXPECT_EQ(causes, 3) << "two readiness probes and one sign-in";
}

// A well-formed id from the caller is echoed; a missing, empty or malformed one is replaced. Each
// id returned for these cases must be unique and must turn up in a log line.
TEST(Operations, EveryAnswerCarriesARequestIdThatTheLogLineShares) {
    SqliteStore store(ScratchDir("request-id"));
    LoggedServer server(store);
    ASSERT_TRUE(server.started) << server.error;
    std::vector<std::string>& lines = server.log.lines;
    HttpService& http = server.http;
    httplib::Client c("127.0.0.1", http.port());
    struct Case {
        const char* given;  // null: none sent
        bool kept;
    } cases[] = {{"abc-123_x.y", true}, {nullptr, false}, {"has space", false}, {"", false}, {"x{}", false}};
    std::vector<std::string> ids;
    for (const Case& k : cases) {
        httplib::Headers h;
        if (k.given) h.emplace("X-Request-Id", k.given);
        auto r = c.Get("/livez", h);
        ASSERT_TRUE(r);
        std::string id = r->get_header_value("X-Request-Id");
        EXPECT_FALSE(id.empty());
        // A kept id must come back unchanged and a rejected one must differ. With no id sent there
        // is nothing to compare, so only the check for a non-empty id applies.
        if (k.kept) {
            EXPECT_EQ(id, k.given);
        } else if (k.given) {
            EXPECT_NE(id, k.given);
        }
        ids.push_back(id);
    }
    // This id uses only a permitted character, so its 65 characters alone are the reason for
    // refusing it.
    std::string big(65, 'a');
    auto r = c.Get("/livez", httplib::Headers{{"X-Request-Id", big}});
    EXPECT_NE(r->get_header_value("X-Request-Id"), big) << "an overlong id is not echoed";
    c.stop();
    http.Stop();
    // std::unique removes only neighbouring duplicates, so the ids are sorted first.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "ids repeat";
    // At least, not equal, because the overlong request is logged too: five ids were collected
    // from six requests.
    ASSERT_GE(lines.size(), ids.size());
    for (const std::string& id : ids) {
        bool found = false;
        for (const auto& l : lines) found = found || nlohmann::json::parse(l)["id"] == id;
        EXPECT_TRUE(found) << id;
    }
}

TEST(Operations, UnknownVariablesAreNamedAndTheSettingsInEffectShown) {
    // PATH lacks the FT_ prefix and is ignored, while the two misspelt names are reported in input
    // order. Names come back without their values, so a password in a variable is not repeated.
    auto unknown = UnknownServerVariables({"FT_LISTEN=1:2", "FT_LISTN=1:2", "FT_REDIS_PASSWORD=x", "PATH=/bin", "FT_STOR=redis"});
    EXPECT_EQ(unknown, (std::vector<std::string>{"FT_LISTN", "FT_STOR"}));
    std::string error;
    // The lookup finds no variable at all, so the environment of the machine running the test
    // cannot change the result.
    auto o = ParseServerOptions({"--store", "redis://user:secret@db:6379", "--max-connections", "77"},
                                [](const char*) -> const char* { return nullptr; }, error);
    ASSERT_TRUE(o) << error;
    auto settings = EffectiveSettings(*o);
    EXPECT_EQ(settings["max_connections"], 77);
    EXPECT_EQ(settings.dump().find("secret"), std::string::npos) << settings.dump();
}

// The program itself: JSON start-up line, --version, a request's log line on disk by the
// time its answer arrives (a kill -9 right after loses nothing), SIGHUP reloading.
TEST(Operations, TheProgramLogsWholeLinesAndReloadsOnSighup) {
    auto dir = ScratchDir("operations");
    auto config = dir / "remote.json";
    auto writeConfig = [&](const char* value) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // any signal is sent.
        std::ofstream(config) << R"({"configs": {"secondBetweenADA": ")" << value << R"("}, "abTests": []})";
    };
    writeConfig("60");
    ServerProcess server;
    // The last argument is the base name of the output files: request lines are read from
    // server.out below and events from server.err.
    ASSERT_TRUE(server.Start({"--data-dir", dir.string(), "--remote-config", config.string(), "--log-requests", "on"},
                             (dir / "server").string()));
    httplib::Client c("127.0.0.1", server.port());
    const std::string path = "/kapigateway/abtestingservice/rmconfigs/getRemoteConfigsByFilters";
    auto ask = [&] {
        auto r = c.Post(path, httplib::Headers{{"Game-Id", "g"}}, R"({"DeviceId":"d"})", "application/json");
        // No answer becomes an empty string, so a search in it fails without touching a missing
        // response.
        return r ? r->body : std::string();
    };
    ASSERT_NE(ask().find("\"60\""), std::string::npos);

    writeConfig("45");
    server.Signal(SIGHUP);
    bool reloaded = false;
    // Asks up to 1000 times with 5 ms between, so about 5 s of waiting at the least before it
    // gives up.
    for (int i = 0; i < 1000 && !reloaded; ++i) {  // the signal is taken on the server's own thread
        reloaded = ask().find("\"45\"") != std::string::npos;
        if (!reloaded) WaitMs(5);
    }
    EXPECT_TRUE(reloaded) << "SIGHUP did not reload the configuration";
    EXPECT_TRUE(server.Running()) << "SIGHUP ended the server";

    std::ofstream(config) << "{ broken";
    server.Signal(SIGHUP);
    std::string err;
    // Waits for the logged failure before asking again. Otherwise the old value could pass merely
    // because the signal had not been handled yet.
    for (int i = 0; i < 1000 && err.find("reload_failed") == std::string::npos; ++i) {
        WaitMs(5);
        err = ReadFile(dir / "server.err");
    }
    EXPECT_NE(ask().find("\"45\""), std::string::npos) << "a bad file keeps the last good values";

    auto r = c.Post("/v1/auth/anonymous", "", "application/json");
    ASSERT_TRUE(r);
    std::string id = r->get_header_value("X-Request-Id");
    // Killed straight after the answer, so the server gets no chance to flush: the line with this
    // id must already have been written.
    server.Kill();
    bool logged = false;
    for (const auto& j : JsonLines(ReadFile(dir / "server.out"))) {
        // Each line has to parse, so a line cut short by the kill fails the test as well.
        ASSERT_TRUE(j.is_object());
        logged = logged || j["id"] == id;
    }
    EXPECT_TRUE(logged) << "the sign-in's line was not on disk when its answer came";

    auto lines = JsonLines(ReadFile(dir / "server.err"));
    ASSERT_FALSE(lines.empty());
    bool started = false, failed = false;
    for (const auto& j : lines) {
        ASSERT_TRUE(j.is_object());
        // The start-up event must show the settings in effect and the version, not just that the
        // server is listening.
        if (j["event"] == "listening") started = j["settings"]["remote_config"] == config.string() && j.contains("version");
        if (j["event"] == "reload_failed") failed = j["level"] == "error";
    }
    EXPECT_TRUE(started) << ReadFile(dir / "server.err");
    EXPECT_TRUE(failed) << ReadFile(dir / "server.err");

    FILE* p = ::popen((std::string(FT_TEST_BINARY_DIR) + "/server/fruittank-server --version").c_str(), "r");
    char buf[256] = {};
    std::string version(buf, std::fread(buf, 1, sizeof buf - 1, p));
    // pclose returns the program's exit status, so 0 means that --version ended normally.
    EXPECT_EQ(::pclose(p), 0);
    EXPECT_EQ(version.rfind("fruittank-server ", 0), 0u) << version;
}

// SIGHUP's TLS part: new connections get the new certificate; a broken one keeps the old.
TEST(Operations, ATlsReloadServesTheNewCertificateToNewConnections) {
    std::string openssl = FindProgram("openssl");
    if (openssl.empty()) GTEST_SKIP() << "no openssl program to make a test certificate";
    auto dir = ScratchDir("tls-reload");
    const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    // Writes to the same two paths each time, so the service finds the new pair without a change
    // of configuration. The key has no passphrase, as nobody is there to type one.
    auto make = [&](const char* name) {
        std::string cmd = openssl + " req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=" + name + " -keyout " + key +
                          " -out " + cert + " >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    };
    ASSERT_TRUE(make("first.test"));
    SqliteStore store(dir);
    SystemServiceClock clock;
    LeaderboardService service(store, clock);
    HttpConfig config = TestHttpConfig();
    config.tlsCertFile = cert;
    config.tlsKeyFile = key;
    HttpService https(service, config);
    std::string error;
    ASSERT_TRUE(https.Start(error)) << error;
    // Each call opens a new connection and returns the subject of the certificate it was given.
    // Empty input makes s_client finish after the handshake, and a failed handshake leaves an
    // empty string, in which no name is found.
    auto served = [&] {
        std::string cmd = openssl + " s_client -connect 127.0.0.1:" + std::to_string(https.port()) +
                          " </dev/null 2>/dev/null | " + openssl + " x509 -noout -subject 2>/dev/null";
        FILE* p = ::popen(cmd.c_str(), "r");
        char buf[512] = {};
        std::string out(buf, std::fread(buf, 1, sizeof buf - 1, p));
        ::pclose(p);
        return out;
    };
    EXPECT_NE(served().find("first.test"), std::string::npos);
    ASSERT_TRUE(make("second.test"));
    ASSERT_TRUE(https.ReloadTls(error)) << error;
    // The service was not restarted, so the new name shows that the reload alone took effect.
    EXPECT_NE(served().find("second.test"), std::string::npos);

    // Only the key is spoilt and the certificate file stays valid, so the reload has to reject the
    // pair as a whole.
    std::ofstream(key) << "not a key";
    EXPECT_FALSE(https.ReloadTls(error));
    EXPECT_NE(error.find("TLS"), std::string::npos) << error;
    // Asks over another new connection, which shows that the service still accepts them with the
    // pair loaded last.
    EXPECT_NE(served().find("second.test"), std::string::npos) << "a failed reload keeps what was served";
}

}  // namespace
}  // namespace ftserver::testing
