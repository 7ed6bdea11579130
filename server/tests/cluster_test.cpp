// The Redis store over a Redis Cluster the test starts on loopback: every command on
// its key's master, slot moves followed (ASK, then MOVED), and a master's failure a
// 503 for its slots only, until its replica takes over.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "drivers.h"
#include "server/core/redis_keys.h"
#include "server/core/redis_store.h"
#include "support.h"

namespace ftserver::testing {
namespace {

using redis_keys::HashSlot;

// A key's slot comes from the text between its first '{' and the first '}' after it. In
// "foo{{bar}}zap" that text is "{bar", so the inner brace is part of the tag. An empty tag as in
// "foo{}{bar}", or a brace left open as in "x{", means the whole key is hashed.
TEST(RedisKeys, SlotsFollowTheHashTagAsRedisDoes) {
    struct Case {
        const char* key;
        const char* sameSlotAs;
    };
    // Redis's own examples of which part of a key is hashed.
    const Case cases[] = {{"{user1000}.following", "user1000"},
                          {"foo{bar}{zap}", "bar"},
                          {"foo{{bar}}zap", "{bar"},
                          {"foo{}{bar}", "foo{}{bar}"},
                          {"ft:board:{a:b}:meta", "a:b"},
                          {"{}", "{}"},
                          {"x{", "x{"},
                          {"ft:player:{p}", "p"}};
    for (const Case& c : cases) EXPECT_EQ(HashSlot(c.key), HashSlot(c.sameSlotAs)) << c.key;
    // 0x31C3 is 12739, already below 16384, so here the modulo leaves the checksum as it is.
    EXPECT_EQ(HashSlot("123456789"), 0x31C3 % 16384) << "CRC16/XMODEM check value";
    // The checked values of CLUSTER KEYSLOT on Redis 7.
    EXPECT_EQ(HashSlot("foo"), 12182);
    EXPECT_EQ(HashSlot("bar"), 5061);
    EXPECT_EQ(HashSlot("somekey"), 11058);
}

struct Signed {
    std::string id, token, device;
};

// Returns a value, so it can't use ASSERT: a refused sign-up is recorded as a failure and the test
// runs on. Fields absent from the answer become empty strings.
Signed SignUp(Driver& d) {
    Reply r = d.Call("POST", "/v1/auth/anonymous");
    EXPECT_EQ(r.status, 201) << r.body.dump();
    return {r.body.value("playerId", ""), r.body.value("sessionToken", ""), r.body.value("deviceCredential", "")};
}

// Signs in with the device credential instead of the session token. The token is replaced on a 200
// alone, so after a 503 the player still holds the earlier one and can go on being used in the
// test.
int SignInAgain(Driver& d, Signed& p) {
    Reply r = d.Call(ApiRequest{"POST", "/v1/auth/anonymous", {}, "Device " + p.device, ""});
    if (r.status == 200) p.token = r.body.value("sessionToken", "");
    return r.status;
}

int Post(Driver& d, const Signed& p, const std::string& board, int score) {
    return d.Call("POST", "/v1/boards/" + board + "/scores", p.token, nlohmann::json({{"score", score}}).dump()).status;
}

Reply Own(Driver& d, const Signed& p, const std::string& board) {
    return d.Call("GET", "/v1/boards/" + board + "/scores/me", p.token);
}

// The board keys the store has indexed, read from the master that holds the index.
std::vector<std::string> IndexedBoards(RedisCluster& cluster) {
    // RedisCall talks to one given port, so the master of the index key's own slot has to be
    // looked up first.
    auto members = RedisCall(cluster.MasterOf(HashSlot(redis_keys::Boards)), {"SMEMBERS", redis_keys::Boards});
    std::vector<std::string> keys;
    // Each member ends in a newline, so "a\nb\n" gives two keys. No answer at all gives an empty
    // list, which callers catch with their own assertions.
    for (size_t start = 0, end; members && (end = members->find('\n', start)) != std::string::npos; start = end + 1)
        keys.push_back(members->substr(start, end - start));
    return keys;
}

// A board's slot is taken from its sorted set's key, the key that the tests move, look up or keep
// off the dying master.
int SlotOfBoard(const std::string& boardKey) { return HashSlot(redis_keys::BoardZset(boardKey)); }

TEST(RedisCluster, SignInSubmitAndReadSpreadOverEveryMaster) {
    RedisCluster cluster;
    std::string whyNot;
    if (!cluster.Start(3, 0, whyNot)) GTEST_SKIP() << whyNot;
    auto store = std::make_unique<RedisStore>(*ParseRedisUrl(cluster.url()));
    // Taken before the pointer is moved into the driver. The move hands over ownership but leaves
    // the store where it is, so its counters can still be read while the driver lives.
    RedisStore& redis = *store;
    auto d = MakeDriverOver(std::move(store), ServiceConfig{});
    std::vector<Signed> players;
    std::set<int> masters;
    // Player i scores 100 + i, so sign-up order is also score order, lowest first. With ids spread
    // evenly, the chance that 24 players miss one of three masters is about 3 * (2/3)^24, or
    // 0.0002.
    for (int i = 0; i < 24; ++i) {
        players.push_back(SignUp(*d));
        masters.insert(cluster.MasterOf(HashSlot(redis_keys::Player(players.back().id))));
        ASSERT_EQ(Post(*d, players.back(), "TopDailyCake", 100 + i), 200);
        ASSERT_EQ(SignInAgain(*d, players.back()), 200);
    }
    EXPECT_EQ(masters.size(), 3u) << "players live on every master";
    Reply top = d->Call("GET", "/v1/boards/TopDailyCake/scores", players[0].token, "", {{"limit", "50"}});
    ASSERT_EQ(top.status, 200) << top.body.dump();
    ASSERT_EQ(top.body["results"].size(), players.size());
    EXPECT_EQ(top.body["results"][0]["playerId"], players.back().id) << "names and ranks read across masters";
    Reply own = Own(*d, players[3], "TopDailyCake");
    ASSERT_EQ(own.status, 200);
    // Ranks count from 0. Player 3 has 103 points and players 4 to 23 have more, which is twenty
    // players and so rank 20.
    EXPECT_EQ(own.body["rank"], 20) << "twenty players scored more: " << own.body.dump();
    EXPECT_EQ(redis.Stats().players, 24);
    // Zero also shows that the slot map was read before the first keyed command, not learnt from
    // MOVED answers.
    EXPECT_EQ(redis.Redirections(), 0) << "every command went to its slot's master at once";
}

// The program itself over a cluster, as an operator runs it: every sign-in answered
// (they were all 503: a sign-up's keys crossed slots in one pipeline), posts and reads.
TEST(RedisCluster, TheProgramServesPlayersOverACluster) {
    RedisCluster cluster;
    std::string whyNot;
    if (!cluster.Start(3, 0, whyNot)) GTEST_SKIP() << whyNot;
    auto dir = ScratchDir("cluster-program");
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--store", cluster.url(), "--data-dir", dir.string()}, (dir / "server").string()));
    httplib::Client c("127.0.0.1", server.port());
    auto ready = c.Get("/readyz");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->status, 200) << ready->body;
    std::vector<std::string> tokens;
    // Six new players post 100, 200 and so on up to 600, each with their own token, so the page
    // read below must total 6 and start with 600.
    for (int i = 0; i < 6; ++i) {
        auto r = c.Post("/v1/auth/anonymous", "", "application/json");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 201) << r->body;
        tokens.push_back(nlohmann::json::parse(r->body).value("sessionToken", ""));
        httplib::Headers auth = {{"Authorization", "Bearer " + tokens.back()}};
        auto post = c.Post("/v1/boards/TopGlobalCake/scores", auth,
                           R"({"score": )" + std::to_string(100 * (i + 1)) + "}", "application/json");
        ASSERT_TRUE(post);
        EXPECT_EQ(post->status, 200) << post->body;
    }
    auto top =
        c.Get("/v1/boards/TopGlobalCake/scores?limit=10", httplib::Headers{{"Authorization", "Bearer " + tokens[0]}});
    ASSERT_TRUE(top);
    ASSERT_EQ(top->status, 200) << top->body;
    auto page = nlohmann::json::parse(top->body);
    EXPECT_EQ(page["total"], 6);
    EXPECT_EQ(page["results"][0]["score"], 600);
    EXPECT_EQ(server.Terminate(), 0);
}

