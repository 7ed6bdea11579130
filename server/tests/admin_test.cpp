// What an operator does to players and boards, one table run over both stores, then the
// admin API's HTTP side (its token, its listener, its limits, its audit lines) and the
// command line that speaks to it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <tuple>

#include <sys/wait.h>

#include "server/core/analytics_store.h"
#include "server/core/rank_key.h"
#include "server/core/redis_analytics.h"
#include "server/core/redis_link.h"
#include "server/core/redis_store.h"
#include "server/core/sqlite_store.h"
#include "server/http/admin_api.h"
#include "server/http/admin_client.h"
#include "server/http/api.h"
#include "server/http/options.h"
#include "support.h"

namespace ftserver::testing {
namespace {

// Exercises the admin operations at three depths. Cases() is a table of functions over a Rig,
// which calls Api and AdminApi directly on a clock set by hand; the same table runs on SQLite, on
// one Redis and on a Redis cluster. Served starts a real HttpService and captures its log, for
// routes, limits and audit lines. Cli runs the operator's command line in this process with
// strings for its streams, and the last test starts the built program itself. A case sees just the
// Rig and expects an empty store, because it compares whole boards and totals.
constexpr int64_t Second = 1000, Day = 86400 * Second;
const char* const Daily = "TopDailyCake";
const char* const Weekly = "TopWeekCake";
const char* const AllTime = "TopGlobalCake";
const std::string Token = "admin-token-0123456789abcdef";

// The common form of a player API answer and an admin answer; text stays empty for player calls.
struct Reply {
    int status = 0;
    nlohmann::json body;
    std::string text;  // an export
};

struct Player {
    std::string id, token, device;
};

// Small numbers that the cases rely on: with two daily periods kept, moving the clock five days is
// enough to prune a day, and the weekly limit of 5000 makes an imported score of 5001 too high.
// The limit was taken when ApplyBoardLimits returns a false value.
ServiceConfig RigConfig() {
    ServiceConfig c;
    c.keepDailyPeriods = 2;
    c.keepWeeklyPeriods = 1;
    EXPECT_FALSE(ApplyBoardLimits("TopWeekCake:5000", c.boards));
    return c;
}

// The service over one store, its player API and its admin API, called without HTTP.
struct Rig {
    ManualClock clock{1798761600000};  // 2027-01-01 00:00 UTC, a Friday
    // Members are destroyed in reverse order, so the Redis process declared here outlives the
    // store and the analytics link that talk to it. For the same reason the link stands before the
    // analytics that use it.
    std::unique_ptr<RedisProcess> redis;
    std::unique_ptr<Store> store;
    std::unique_ptr<LeaderboardService> service;
    std::unique_ptr<Api> api;
    std::unique_ptr<AdminApi> admin;
    std::unique_ptr<RedisLink> analyticsLink;
    std::unique_ptr<AnalyticsSink> analytics;  // beside the store, as the server keeps it

    // Must run before any other method, since they use the pointers it fills. The URL decides
    // where analytics go: empty means files in a scratch folder, otherwise the given Redis. The
    // caller passes a URL that matches the store.
    void Build(std::unique_ptr<Store> s, const std::string& redisUrl = {}) {
        store = std::move(s);
        service = std::make_unique<LeaderboardService>(*store, clock, RigConfig());
        api = std::make_unique<Api>(*service);
        admin = std::make_unique<AdminApi>(*service, Token);
        if (redisUrl.empty()) {
            analytics = std::make_unique<AnalyticsStore>(ScratchDir("admin-analytics"));
        } else {
            analyticsLink = std::make_unique<RedisLink>(*ParseRedisUrl(redisUrl));
            analytics = std::make_unique<RedisAnalytics>(*analyticsLink);
        }
        admin->SetAnalytics(analytics.get());
    }
    // A few analytics records of one player, as the endpoint stores them; how many were taken.
    int64_t SendRecords(const Player& p, int n) {
        // The event id is the first 8 characters of the player id, seven zeros and the index, so
        // the third record of a player starting "ab12cd34" is "ab12cd3400000002". Calling this
        // twice for one player repeats the same ids, and the prefix tells whose record it is; the
        // erase case uses both.
        std::vector<nlohmann::json> records;
        for (int i = 0; i < n; ++i)
            records.push_back({{"abTestingValue", ""}, {"abTestingVariable", ""}, {"accountId", "a1"}, {"appVersion", "1.0.0"},
                               {"deviceId", "d1"}, {"gameId", "fruittank"}, {"gameName", "FruitTank"},
                               {"installDay", "2026-12-24"}, {"level", 1}, {"platform", "Linux"}, {"retentionDay", 0},
                               {"sdkVersion", "1.0.0"}, {"apiId", "fruittank"}, {"clientCreateDate", 1798096463126},
                               {"eventId", p.id.substr(0, 8) + "0000000" + std::to_string(i)}, {"type", "Reward"},
                               {"adWhere", "RW_Revive"}, {"adPrecision", ""}, {"adCountry", "VN"}, {"adRev", 0.002},
                               {"adNetwork", "house"}, {"adMediation", "house"}});
        IngestResult result;
        EXPECT_TRUE(analytics->Ingest("/ads-log", records, {p.id, clock.NowMs(), 1000}, result)) << result.failure;
        // Ingest can succeed and still accept fewer records than were sent, so callers compare
        // this count with n.
        return result.accepted;
    }

    // An empty token sends no Authorization at all, which is different from an empty header.
    // Routing is done by Dispatch, so no socket is involved.
    Reply Call(const std::string& method, const std::string& path, const std::string& token = {}, const std::string& body = {},
               std::map<std::string, std::string> query = {}) {
        ApiRequest r{method, path, std::move(query), std::nullopt, body};
        if (!token.empty()) r.authorization = "Bearer " + token;
        ApiAnswer a = Dispatch(*api, r);
        return Reply{a.status, a.body, {}};
    }
    // The auth string is passed as it stands, with its "Bearer " prefix, so that a case can send a
    // malformed one; nullopt stands for a request without the header. By default the right token
    // is used.
    Reply Admin(const std::string& method, const std::string& path, const std::string& body = {},
                std::map<std::string, std::string> query = {}, std::optional<std::string> auth = "Bearer " + Token) {
        AdminAnswer a = admin->Handle(method, path, query, auth ? &*auth : nullptr, body);
        return Reply{a.status, a.body, a.text};
    }

