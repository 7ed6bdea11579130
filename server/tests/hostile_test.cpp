// Hostile and broken requests through the real HTTP front: each gets a 4xx with a JSON
// error, and nothing stored changes.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "server/core/sqlite_store.h"
#include "server/http/http_service.h"
#include "support.h"

namespace ftserver::testing {
namespace {

// One row of the refusal table. GET and DELETE rows leave body unused, because Send passes no body
// for those methods.
struct Hostile {
    const char* name;
    const char* method;
    std::string path;
    std::string body;
    std::string authorization;  // "A": player A's token, "B": B's, "X": expired player's, else literal, "" none
};

// Each test starts from a running server, three signed-in players and two scores. Requests travel
// through client to http and service, while checks read store directly, so a wrong answer and a
// wrong write are caught separately.
class HostileTest : public ::testing::Test {
protected:
    void SetUp() override {
        http = std::make_unique<HttpService>(service, TestHttpConfig());
        std::string error;
        ASSERT_TRUE(http->Start(error)) << error;
        client = std::make_unique<httplib::Client>("127.0.0.1", http->port());
        client->set_read_timeout(5, 0);
        // The order matters: this session starts before the clock jumps one second past the
        // session lifetime, so it has run out by the time A and B sign in. Their sessions begin
        // after the jump and stay valid.
        expired = SignIn();
        clock.AdvanceMs(service.config().sessionTtlMs + 1000);
        a = SignIn();
        b = SignIn();
        // Two boards with one entry each give Snapshot something to lose. B's 7 with its metadata
        // is also what the ownership test later expects to find untouched.
        ASSERT_EQ(Send("POST", "/v1/boards/TopGlobalCake/scores", R"({"score":50})", a).status, 200);
        ASSERT_EQ(Send("POST", "/v1/boards/TopDailyCake/scores", R"({"score":7,"metadata":{"Level":"2"}})", b).status, 200);
    }
    void TearDown() override {
        // The client's connection is closed before the server stops, so Stop does not have to wait
        // for an idle one.
        client.reset();
        http->Stop();
    }

    // Creates a new player on each call, so the three calls in SetUp account for the player count
    // of 3 that later tests expect. The token's first 32 characters are the player id; the tests
    // cut it out with substr(0, 32).
    std::string SignIn() {
        auto r = client->Post("/v1/auth/anonymous", "", "application/json");
        return nlohmann::json::parse(r->body)["sessionToken"];
    }

    // Status 0 means that no response came back at all, which the "at least 400" check then
    // reports as a failure.
    struct Answer {
        int status = 0;
        std::string body;
    };
    // A token is sent with the Bearer prefix, while rawAuth is sent exactly as given. Callers fill
    // at most one of them, since the header map would accept both and send two Authorization
    // headers.
    Answer Send(const std::string& method, const std::string& path, const std::string& body, const std::string& token,
                const std::string& rawAuth = {}) {
        httplib::Headers h;
        if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
        if (!rawAuth.empty()) h.emplace("Authorization", rawAuth);
        // Whatever is not GET, PUT or POST goes out as DELETE, so a new method in the table needs
        // its own branch here.
        httplib::Result r = method == "GET"    ? client->Get(path.c_str(), h)
                            : method == "PUT"  ? client->Put(path.c_str(), h, body, "application/json")
                            : method == "POST" ? client->Post(path.c_str(), h, body, "application/json")
                                               : client->Delete(path.c_str(), h);
        if (!r) return {};
        return {r->status, r->body};
    }