// Seeds that do not answer are passed over: the first that does gives the slot map.
TEST(RedisCluster, AnyOneSeedThatAnswersFindsTheCluster) {
    RedisCluster cluster;
    std::string whyNot;
    if (!cluster.Start(3, 0, whyNot)) GTEST_SKIP() << whyNot;
    // The scheme is cut off so that the live addresses can follow a dead one in a single
    // comma-separated seed list.
    const std::string live = cluster.url().substr(std::strlen("redis://"));
    // The dead seed stands first, so the store has to get past a failed connection before it finds
    // a node that answers.
    RedisStore store(*ParseRedisUrl("redis://127.0.0.1:" + std::to_string(FreePort()) + "," + live));
    store.CreatePlayer({"p1", "Ann", "hash", 1, 1, ""});
    ASSERT_TRUE(store.FindPlayer("p1"));
    std::string cause;
    EXPECT_TRUE(store.Probe(cause)) << cause;
    // Building a store with no live seed must not throw; the failure belongs to the first command
    // that needs a node.
    RedisStore none(*ParseRedisUrl("redis://127.0.0.1:" + std::to_string(FreePort())));
    EXPECT_THROW(none.FindPlayer("p1"), StoreUnavailable);
}

TEST(RedisCluster, AMovedSlotIsFollowedWhileItMovesAndAfter) {
    RedisCluster cluster;
    std::string whyNot;
    if (!cluster.Start(3, 0, whyNot)) GTEST_SKIP() << whyNot;
    auto store = std::make_unique<RedisStore>(*ParseRedisUrl(cluster.url()));
    RedisStore& redis = *store;
    auto d = MakeDriverOver(std::move(store), ServiceConfig{});
    Signed p = SignUp(*d), q = SignUp(*d);
    ASSERT_EQ(Post(*d, p, "TopDailyCake", 500), 200);
    ASSERT_EQ(Post(*d, q, "TopDailyCake", 300), 200);
    auto boards = IndexedBoards(cluster);
    ASSERT_EQ(boards.size(), 1u);
    const int slot = SlotOfBoard(boards[0]);
    const int from = cluster.MasterOf(slot);
    // Any master but the present owner will do as the target; the loop keeps the last one it
    // finds.
    int to = 0;
    for (int m : cluster.Masters())
        if (m != from) to = m;

    // Half moved: the old owner has no keys left and answers ASK.
    ASSERT_TRUE(cluster.MoveSlot(slot, from, to, /*leaveOpen=*/true));
    // Counted after the move is opened, so the increase checked below comes from commands sent
    // during the half-moved state.
    const int64_t redirections = redis.Redirections();
    ASSERT_EQ(Post(*d, q, "TopDailyCake", 900), 200);
    Reply own = Own(*d, q, "TopDailyCake");
    ASSERT_EQ(own.status, 200) << own.body.dump();
    // 900 beats the other player's 500, so rank 0 proves that the write and the read both reached
    // the node the keys had moved to.
    EXPECT_EQ(own.body["rank"], 0);
    EXPECT_GT(redis.Redirections(), redirections) << "ASK was followed";

    // Moved: MOVED, and the slot map read again, so later commands go straight there.
    ASSERT_TRUE(cluster.FinishMove(slot, from, to));
    const int64_t reads = redis.SlotMapReads();
    ASSERT_EQ(Post(*d, p, "TopDailyCake", 1000), 200);
    EXPECT_GT(redis.SlotMapReads(), reads) << "MOVED made the store read the slot map again";
    // Read after the post that met MOVED, so that redirection is already counted and any further
    // one would show up in the comparison below.
    const int64_t settled = redis.Redirections();
    own = Own(*d, p, "TopDailyCake");
    ASSERT_EQ(own.status, 200);
    EXPECT_EQ(own.body["rank"], 0);
    EXPECT_EQ(own.body["score"], 1000);
    EXPECT_EQ(redis.Redirections(), settled) << "no redirection once the map is read again";
    // Asked of the new owner directly, past the store, to show that the board really lives there.
    EXPECT_EQ(RedisCall(to, {"EXISTS", redis_keys::BoardZset(boards[0])}), "1\n");

    // A player's slot moved without the store seeing the move.
    const int playerSlot = HashSlot(redis_keys::Player(p.id));
    const int owner = cluster.MasterOf(playerSlot);
    int other = 0;
    for (int m : cluster.Masters())
        if (m != owner) other = m;
    ASSERT_TRUE(cluster.MoveSlot(playerSlot, owner, other));
    EXPECT_EQ(SignInAgain(*d, p), 200);

    // A cluster that refuses every slot while one is unserved: the cause says so.
    for (int m : cluster.Masters()) {
        // Each node keeps its own view of who serves a slot, so the board's slot is dropped on all
        // of the masters. With full coverage required, one unserved slot makes a node refuse the
        // others too, the player's among them.
        ASSERT_TRUE(RedisCall(m, {"CONFIG", "SET", "cluster-require-full-coverage", "yes"}));
        RedisCall(m, {"CLUSTER", "DELSLOTS", std::to_string(slot)});
    }
    // A node works out its cluster state a little after the change. The wait is on the master that
    // now serves the player's slot, since that is the node whose refusal is tested next.
    ASSERT_TRUE(WaitFor(
        [&] {
            return RedisCall(other, {"CLUSTER", "INFO"}).value_or("").find("cluster_state:fail") != std::string::npos;
        },
        10));
    EXPECT_EQ(SignInAgain(*d, p), 503);
    try {
        // The store is called directly because the status 503 alone would not show which cause it
        // gave.
        redis.FindPlayer(p.id);
        ADD_FAILURE() << "a cluster that is down answered";
    } catch (const StoreUnavailable& e) {
        EXPECT_NE(std::string(e.what()).find("cluster is down"), std::string::npos) << e.what();
    }
}

