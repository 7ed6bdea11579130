// Periods in the reset zone, the rank key, the name rules, a damaged and an older store file.
#include <gtest/gtest.h>

#include <hiredis/hiredis.h>
#include <sqlite3.h>

#include <fstream>

#include "server/core/clock.h"
#include "server/core/periods.h"
#include "server/core/rank_key.h"
#include "server/core/redis_store.h"
#include "server/core/service.h"
#include "server/core/sqlite_store.h"
#include "server/core/tokens.h"
#include "server/core/validate.h"
#include "support.h"

namespace ftserver::testing {
namespace {

// In milliseconds, like the UTC timestamps it is added to.
constexpr int64_t Hour = 3600000;
constexpr int64_t Jan1 = 1798761600000;  // 2027-01-01 00:00 UTC, a Friday

// Each instant is shifted by the offset first and then cut into days and weeks, so one moment can
// belong to different periods in different zones.
TEST(Periods, DaysAndWeeksStartInTheResetZone) {
    // The offset is in minutes east of UTC, so New York in winter is negative. For the first Tokyo
    // row, Jan1 - 10 h is 14:00 UTC on 31 December, and nine hours more give 23:00 on that same
    // day.
    struct Case {
        int64_t utcMs;
        int32_t offsetMinutes;
        const char* day;
        const char* week;
    } cases[] = {
        {Jan1, 0, "2027-01-01", "2026-12-28"},
        {Jan1 - 1, 0, "2026-12-31", "2026-12-28"},
        {Jan1 - 10 * Hour, 9 * 60, "2026-12-31", "2026-12-28"},   // 23:00 in Tokyo
        {Jan1 - 8 * Hour, 9 * 60, "2027-01-01", "2026-12-28"},    // 01:00 in Tokyo
        {Jan1 + 2 * 24 * Hour + 20 * Hour, 0, "2027-01-03", "2026-12-28"},  // Sunday night
        {Jan1 + 2 * 24 * Hour + 20 * Hour, 5 * 60, "2027-01-04", "2027-01-04"},  // already Monday at +05:00
        {Jan1 + 3 * Hour, -5 * 60, "2026-12-31", "2026-12-28"},   // New York, still the old year
    };
    for (const Case& c : cases) {
        // The offset matters only in this step. What follows works on a whole day number, so the
        // daily and the weekly text come from the same local day.
        int32_t day = LocalDayNumber(c.utcMs, c.offsetMinutes);
        EXPECT_EQ(VersionText(Period::Daily, PeriodStart(Period::Daily, day)), c.day) << c.utcMs << " " << c.offsetMinutes;
        // Weeks start on Monday: 2027-01-01 is a Friday, so its week is named after 2026-12-28, in
        // the year before.
        EXPECT_EQ(VersionText(Period::Weekly, PeriodStart(Period::Weekly, day)), c.week) << c.utcMs << " " << c.offsetMinutes;
    }
    EXPECT_EQ(VersionText(Period::AllTime, 0), "all");
    // Parsing accepts just the text that names a period's start. 2027-01-04 is a Monday and passes
    // for a week, while the Tuesday after it is a real date but starts no week.
    EXPECT_TRUE(ParseVersion(Period::Weekly, "2027-01-04"));
    EXPECT_FALSE(ParseVersion(Period::Weekly, "2027-01-05"));
    // The rest are refused for a day that does not exist, for a word that belongs to another
    // period, and for a month without its leading zero.
    EXPECT_FALSE(ParseVersion(Period::Daily, "2027-02-30"));
    EXPECT_FALSE(ParseVersion(Period::Daily, "all"));
    EXPECT_FALSE(ParseVersion(Period::Daily, "2027-1-01"));
}

// The key as the release before milliseconds wrote it.
int64_t SecondsKey(int64_t score, int64_t postedMs) {
    // The score fills the high part and the seconds since the epoch are subtracted in the low
    // part, so a larger key means a better score or, at equal scores, an earlier post: one second
    // later lowers the key by 1. The time must lie between the epoch and the end of the span, or
    // it would spill into the score. The division drops the milliseconds, so two posts within one
    // second get the same key.
    return score * SecondsRankKeySpan + (SecondsRankKeySpan - 1 - (postedMs - RankKeyEpochMs) / 1000);
}

TEST(RankKey, OrdersByScoreThenByTheEarlierPostToTheMillisecond) {
    // The better score is posted about eleven and a half days after the others and must still win:
    // time decides between equal scores and cannot outweigh one point.
    int64_t early = MakeRankKey(100, Jan1), late = MakeRankKey(100, Jan1 + 1000), better = MakeRankKey(101, Jan1 + 999999999);
    EXPECT_GT(early, late);
    EXPECT_GT(better, early);
    EXPECT_GT(MakeRankKey(100, Jan1 + 1), MakeRankKey(100, Jan1 + 2)) << "the same second, a millisecond apart";
    // The highest score at the earliest possible time gives the largest key there is. If it
    // overflowed int64_t it would turn negative and fall below its neighbour.
    int64_t top = MakeRankKey(MaxScore, RankKeyEpochMs);
    EXPECT_GT(top, MakeRankKey(MaxScore - 1, RankKeyEpochMs)) << "the largest key does not wrap";
    // Redis keeps sorted set scores as doubles, which hold integers exactly up to 2^53. The whole
    // key can be larger than that, so the key divided by 1024 is what has to fit.
    EXPECT_LT(top / 1024, int64_t{1} << 53) << "Redis holds the key's high part exactly";
    EXPECT_EQ(ScoreOfRankKey(late), 100);
    EXPECT_EQ(ScoreOfRankKey(top), static_cast<int64_t>(MaxScore));
    EXPECT_EQ(PostedMsOfRankKey(late), Jan1 + 1000);
    EXPECT_EQ(PostedMsOfRankKey(MakeRankKey(7, Jan1 + 1234)), Jan1 + 1234);
    // Zero, a middle value and the maximum cover both ends of the score range. The time is a whole
    // second because a seconds key has lost the fraction and could not give it back.
    for (int64_t score : {int64_t{0}, int64_t{100}, static_cast<int64_t>(MaxScore)})
        EXPECT_EQ(RankKeyFromSecondsKey(SecondsKey(score, Jan1 + 5000)), MakeRankKey(static_cast<double>(score), Jan1 + 5000));
}

TEST(Names, FollowTheNicknameRulesAndRefuseWhatNoServiceShouldStore) {
    // The names are raw UTF-8 bytes. The limit of 30 counts UTF-16 units, so the four-byte cherry
    // costs two and leaves room for 28 letters. Some literals are split before the "b" because a
    // hex escape would otherwise take that letter as another digit.
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {"Player_Ab3dE", true},
        {std::string(30, 'a'), true},
        {std::string(31, 'a'), false},
        {"\xF0\x9F\x8D\x92" + std::string(28, 'a'), true},   // a cherry is two UTF-16 units: 30
        {"\xF0\x9F\x8D\x92" + std::string(29, 'a'), false},  // 31
        {"", false},
        {"a b", false},
        {"a\tb", false},
        {"a\xC2\xA0" "b", false},      // no-break space
        {"a\xE2\x80\xAE" "b", false},  // right-to-left override
        {"\xC0\xAF", false},           // overlong '/'
        {"\xED\xA0\x80", false},       // surrogate
        {"abc\xE2\x82", false},        // cut short
        {"caf\xC3\xA9", true},
    };
    // CheckName returns something that tests true when it refuses a name, hence the negation.
    for (const Case& c : cases) EXPECT_EQ(!CheckName(c.name), c.ok) << c.name;
}

TEST(SqliteStoreFile, ADamagedFileIsAClearErrorNamingIt) {
    auto dir = ScratchDir("damaged");
    {
        // The inner scope closes the stream, so the bytes are on disk before the store opens the
        // file.
        std::ofstream f(dir / SqliteStore::FileName, std::ios::binary);
        // A SQLite database starts with a fixed header text; 5000 equal bytes do not have it, so
        // SQLite cannot take this for a database.
        f << std::string(5000, '\x5a');
    }
    // The exception is caught by hand because its message is checked too: it must contain the full
    // path, so an operator knows which file to look at.
    try {
        SqliteStore store(dir);
        FAIL() << "opened a damaged file";
    } catch (const StoreUnavailable& e) {
        EXPECT_NE(std::string(e.what()).find((dir / SqliteStore::FileName).string()), std::string::npos) << e.what();
    }
    // An unchanged size shows that the failed open neither replaced the file with a new database
    // nor emptied it.
    EXPECT_EQ(std::filesystem::file_size(dir / SqliteStore::FileName), 5000u) << "left for the operator";
}

// A file written before device credentials: its players gain the column at open, and
// one signs in with its session as the same player and gets a credential once.
TEST(SqliteStoreFile, AnOlderFileGainsDeviceCredentialsAndKeepsItsPlayers) {
    auto dir = ScratchDir("older");
    // The table gets the hash of the secret, while the plain secret is kept here to sign in with
    // later.
    const std::string id = NewPlayerId(), secret = NewTokenSecret();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir / SqliteStore::FileName).string().c_str(), &db), SQLITE_OK);
        // There is no device_hash column and no user_version is set. The expiry is the start of
        // 2100, well after the clock used below, so the session is still valid at sign-in.
        const std::string sql =
            "CREATE TABLE players(row INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, name TEXT NOT NULL,"
            " token_hash TEXT NOT NULL, expires_ms INTEGER NOT NULL, created_ms INTEGER NOT NULL);"
            "INSERT INTO players(id, name, token_hash, expires_ms, created_ms) VALUES('" + id + "', 'Berry', '" +
            Sha256Hex(secret) + "', 4102444800000, 1);";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    SqliteStore store(dir);
    auto p = store.FindPlayer(id);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "Berry");
    // A player from before the column existed reads as having an empty hash, which stands for no
    // credential yet.
    EXPECT_TRUE(p->deviceHash.empty());
    ManualClock clock{1798761600000};
    LeaderboardService service(store, clock);
    // A session token is the player id, a dot and the plain secret. This sign-in finds a player
    // without a credential, so it is the one that hands it out.
    auto first = service.SignInStored(id + "." + secret);
    ASSERT_TRUE(first) << first.error.message;
    EXPECT_EQ(first.value->player.playerId, id);
    ASSERT_FALSE(first.value->deviceCredential.empty());
    auto again = service.SignInStored(id + "." + secret);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again.value->deviceCredential.empty()) << "issued once";
    // The credential must lead back to the same player by itself, without the session token.
    auto device = service.SignInDevice(first.value->deviceCredential);
    ASSERT_TRUE(device) << device.error.message;
    EXPECT_EQ(device.value->player.playerId, id);
}