    // Everything a request could have changed: every board page, names and the counts.
    std::string Snapshot() {
        // The player count catches a refused sign-in that still created somebody, and the board
        // count catches a board created by a refused post.
        std::string out = std::to_string(store.Stats().players) + "/" + std::to_string(store.Stats().boards);
        for (const auto& key : store.BoardKeys()) {
            StoredPage p = store.Top(key, 0, 200);
            out += "|" + key + ":" + std::to_string(p.total);
            for (const auto& e : p.entries)
                out += "," + e.playerId + "=" + e.playerName + "@" + std::to_string(e.rankKey) + nlohmann::json(e.metadata).dump();
        }
        // Names are also read from the player records, so a rename shows up even if the board
        // entries keep an older name. The result is dereferenced directly, so both players must
        // exist.
        for (const auto& t : {a, b}) out += "|" + store.FindPlayer(t.substr(0, 32))->name;
        return out;
    }

    // Members are built in this order and destroyed in reverse. The service refers to the store
    // and the clock, and the HTTP front refers to the service, so each must be declared after what
    // it uses.
    ManualClock clock{1798761600000};
    SqliteStore store{ScratchDir("hostile")};
    LeaderboardService service{store, clock};
    std::unique_ptr<HttpService> http;
    std::unique_ptr<httplib::Client> client;
    std::string a, b, expired;
};

// Walks one table of bad requests against a single server. Since none of them may change anything,
// one snapshot taken at the start serves as the reference for every row.
TEST_F(HostileTest, EveryHostileRequestIsRefusedAndChangesNothing) {
    const std::string scores = "/v1/boards/TopGlobalCake/scores";
    // Laid out like a real token: 32 characters of player id, a dot, then the secret from index 33
    // on. It therefore gets further than "garbage", which already fails on its form.
    const std::string wrongSecret = std::string(32, '0') + "." + std::string(64, 'f');
    const std::vector<Hostile> cases = {
        {"malformed json", "POST", scores, "{score:1}", "A"},
        {"truncated json", "POST", scores, R"({"score": 12)", "A"},
        {"empty body", "POST", scores, "", "A"},
        {"json array", "POST", scores, "[1]", "A"},
        {"score as text", "POST", scores, R"({"score":"999"})", "A"},
        {"score as bool", "POST", scores, R"({"score":true})", "A"},
        {"score NaN", "POST", scores, R"({"score":NaN})", "A"},
        {"score infinite", "POST", scores, R"({"score":1e400})", "A"},
        {"score negative", "POST", scores, R"({"score":-5})", "A"},
        {"score absurd", "POST", scores, R"({"score":1e15})", "A"},
        {"score fractional", "POST", scores, R"({"score":12.5})", "A"},
        {"huge body", "POST", scores, "{\"score\":1,\"pad\":\"" + std::string(1 << 20, 'x') + "\"}", "A"},
        {"metadata not strings", "POST", scores, R"({"score":1,"metadata":{"Level":3}})", "A"},
        {"metadata too many", "POST", scores,
         R"({"score":1,"metadata":{"a":"1","b":"1","c":"1","d":"1","e":"1","f":"1","g":"1","h":"1","i":"1"}})", "A"},
        {"metadata bad key", "POST", scores, R"({"score":1,"metadata":{"a b":"1"}})", "A"},
        {"metadata long value", "POST", scores, "{\"score\":1,\"metadata\":{\"k\":\"" + std::string(65, 'v') + "\"}}", "A"},
        {"no token", "POST", scores, R"({"score":99})", ""},
        {"wrong token", "POST", scores, R"({"score":99})", "garbage"},
        {"wrong secret", "POST", scores, R"({"score":99})", wrongSecret},
        {"not bearer", "POST", scores, R"({"score":99})", "Basic YTpi"},
        {"expired token", "POST", scores, R"({"score":99})", "X"},
        {"expired sign-in", "POST", "/v1/auth/anonymous", "", "X"},
        {"name invalid utf-8", "PUT", "/v1/me/name", "{\"name\":\"ab\xff\"}", "A"},
        {"name control char", "PUT", "/v1/me/name", R"({"name":"ab\u0007"})", "A"},
        {"name sql with spaces", "PUT", "/v1/me/name", R"({"name":"x'); DROP TABLE players;--"})", "A"},
        {"name empty", "PUT", "/v1/me/name", R"({"name":""})", "A"},
        {"name 31 units", "PUT", "/v1/me/name", "{\"name\":\"" + std::string(31, 'n') + "\"}", "A"},
        {"name zero width space", "PUT", "/v1/me/name", "{\"name\":\"a\xE2\x80\x8B" "b\"}", "A"},
        {"name lone surrogate", "PUT", "/v1/me/name", R"({"name":"a\ud800"})", "A"},
        {"name not a string", "PUT", "/v1/me/name", R"({"name":["a"]})", "A"},
        {"rename without token", "PUT", "/v1/me/name", R"({"name":"Thief"})", ""},
        {"unknown board", "POST", "/v1/boards/TopSecret/scores", R"({"score":1})", "A"},
        {"sql board id", "GET", "/v1/boards/x';DROP%20TABLE%20entries;--/scores", "", "A"},
        {"offset negative", "GET", scores + "?offset=-1", "", "A"},
        {"limit zero", "GET", scores + "?limit=0", "", "A"},
        {"limit huge", "GET", scores + "?limit=100000", "", "A"},
        {"limit text", "GET", scores + "?limit=ten", "", "A"},
        {"offset overflow", "GET", scores + "?offset=99999999999999999999999", "", "A"},
        {"range too wide", "GET", scores + "/me/range?rangeLimit=1000", "", "A"},
        {"bad version", "GET", "/v1/boards/TopDailyCake/versions/2027-13-01/scores", "", "A"},
        {"version of other kind", "GET", "/v1/boards/TopGlobalCake/versions/2027-01-01/scores", "", "A"},
        {"wrong method", "DELETE", "/v1/me", "", "A"},
        {"unknown route", "GET", "/v1/admin", "", "A"},
    };
    const std::string before = Snapshot();
    for (const Hostile& h : cases) {
        std::string auth = h.authorization;
        // The letters A, B and X become real tokens. Any other text leaves token empty and is
        // handled by the next line.
        std::string token = auth == "A" ? a : auth == "B" ? b : auth == "X" ? expired : "";
        // Literal credentials go out unchanged if they start with "Basic" and otherwise behind
        // "Bearer ". So "garbage" is sent as "Bearer garbage", and an empty field gives no header
        // at all.
        std::string raw = token.empty() && !auth.empty() ? (auth.rfind("Basic", 0) == 0 ? auth : "Bearer " + auth) : "";
        Answer r = Send(h.method, h.path, h.body, token, raw);
        EXPECT_GE(r.status, 400) << h.name;
        // A 5xx would mean that the request got as far as an internal failure instead of being
        // recognised as bad.
        EXPECT_LT(r.status, 500) << h.name << ": " << r.body;
        // With exceptions turned off, a body that is not JSON gives a discarded value. The
        // is_object check then fails for this row and the loop goes on.
        auto j = nlohmann::json::parse(r.body, nullptr, false);
        EXPECT_TRUE(j.is_object() && j.contains("error")) << h.name << ": " << r.body;
        // Compared after each request and not once at the end, so the first row reported is the
        // one that made the change.
        EXPECT_EQ(Snapshot(), before) << h.name;
    }
}

// A posts to the same daily board that holds B's entry, so a server that believed the playerId in
// the body would overwrite B's 7 with 900.
TEST_F(HostileTest, APlayerWritesOnlyHisOwnEntryAndName) {
    std::string bId = b.substr(0, 32);
    // A body naming someone else is still A's own post.
    ASSERT_EQ(Send("POST", "/v1/boards/TopDailyCake/scores", "{\"score\":900,\"playerId\":\"" + bId + "\"}", a).status, 200);
    // Read with B's own token, so the answer is B's entry and not the one A has just posted.
    auto own = nlohmann::json::parse(Send("GET", "/v1/boards/TopDailyCake/scores/me", "", b).body);
    EXPECT_EQ(own["score"], 7);
    EXPECT_EQ(own["metadata"]["Level"], "2");
    ASSERT_EQ(Send("PUT", "/v1/me/name", R"({"name":"Alice"})", a).status, 200);
    // B never chose a name, so the record must still hold the default one after A's rename.
    EXPECT_EQ(store.FindPlayer(bId)->name, "Player");
}

TEST_F(HostileTest, ASqlLookingNameWithoutSpacesIsJustAName) {
    // Comment marks stand in for the spaces that get a similar name refused in the table above.
    // This one is accepted, so it really reaches the store.
    const std::string name = "';DROP/**/TABLE/**/players;--";
    ASSERT_EQ(Send("PUT", "/v1/me/name", nlohmann::json{{"name", name}}.dump(), a).status, 200);
    EXPECT_EQ(store.FindPlayer(a.substr(0, 32))->name, name);
    // The three players from SetUp are still counted, so the text was stored as data and not run
    // as SQL.
    EXPECT_EQ(store.Stats().players, 3);
}

// Starts further HTTP fronts over the fixture's service, each with its own limits, so the
// fixture's unlimited server is not affected.
TEST_F(HostileTest, TooManyRequestsGet429) {
    HttpConfig c = TestHttpConfig();
    // A burst of 3 lets three quick requests through. Another one takes 1 / 0.5 = 2 seconds to
    // earn, so the fourth and fifth get 429.
    c.perPlayerPerSecond = 0.5;
    c.perPlayerBurst = 3;
    HttpService limited(service, c);
    std::string error;
    ASSERT_TRUE(limited.Start(error)) << error;
    httplib::Client cl("127.0.0.1", limited.port());
    httplib::Headers h{{"Authorization", "Bearer " + a}};
    std::vector<int> statuses;
    for (int i = 0; i < 5; ++i) statuses.push_back(cl.Get("/v1/me", h)->status);
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 429, 429}));
    // B comes from the same address as A and is still served, which shows that this limit is
    // counted by player.
    EXPECT_EQ(cl.Get("/v1/me", httplib::Headers{{"Authorization", "Bearer " + b}})->status, 200) << "per player";