// One master dies: its players are refused with 503 while the others play on; its
// replica takes over (failover is held until the 503 has been seen), then all is 200.
TEST(RedisCluster, AMastersFailureIsA503ForItsSlotsOnlyUntilItsReplicaTakesOver) {
    RedisCluster cluster;
    std::string whyNot;
    if (!cluster.Start(3, 1, whyNot)) GTEST_SKIP() << whyNot;
    // Each replica is told to hold back before anything is written, or a takeover could come
    // before the 503 has been observed.
    for (int m : cluster.Masters())
        for (int r : cluster.ReplicasOf(m))
            ASSERT_TRUE(RedisCall(r, {"CONFIG", "SET", "cluster-replica-no-failover", "yes"}));
    auto store = std::make_unique<RedisStore>(*ParseRedisUrl(cluster.url()));
    RedisStore& redis = *store;
    auto d = MakeDriverOver(std::move(store), ServiceConfig{});

    std::vector<Signed> players;
    for (int i = 0; i < 12; ++i) players.push_back(SignUp(*d));
    // Several boards are made so that at least one is likely to fall on a master that survives.
    const char* const boardIds[] = {"TopDailyCake", "TopWeekCake", "TopGlobalCake"};
    for (const char* board : boardIds) ASSERT_EQ(Post(*d, players[0], board, 10), 200);
    // The master to kill holds neither store-wide key nor the board played on.
    const std::set<int> global = {cluster.MasterOf(HashSlot(redis_keys::Boards)),
                                  cluster.MasterOf(HashSlot(redis_keys::Players)),
                                  cluster.MasterOf(HashSlot(redis_keys::Schema))};
    int victim = 0;
    std::string board, boardKey;
    for (int m : cluster.Masters())
        if (!global.count(m)) victim = m;
    ASSERT_NE(victim, 0) << "the store-wide keys fall on every master; pick other names";
    for (const std::string& key : IndexedBoards(cluster))
        if (cluster.MasterOf(SlotOfBoard(key)) != victim) boardKey = key;
    ASSERT_FALSE(boardKey.empty());
    // The index holds longer keys whose part before the first ':' is the board id, which is what
    // the request path takes.
    board = boardKey.substr(0, boardKey.find(':'));
    const Signed* down = nullptr;
    const Signed* up = nullptr;
    // Picks the first player on the dying master and the first on a surviving one.
    for (const Signed& p : players) {
        const bool onVictim = cluster.MasterOf(HashSlot(redis_keys::Player(p.id))) == victim;
        if (onVictim && !down) down = &p;
        if (!onVictim && !up) up = &p;
    }
    ASSERT_TRUE(down && up) << "twelve players on one master";
    // Copies, because SignInAgain writes a new token into the player it is given and the pointers
    // are to const.
    Signed lost = *down, alive = *up;
    ASSERT_EQ(Post(*d, lost, board, 700), 200);
    ASSERT_EQ(Post(*d, alive, board, 600), 200);
    const int replica = cluster.ReplicasOf(victim).at(0);
    // Reads one "field:value" line of INFO replication: "master_repl_offset:42\r\n" gives "42". A
    // node that doesn't answer, or lacks the field, gives "?".
    auto offset = [](int port, const char* field) {
        auto info = RedisCall(port, {"INFO", "replication"});
        size_t at = info ? info->find(field) : std::string::npos;
        return at == std::string::npos ? std::string("?")
                                       : info->substr(at, info->find('\r', at) - at).substr(std::strlen(field));
    };
    // Replication is asynchronous. If the master died before its replica had the last writes, the
    // player's sign-in data could be lost, and the sign-in after the takeover would fail for the
    // wrong reason.
    ASSERT_TRUE(
        WaitFor([&] { return offset(victim, "master_repl_offset:") == offset(replica, "slave_repl_offset:"); }, 10))
        << "the replica caught up";

    cluster.Kill(victim);
    EXPECT_EQ(SignInAgain(*d, lost), 503);
    // The board's own master is still up, so this refusal comes from the player's keys on the dead
    // one.
    EXPECT_EQ(Post(*d, lost, board, 800), 503);
    EXPECT_EQ(SignInAgain(*d, alive), 200) << "other masters' slots are unaffected";
    EXPECT_EQ(Post(*d, alive, board, 650), 200);
    EXPECT_EQ(Own(*d, alive, board).status, 200);
    std::string cause;
    EXPECT_TRUE(redis.Healthy());
    // A probe can succeed and still fill in a cause: true means the store is usable, while the
    // text names the node that is out.
    EXPECT_TRUE(redis.Probe(cause)) << "two masters of three take writes: " << cause;
    EXPECT_NE(cause.find("127.0.0.1:" + std::to_string(victim)), std::string::npos)
        << "the dead one is named: " << cause;
    try {
        redis.FindPlayer(lost.id);
        ADD_FAILURE() << "a dead master's player was read";
    } catch (const StoreUnavailable& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(victim)), std::string::npos)
            << "the cause names the node: " << e.what();
    }

    // The 503s have been seen, so the takeover may start. The two surviving masters are the
    // majority of three that must vote for the replica.
    ASSERT_TRUE(RedisCall(replica, {"CONFIG", "SET", "cluster-replica-no-failover", "no"}));
    // The sign-in that ends the wait also gives the player a fresh token for the posts that
    // follow.
    ASSERT_TRUE(WaitFor([&] { return SignInAgain(*d, lost) == 200; }, 30)) << "the replica took over";
    EXPECT_EQ(cluster.MasterOf(HashSlot(redis_keys::Player(lost.id))), replica);
    EXPECT_EQ(Post(*d, lost, board, 800), 200);
    Reply own = Own(*d, lost, board);
    ASSERT_EQ(own.status, 200);
    EXPECT_EQ(own.body["score"], 800);
    // 800 beats the 650 that the other player posted during the outage.
    EXPECT_EQ(own.body["rank"], 0);
    EXPECT_EQ(Post(*d, alive, board, 900), 200);
    EXPECT_TRUE(redis.Probe(cause));
    // The same string held the dead node's address after the earlier probe, so a successful probe
    // must also clear it.
    EXPECT_EQ(cause, "") << "every master takes writes again";
}