// Reads the schema number without going through SqliteStore, which could migrate the file. Returns
// -1 if any step fails; a file whose number was never set gives 0.
int UserVersion(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_stmt* s = nullptr;
    int v = -1;
    // Opening read-only means a missing file is an error instead of being created, and the check
    // cannot alter what it measures.
    if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        v = sqlite3_column_int(s, 0);
    // The statement goes before the connection, since sqlite3_close refuses to close while one is
    // open. Both calls accept null, so they also serve the paths where a step above failed.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return v;
}

// Files as earlier releases wrote them (no version number; with and without device
// credentials) are migrated once at open and keep every player and score.
TEST(SqliteStoreFile, EarlierReleasesFilesAreMigratedOnceAndKeepTheirRows) {
    // This is a printf format: the %s at the end of the players columns takes the optional device
    // column. Any other percent sign added here would have to be doubled.
    const std::string players =
        "CREATE TABLE players(row INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, name TEXT NOT NULL,"
        " token_hash TEXT NOT NULL, expires_ms INTEGER NOT NULL, created_ms INTEGER NOT NULL%s);"
        "CREATE TABLE boards(row INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE);"
        "CREATE TABLE entries(board INTEGER NOT NULL REFERENCES boards(row) ON DELETE CASCADE,"
        " player INTEGER NOT NULL REFERENCES players(row), rank_key INTEGER NOT NULL, metadata TEXT NOT NULL DEFAULT '',"
        " PRIMARY KEY(board, player)) WITHOUT ROWID;"
        "INSERT INTO players(row, id, name, token_hash, expires_ms, created_ms) VALUES(1, 'p1', 'Berry', 'h', 4102444800000, 1);"
        "INSERT INTO boards(row, key) VALUES(1, 'TopGlobalCake:all');";
    // deviceColumn is SQL pasted after the last column, so it is either empty or starts with its
    // own comma.
    struct Case {
        const char* name;
        const char* deviceColumn;
    };
    for (const Case& c : {Case{"before device credentials", ""},
                          Case{"with device credentials", ", device_hash TEXT NOT NULL DEFAULT ''"}}) {
        SCOPED_TRACE(c.name);
        // Both cases ask for the same name, and the CREATE TABLE statements need a directory
        // without a database left in it.
        auto dir = ScratchDir("migrate");
        const auto file = dir / SqliteStore::FileName;
        // One score and time in both formats: the old key is written to the file and the new one
        // is expected back.
        const int64_t key = MakeRankKey(321, Jan1);
        const int64_t oldKey = SecondsKey(321, Jan1);
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
            // snprintf cuts text that is too long instead of running past the buffer, so a longer
            // schema needs a larger array or the script loses its end.
            char sql[2048];
            std::snprintf(sql, sizeof sql, players.c_str(), c.deviceColumn);
            std::string all = std::string(sql) + "INSERT INTO entries VALUES(1, 1, " + std::to_string(oldKey) + ", '');";
            ASSERT_EQ(sqlite3_exec(db, all.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            sqlite3_close(db);
        }
        {
            SqliteStore store(dir);
            // 0 is the user_version of a file that never had one set. It differs from -1, which
            // means that this open migrated nothing.
            EXPECT_EQ(store.MigratedFrom(), 0);
            auto p = store.FindPlayer("p1");
            ASSERT_TRUE(p);
            EXPECT_EQ(p->name, "Berry");
            auto own = store.Own("TopGlobalCake:all", "p1");
            ASSERT_TRUE(own);
            EXPECT_EQ(own->rankKey, key) << "the seconds key, in milliseconds";
            // What operators need came with the migration: bans and listings work on it.
            ASSERT_TRUE(store.SetBanned("p1", true, 5));
            // A ban hides the entry instead of deleting it: once the ban is lifted, the same key
            // is back without a new post.
            EXPECT_FALSE(store.Own("TopGlobalCake:all", "p1"));
            ASSERT_TRUE(store.SetBanned("p1", false, 0));
            EXPECT_EQ(store.Own("TopGlobalCake:all", "p1")->rankKey, key);
            EXPECT_EQ(store.ListPlayers(PlayerOrder::RecentSignIn, 5).size(), 1u);
            // Writes to the device column, which one of the two cases did not have at the start.
            // The value is read back below through a second store.
            store.SetPlayerSecrets("p1", "h2", "d2", 4102444800000);
        }
        // The first store has been destroyed by now, so this reads what it left on disk.
        EXPECT_EQ(UserVersion(file), SqliteStore::SchemaVersion);
        SqliteStore again(dir);
        EXPECT_EQ(again.MigratedFrom(), -1) << "a migrated file is not migrated twice";
        EXPECT_EQ(again.FindPlayer("p1")->deviceHash, "d2");
    }
}

TEST(SqliteStoreFile, AFileFromANewerServerIsRefusedAndLeftAsItIs) {
    auto dir = ScratchDir("newer");
    const auto file = dir / SqliteStore::FileName;
    { SqliteStore store(dir); }
    {
        // The store has just created a valid file of the current schema. Raising the number by one
        // makes the version the sole reason to refuse it.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
        const std::string sql = "PRAGMA user_version=" + std::to_string(SqliteStore::SchemaVersion + 1);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    try {
        SqliteStore store(dir);
        FAIL() << "opened a newer file";
    } catch (const StoreUnavailable& e) {
        EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
    }
    // The number is still one too high, so the refused open did not stamp its own version on the
    // file.
    EXPECT_EQ(UserVersion(file), SqliteStore::SchemaVersion + 1);
}

// Writes keys the way an earlier release did, with a plain client.
void RedisRaw(int port, const std::vector<std::vector<std::string>>& commands) {
    redisContext* c = redisConnect("127.0.0.1", port);
    // A failed ASSERT returns from this helper alone; the calling test is marked as failed but
    // goes on.
    ASSERT_TRUE(c && !c->err);
    for (const auto& cmd : commands) {
        // Arguments are passed as pointers with lengths, so JSON with quotes or spaces arrives as
        // one argument without escaping. The pointers refer to the strings in cmd, which outlive
        // the call.
        std::vector<const char*> argv;
        std::vector<size_t> lens;
        for (const auto& a : cmd) {
            argv.push_back(a.data());
            lens.push_back(a.size());
        }
        // The reply is null when the connection fails and an error object when Redis rejects the
        // command, so both are checked. The caller owns the reply and has to free it.
        auto* r = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lens.data()));
        ASSERT_TRUE(r && r->type != REDIS_REPLY_ERROR) << cmd[0] << ": " << (r && r->str ? r->str : "");
        freeReplyObject(r);
    }
    redisFree(c);
}