    // Creates a new player, hence 201; signing in again with a device credential gives 200. A
    // missing field becomes an empty string here, so it shows up as a failed expectation later and
    // not as an exception.
    Player SignIn() {
        Reply r = Call("POST", "/v1/auth/anonymous");
        EXPECT_EQ(r.status, 201);
        return {r.body.value("playerId", ""), r.body.value("sessionToken", ""), r.body.value("deviceCredential", "")};
    }
    // The metadata field is left out of the body when null, so a post without metadata differs
    // from one with an empty object.
    Reply Post(const Player& p, const char* board, int64_t score, nlohmann::json metadata = nullptr) {
        nlohmann::json body = {{"score", score}};
        if (!metadata.is_null()) body["metadata"] = metadata;
        return Call("POST", std::string("/v1/boards/") + board + "/scores", p.token, body.dump());
    }
    // The board's current page as "playerId:score" in rank order.
    std::vector<std::string> Board(const Player& reader, const char* board, const std::string& version = "") {
        // Without a version the board's current period is read. The limit of 200 is far above what
        // the cases post, so one page holds the whole board.
        Reply r = version.empty() ? Call("GET", std::string("/v1/boards/") + board + "/scores", reader.token, "", {{"limit", "200"}})
                                  : Call("GET", std::string("/v1/boards/") + board + "/versions/" + version + "/scores",
                                         reader.token, "", {{"limit", "200"}});
        EXPECT_EQ(r.status, 200) << r.body.dump();
        std::vector<std::string> out;
        for (const auto& e : r.body["results"]) {
            // Ranks start at 0. The number of entries collected so far is the expected rank, so a
            // gap left by a hidden player fails here: ranks 0 and 2 would be compared with 0 and
            // 1.
            EXPECT_EQ(e["rank"], out.size()) << "ranks count only what is shown";
            out.push_back(e["playerId"].get<std::string>() + ":" + std::to_string(e["score"].get<int64_t>()));
        }
        // The total has to leave out hidden players as well; it can equal the page length because
        // the whole board fits on one page.
        EXPECT_EQ(r.body["total"], out.size());
        return out;
    }
    // Builds an expected entry in the form that Board returns.
    std::string Entry(const Player& p, int64_t score) { return p.id + ":" + std::to_string(score); }
};

// Returns null and fills whyNot when Redis cannot be started, so that the caller can skip the test
// and not fail it. Each Redis rig has a process of its own, which keeps the data of the cases
// apart.
std::unique_ptr<Rig> MakeRig(const std::string& kind, std::string& whyNot) {
    auto rig = std::make_unique<Rig>();
    if (kind == "sqlite") {
        rig->Build(std::make_unique<SqliteStore>(ScratchDir("admin")));
    } else {
        rig->redis = std::make_unique<RedisProcess>();
        if (!rig->redis->Start()) {
            whyNot = "redis-server is not installed or did not start (scripts/setup installs it)";
            return nullptr;
        }
        rig->Build(std::make_unique<RedisStore>(*ParseRedisUrl(rig->redis->url())), rig->redis->url());
    }
    return rig;
}

// Puts the version in unchecked, because some cases need an impossible one such as 2027-13-01.
std::string BoardPath(const char* board, const std::string& version) {
    return std::string("/admin/v1/boards/") + board + "/versions/" + version;
}

// The name becomes part of a googletest name, so it may hold letters, digits and underscores only
// and must be unique in the table.
struct AdminCase {
    const char* name;
    std::function<void(Rig&)> run;
};

// Built on the first call and then kept, so the indices used as test parameters and the loop over
// the cluster refer to the same list.
const std::vector<AdminCase>& Cases() {
    static const std::vector<AdminCase> cases = {
        {"a_ban_hides_every_entry_from_reads_and_ranks_refuses_posts_and_is_undone_by_unban",
         [](Rig& r) {
             Player cheat = r.SignIn(), a = r.SignIn(), b = r.SignIn();
             // This entry carries metadata so that the end of the case can tell a full restore
             // from one that brings back the score alone.
             ASSERT_EQ(r.Post(cheat, AllTime, 900, {{"lvl", "9"}}).status, 200);
             ASSERT_EQ(r.Post(cheat, Daily, 800).status, 200);
             ASSERT_EQ(r.Post(a, AllTime, 500).status, 200);
             ASSERT_EQ(r.Post(b, AllTime, 100).status, 200);
             Reply ban = r.Admin("POST", "/admin/v1/players/" + cheat.id + "/ban");
             ASSERT_EQ(ban.status, 200) << ban.body.dump();
             EXPECT_EQ(ban.body["banned"], true);
             EXPECT_EQ(r.Board(a, AllTime), (std::vector<std::string>{r.Entry(a, 500), r.Entry(b, 100)}));
             EXPECT_TRUE(r.Board(a, Daily).empty()) << "every board, not only one";
             // With the banned 900 hidden, the 500 of a moves from rank 1 to rank 0.
             EXPECT_EQ(r.Call("GET", std::string("/v1/boards/") + AllTime + "/scores/me", a.token).body["rank"], 0)
                 << "ranks of others no longer count the banned player";
             // The same filter has to hold when the period is named in the path and not taken as
             // the current one.
             EXPECT_EQ(r.Call("GET", std::string("/v1/boards/") + AllTime + "/versions/all/scores", a.token).body["total"], 2);
             // 950 would beat the player's own 900, so the refusal can come from the ban alone and
             // not from a score that is no improvement.
             Reply refused = r.Post(cheat, AllTime, 950);
             EXPECT_EQ(refused.status, 403);
             EXPECT_EQ(refused.body["error"], "banned");
             EXPECT_EQ(r.Post(cheat, Weekly, 10).status, 403) << "a board it never posted to";
             // A second ban finds the entries already hidden. It must not replace what was set
             // aside by the first, or the unban below would have no 900 and 800 to restore.
             EXPECT_EQ(r.Admin("POST", "/admin/v1/players/" + cheat.id + "/ban").status, 200) << "banning twice is harmless";
             EXPECT_EQ(r.Board(a, AllTime).size(), 2u);

             ASSERT_EQ(r.Admin("POST", "/admin/v1/players/" + cheat.id + "/unban").status, 200);
             EXPECT_EQ(r.Board(a, AllTime),
                       (std::vector<std::string>{r.Entry(cheat, 900), r.Entry(a, 500), r.Entry(b, 100)}));
             EXPECT_EQ(r.Board(a, Daily), (std::vector<std::string>{r.Entry(cheat, 800)}));
             Reply own = r.Call("GET", std::string("/v1/boards/") + AllTime + "/scores/me", cheat.token);
             EXPECT_EQ(own.body["metadata"]["lvl"], "9") << "metadata comes back with the entry";
             // One more than the restored 900, so this is an ordinary improvement for a player in
             // good standing.
             EXPECT_EQ(r.Post(cheat, AllTime, 901).status, 200) << "posts are taken again";
         }},
        {"a_post_racing_a_ban_leaves_nothing_on_the_board",
         [](Rig& r) {
             Player cheat = r.SignIn(), a = r.SignIn();
             ASSERT_EQ(r.Post(a, AllTime, 5).status, 200);
             // The post authenticated before the ban landed: its player record says "not banned".
             auto stale = r.service->Authenticate(cheat.token);
             ASSERT_TRUE(stale);
             ASSERT_EQ(r.Admin("POST", "/admin/v1/players/" + cheat.id + "/ban").status, 200);
             // Submit gets the player record read before the ban and does not authenticate again.
             // A check made only while reading the token would let this 777 through, so the ban
             // has to be seen at the time of writing.
             auto posted = r.service->Submit(*stale.value, AllTime, 777, {});
             EXPECT_FALSE(posted);
             EXPECT_EQ(posted.error.code, "banned");
             EXPECT_EQ(r.Board(a, AllTime), (std::vector<std::string>{r.Entry(a, 5)}));
             // The unban is part of the check: if the refused 777 had been put aside with the
             // hidden entries, it would appear on the board now.
             ASSERT_EQ(r.Admin("POST", "/admin/v1/players/" + cheat.id + "/unban").status, 200);
             EXPECT_EQ(r.Board(a, AllTime), (std::vector<std::string>{r.Entry(a, 5)}))
                 << "the refused post is not an entry to restore";
         }},
        {"unban_keeps_the_better_of_the_kept_entry_and_an_import_made_meanwhile_and_drops_pruned_periods",
         [](Rig& r) {
             Player cheat = r.SignIn(), a = r.SignIn();
             // One entry in a period that will be pruned and one on the board whose period is
             // \"all\", so the unban has one entry to drop and one to restore.
             ASSERT_EQ(r.Post(cheat, Daily, 40).status, 200);
             ASSERT_EQ(r.Post(cheat, AllTime, 40).status, 200);
             ASSERT_EQ(r.Admin("POST", "/admin/v1/players/" + cheat.id + "/ban").status, 200);
             // The clock goes from 2027-01-01 to 2027-01-06. With two daily periods kept, the day
             // of the first post is well outside them.
             r.clock.AdvanceMs(5 * Day);  // the daily period of the ban is past the kept ones now
             ASSERT_EQ(r.Post(a, Daily, 1).status, 200);
             ASSERT_EQ(r.Admin("POST", "/admin/v1/players/" + cheat.id + "/unban").status, 200);
             // A pruned period is read as an empty page with its pruned flag set, not as an error.
             // The unban must not bring the 40 back into it.
             EXPECT_EQ(r.Board(a, Daily, "2027-01-01"), std::vector<std::string>{}) << "a pruned day stays pruned";
             EXPECT_EQ(r.Call("GET", std::string("/v1/boards/") + Daily + "/versions/2027-01-01/scores", a.token).body["pruned"],
                       true);
             EXPECT_EQ(r.Board(a, AllTime), (std::vector<std::string>{r.Entry(cheat, 40)}));
         }},
        {"delete_one_entry_and_reset_one_period",
         [](Rig& r) {
             Player a = r.SignIn(), b = r.SignIn(), c = r.SignIn();
             // Gives a 30, b 20 and c 10, so removing b later leaves a gap in the middle for the
             // ranks to close.
             for (const Player* p : {&a, &b, &c}) ASSERT_EQ(r.Post(*p, AllTime, p == &a ? 30 : p == &b ? 20 : 10).status, 200);
             ASSERT_EQ(r.Post(a, Daily, 3).status, 200);
             Reply del = r.Admin("DELETE", BoardPath(AllTime, "all") + "/scores/" + b.id);
             ASSERT_EQ(del.status, 200) << del.body.dump();
             EXPECT_EQ(r.Board(a, AllTime), (std::vector<std::string>{r.Entry(a, 30), r.Entry(c, 10)}));
             // c stood at rank 2 behind a and b and moves up to 1.
             EXPECT_EQ(r.Call("GET", std::string("/v1/boards/") + AllTime + "/scores/me", c.token).body["rank"], 1);
             EXPECT_EQ(r.Admin("DELETE", BoardPath(AllTime, "all") + "/scores/" + b.id).status, 404) << "already gone";
             // This new entry of 1 is the third one counted at the end of the case, beside the 30
             // and the 10.
             EXPECT_EQ(r.Post(b, AllTime, 1).status, 200) << "the player itself stays";

             // The word current is resolved by the server from the rig's clock, and the answer
             // names the period that was really reset.
             Reply reset = r.Admin("DELETE", BoardPath(Daily, "current") + "/scores");
             ASSERT_EQ(reset.status, 200) << reset.body.dump();
             EXPECT_EQ(reset.body["board"], "TopDailyCake:2027-01-01");
             EXPECT_EQ(reset.body["removed"], 1);
             EXPECT_TRUE(r.Board(a, Daily).empty());
             EXPECT_EQ(r.Board(a, AllTime).size(), 3u) << "other boards are untouched";
         }},
        {"erase_removes_the_player_their_credentials_and_every_entry",
         [](Rig& r) {
             Player gone = r.SignIn(), a = r.SignIn();
             ASSERT_EQ(r.Post(gone, AllTime, 70).status, 200);
             ASSERT_EQ(r.Post(gone, Weekly, 70).status, 200);
             ASSERT_EQ(r.Post(a, AllTime, 60).status, 200);
             // Three records for the player to be erased and two for the other, so the count of 2
             // below shows that exactly one player's records went.
             ASSERT_EQ(r.SendRecords(gone, 3), 3);
             ASSERT_EQ(r.SendRecords(a, 2), 2);
             ASSERT_EQ(r.Admin("DELETE", "/admin/v1/players/" + gone.id).status, 200);
             EXPECT_EQ(r.analytics->Count(), 2) << "the erased player's records go with them, no one else's";
             for (const auto& rec : r.analytics->Records("/ads-log"))
                 EXPECT_NE(rec.value("eventId", "").substr(0, 8), gone.id.substr(0, 8));
             // SendRecords builds the same three event ids as before the erase. If those ids were
             // still remembered, they would count as repeats and fewer than 3 would be accepted.
             EXPECT_EQ(r.SendRecords(gone, 3), 3) << "their quota and their ids are forgotten too";
             EXPECT_EQ(r.Board(a, AllTime), (std::vector<std::string>{r.Entry(a, 60)}));
             EXPECT_TRUE(r.Board(a, Weekly).empty());
             EXPECT_EQ(r.Call("GET", "/v1/me", gone.token).status, 401);
             // A sign-in without any credential creates a new player. It is the second one in the
             // player count that closes this case.
             Reply device = r.Call("POST", "/v1/auth/anonymous", "", "");
             // The erased player's device credential is still well formed, and the answer must say
             // that the player is gone; it must not quietly open a new account.
             ApiRequest signIn{"POST", "/v1/auth/anonymous", {}, "Device " + gone.device, ""};
             EXPECT_EQ(Dispatch(*r.api, signIn).body["error"], "player_gone");
             // Both orders are listed, because a player removed from one list could still be left
             // in the other.
             for (const char* order : {"recent", "jump"}) {
                 Reply list = r.Admin("GET", "/admin/v1/players", "", {{"order", order}});
                 for (const auto& p : list.body["players"]) EXPECT_NE(p["playerId"], gone.id) << order;
             }
             EXPECT_EQ(r.Admin("DELETE", "/admin/v1/players/" + gone.id).status, 404);
             // The refused device sign-in added nobody: what remains is a and the player created
             // without a credential.
             EXPECT_EQ(r.service->store().Stats().players, 2) << "the one signed in above and a";
         }},
        {"export_and_import_round_trip_in_order_with_metadata_and_ties",
         [](Rig& r) {
             Player a = r.SignIn(), b = r.SignIn(), c = r.SignIn();
             ASSERT_EQ(r.Post(b, AllTime, 50, {{"mode", "x"}}).status, 200);
             // Equal scores rank by time, the earlier first. Without these 7 ms, b and a would
             // have the same time and their order would say nothing about the export.
             r.clock.AdvanceMs(7);
             ASSERT_EQ(r.Post(a, AllTime, 50).status, 200);  // the same score later: ranks after b
             ASSERT_EQ(r.Post(c, AllTime, 80).status, 200);
             Reply exported = r.Admin("GET", BoardPath(AllTime, "all") + "/export");
             ASSERT_EQ(exported.status, 200) << exported.body.dump();
             const std::vector<std::string> before = r.Board(a, AllTime);
             // Fixes the expected order before the reset, so that a wrong order in the first place
             // is not taken for a good round trip.
             ASSERT_EQ(before, (std::vector<std::string>{r.Entry(c, 80), r.Entry(b, 50), r.Entry(a, 50)}));
             ASSERT_EQ(r.Admin("DELETE", BoardPath(AllTime, "all") + "/scores").status, 200);
             ASSERT_TRUE(r.Board(a, AllTime).empty());
             // The exported text is sent back untouched onto the board just emptied; the two forms
             // must therefore be the same.
             Reply imported = r.Admin("POST", BoardPath(AllTime, "all") + "/import", exported.text);
             ASSERT_EQ(imported.status, 200) << imported.body.dump();
             // lines counts what was read and kept counts what changed the board. They agree here
             // as the board was empty, while the lower score at the end gives kept 0.
             EXPECT_EQ(imported.body["lines"], 3);
             EXPECT_EQ(imported.body["kept"], 3);
             EXPECT_EQ(r.Board(a, AllTime), before);
             // Equal text means the import kept the original times as well. With the time of the
             // import in their place, the tie between b and a would be lost.
             EXPECT_EQ(r.Admin("GET", BoardPath(AllTime, "all") + "/export").text, exported.text) << "the same lines again";
             EXPECT_EQ(r.Call("GET", std::string("/v1/boards/") + AllTime + "/scores/me", b.token).body["metadata"]["mode"], "x");
             Reply list = r.Admin("GET", "/admin/v1/players", "", {{"order", "jump"}});
             // The first posts count as rises from nothing, 80 for c and 50 for the other two. The
             // list must show the same values after the reset and the import.
             for (const auto& p : list.body["players"])
                 EXPECT_EQ(p["bestJump"], p["playerId"] == c.id ? 80 : 50) << "an import is no player's rise";
             // Into another period: an import keeps the best, as a post does.
             Reply lower = r.Admin("POST", BoardPath(AllTime, "all") + "/import",
                                   "{\"playerId\":\"" + c.id + "\",\"score\":3,\"updatedAt\":1798761600000}\n");
             // c already holds 80, so the imported 3 is a valid line that changes nothing.
             EXPECT_EQ(lower.body["kept"], 0);
             EXPECT_EQ(r.Board(a, AllTime), before);
         }},
        {"csv_export_makes_formula_cells_inert",
         [](Rig& r) {
             // inert marks the names that a spreadsheet would read as a formula and that must
             // therefore get a leading apostrophe. The last row has a quote and no formula sign,
             // so it is quoted but not prefixed.
             struct Row {
                 const char* name;
                 bool inert;
             };
             const std::vector<Row> rows = {{"=HYPERLINK(\"x\")", true}, {"+1+2", true}, {"-3", true}, {"@SUM(A1)", true},
                                            {"Plain\"Quote", false}};
             // All rows have the same score and time, so their order in the file is not the order
             // of the table. Lines are matched to rows by player id.
             std::map<std::string, Row> byId;
             for (const Row& row : rows) {
                 Player p = r.SignIn();
                 ASSERT_EQ(r.Call("PUT", "/v1/me/name", p.token, nlohmann::json{{"name", row.name}}.dump()).status, 200) << row.name;
                 // The metadata value begins with a formula sign too, so the checks on the whole
                 // line below cover that column as well.
                 ASSERT_EQ(r.Post(p, AllTime, 10, {{"k", "=1"}}).status, 200);
                 byId.emplace(p.id, row);
             }
             Reply csv = r.Admin("GET", BoardPath(AllTime, "all") + "/export", "", {{"format", "csv"}});
             ASSERT_EQ(csv.status, 200);
             std::istringstream lines(csv.text);
             std::string line;
             std::getline(lines, line);
             // CSV lines end in CR LF. getline removes the LF and leaves the CR, which is why it
             // is expected here.
             EXPECT_EQ(line, "rank,playerId,playerName,score,updatedAt,metadata\r");
             size_t seen = 0;
             while (std::getline(lines, line)) {
                 if (line.empty()) continue;
                 // Skips the comma after the rank and the opening quote, then takes the 32
                 // characters of the id. In 0,"ab... the comma is at 1 and the id starts at 3.
                 const std::string id = line.substr(line.find(',') + 2, 32);
                 ASSERT_TRUE(byId.count(id)) << line;
                 const Row& row = byId.at(id);
                 std::string name = row.name;
                 std::string quoted;
                 // A quote inside a CSV cell is written twice, so Plain"Quote becomes
                 // Plain""Quote.
                 for (char ch : name) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
                 // The expected cell is compared up to the # that follows the name in the export.
                 // The first row gives ,"'=HYPERLINK(""x"")# with the apostrophe directly after
                 // the opening quote.
                 const std::string cell = std::string(",\"") + (row.inert ? "'" : "") + quoted + "#";
                 EXPECT_NE(line.find(cell), std::string::npos) << line;
                 // These four searches run over the whole line, so no quoted cell after the first
                 // column may begin with a formula sign.
                 EXPECT_EQ(line.find(",\"=") , std::string::npos) << line;
                 EXPECT_EQ(line.find(",\"+") , std::string::npos) << line;
                 EXPECT_EQ(line.find(",\"-") , std::string::npos) << line;
                 EXPECT_EQ(line.find(",\"@") , std::string::npos) << line;
                 ++seen;
             }
             // Without this count, an export that left out some players would pass the loop
             // unnoticed.
             EXPECT_EQ(seen, rows.size());
         }},
        {"an_import_with_one_bad_line_names_it_and_stores_nothing",
         [](Rig& r) {
             Player a = r.SignIn(), banned = r.SignIn();
             ASSERT_EQ(r.Admin("POST", "/admin/v1/players/" + banned.id + "/ban").status, 200);
             // A line that is valid by itself. It surrounds the bad one in the loop below, where
             // it must not be stored, and is imported alone at the end, where it must.
             const std::string good = "{\"playerId\":\"" + a.id + "\",\"score\":40,\"updatedAt\":1798761600000}";
             auto line = [](const std::string& id, const std::string& rest) {
                 return "{\"playerId\":\"" + id + "\"," + rest + "}";
             };
             // Well formed as an id but belonging to nobody, so it passes the check of its form
             // and fails at the lookup. The id ABC fails earlier.
             const std::string unknown(32, 'c');
             struct Bad {
                 std::string line;
                 const char* why;
             };
             // Each bad line has one fault, and why is a piece of the message that must name it.
             // The entries differ in a single field from a valid line where possible, so that
             // another check does not hide the one meant.
             const std::vector<Bad> bad = {
                 {"not json", "not a JSON object"},
                 {"[1,2]", "not a JSON object"},
                 {"{\"score\":1,\"updatedAt\":1798761600000}", "playerId"},
                 {line("ABC", "\"score\":1,\"updatedAt\":1798761600000"), "playerId"},
                 {line(unknown, "\"score\":1,\"updatedAt\":1798761600000"), "no player"},
                 {line(banned.id, "\"score\":1,\"updatedAt\":1798761600000"), "banned"},
                 {line(a.id, "\"score\":-1,\"updatedAt\":1798761600000"), "score"},
                 {line(a.id, "\"score\":1.5,\"updatedAt\":1798761600000"), "score"},
                 {line(a.id, "\"score\":\"7\",\"updatedAt\":1798761600000"), "score"},
                 {line(a.id, "\"score\":5001,\"updatedAt\":1798761600000"), "score"},  // above this board's limit
                 {line(a.id, "\"score\":1"), "updatedAt"},
                 {line(a.id, "\"score\":1,\"updatedAt\":1000"), "updatedAt"},
                 {line(a.id, "\"score\":1,\"updatedAt\":1798761600000,\"metadata\":{\"k\":1}"), "metadata"},
                 {line(a.id, "\"score\":1,\"updatedAt\":1798761600000,\"metadata\":[]"), "metadata"},
                 {line(a.id, "\"score\":1,\"updatedAt\":1798761600000,\"metadata\":{\"bad key\":\"v\"}"), "metadata"},
             };
             for (const Bad& b : bad) {
                 Reply reply = r.Admin("POST", BoardPath(Weekly, "current") + "/import", good + "\n\n" + b.line + "\n" + good);
                 EXPECT_EQ(reply.status, 400) << b.line;
                 const std::string message = reply.body.value("message", "");
                 // rfind with position 0 tests whether the message starts with this text.
                 EXPECT_EQ(message.rfind("line 3: ", 0), 0u) << b.line << " -> " << message;
                 EXPECT_NE(message.find(b.why), std::string::npos) << b.line << " -> " << message;
                 EXPECT_TRUE(r.Board(a, Weekly).empty()) << "the good line before it is not stored either: " << b.line;
             }
             // The same line alone is accepted on the same board, so the refusals above were due
             // to the bad lines.
             EXPECT_EQ(r.Admin("POST", BoardPath(Weekly, "current") + "/import", good).status, 200);
             EXPECT_EQ(r.Board(a, Weekly), (std::vector<std::string>{r.Entry(a, 40)}));
         }},
        {"players_list_by_latest_sign_in_and_by_largest_rise",
         [](Rig& r) {
             Player a = r.SignIn();
             // The clock moves a second between sign-ins so that no two have the same time and the
             // expected order is definite.
             r.clock.AdvanceMs(Second);
             Player b = r.SignIn();
             r.clock.AdvanceMs(Second);
             Player c = r.SignIn();
             r.clock.AdvanceMs(Second);
             // Signing in with the device credential reuses the player, hence 200 and not 201, and
             // makes a the latest although it was created first.
             ApiRequest again{"POST", "/v1/auth/anonymous", {}, "Device " + a.device, ""};
             ApiAnswer signedIn = Dispatch(*r.api, again);  // a signs in last
             ASSERT_EQ(signedIn.status, 200);
             a.token = signedIn.body["sessionToken"];
             // Returns the ids in the order listed. Order and limit are strings because they go
             // into the query as a client would send them.
             auto ids = [&](const std::string& order, const std::string& limit = "50") {
                 Reply list = r.Admin("GET", "/admin/v1/players", "", {{"order", order}, {"limit", limit}});
                 EXPECT_EQ(list.status, 200) << list.body.dump();
                 std::vector<std::string> out;
                 for (const auto& p : list.body["players"]) out.push_back(p["playerId"]);
                 return out;
             };
             EXPECT_EQ(ids("recent"), (std::vector<std::string>{a.id, c.id, b.id}));
             EXPECT_EQ(ids("recent", "2"), (std::vector<std::string>{a.id, c.id}));
             // No order is given here, and the latest sign-in is expected first: recent is the
             // default.
             Reply first = r.Admin("GET", "/admin/v1/players", "", {{"limit", "1"}});
             EXPECT_EQ(first.body["players"][0]["lastSignInAt"], r.clock.NowMs());

             EXPECT_TRUE(ids("jump").empty()) << "no posts, no rises";
             ASSERT_EQ(r.Post(a, AllTime, 100).status, 200);   // a: +100
             ASSERT_EQ(r.Post(a, AllTime, 1100).status, 200);  // a: +1000
             ASSERT_EQ(r.Post(b, Daily, 300).status, 200);     // b: +300
             ASSERT_EQ(r.Post(b, Daily, 200).status, 200);     // lower: no rise
             ASSERT_EQ(r.Post(c, Weekly, 600).status, 200);    // c: +600
             ASSERT_EQ(r.Post(c, Weekly, 650).status, 200);    // +50, smaller than c's largest
             // The largest single rises are 1000 for a (from 100 to 1100), 600 for c and 300 for
             // b. c's later rise of 50 does not replace its 600, and b's lower post is no rise.
             EXPECT_EQ(ids("jump"), (std::vector<std::string>{a.id, c.id, b.id}));
             Reply top = r.Admin("GET", "/admin/v1/players", "", {{"order", "jump"}, {"limit", "1"}});
             EXPECT_EQ(top.body["players"][0]["bestJump"], 1000);
             EXPECT_EQ(top.body["players"][0]["jumpBoard"], "TopGlobalCake:all");

             // 0 and 1001 lie outside the accepted limits. 1e3 starts with a digit, so a lenient
             // parser would read it as 1; the whole text has to be a number.
             struct BadQuery {
                 std::map<std::string, std::string> query;
                 const char* error;
             };
             for (const BadQuery& q : std::vector<BadQuery>{{{{"order", "best"}}, "bad_order"},
                                                            {{{"limit", "0"}}, "bad_paging"},
                                                            {{{"limit", "1001"}}, "bad_paging"},
                                                            {{{"limit", "1e3"}}, "bad_paging"}}) {
                 Reply bad = r.Admin("GET", "/admin/v1/players", "", q.query);
                 EXPECT_EQ(bad.status, 400) << q.query.begin()->second;
                 EXPECT_EQ(bad.body["error"], q.error) << q.query.begin()->second;
             }
         }},
        {"hostile_admin_requests_get_a_4xx_and_change_nothing",
         [](Rig& r) {
             Player a = r.SignIn();
             ASSERT_EQ(r.Post(a, AllTime, 9).status, 200);
             const std::string ban = "/admin/v1/players/" + a.id + "/ban";
             // auth holds the complete header value, or nullopt for none, so that wrong schemes
             // and a bare token can be written down as well.
             struct Hostile {
                 std::string method, path;
                 std::optional<std::string> auth;
                 std::string body;
                 int status;
             };
             const std::string ok = "Bearer " + Token;
             // The first rows are near misses of the right header: one character too many, one too
             // few, no scheme, another scheme, a player's own token. The rest carry the right
             // token and fail on the id, the path, the period, the method or the body.
             const std::vector<Hostile> cases = {
                 {"POST", ban, std::nullopt, "", 401},
                 {"POST", ban, "Bearer " + Token + "x", "", 401},
                 {"POST", ban, "Bearer " + Token.substr(0, Token.size() - 1), "", 401},
                 {"POST", ban, Token, "", 401},
                 {"POST", ban, "Bearer " + a.token, "", 401},  // a player's token is no admin's
                 {"DELETE", BoardPath(AllTime, "all") + "/scores", "Basic " + Token, "", 401},
                 {"POST", "/admin/v1/players/" + a.id.substr(1) + "/ban", ok, "", 400},
                 {"POST", "/admin/v1/players/" + std::string(32, 'G') + "/ban", ok, "", 400},
                 {"DELETE", "/admin/v1/players/../../v1/me", ok, "", 404},
                 {"DELETE", BoardPath("Nope", "all") + "/scores", ok, "", 404},
                 {"DELETE", BoardPath(AllTime, "2027-13-01") + "/scores", ok, "", 400},
                 {"DELETE", BoardPath(Weekly, "2027-01-01") + "/scores", ok, "", 400},  // not a Monday
                 {"DELETE", BoardPath(AllTime, "all") + "/scores/" + std::string(32, 'z'), ok, "", 400},
                 {"GET", BoardPath(AllTime, "all") + "/export?format=xml", ok, "", 404},  // the query is not the path
                 {"PUT", ban, ok, "", 405},
                 {"GET", "/admin/v1/nothing", ok, "", 404},
                 {"POST", BoardPath(AllTime, "all") + "/import", ok, std::string(100000, '{'), 400},
             };
             for (const Hostile& h : cases) {
                 // Handle is called directly with the path as written. An HTTP client would split
                 // off the part after the question mark and could change the one with dots.
                 AdminAnswer answer =
                     r.admin->Handle(h.method, h.path, {}, h.auth ? &*h.auth : nullptr, h.body);
                 EXPECT_EQ(answer.status, h.status) << h.method << " " << h.path << " " << answer.body.dump();
                 // Read again after each request, so a request that changed the board is named by
                 // its own failure and not found at the end.
                 EXPECT_EQ(r.Board(a, AllTime), (std::vector<std::string>{r.Entry(a, 9)})) << h.method << " " << h.path;
             }
             // The same unknown format sent as a real query parameter reaches the export and is a
             // 400, unlike the 404 above.
             Reply format = r.Admin("GET", BoardPath(AllTime, "all") + "/export", "", {{"format", "xml"}});
             EXPECT_EQ(format.status, 400);
             EXPECT_EQ(r.Post(a, AllTime, 10).status, 200) << "never banned by any of them";
         }},
    };
    return cases;
}

// The parameters are the kind of store and an index into Cases(), so each pair is a test that can
// be run by name.
class AdminContract : public ::testing::TestWithParam<std::tuple<std::string, size_t>> {};

TEST_P(AdminContract, Holds) {
    auto [kind, index] = GetParam();
    std::string whyNot;
    auto rig = MakeRig(kind, whyNot);
    // No rig means that Redis could not be started. The reason is shown with the skip, and the
    // SQLite half of the table still runs.
    if (!rig) GTEST_SKIP() << whyNot;
    Cases()[index].run(*rig);
}

// Combines both stores with every index, giving names such as
// sqlite_delete_one_entry_and_reset_one_period.
INSTANTIATE_TEST_SUITE_P(Server, AdminContract,
                         ::testing::Combine(::testing::Values("sqlite", "redis"), ::testing::Range<size_t>(0, Cases().size())),
                         [](const auto& info) { return std::get<0>(info.param) + "_" + Cases()[std::get<1>(info.param)].name; });

// The same table over a Redis Cluster of three masters (bans and erasures touch every
// board, each on its own slot): one cluster, emptied before every case.
TEST(AdminClusterContract, EveryCaseHoldsOnThreeMasters) {
    RedisCluster cluster;
    std::string whyNot;
    if (!cluster.Start(3, 0, whyNot)) GTEST_SKIP() << whyNot;
    for (const AdminCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Cases compare complete boards and player counts, so data left by the case before would
        // make the next one fail for no reason of its own.
        ASSERT_TRUE(cluster.FlushAll());
        // Declared inside the loop, so its connections are closed before the next flush and before
        // the cluster goes away.
        Rig rig;
        rig.Build(std::make_unique<RedisStore>(*ParseRedisUrl(cluster.url())), cluster.url());
        c.run(rig);
        // An ASSERT inside a case returns from that case's function only. The loop has to look for
        // a fatal failure itself, or it would go on with the remaining cases.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// --- Over HTTP: the routes exist only with a token, on their own listener when asked ---

struct Served {
    // The service refers to the store and the clock, and the HTTP service writes to the log, so
    // they are declared in this order and http is destroyed first.
    SqliteStore store{ScratchDir("admin-http")};
    SystemServiceClock clock;
    LeaderboardService service{store, clock};
    LogCapture log;
    std::unique_ptr<HttpService> http;

    // tune runs after the defaults and before the service is built, so a test can change any
    // setting, even clear the admin token.
    explicit Served(const std::function<void(HttpConfig&)>& tune = {}) {
        HttpConfig config = log.Config();
        config.adminToken = Token;
        if (tune) tune(config);
        http = std::make_unique<HttpService>(service, config);
        std::string error;
        EXPECT_TRUE(http->Start(error)) << error;
    }
    // Returns the player id, which is the first 32 characters of the session token. The answer to
    // the post is not checked here, so a test that needs the entry has to look for it.
    std::string SignInAndPost(int64_t score) {
        httplib::Client c("127.0.0.1", http->port());
        auto r = c.Post("/v1/auth/anonymous", "", "application/json");
        const std::string token = nlohmann::json::parse(r->body)["sessionToken"];
        c.Post("/v1/boards/TopGlobalCake/scores", {{"Authorization", "Bearer " + token}},
               "{\"score\":" + std::to_string(score) + "}", "application/json");
        return token.substr(0, 32);
    }
    // Stops the server first, so that requests in progress have written their lines and no thread
    // adds to the log while it is read. Nothing can be asked of the server afterwards, so tests
    // call this last.
    std::vector<nlohmann::json> AdminLines() {
        http->Stop();
        std::vector<nlohmann::json> out;
        // Parsing without exceptions turns a line that is not JSON into a value that is no object,
        // and it is passed over like the request lines.
        for (const std::string& line : log.lines)
            if (auto j = nlohmann::json::parse(line, nullptr, false); j.is_object() && j.value("event", "") == "admin")
                out.push_back(j);
        return out;
    }
};

httplib::Headers Bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

TEST(AdminHttp, WithoutATokenTheRoutesDoNotExist) {
    Served s([](HttpConfig& c) { c.adminToken.clear(); });
    const std::string id = s.SignInAndPost(5);
    httplib::Client c("127.0.0.1", s.http->port());
    // The right token, an empty one and a wrong one must all get the same 404. A 401 for any of
    // them would show that the routes are there.
    for (const std::string& token : {Token, std::string(), std::string("x")}) {
        EXPECT_EQ(c.Get("/admin/v1/players", Bearer(token))->status, 404);
        EXPECT_EQ(c.Post("/admin/v1/players/" + id + "/ban", Bearer(token), "", "application/json")->status, 404);
        EXPECT_EQ(c.Delete("/admin/v1/boards/TopGlobalCake/versions/all/scores", Bearer(token))->status, 404);
    }
    // Reads the board as a new player. The total is still 1, so neither the ban nor the reset took
    // effect behind its 404.
    auto page = c.Get("/v1/boards/TopGlobalCake/versions/all/scores",
                      Bearer(nlohmann::json::parse(c.Post("/v1/auth/anonymous", "", "application/json")->body)["sessionToken"]));
    EXPECT_EQ(nlohmann::json::parse(page->body)["total"], 1);
    EXPECT_TRUE(s.AdminLines().empty());
}

TEST(AdminHttp, ItsOwnListenerServesOnlyAdminRoutesAndThePublicOneNone) {
    // Port 0 asks the system for a free port. adminPort() reports the one chosen, and it must
    // differ from the public one.
    Served s([](HttpConfig& c) { c.adminPort = 0; });
    ASSERT_GT(s.http->adminPort(), 0);
    ASSERT_NE(s.http->adminPort(), s.http->port());
    httplib::Client pub("127.0.0.1", s.http->port()), admin("127.0.0.1", s.http->adminPort());
    // Even the right token does not open admin routes on the public port once they have a listener
    // of their own.
    EXPECT_EQ(pub.Get("/admin/v1/players", Bearer(Token))->status, 404);
    EXPECT_EQ(admin.Get("/admin/v1/players", Bearer(Token))->status, 200);
    EXPECT_EQ(admin.Get("/admin/v1/players", Bearer("wrong-token-0123456789"))->status, 401);
    EXPECT_EQ(admin.Get("/v1/boards")->status, 404);
    EXPECT_EQ(admin.Post("/v1/auth/anonymous", "", "application/json")->status, 404);
    EXPECT_EQ(pub.Get("/v1/boards")->status, 200);
}

TEST(AdminHttp, EveryActionIsOneAuditLineWithActorActionTargetAndOutcomeAndNeverTheToken) {
    Served s;
    const std::string id = s.SignInAndPost(5);
    httplib::Client c("127.0.0.1", s.http->port());
    httplib::Headers as = Bearer(Token);
    as.emplace("X-Admin-Actor", "ops-alice");
    // A request together with the audit line expected for it.
    struct Step {
        std::string method, path;
        httplib::Headers headers;
        int status;
        std::string action, target, outcome, actor;
    };
    httplib::Headers forged = Bearer(Token);
    // The quote and braces would end the JSON string and add a field if they were copied in raw.
    // The audit line must show unknown for such an actor.
    forged.emplace("X-Admin-Actor", "alice\"},{\"x\":1");
    // The order matters: the ban hides the entry, so deleting it afterwards finds nothing and is
    // recorded as no_entry. For requests refused at the token the action is the bare path and the
    // target is empty, since they were not carried out.
    const std::vector<Step> steps = {
        {"POST", "/admin/v1/players/" + id + "/ban", as, 200, "ban", id, "ok", "ops-alice"},
        {"GET", "/admin/v1/players?order=jump", as, 200, "list_players", "jump", "ok", "ops-alice"},
        {"DELETE", "/admin/v1/boards/TopGlobalCake/versions/all/scores/" + id, as, 404, "delete_entry",
         "TopGlobalCake:all " + id, "no_entry", "ops-alice"},
        {"DELETE", "/admin/v1/boards/TopGlobalCake/versions/all/scores", forged, 200, "reset_board", "TopGlobalCake:all", "ok",
         "unknown"},
        {"GET", "/admin/v1/players", Bearer(Token + "0"), 401, "/admin/v1/players", "", "bad_admin_token", "unknown"},
        {"GET", "/admin/v1/players", {}, 401, "/admin/v1/players", "", "no_admin_token", "unknown"},
    };
    for (const Step& step : steps) {
        httplib::Result r = step.method == "GET"      ? c.Get(step.path, step.headers)
                            : step.method == "DELETE" ? c.Delete(step.path, step.headers)
                                                      : c.Post(step.path, step.headers, "", "application/json");
        ASSERT_TRUE(r) << step.path;
        EXPECT_EQ(r->status, step.status) << step.method << " " << step.path << " " << r->body;
    }
    std::vector<nlohmann::json> lines = s.AdminLines();
    // One client sends the steps one after another, so the lines can be compared by position, and
    // an extra or missing line is caught before that.
    ASSERT_EQ(lines.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        const nlohmann::json& l = lines[i];
        EXPECT_EQ(l["action"], steps[i].action) << l.dump();
        EXPECT_EQ(l["target"], steps[i].target) << l.dump();
        EXPECT_EQ(l["outcome"], steps[i].outcome) << l.dump();
        EXPECT_EQ(l["actor"], steps[i].actor) << l.dump();
        EXPECT_EQ(l["status"], steps[i].status) << l.dump();
        for (const char* field : {"ts", "level", "id", "addr"}) EXPECT_TRUE(l.contains(field)) << l.dump();
    }
    // Looks through all log lines, not just the audit ones, for the first 16 characters, so that a
    // shortened token would be found too.
    for (const std::string& line : s.log.lines) EXPECT_EQ(line.find(Token.substr(0, 16)), std::string::npos) << line;
}

TEST(AdminHttp, RateLimitedBadTokensIncludedAndHugeBodiesRefusedWithNothingChanged) {
    Served s([](HttpConfig& c) {
        // At this rate a new request is earned once in 10,000 seconds, so the burst of 4 is all
        // this test has.
        c.adminPerSecond = 0.0001;  // no refill within the test
        c.adminBurst = 4;
        c.maxAdminBodyBytes = 2048;
    });
    const std::string id = s.SignInAndPost(5);
    httplib::Client c("127.0.0.1", s.http->port());
    const std::string import = "/admin/v1/boards/TopGlobalCake/versions/all/import";
    // A line is 86 bytes long, so the loop stops after 24 lines at 2064 bytes, just over the limit
    // of 2048. The lines themselves are valid, which leaves the size as the reason for refusal.
    std::string huge;
    while (huge.size() <= 2048) huge += "{\"playerId\":\"" + id + "\",\"score\":999,\"updatedAt\":1798761600000}\n";
    auto big = c.Post(import, Bearer(Token), huge, "application/x-ndjson");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    // The first 1024 bytes are within the size limit but end in the middle of the twelfth line.
    // Had the body been parsed, the answer would be about that line and not a 401.
    auto stranger = c.Post(import, Bearer("guess-0123456789abcdef"), huge.substr(0, 1024), "application/x-ndjson");
    ASSERT_TRUE(stranger);
    EXPECT_EQ(stranger->status, 401) << "refused before its body is read";
    EXPECT_EQ(c.Get("/admin/v1/players", Bearer("guess-0123456789abcdef"))->status, 401);
    EXPECT_EQ(c.Get("/admin/v1/players", Bearer(Token))->status, 200);
    // The fifth admin request. The oversized body, the two wrong tokens and the listing have used
    // up the burst of 4, so refused requests count as well.
    auto limited = c.Post("/admin/v1/players/" + id + "/ban", Bearer(Token), "", "application/json");
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->status, 429);
    EXPECT_EQ(limited->get_header_value("Retry-After"), "1");
    EXPECT_EQ(c.Get("/v1/boards")->status, 200) << "players' routes keep their own limits";
    // Looks into the store directly, because the admin routes have no requests left to ask with.
    auto me = s.store.FindPlayer(id);
    ASSERT_TRUE(me);
    EXPECT_EQ(me->bannedMs, 0) << "the refused ban did not happen";
    // Dividing the rank key by RankKeyTimeSpan drops the part that orders ties by time and leaves
    // the score. A stored import would have raised the 5 to 999.
    EXPECT_EQ(s.store.Top("TopGlobalCake:all", 0, 10).entries.at(0).rankKey / RankKeyTimeSpan, 5) << "the import did not happen";
    std::vector<nlohmann::json> lines = s.AdminLines();
    std::vector<std::string> outcomes;
    for (const auto& l : lines) outcomes.push_back(l["outcome"]);
    // Requests turned away early, for their size or by the rate limit, are audited too, and in the
    // order they were sent.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"body_too_large", "bad_admin_token", "bad_admin_token", "ok", "rate_limited"}));
}

// --- The command line, against a real server ---

struct Cli {
    // Stands in for the process environment, so that a case is not affected by the variables of
    // the machine it runs on.
    std::map<std::string, std::string> env;
    std::string out, err;
    // Runs the command in this process. out and err are replaced by each run, so a test that needs
    // earlier output has to copy it first.
    int Run(const std::vector<std::string>& args, const std::string& input = {}) {
        std::istringstream in(input);
        std::ostringstream o, e;
        int rc = RunAdminCommand(
            args,
            [this](const char* name) -> const char* {
                // A missing name gives null, as getenv does. The pointer leads into the map, so
                // env must not change while the command runs.
                auto it = env.find(name);
                return it == env.end() ? nullptr : it->second.c_str();
            },
            in, o, e);
        out = o.str();
        err = e.str();
        return rc;
    }
};

TEST(AdminCli, ExportResetImportRoundTripWithTheTokenFromTheEnvironmentOrAFile) {
    Served s;
    const std::string a = s.SignInAndPost(30), b = s.SignInAndPost(20);
    Cli cli;
    // USER supplies the actor here, since no other name is given; the audit lines at the end must
    // all show ops-bob.
    cli.env = {{"FT_ADMIN_URL", "http://127.0.0.1:" + std::to_string(s.http->port())}, {"FT_ADMIN_TOKEN", Token},
               {"USER", "ops-bob"}};
    ASSERT_EQ(cli.Run({"export", "TopGlobalCake", "all"}), 0) << cli.err;
    const std::string exported = cli.out;
    // Two entries, so two line ends: the export has no header line and ends its last line too.
    EXPECT_EQ(std::count(exported.begin(), exported.end(), '\n'), 2) << exported;
    ASSERT_EQ(cli.Run({"reset", "TopGlobalCake", "all"}), 0) << cli.err;
    EXPECT_EQ(nlohmann::json::parse(cli.out)["removed"], 2);
    // The dash makes the command read the entries from its input, here the text exported before
    // the reset.
    ASSERT_EQ(cli.Run({"import", "TopGlobalCake", "all", "-"}, exported), 0) << cli.err;
    ASSERT_EQ(cli.Run({"export", "TopGlobalCake", "all"}), 0) << cli.err;
    EXPECT_EQ(cli.out, exported);

    // The token from a file instead, and the CSV form.
    const auto dir = ScratchDir("admin-cli");
    { std::ofstream(dir / "token") << Token << "\n"; }
    // Once the variable is gone, the file is the one source of the token, so success of the next
    // commands proves that it was read. Its trailing newline must not count as part of the token.
    cli.env.erase("FT_ADMIN_TOKEN");
    ASSERT_EQ(cli.Run({"--admin-token-file", (dir / "token").string(), "ban", b}), 0) << cli.err;
    ASSERT_EQ(cli.Run({"--admin-token-file", (dir / "token").string(), "export", "TopGlobalCake", "all", "--format", "csv"}), 0);
    EXPECT_EQ(cli.out.find(b), std::string::npos) << "banned: off the export too";
    EXPECT_NE(cli.out.find(a), std::string::npos);
    std::vector<nlohmann::json> lines = s.AdminLines();
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) EXPECT_EQ(l["actor"], "ops-bob");
}

TEST(AdminCli, RefusalsSayWhyWithTheirOwnExitStatusAndNeverTakeTheTokenAsAnArgument) {
    Served s;
    const std::string url = "http://127.0.0.1:" + std::to_string(s.http->port());
    // rc tells who refused: 2 when the command gives up by itself or cannot connect, 1 when the
    // server answered with an error. says is a piece of the text expected on the error stream.
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> args;
        int rc;
        const char* says;
    };
    // The malformed player id is sent and refused by the server, hence 1, while a missing id is
    // noticed before anything is sent, hence 2. One row uses a free port, where nothing listens.
    const std::vector<Case> cases = {
        {{{"FT_ADMIN_URL", url}}, {"players"}, 2, "no admin token"},
        {{{"FT_ADMIN_URL", url}, {"FT_ADMIN_TOKEN", "short"}}, {"players"}, 2, "at least 16"},
        {{{"FT_ADMIN_URL", url}}, {"--token", Token, "players"}, 2, "never an argument"},
        {{{"FT_ADMIN_URL", url}}, {"--token=" + Token, "players"}, 2, "never an argument"},
        {{{"FT_ADMIN_URL", url}}, {"--admin-token-file", "/nonexistent/token", "players"}, 2, "cannot read"},
        {{{"FT_ADMIN_URL", url}, {"FT_ADMIN_TOKEN", Token + "-wrong"}}, {"players"}, 1, "401 bad_admin_token"},
        {{{"FT_ADMIN_URL", url}, {"FT_ADMIN_TOKEN", Token}}, {"ban", "nope"}, 1, "400 bad_player_id"},
        {{{"FT_ADMIN_URL", url}, {"FT_ADMIN_TOKEN", Token}}, {"ban"}, 2, "takes 1 argument"},
        {{{"FT_ADMIN_URL", url}, {"FT_ADMIN_TOKEN", Token}}, {"launch"}, 2, "unknown command"},
        {{{"FT_ADMIN_URL", url}, {"FT_ADMIN_TOKEN", Token}}, {"import", "TopGlobalCake", "all", "/nonexistent"}, 2, "cannot read"},
        {{{"FT_ADMIN_URL", "http://127.0.0.1:" + std::to_string(FreePort())}, {"FT_ADMIN_TOKEN", Token}}, {"players"}, 2,
         "connect"},
        {{{"FT_ADMIN_URL", "ftp://127.0.0.1:1"}, {"FT_ADMIN_TOKEN", Token}}, {"players"}, 2, "http://HOST:PORT"},
    };
    for (const Case& c : cases) {
        Cli cli;
        cli.env = c.env;
        EXPECT_EQ(cli.Run(c.args), c.rc) << c.args[0] << ": " << cli.err;
        EXPECT_NE(cli.err.find(c.says), std::string::npos) << c.args[0] << ": " << cli.err;
        // This also covers the rows that pass the token as an argument: the message may name the
        // option but must not repeat its value.
        EXPECT_EQ(cli.err.find(Token), std::string::npos) << "the token is never printed: " << cli.err;
    }
}

TEST(AdminOptions, TheTokenComesFromAFileOrTheEnvironmentAndIsNeverShown) {
    const auto dir = ScratchDir("admin-options");
    { std::ofstream(dir / "token") << Token << "\r\n"; }
    { std::ofstream(dir / "short") << "abc\n"; }
    { std::ofstream(dir / "spaced") << "two words in a token file\n"; }
    // token is the value expected after parsing, and empty with ok true means the admin API stays
    // off. args and env are separate so that each source can be tried alone.
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        bool ok;
        std::string token;
    };
    const std::string file = (dir / "token").string();
    // The file ends in CR LF, yet the parsed token must equal Token, so line ends are cut off. A
    // token that is too short, one with spaces and an unreadable file are errors and do not count
    // as no token.
    const std::vector<Case> cases = {
        {{"--admin-token-file", file}, {}, true, Token},
        {{}, {{"FT_ADMIN_TOKEN", Token}}, true, Token},
        {{}, {{"FT_ADMIN_TOKEN_FILE", file}}, true, Token},
        {{}, {}, true, ""},
        {{"--admin-token-file", (dir / "short").string()}, {}, false, ""},
        {{"--admin-token-file", (dir / "spaced").string()}, {}, false, ""},
        {{"--admin-token-file", (dir / "missing").string()}, {}, false, ""},
        {{"--admin-listen", "127.0.0.1:9090"}, {}, false, ""},  // a listener with no token would be an open door
        {{"--admin-listen", "127.0.0.1:9090", "--admin-token-file", file}, {}, true, Token},
    };
    for (const Case& c : cases) {
        std::string error;
        auto o = ParseServerOptions(
            c.args,
            [&](const char* name) -> const char* {
                auto it = c.env.find(name);
                return it == c.env.end() ? nullptr : it->second.c_str();
            },
            error);
        ASSERT_EQ(o.has_value(), c.ok) << (c.args.empty() ? "env" : c.args.back()) << ": " << error;
        if (!o) continue;
        EXPECT_EQ(o->http.adminToken, c.token);
        // main logs these settings in its listening line at every start, so a token in them would
        // end up in the log.
        EXPECT_EQ(EffectiveSettings(*o).dump().find(Token), std::string::npos);
    }
    // These names must be known as settings, or the server would warn at start that nothing reads
    // them.
    EXPECT_TRUE(UnknownServerVariables({"FT_ADMIN_TOKEN=" + Token, "FT_ADMIN_TOKEN_FILE=x", "FT_ADMIN_LISTEN=y"}).empty());
}

