// Redis URLs: an ACL user, a database index, the password from a file, and a password
// that never reaches a log line or an error.
#include <gtest/gtest.h>

#include <fstream>

#include "server/core/redis_store.h"
#include "server/http/options.h"
#include "support.h"

namespace ftserver::testing {
namespace {

TEST(RedisUrl, PartsAreReadAndMalformedOnesRefused) {
    struct Good {
        const char* url;
        RedisAddress want;
    };
    const Good good[] = {
        {"redis://db", {"db", 6379, "", "", 0, {}}},
        {"redis://10.0.0.5:6380", {"10.0.0.5", 6380, "", "", 0, {}}},
        {"redis://10.0.0.5:6380/", {"10.0.0.5", 6380, "", "", 0, {}}},
        {"redis://ft:s3cret@db:6390/4", {"db", 6390, "ft", "s3cret", 4, {}}},
        {"redis://:s3cret@db", {"db", 6379, "", "s3cret", 0, {}}},
        {"redis://ft@db/2", {"db", 6379, "ft", "", 2, {}}},
        {"redis://ft:p%40ss%3Aw%2Fd@db:1", {"db", 1, "ft", "p@ss:w/d", 0, {}}},
        {"redis://ft:a@b@db:7000", {"db", 7000, "ft", "a@b", 0, {}}},
        {"redis://[::1]:7000/3", {"::1", 7000, "", "", 3, {}}},
        {"redis://ft:pw@a:7000,b,[::1]:7002", {"a", 7000, "ft", "pw", 0, {{"b", 6379}, {"::1", 7002}}}},
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.url);
        auto a = ParseRedisUrl(g.url);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->host, g.want.host);
        EXPECT_EQ(a->port, g.want.port);
        EXPECT_EQ(a->user, g.want.user);
        EXPECT_EQ(a->password, g.want.password);
        EXPECT_EQ(a->db, g.want.db);
        EXPECT_EQ(a->moreSeeds, g.want.moreSeeds);
    }
    for (const char* bad :
         {"redis://", "http://db:6379", "redis://db:0", "redis://db:65536", "redis://db:", "redis://db:x",
          "redis://db/x", "redis://db/-1", "redis://ft:@db", "redis://ft:%4@db", "redis://[::1", "redis://@",
          "redis://::1", "redis://a:1,", "redis://a:1,,b", "redis://a,b:0", "redis://[]:1"}) {
        EXPECT_FALSE(ParseRedisUrl(bad)) << bad;
    }
}

TEST(RedisUrl, ThePasswordIsMaskedWhereverTheUrlIsShown) {
    const std::pair<const char*, const char*> masked[] = {
        {"redis://ft:s3cret@db:6390/4", "redis://ft:***@db:6390/4"},
        {"redis://:s3cret@db", "redis://:***@db"},
        {"redis://s3cret@db", "redis://***@db"},
        {"redis://ft:a@s3cret@db", "redis://ft:***@db"},
        {"redis://db:6379", "redis://db:6379"},
        {"sqlite", "sqlite"},
    };
    for (const auto& [url, want] : masked) EXPECT_EQ(MaskRedisUrl(url), want);

    auto none = [](const char*) -> const char* { return nullptr; };
    std::string error;
    auto o = ParseServerOptions({"--store", "redis://ft:s3cret@db:6390/4"}, none, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(EffectiveSettings(*o)["store"], "redis://ft:***@db:6390/4");
    // A malformed URL is refused without echoing its password.
    EXPECT_FALSE(ParseServerOptions({"--store", "redis://ft:s3cret@db:port"}, none, error));
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    EXPECT_NE(error.find("redis://ft:***@db:port"), std::string::npos) << error;
}

TEST(RedisUrl, ThePasswordFileIsReadAndAPasswordGivenTwiceRefused) {
    auto dir = ScratchDir("redis-password");
    const auto file = (dir / "password").string(), empty = (dir / "empty").string();
    std::ofstream(file) << "s3cret\n";
    std::ofstream(empty) << "\n";
    auto none = [](const char*) -> const char* { return nullptr; };
    auto withEnv = [](const char* n) -> const char* {
        return std::string(n) == "FT_REDIS_PASSWORD" ? "other" : nullptr;
    };
    std::string error;
    auto o = ParseServerOptions({"--store", "redis://ft@db", "--redis-password-file", file}, none, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->redisPassword, "s3cret") << "the line end is not part of it";
    EXPECT_EQ(EffectiveSettings(*o).dump().find("s3cret"), std::string::npos);

    struct Bad {
        std::vector<std::string> args;
        bool env;
    };
    const Bad bad[] = {
        {{"--redis-password-file", (dir / "missing").string()}, false},
        {{"--redis-password-file", empty}, false},
        {{"--redis-password-file", file}, true},
        {{"--store", "redis://ft:pw@db", "--redis-password-file", file}, false},
        {{"--store", "redis://ft:pw@db"}, true},
    };
    for (const Bad& b : bad) {
        error.clear();
        EXPECT_FALSE(ParseServerOptions(b.args, b.env ? +withEnv : +none, error)) << b.args.back();
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    }
}

// An ACL user with its own password, on database 5: the store signs in as that user,
// writes only there, and a wrong password is a clear cause that does not show it.
TEST(RedisUrl, AnAclUserAndADatabaseIndexAreUsed) {
    RedisProcess redis;
    if (!redis.Start()) GTEST_SKIP() << "redis-server is not installed (scripts/setup installs it)";
    ASSERT_TRUE(RedisCall(redis.port(), {"ACL", "SETUSER", "ft", "on", ">s3cret", "~ft:*", "+@all"}));
    ASSERT_TRUE(RedisCall(redis.port(), {"ACL", "SETUSER", "default", "off"}));
    const std::string where = "@127.0.0.1:" + std::to_string(redis.port());

    RedisStore store(*ParseRedisUrl("redis://ft:s3cret" + where + "/5"));
    std::string cause;
    ASSERT_TRUE(store.Probe(cause)) << cause;
    store.CreatePlayer({"p1", "Ann", "hash", 1, 1, ""});
    ASSERT_TRUE(store.FindPlayer("p1"));
    EXPECT_EQ(store.FindPlayer("p1")->name, "Ann");
    // Read as the user, database by database.
    RedisStore db0(*ParseRedisUrl("redis://ft:s3cret" + where + "/0"));
    EXPECT_FALSE(db0.FindPlayer("p1")) << "nothing was written to database 0";
    RedisStore db5(*ParseRedisUrl("redis://ft:s3cret" + where + "/5"));
    EXPECT_TRUE(db5.FindPlayer("p1"));

    for (const std::string& url : {"redis://ft:Xq9pw" + where + "/5", "redis://:Xq9pw" + where}) {
        RedisStore refused(*ParseRedisUrl(url));
        EXPECT_FALSE(refused.Probe(cause));
        EXPECT_NE(cause.find("refused authentication"), std::string::npos) << cause;
        EXPECT_EQ(cause.find("Xq9pw"), std::string::npos) << cause;
    }
    RedisStore denied(*ParseRedisUrl("redis://nobody:s3cret" + where));
    EXPECT_THROW(denied.FindPlayer("p1"), StoreUnavailable);
}

}  // namespace
}  // namespace ftserver::testing