// An earlier release's keys: members were bare player ids scored by a seconds key, and
// there was no version key. The first command migrates them; order and entries hold.
TEST(RedisStoreLayout, AnEarlierReleasesBoardsAreMigratedOnceAndKeepTheirOrder) {
    RedisProcess redis;
    if (!redis.Start()) GTEST_SKIP() << "redis-server is not installed (scripts/setup installs it)";
    const std::string board = "TopGlobalCake:all";
    // No ft:schema key is written, and its absence is what marks this layout.
    std::vector<std::vector<std::string>> old = {{"SADD", "ft:boards", board}, {"SET", "ft:players", "3"}};
    struct Row {
        const char* id;
        int64_t score, postedMs;
    };
    // b and c share a score; b posted first. a is best.
    const std::vector<Row> rows = {{"a", 900, Jan1 + 9000}, {"b", 500, Jan1 + 1000}, {"c", 500, Jan1 + 2000}};
    for (const Row& r : rows) {
        old.push_back({"HSET", "ft:player:{" + std::string(r.id) + "}", "n", std::string("N") + r.id, "h", "x", "e", "1", "c", "1"});
        // The member is the bare id and the whole seconds key is its score. The braces are a Redis
        // Cluster hash tag: keys with the same text inside them land in the same slot.
        old.push_back({"ZADD", "ft:board:{" + board + "}", std::to_string(SecondsKey(r.score, r.postedMs)), r.id});
    }
    old.push_back({"HSET", "ft:board:{" + board + "}:meta", "c", R"({"Level":"4"})"});
    RedisRaw(redis.port(), old);

    // Run on a fresh store, this also sets off the migration, because Top is its first command.
    // Ranks count from zero, so c, the last of three, has rank 2.
    auto check = [&](RedisStore& store) {
        StoredPage page = store.Top(board, 0, 10);
        ASSERT_EQ(page.total, 3);
        ASSERT_EQ(page.entries.size(), 3u);
        const char* order[] = {"a", "b", "c"};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(page.entries[i].playerId, order[i]);
            EXPECT_EQ(page.entries[i].playerName, std::string("N") + order[i]);
        }
        auto c = store.Own(board, "c");
        ASSERT_TRUE(c);
        EXPECT_EQ(c->rank, 2);
        EXPECT_EQ(c->rankKey, MakeRankKey(500, Jan1 + 2000));
        EXPECT_EQ(c->metadata.at("Level"), "4");
    };
    {
        // The constructor alone migrates nothing, so the migration figures are read after check
        // has sent commands.
        RedisStore store(*ParseRedisUrl(redis.url()));
        check(store);
        EXPECT_EQ(store.MigratedFrom(), 0);
        EXPECT_EQ(store.MigratedEntries(), 3);
        // A post after the migration is ordered among the migrated ones.
        StoredEntry e = store.Submit(board, "c", MakeRankKey(500, Jan1 + 500), {});
        EXPECT_EQ(e.rank, 1) << "now the earliest of the 500s";
        store.Submit(board, "c", MakeRankKey(500, Jan1 + 2000), {{"Level", "4"}});  // a later equal post: kept as it was
    }
    RedisStore again(*ParseRedisUrl(redis.url()));
    // This comes first so that the store has looked at the layout before MigratedFrom is asked.
    EXPECT_TRUE(again.Healthy());
    EXPECT_EQ(again.MigratedFrom(), -1) << "migrated once";
    // The later post of equal score did not replace the earlier one: the key still carries Jan1 +
    // 500, and b stays last.
    EXPECT_EQ(again.Own(board, "c")->rankKey, MakeRankKey(500, Jan1 + 500));
    EXPECT_EQ(again.Top(board, 0, 10).entries[2].playerId, "b");

    RedisRaw(redis.port(), {{"SET", "ft:schema", std::to_string(RedisStore::SchemaVersion + 1)}});
    // Unlike the SQLite store, this one can be constructed on a newer layout. The refusal shows
    // when it is used: Healthy returns false and Top throws.
    RedisStore newer(*ParseRedisUrl(redis.url()));
    EXPECT_FALSE(newer.Healthy());
    try {
        newer.Top(board, 0, 10);
        FAIL() << "read a newer layout";
    } catch (const StoreUnavailable& e) {
        EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
    }
}