// The program as an operator runs it: the token from a file, the admin API on its own
// port, and `fruittank-server admin` as its own process.
TEST(AdminProcess, TheServerTakesItsTokenFileAndAdminAddressAndTheCommandLineReachesIt) {
    const auto dir = ScratchDir("admin-process");
    const std::string tokenFile = (dir / "admin.token").string();
    { std::ofstream(tokenFile) << Token << "\n"; }
    // Chosen beforehand, because the port has to be written into the arguments and the test must
    // know where to connect.
    const int adminPort = FreePort();
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--data-dir", (dir / "data").string(), "--admin-token-file", tokenFile, "--admin-listen",
                              "127.0.0.1:" + std::to_string(adminPort)},
                             (dir / "server").string()));
    EXPECT_TRUE(PortAnswers(adminPort)) << "the admin address listens before the public one";
    // Runs the command through the shell with the token file named in its environment. Both output
    // streams go to one file, which is overwritten by the next run, so it is read at once and
    // returned with the exit status.
    auto run = [&](int port, const std::string& args) {
        const std::string command = "FT_ADMIN_TOKEN_FILE=" + tokenFile + " " + FT_TEST_BINARY_DIR +
                                    "/server/fruittank-server admin --url http://127.0.0.1:" + std::to_string(port) + " " +
                                    args + " > " + (dir / "cli.out").string() + " 2>&1";
        const int status = std::system(command.c_str());
        std::ifstream in(dir / "cli.out");
        // A command ended by a signal has no exit status and is reported as -1, which matches none
        // of the expected values.
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(std::istreambuf_iterator<char>(in), {}));
    };
    auto [rc, out] = run(adminPort, "players recent");
    EXPECT_EQ(rc, 0) << out;
    // Output that is not JSON becomes a value without any members, so the check fails with the
    // text shown and no exception is thrown.
    EXPECT_TRUE(nlohmann::json::parse(out, nullptr, false).contains("players")) << out;
    // The same command sent to the public port reaches the server and is answered with 404, so the
    // exit status is 1 and not the 2 of a failed connection.
    std::tie(rc, out) = run(server.port(), "players recent");
    EXPECT_EQ(rc, 1) << "the public address has no admin routes: " << out;
    EXPECT_NE(out.find("404"), std::string::npos) << out;
    // An orderly stop returns 0 from main. The server is ended before its error file is read, so
    // the file is complete.
    EXPECT_EQ(server.Terminate(), 0);
    std::ifstream err(dir / "server.err");
    const std::string startup(std::istreambuf_iterator<char>(err), {});
    // The start-up settings must say that the admin API is on without showing the token that
    // switched it on.
    EXPECT_NE(startup.find("\"admin\":\"on\""), std::string::npos) << startup;
    EXPECT_EQ(startup.find(Token), std::string::npos) << "the token is never logged";
}

}  // namespace
}  // namespace ftserver::testing
