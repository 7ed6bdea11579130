// The service's contract as the game relies on it, one table run against every way in.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "drivers.h"
#include "server/core/redis_store.h"
#include "support.h"

namespace ftserver::testing {
namespace {

// Checks the service's contract through a Driver, which takes HTTP-style calls and gives back a
// status and a JSON body, so one table of cases can run unchanged over several stores and over
// HTTP. Small helpers build the requests, and SignIn supplies the session token that the later
// calls carry. The driver also holds the clock, in milliseconds, which cases move by hand to cross
// sessions, days and weeks without waiting. The table then runs once per driver kind and case, and
// again over a Redis cluster; a separate test turns public board reading on and off.
constexpr int64_t Second = 1000, Minute = 60 * Second, Hour = 60 * Minute, Day = 24 * Hour;
const char* const Daily = "TopDailyCake";
// This must stay the same board that ContractConfig names in its limit string, or the plausibility
// case would post to a board without those limits.
const char* const Weekly = "TopWeekCake";
const char* const AllTime = "TopGlobalCake";

// What one sign-in answered, kept so that later calls can act as that player. It is a snapshot:
// after a rename `name` still holds the first name, which the suffix checks rely on.
struct Player {
    std::string id, name, token, device;
};

// Sends no token, so the service has to make a new player and answer 201. A field missing from the
// answer becomes an empty string, and the failure is then reported without ending the case.
Player SignIn(Driver& d) {
    Reply r = d.Call("POST", "/v1/auth/anonymous");
    EXPECT_EQ(r.status, 201) << r.body.dump();
    return {r.body.value("playerId", ""), r.body.value("playerName", ""), r.body.value("sessionToken", ""),
            r.body.value("deviceCredential", "")};
}

// Builds the whole request itself because the authorization value needs the Device scheme, where
// the other form of Call takes a bare session token.
Reply SignInWithDevice(Driver& d, const std::string& credential) {
    return d.Call(ApiRequest{"POST", "/v1/auth/anonymous", {}, "Device " + credential, ""});
}

// The score is a double, so 120 leaves as 120.0 in the JSON. Null metadata leaves the key out of
// the body altogether. The status is not checked here; a caller that depends on the post has to
// check it.
Reply Post(Driver& d, const Player& p, const char* board, double score, nlohmann::json metadata = nullptr) {
    nlohmann::json body = {{"score", score}};
    if (!metadata.is_null()) body["metadata"] = metadata;
    return d.Call("POST", std::string("/v1/boards/") + board + "/scores", p.token, body.dump());
}

Reply Top(Driver& d, const Player& p, const char* board, int offset = 0, int limit = 10) {
    return d.Call("GET", std::string("/v1/boards/") + board + "/scores", p.token, "",
                  {{"offset", std::to_string(offset)}, {"limit", std::to_string(limit)}});
}

// Asks about the period that is running by the driver's clock, so the same player can get an entry
// before a reset and a 404 after it.
Reply Own(Driver& d, const Player& p, const char* board) {
    return d.Call("GET", std::string("/v1/boards/") + board + "/scores/me", p.token);
}

// Names a period outright: a daily board by its date, a weekly board by the date of its Monday,
// the all-time board by "all".
Reply Version(Driver& d, const Player& p, const char* board, const std::string& version) {
    return d.Call("GET", std::string("/v1/boards/") + board + "/versions/" + version + "/scores", p.token);
}

// For Player#0042 this gives #0042. The size test matters because size() is unsigned: on a shorter
// name the subtraction would wrap round and substr would throw.
std::string Suffix(const std::string& name) { return name.size() >= 5 ? name.substr(name.size() - 5) : ""; }

// The name becomes part of a test's name, so it must be unique in the table and hold only letters,
// digits and underscores.
struct ContractCase {
    const char* name;
    std::function<void(Driver&)> run;
};

// Built on the first call, so it is ready whenever test registration asks for its size. The index
// range, the test body and the test names all read this one vector, which keeps an index pointing
// at the same case in each.
const std::vector<ContractCase>& Cases() {
    static const std::vector<ContractCase> cases = {
        {"sign_in_creates_an_anonymous_player",
         [](Driver& d) {
             Player p = SignIn(d);
             EXPECT_TRUE(std::regex_match(p.id, std::regex("[0-9a-f]{32}")));
             EXPECT_TRUE(std::regex_match(p.name, std::regex("Player#[0-9]{4}"))) << p.name;
             EXPECT_FALSE(p.token.empty());
             Player q = SignIn(d);
             // The names are not compared, because four digits leave room for two players to get
             // the same one.
             EXPECT_NE(p.id, q.id);
             EXPECT_NE(p.token, q.token);
         }},
        {"a_stored_session_signs_the_same_player_in",
         [](Driver& d) {
             Player p = SignIn(d);
             Reply again = d.Call("POST", "/v1/auth/anonymous", p.token);
             // 200 rather than the 201 of a new player: the token decides whether sign-in finds a
             // player or makes one.
             ASSERT_EQ(again.status, 200) << again.body.dump();
             EXPECT_EQ(again.body["playerId"], p.id);
             EXPECT_EQ(again.body["playerName"], p.name);
             EXPECT_EQ(again.body["created"], false);
             Reply me = d.Call("GET", "/v1/me", p.token);
             EXPECT_EQ(me.body["playerId"], p.id);
         }},
        {"a_device_credential_signs_the_same_player_in_with_a_new_session_even_after_it_expired",
         [](Driver& d) {
             Player p = SignIn(d);
             // The id can be put into the pattern as it is, since lowercase hex digits hold
             // nothing that a regular expression treats specially.
             ASSERT_TRUE(std::regex_match(p.device, std::regex(p.id + "\\.[0-9a-f]{64}"))) << p.device;
             EXPECT_NE(p.device, p.token) << "the credential is not the session";
             // Posted to the all-time board because 181 days later the daily and weekly boards are
             // in other periods, where this player has no entry.
             ASSERT_EQ(Post(d, p, AllTime, 77).status, 200);
             // 181 days is 15,638,400,000 ms, more than 32 bits hold, so the 64-bit type of Day
             // matters here.
             d.clock.AdvanceMs(181 * Day);
             EXPECT_EQ(d.Call("GET", "/v1/me", p.token).status, 401) << "the session ran out";
             EXPECT_EQ(d.Call("POST", "/v1/auth/anonymous", p.token).body["error"], "expired_token");
             Reply again = SignInWithDevice(d, p.device);
             ASSERT_EQ(again.status, 200) << again.body.dump();
             EXPECT_EQ(again.body["playerId"], p.id) << "the answer says which player";
             EXPECT_EQ(again.body["created"], false);
             EXPECT_FALSE(again.body.contains("deviceCredential")) << "issued once";
             const std::string fresh = again.body.value("sessionToken", "");
             EXPECT_NE(fresh, p.token);
             // The old id with the new token: Own sends just the token, so finding the 77 shows
             // that the new session leads to the same player.
             Player same{p.id, p.name, fresh, p.device};
             EXPECT_EQ(Own(d, same, AllTime).body["score"], 77) << "the same player's entry";
             EXPECT_EQ(SignInWithDevice(d, p.device).status, 200) << "the credential is long-lived";
         }},
        {"sign_in_refusals_tell_a_wrong_secret_from_a_player_that_no_longer_exists",
         [](Driver& d) {
             Player p = SignIn(d);
             // A real id with a well-formed but different secret, so the refusal has to come from
             // comparing the secret and not from the format or the lookup.
             const std::string otherSecret = p.id + "." + std::string(64, 'a');
             const std::string unknownId = std::string(32, 'b') + "." + std::string(64, 'a');
             struct Row {
                 std::string header;
                 int status;
                 const char* error;
             };
             // The second and last rows swap the two secrets, the session token sent as Device and
             // the credential sent as Bearer, so neither may stand in for the other. The unknown
             // id is well formed and must give 404 under both schemes.
             for (const Row& row : std::vector<Row>{{"Device " + otherSecret, 401, "bad_credential"},
                                                    {"Device " + p.token, 401, "bad_credential"},
                                                    {"Device nonsense", 401, "bad_credential"},
                                                    {"Device " + unknownId, 404, "player_gone"},
                                                    {"Bearer " + unknownId, 404, "player_gone"},
                                                    {"Bearer " + p.device, 401, "bad_token"}}) {
                 Reply r = d.Call(ApiRequest{"POST", "/v1/auth/anonymous", {}, row.header, ""});
                 EXPECT_EQ(r.status, row.status) << row.header << " " << r.body.dump();
                 EXPECT_EQ(r.body.value("error", ""), row.error) << row.header;
             }
             EXPECT_EQ(SignInWithDevice(d, p.device).status, 200) << "refusals change nothing";
         }},
        {"names_come_back_with_the_service_suffix",
         [](Driver& d) {
             Player p = SignIn(d);
             Reply r = d.Call("PUT", "/v1/me/name", p.token, R"({"name":"Cake_Lover"})");
             ASSERT_EQ(r.status, 200) << r.body.dump();
             // A player first named Player#0042 becomes Cake_Lover#0042: the client chooses the
             // front part and the suffix stays as it was.
             EXPECT_EQ(r.body["playerName"], "Cake_Lover" + Suffix(p.name));
             // The score goes in after the rename, so the check below covers the name on a new
             // entry and not on one that was already there.
             ASSERT_EQ(Post(d, p, AllTime, 10).status, 200);
             Reply top = Top(d, p, AllTime);
             EXPECT_EQ(top.body["results"][0]["playerName"], "Cake_Lover" + Suffix(p.name));
             // Thirty UTF-16 units, non-ASCII included, is still a name.
             std::string thirty = "\xC3\xA9" + std::string(29, 'x');
             // The bytes C3 A9 are one UTF-16 unit, so this name is 31 bytes long but 30 units; a
             // limit of thirty counted in bytes would refuse it.
             EXPECT_EQ(d.Call("PUT", "/v1/me/name", p.token, nlohmann::json{{"name", thirty}}.dump()).status, 200);
         }},
        {"a_board_keeps_the_best_score",
         [](Driver& d) {
             Player p = SignIn(d);
             // Zero is a real score: it must create an entry, which the daily check further down
             // reads back as 0 and not as a 404.
             for (const char* b : {Daily, Weekly, AllTime}) ASSERT_EQ(Post(d, p, b, 0, {{"Level", "0,"}}).status, 200);
             EXPECT_EQ(Post(d, p, AllTime, 120, {{"Level", "3"}}).body["score"], 120);
             Reply lower = Post(d, p, AllTime, 50);
             EXPECT_EQ(lower.body["score"], 120) << "a lower post leaves the kept score";
             EXPECT_EQ(lower.body["metadata"]["Level"], "3") << "and the kept score's metadata";
             EXPECT_EQ(Post(d, p, AllTime, 121).body["score"], 121);
             EXPECT_EQ(Own(d, p, Daily).body["score"], 0);
             // Four posts went to this board, 0, 120, 50 and 121, and still make one entry, since
             // a board holds one per player.
             EXPECT_EQ(Top(d, p, AllTime).body["total"], 1);
         }},
        {"ranks_are_zero_based_and_ties_go_to_the_earlier_score",
         [](Driver& d) {
             Player a = SignIn(d), b = SignIn(d), c = SignIn(d);
             Post(d, a, AllTime, 100);
             d.clock.AdvanceMs(Second);
             EXPECT_EQ(Post(d, b, AllTime, 200).body["rank"], 0);
             d.clock.AdvanceMs(Second);
             // c equals a's 100 but came a second later, so the order is b with 200, a, then c at
             // rank 2.
             EXPECT_EQ(Post(d, c, AllTime, 100).body["rank"], 2);
             d.clock.AdvanceMs(Second);
             Post(d, a, AllTime, 100);  // the same score again keeps its first time
             Reply top = Top(d, a, AllTime);
             ASSERT_EQ(top.body["results"].size(), 3u);
             EXPECT_EQ(top.body["results"][0]["playerId"], b.id);
             // If a's repeated 100 had taken a new time, c would now stand here and a would have
             // dropped to rank 2.
             EXPECT_EQ(top.body["results"][1]["playerId"], a.id);
             EXPECT_EQ(top.body["results"][2]["playerId"], c.id);
             for (int i = 0; i < 3; ++i) EXPECT_EQ(top.body["results"][i]["rank"], i);
             EXPECT_EQ(Own(d, c, AllTime).body["rank"], 2);
         }},
        {"pages_have_offset_limit_and_total",
         [](Driver& d) {
             std::vector<Player> players;
             for (int i = 0; i < 5; ++i) {
                 players.push_back(SignIn(d));
                 Post(d, players.back(), Weekly, 10 * (i + 1));
             }
             // The scores are 50, 40, 30, 20 and 10 from the top, so skipping one and taking two
             // gives 40 and 30. The rank counts from the top of the board and not of the page: the
             // first row here has rank 1.
             Reply page = Top(d, players[0], Weekly, 1, 2);
             ASSERT_EQ(page.status, 200);
             EXPECT_EQ(page.body["total"], 5);
             EXPECT_EQ(page.body["limit"], 2);
             ASSERT_EQ(page.body["results"].size(), 2u);
             EXPECT_EQ(page.body["results"][0]["score"], 40);
             EXPECT_EQ(page.body["results"][0]["rank"], 1);
             EXPECT_EQ(page.body["results"][1]["score"], 30);
             // An offset beyond the five entries is not an error: the page is empty, and the total
             // still tells the client how many there are.
             Reply past = Top(d, players[0], Weekly, 7, 5);
             EXPECT_EQ(past.status, 200);
             EXPECT_EQ(past.body["total"], 5);
             EXPECT_TRUE(past.body["results"].empty());
             // players[2] has 30. A range limit of 1 asks for one neighbour on either side, so the
             // rows are 40, 30 and 20 with the player in the middle.
             Reply range = d.Call("GET", std::string("/v1/boards/") + Weekly + "/scores/me/range", players[2].token, "",
                                  {{"rangeLimit", "1"}});
             ASSERT_EQ(range.body["results"].size(), 3u);
             EXPECT_EQ(range.body["results"][1]["playerId"], players[2].id);
         }},
        {"own_entry_has_its_rank_and_a_player_without_one_gets_404",
         [](Driver& d) {
             Player a = SignIn(d), b = SignIn(d);
             Post(d, a, Daily, 5);
             Post(d, b, Daily, 7);
             Reply own = Own(d, a, Daily);
             ASSERT_EQ(own.status, 200);
             EXPECT_EQ(own.body["playerId"], a.id);
             EXPECT_EQ(own.body["rank"], 1);
             EXPECT_EQ(own.body["score"], 5);
             // The new player's token is valid, so the 404 can only come from the missing entry.
             EXPECT_EQ(Own(d, SignIn(d), Daily).status, 404);
         }},
        {"a_post_says_whether_it_raised_the_best_and_every_score_is_a_whole_number",
         [](Driver& d) {
             Player p = SignIn(d);
             struct Step {
                 double score;
                 bool improved;
                 int kept;
             };
             // The third step repeats the best score: equal is not an improvement. The last shows
             // that a 0 after 1001 is accepted with 200 but changes nothing.
             for (const Step& s : {Step{1000, true, 1000}, Step{999, false, 1000}, Step{1000, false, 1000},
                                   Step{1001, true, 1001}, Step{0, false, 1001}}) {
                 SCOPED_TRACE(s.score);
                 Reply r = Post(d, p, AllTime, s.score);
                 ASSERT_EQ(r.status, 200) << r.body.dump();
                 EXPECT_EQ(r.body["improved"], s.improved);
                 EXPECT_EQ(r.body["score"], s.kept);
                 // The comparison above would also pass for 1000.0, because the JSON library
                 // compares integers and floats by value. This line demands the integer form,
                 // although Post sends the score as a double.
                 EXPECT_TRUE(r.body["score"].is_number_integer()) << r.body.dump();
                 d.clock.AdvanceMs(Second);
             }
             Reply own = Own(d, p, AllTime);
             EXPECT_TRUE(own.body["score"].is_number_integer()) << own.body.dump();
             EXPECT_FALSE(own.body.contains("improved")) << "only a post answers it";
             Reply top = Top(d, p, AllTime);
             EXPECT_TRUE(top.body["results"][0]["score"].is_number_integer()) << top.body.dump();
         }},
        {"a_score_past_a_boards_plausibility_limits_is_refused_and_nothing_is_kept",
         [](Driver& d) {
             // The weekly board allows 5000 at most, and a rise of 1000 in one post.
             Player p = SignIn(d);
             struct Step {
                 double score;
                 int status;
                 int kept;  // the best afterwards (0: none)
             };
             // With no entry the rise counts from zero, so 1001 is refused and 1000 passes. From
             // 1000, a post of 2001 would rise by 1001 and is refused, while 2000 rises by exactly
             // 1000. The repeated 3000 rises by nothing and is accepted.
             for (const Step& s : {Step{5001, 422, 0}, Step{1001, 422, 0}, Step{1000, 200, 1000}, Step{2001, 422, 1000},
                                   Step{2000, 200, 2000}, Step{3000, 200, 3000}, Step{3000, 200, 3000}}) {
                 SCOPED_TRACE(s.score);
                 Reply r = Post(d, p, Weekly, s.score);
                 EXPECT_EQ(r.status, s.status) << r.body.dump();
                 EXPECT_EQ(r.body.value("error", ""), s.status == 422 ? "implausible_score" : "");
                 Reply own = Own(d, p, Weekly);
                 // After a refused first post there must be no entry at all, not one with score 0,
                 // so the answer is a 404 with no score to compare.
                 if (s.kept == 0) {
                     EXPECT_EQ(own.status, 404);
                 } else {
                     EXPECT_EQ(own.body["score"], s.kept);
                 }
             }
             EXPECT_EQ(Post(d, p, AllTime, 4194303).status, 200) << "other boards keep the service's range";
         }},
        {"equal_scores_in_the_same_second_rank_the_earlier_post_first",
         [](Driver& d) {
             // Posts a few milliseconds apart, in an order that is neither the players' ids
             // ascending nor descending, whichever a store might fall back on.
             std::vector<Player> posting;
             for (int i = 0; i < 4; ++i) posting.push_back(SignIn(d));
             std::sort(posting.begin(), posting.end(), [](const Player& a, const Player& b) { return a.id < b.id; });
             // Numbering the sorted ids 0 to 3, the posts now go in the order 0, 2, 1, 3.
             std::swap(posting[1], posting[2]);
             for (const Player& p : posting) {
                 ASSERT_EQ(Post(d, p, Daily, 50).status, 200);
                 // The four posts fall within 9 ms, so a store that kept times in whole seconds
                 // would see them as equal and could not give the order expected below.
                 d.clock.AdvanceMs(3);
             }
             Reply top = Top(d, posting[0], Daily);
             ASSERT_EQ(top.body["results"].size(), posting.size());
             for (size_t i = 0; i < posting.size(); ++i) {
                 EXPECT_EQ(top.body["results"][i]["playerId"], posting[i].id) << i;
                 EXPECT_EQ(top.body["results"][i]["rank"], i);
             }
             EXPECT_EQ(Own(d, posting.back(), Daily).body["rank"], posting.size() - 1);
             EXPECT_EQ(Post(d, posting[0], Daily, 50).body["rank"], 0) << "a later equal post keeps the earlier place";
         }},
        {"the_daily_board_restarts_at_midnight_of_the_reset_zone",
         [](Driver& d) {
             // The dates in these cases need the driver's clock to start at Friday 2027-01-01,
             // 00:00 in the reset zone; the advances are counted from there.
             d.clock.AdvanceMs(23 * Hour + 59 * Minute);  // Friday 23:59
             Player p = SignIn(d);
             for (const char* b : {Daily, Weekly, AllTime}) Post(d, p, b, 42);
             d.clock.AdvanceMs(2 * Minute);  // Saturday 00:01
             // Nobody has posted on Saturday yet: the clock alone must move the board on to a new,
             // empty period.
             EXPECT_EQ(Top(d, p, Daily).body["total"], 0);
             EXPECT_EQ(Top(d, p, Daily).body["versionId"], "2027-01-02");
             EXPECT_EQ(Own(d, p, Daily).status, 404);
             EXPECT_EQ(Top(d, p, Weekly).body["total"], 1);
             EXPECT_EQ(Top(d, p, AllTime).body["total"], 1);
             // The reset hides Friday's entry from the current board but does not delete it; it
             // can still be read under its own date.
             Reply yesterday = Version(d, p, Daily, "2027-01-01");
             ASSERT_EQ(yesterday.status, 200);
             EXPECT_EQ(yesterday.body["results"][0]["score"], 42);
         }},
        {"the_weekly_board_restarts_on_monday",
         [](Driver& d) {
             d.clock.AdvanceMs(2 * Day + 23 * Hour);  // Sunday 2027-01-03 23:00
             Player p = SignIn(d);
             Post(d, p, Weekly, 9);
             // A week is named after its Monday, so Sunday 3 January still belongs to a version
             // dated in the year before.
             EXPECT_EQ(Top(d, p, Weekly).body["versionId"], "2026-12-28");
             d.clock.AdvanceMs(2 * Hour);  // Monday 01:00
             EXPECT_EQ(Top(d, p, Weekly).body["total"], 0);
             EXPECT_EQ(Top(d, p, Weekly).body["versionId"], "2027-01-04");
             EXPECT_EQ(Version(d, p, Weekly, "2026-12-28").body["total"], 1);
             // A Tuesday names no weekly period, and it must be refused rather than answered with
             // an empty page.
             EXPECT_EQ(Version(d, p, Weekly, "2026-12-29").status, 400) << "a week starts on a Monday";
         }},
        {"old_daily_and_weekly_periods_are_pruned",
         [](Driver& d) {
             Player p = SignIn(d);
             for (const char* b : {Daily, Weekly, AllTime}) Post(d, p, b, 1);
             d.clock.AdvanceMs(2 * Day);
             // Each advance in this case is followed by a post before old periods are read, so the
             // case does not require that reading alone prunes them.
             Post(d, p, Daily, 2);
             EXPECT_EQ(Version(d, p, Daily, "2027-01-01").body["total"], 1) << "two past days are kept";
             d.clock.AdvanceMs(Day);  // Monday 2027-01-04: 2027-01-01 is three days back
             Post(d, p, Daily, 3);
             // With two past days kept, Monday the 4th keeps the 3rd and the 2nd, and the 1st
             // goes.
             EXPECT_EQ(Version(d, p, Daily, "2027-01-01").body["total"], 0);
             EXPECT_EQ(Version(d, p, Daily, "2027-01-03").body["total"], 1);
             // An empty day is told apart: pruned past the kept ones, unplayed within them.
             struct EmptyDay {
                 const char* version;
                 bool pruned;
             };
             // The 2nd is the telling row: nobody posted that day, so it is as empty as the pruned
             // 1st, yet it lies within the kept days and must not be called pruned.
             for (const EmptyDay& day : {EmptyDay{"2027-01-01", true}, EmptyDay{"2027-01-02", false},
                                         EmptyDay{"2027-01-03", false}, EmptyDay{"2027-01-04", false}}) {
                 Reply page = Version(d, p, Daily, day.version);
                 ASSERT_EQ(page.status, 200) << day.version;
                 EXPECT_EQ(page.body["pruned"], day.pruned) << day.version;
             }
             EXPECT_EQ(Version(d, p, Weekly, "2026-12-28").body["total"], 1) << "one past week is kept";
             EXPECT_EQ(Version(d, p, AllTime, "all").body["total"], 1) << "all-time is never pruned";
             d.clock.AdvanceMs(14 * Day);
             // It is now Monday 2027-01-18, and the one past week kept is that of 2027-01-11. The
             // post goes to the daily board, so the weekly board must lose its old period without
             // a post of its own.
             Post(d, p, Daily, 4);
             EXPECT_EQ(Version(d, p, Weekly, "2026-12-28").body["total"], 0);
         }},
    };
    return cases;
}

// The cases are written to these numbers: the pruning dates follow from keeping two days and one
// week, and the plausibility steps from the weekly limits. Change them together.
ServiceConfig ContractConfig() {
    ServiceConfig c;
    c.keepDailyPeriods = 2;
    c.keepWeeklyPeriods = 1;
    // The fields are board, highest score and largest rise in one post. A result that tests false
    // means they were accepted. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    EXPECT_FALSE(ApplyBoardLimits("TopWeekCake:5000:1000", c.boards));
    return c;
}

// The parameter is a driver kind and an index into Cases(), so each pair is reported as a test of
// its own.
class Contract : public ::testing::TestWithParam<std::tuple<std::string, size_t>> {};

TEST_P(Contract, Holds) {
    auto [kind, index] = GetParam();
    std::string whyNot;
    auto driver = MakeDriver(kind, ContractConfig(), whyNot);
    // A null driver means that this kind cannot run here; the test is then skipped with the reason
    // instead of failing.
    if (!driver) GTEST_SKIP() << whyNot;
    Cases()[index].run(*driver);
}

INSTANTIATE_TEST_SUITE_P(Server, Contract,
                         ::testing::Combine(::testing::Values("sqlite", "redis", "http"),
                                            ::testing::Range<size_t>(0, Cases().size())),
                         [](const auto& info) {
                             // Gives names such as sqlite_a_board_keeps_the_best_score, so a
                             // failure tells both the store and the broken rule.
                             return std::get<0>(info.param) + "_" + Cases()[std::get<1>(info.param)].name;
                         });

// The same table over a Redis Cluster of three masters: one cluster for the whole
// table (starting one per case would cost seconds each), emptied before every case.
TEST(ClusterContract, EveryCaseHoldsOnThreeMasters) {
    RedisCluster cluster;
    std::string whyNot;
    if (!cluster.Start(3, 0, whyNot)) GTEST_SKIP() << whyNot;
    for (const ContractCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Leftover entries would upset the cases that count totals or expect exact ranks.
        ASSERT_TRUE(cluster.FlushAll());
        // A new driver for each case matters beyond the data: the dated cases need the clock back
        // at its start.
        auto driver = MakeDriverOver(std::make_unique<RedisStore>(*ParseRedisUrl(cluster.url())), ContractConfig());
        c.run(*driver);
        // An ASSERT that fails inside a case leaves just that case's function, so the loop has to
        // look for it here. After a failed EXPECT the remaining cases still run.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// --public-boards: pages read without a token; everything else, and a wrong token, still
// needs one. Off, a page without a token is 401 as before.
class PublicBoards : public ::testing::TestWithParam<std::string> {};

// The same calls run with the setting on and off. The two page reads change between 200 and 401;
// the player's own entry, the post and the wrong token must give 401 both times.
TEST_P(PublicBoards, PagesReadWithoutATokenOnlyWhenOn) {
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        ServiceConfig config;
        config.publicBoards = on;
        std::string whyNot;
        auto d = MakeDriver(GetParam(), config, whyNot);
        if (!d) GTEST_SKIP() << whyNot;
        Player p = SignIn(*d);
        // The post gives the public page a row to show, so the check below can tell real results
        // from an empty 200.
        ASSERT_EQ(Post(*d, p, Daily, 12).status, 200);
        Reply top = d->Call("GET", std::string("/v1/boards/") + Daily + "/scores");
        EXPECT_EQ(top.status, on ? 200 : 401) << top.body.dump();
        if (on) {
            EXPECT_EQ(top.body["results"][0]["playerId"], p.id);
        }
        EXPECT_EQ(d->Call("GET", std::string("/v1/boards/") + Daily + "/versions/2027-01-01/scores").status, on ? 200 : 401);
        EXPECT_EQ(d->Call("GET", std::string("/v1/boards/") + Daily + "/scores/me").status, 401) << "own entry needs a player";
        EXPECT_EQ(d->Call("POST", std::string("/v1/boards/") + Daily + "/scores", "", R"({"score":5})").status, 401);
        // With the setting on, this page would be served with no token at all, so the 401 shows
        // that a bad token is not treated as a missing one.
        EXPECT_EQ(d->Call("GET", std::string("/v1/boards/") + Daily + "/scores", p.token + "x").status, 401)
            << "a token given is checked";
    }
}

INSTANTIATE_TEST_SUITE_P(Server, PublicBoards, ::testing::Values("sqlite", "http"));

}  // namespace
}  // namespace ftserver::testing