// Layout 1 (the previous release): a board's members and metadata in two hashes. The
// first command folds them into one entries hash; ranks, ties and metadata hold, and a
// start that died midway (one board done, the version not yet written) finishes.
TEST(RedisStoreLayout, ThePreviousReleasesTwoHashesBecomeOne) {
    RedisProcess redis;
    if (!redis.Start()) GTEST_SKIP() << "redis-server is not installed (scripts/setup installs it)";
    const std::string daily = "TopDailyCake:20270101", global = "TopGlobalCake:all";
    // Builds a sorted set member of layout 1: the key's remainder by 1024 in four digits, a colon
    // and the id, so a remainder of 7 for b gives "0007:b". Redis orders members of equal score by
    // their bytes, and the zero padding makes that order agree with the numbers; unpadded, "9:"
    // would sort above "1000:".
    auto member = [](int64_t rankKey, const std::string& id) {
        char low[8];
        std::snprintf(low, sizeof low, "%04lld:", static_cast<long long>(rankKey % 1024));
        return low + id;
    };
    std::vector<std::vector<std::string>> old = {
        {"SET", "ft:schema", "1"}, {"SADD", "ft:boards", daily, global}, {"SET", "ft:players", "3"}};
    struct Row {
        const char* id;
        int64_t score, postedMs;
    };
    const std::vector<Row> rows = {{"a", 900, Jan1 + 9000}, {"b", 500, Jan1 + 1000}, {"c", 500, Jan1 + 2000}};
    for (const Row& r : rows) {
        const int64_t key = MakeRankKey(static_cast<double>(r.score), r.postedMs);
        old.push_back({"HSET", "ft:player:{" + std::string(r.id) + "}", "n", std::string("N") + r.id, "h", "x", "e", "1", "c", "1"});
        for (const std::string& board : {daily, global}) {
            // The score holds the key divided by 1024 and the member holds the remainder, so
            // together they give back the full key while the score stays exact as a double.
            old.push_back({"ZADD", "ft:board:{" + board + "}", std::to_string(key / 1024), member(key, r.id)});
            // Maps a player id to its member, which cannot be worked out from the id alone because
            // it starts with digits of the key.
            old.push_back({"HSET", "ft:board:{" + board + "}:members", r.id, member(key, r.id)});
        }
    }
    old.push_back({"HSET", "ft:board:{" + daily + "}:meta", "c", R"({"Level":"4"})"});
    // The daily board as a migration that died after it left it: already one hash.
    old.push_back({"RENAME", "ft:board:{" + daily + "}:members", "ft:board:{" + daily + "}:entries"});
    old.push_back({"HSET", "ft:board:{" + daily + "}:entries", "c:meta", R"({"Level":"4"})"});
    old.push_back({"DEL", "ft:board:{" + daily + "}:meta"});
    RedisRaw(redis.port(), old);

    RedisStore store(*ParseRedisUrl(redis.url()));
    for (const std::string& board : {daily, global}) {
        SCOPED_TRACE(board);
        StoredPage page = store.Top(board, 0, 10);
        ASSERT_EQ(page.entries.size(), 3u);
        const char* order[] = {"a", "b", "c"};
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(page.entries[i].playerId, order[i]);
        auto c = store.Own(board, "c");
        ASSERT_TRUE(c);
        EXPECT_EQ(c->rank, 2);
        EXPECT_EQ(c->rankKey, MakeRankKey(500, Jan1 + 2000));
        // Metadata was written for the daily board alone, so the global one must come out without
        // any. The next check reads the same through Top, as a page and a single entry are
        // separate calls.
        EXPECT_EQ(c->metadata.count("Level"), board == daily ? 1u : 0u);
        EXPECT_EQ(page.entries[2].metadata.count("Level"), board == daily ? 1u : 0u);
        // EXISTS returns how many of the named keys exist, so 0 means that both old hashes are
        // gone. RedisCall's text ends with a newline.
        EXPECT_EQ(RedisCall(redis.port(), {"EXISTS", "ft:board:{" + board + "}:members", "ft:board:{" + board + "}:meta"}),
                  "0\n");
    }
    EXPECT_EQ(store.MigratedFrom(), 1);
    EXPECT_EQ(store.MigratedEntries(), 3) << "the global board's three; the daily one was done";
    EXPECT_EQ(RedisCall(redis.port(), {"GET", "ft:schema"}), std::to_string(RedisStore::SchemaVersion) + "\n");
    // 950 beats a's 900, so b goes from rank 1 to rank 0 although it posted last. This shows that
    // a migrated board takes new posts and their metadata.
    StoredEntry e = store.Submit(global, "b", MakeRankKey(950, Jan1 + 20000), {{"Level", "9"}});
    EXPECT_EQ(e.rank, 0);
    EXPECT_EQ(store.Own(global, "b")->metadata.at("Level"), "9");
    store.DropBoard(daily);
    // Dropping a board has to remove the sorted set and the entries hash together; one left behind
    // would no longer match the other.
    EXPECT_EQ(RedisCall(redis.port(), {"EXISTS", "ft:board:{" + daily + "}", "ft:board:{" + daily + "}:entries"}), "0\n");
}

}  // namespace
}  // namespace ftserver::testing