// A Redis stand-in on loopback that answers every command with `answer`: for the
// answers a well-behaved cluster never gives.
class FakeRedis {
public:
    // The socket is listening before the thread starts and before the constructor returns, so a
    // client may connect as soon as it knows the port. `answer` runs on the serving thread, not on
    // the test's.
    explicit FakeRedis(std::function<std::string(const std::vector<std::string>&)> answer)
        : _answer(std::move(answer)) {
        _listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zero-initialised, so the port is 0 and the system picks a free one; getsockname then
        // reads back which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&a), &len);
        _port = ntohs(a.sin_port);
        ::listen(_listen, 8);
        _thread = std::thread([this] { Serve(); });
    }
    // Shutting the listening socket down makes the blocked accept fail, which ends Serve and lets
    // the join return. An open connection is served until its client closes it, so a store using
    // this object must be destroyed first.
    ~FakeRedis() {
        ::shutdown(_listen, SHUT_RDWR);
        ::close(_listen);
        _thread.join();
    }
    int port() const { return _port; }
    // Atomic because the test thread reads the count while the serving thread may still be adding
    // to it.
    int commands() const { return _commands.load(); }

private:
    // One connection at a time (the store under test sends from one thread).
    void Serve() {
        for (;;) {
            int fd = ::accept(_listen, nullptr, nullptr);
            if (fd < 0) return;
            // Fresh for each connection, so half a command left by a dropped client can't run into
            // the next client's bytes.
            std::string buffer;
            char chunk[4096];
            for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
                buffer.append(chunk, static_cast<size_t>(n));
                std::vector<std::string> args;
                // One read may hold several pipelined commands or just part of one. Each whole
                // command gets its own reply in order, and the rest waits in the buffer for more
                // bytes.
                while (Parse(buffer, args)) {
                    ++_commands;
                    const std::string reply = _answer(args);
                    ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                }
            }
            ::close(fd);
        }
    }
    // Takes one whole "*N $len arg ..." command off the front of `buffer`.
    static bool Parse(std::string& buffer, std::vector<std::string>& args) {
        // False means the command is not complete yet. `buffer` is cut only at the very end, so
        // the next call parses the same command again from its start, and arguments gathered so
        // far are cleared here.
        args.clear();
        size_t at = 0;
        // Reads up to the next CRLF and steps past it; without a CRLF, `at` stays where it was.
        auto line = [&](std::string& out) {
            size_t end = buffer.find("\r\n", at);
            if (end == std::string::npos) return false;
            out = buffer.substr(at, end - at);
            at = end + 2;
            return true;
        };
        std::string head;
        if (!line(head) || head.empty() || head[0] != '*') return false;
        for (int i = 0, n = std::stoi(head.substr(1)); i < n; ++i) {
            std::string size;
            if (!line(size)) return false;
            const size_t len = std::stoul(size.substr(1));
            // Arguments are cut by length, so they may contain CRLF themselves. For
            // "*1\r\n$4\r\nPING\r\n", `at` is 8 here and 8 + 4 + 2 = 14 bytes are needed, the last
            // two being the closing CRLF.
            if (buffer.size() < at + len + 2) return false;
            args.push_back(buffer.substr(at, len));
            at += len + 2;
        }
        buffer.erase(0, at);
        return true;
    }
    std::function<std::string(const std::vector<std::string>&)> _answer;
    int _listen = -1;
    int _port = 0;
    std::atomic<int> _commands{0};
    std::thread _thread;
};