    // Zero turns the player limit off, so the 429 below can only come from the address limit. With
    // a burst of 2, the third request is refused even though /healthz carries no token.
    c.perPlayerPerSecond = 0;
    c.perAddressPerSecond = 0.5;
    c.perAddressBurst = 2;
    HttpService byAddress(service, c);
    ASSERT_TRUE(byAddress.Start(error)) << error;
    httplib::Client cl2("127.0.0.1", byAddress.port());
    statuses.clear();
    for (int i = 0; i < 3; ++i) statuses.push_back(cl2.Get("/healthz")->status);
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 429}));
    cl.stop();
    cl2.stop();
}

TEST_F(HostileTest, AClientThatStallsMidRequestIsCutOffAtTheTimeOut) {
    HttpConfig c = TestHttpConfig();
    c.readTimeoutSeconds = 1;
    HttpService strict(service, c);
    std::string error;
    ASSERT_TRUE(strict.Start(error)) << error;
    // A plain socket is used because an HTTP client library would send the whole request.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(strict.port()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The headers announce 100 body bytes but only the opening brace follows, so the server is
    // left waiting for the other 99.
    const std::string partial = "POST /v1/auth/anonymous HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{";
    ASSERT_EQ(::send(fd, partial.data(), partial.size(), 0), static_cast<ssize_t>(partial.size()));
    // The server's one-second read time-out must end this long before our patience does.
    timeval patience{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    char buf[512];
    ssize_t n;
    // Reads past anything the server sends before it hangs up. The loop ends with 0 when the peer
    // closes, or with -1 on an error, which includes our own ten-second limit.
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
    }
    ::close(fd);
    EXPECT_EQ(n, 0) << "the server closed the connection (not our patience running out)";
    EXPECT_EQ(store.Stats().players, 3) << "the half request created nobody";
}

}  // namespace
}  // namespace ftserver::testing