std::string SlotMapOf(int port) {
    return "*1\r\n*3\r\n:0\r\n:16383\r\n*2\r\n$9\r\n127.0.0.1\r\n:" + std::to_string(port) + "\r\n";
}

// Answers a well-behaved cluster never gives: each a clear StoreUnavailable with its
// cause, after a bounded number of commands, and no crash.
TEST(RedisCluster, ANodeThatMisbehavesIsAClearCauseNotALoop) {
    struct Case {
        const char* name;
        // Gets the fake's own port so that a reply can point the store back at the node it came
        // from.
        std::function<std::string(const std::vector<std::string>&, int port)> answer;
        // Text that must appear somewhere in the exception's message, not the whole of it.
        const char* cause;
    };
    const Case cases[] = {
        {"every command moved to where it already is",
         [](const std::vector<std::string>& a, int port) {
             return a[0] == "CLUSTER" ? SlotMapOf(port) : "-MOVED 866 127.0.0.1:" + std::to_string(port) + "\r\n";
         },
         "MOVED storm"},
        {"every command asked elsewhere forever",
         [](const std::vector<std::string>& a, int port) {
             if (a[0] == "CLUSTER") return SlotMapOf(port);
             // ASKING is accepted, so the retried command does go through and is met with another
             // ASK.
             if (a[0] == "ASKING") return std::string("+OK\r\n");
             return "-ASK 866 127.0.0.1:" + std::to_string(port) + "\r\n";
         },
         "MOVED storm"},
        {"a slot map that is not one",
         [](const std::vector<std::string>& a, int) {
             // Well-formed as a reply, but its one entry is a number where a slot range belongs,
             // so no slot gets a master.
             return a[0] == "CLUSTER" ? std::string("*1\r\n:7\r\n") : std::string("+OK\r\n");
         },
         "no master serves slot"},
        {"a redirection to nowhere",
         [](const std::vector<std::string>& a, int port) {
             // The target has no ':' and no port. The cause must quote the reply itself.
             return a[0] == "CLUSTER" ? SlotMapOf(port) : std::string("-MOVED 866 nowhere\r\n");
         },
         "MOVED 866 nowhere"},
        {"a redirection that leaves out the host, to a port with no node",
         [](const std::vector<std::string>& a, int port) {
             // An empty host stands for the node that answered, so the store has to put in the
             // address it is connected to before it can try the port.
             return a[0] == "CLUSTER" ? SlotMapOf(port) : "-MOVED 866 :" + std::to_string(FreePort()) + "\r\n";
         },
         "connect failed"},
        {"a cluster that is down",
         [](const std::vector<std::string>& a, int port) {
             return a[0] == "CLUSTER" ? SlotMapOf(port) : std::string("-CLUSTERDOWN The cluster is down\r\n");
         },
         "cluster is down"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Captured by reference because the port is known only once the fake exists. It is set
        // before the store is built, so no reply carries the 0.
        int port = 0;
        FakeRedis fake([&](const std::vector<std::string>& a) { return c.answer(a, port); });
        port = fake.port();
        // A new store for each case starts without a slot map from the last one. Declared after
        // the fake, it is destroyed first and closes its connection, which the fake's destructor
        // relies on.
        RedisStore store(*ParseRedisUrl("redis://127.0.0.1:" + std::to_string(port)));
        try {
            store.FindPlayer("p1");
            ADD_FAILURE() << "answered";
        } catch (const StoreUnavailable& e) {
            EXPECT_NE(std::string(e.what()).find(c.cause), std::string::npos) << e.what();
        }
        // The count includes CLUSTER and ASKING as well as the player lookup, so it bounds all the
        // traffic that one failing call may cause.
        EXPECT_LT(fake.commands(), 40) << "gave up after a few tries";
    }
}

}  // namespace
}  // namespace ftserver::testing
