// Every store keeps two connections to its file at most (a thread's and the main one's)
// and counts on SQLite's busy handler to wait out the other's short transactions. These
// run in the web build too, where SQLite is built by hand and locks with lock folders.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "engine/platform/sqlite_file.h"
#include "engine/platform/storage_sync.h"

namespace {

namespace fs = std::filesystem;

// The default file system with its sleep watched: the first time a waiting connection
// sleeps, the holder is told to commit, and the sleep returns once it has.
struct Watch {
    std::mutex m;
    std::condition_variable cv;
    bool asked = false;
    bool released = false;
    int sleeps = 0;
};
Watch* gWatch = nullptr;  // set for the one test that watches
sqlite3_vfs gWatched;
int (*gRealSleep)(sqlite3_vfs*, int) = nullptr;

int WatchedSleep(sqlite3_vfs* vfs, int microseconds) {
    if (gWatch) {
        std::unique_lock lock(gWatch->m);
        if (++gWatch->sleeps == 1) {
            gWatch->asked = true;
            gWatch->cv.notify_all();
            gWatch->cv.wait(lock, [] { return gWatch->released; });
        }
    }
    return gRealSleep(vfs, microseconds);
}

const char* WatchedVfs() {
    static const char* name = [] {
        engine::storage::PrepareFiles();
        sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
        gWatched = *real;
        gWatched.zName = "ft-watched";
        gRealSleep = real->xSleep;
        gWatched.xSleep = WatchedSleep;
        sqlite3_vfs_register(&gWatched, 0);
        return "ft-watched";
    }();
    return name;
}

class SqliteWait : public ::testing::Test {
protected:
    void SetUp() override {
        // As the stores do: the page's locking is chosen before the first file opens.
        WatchedVfs();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(FT_TEST_BINARY_DIR) / "sqlite_wait" / info->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = dir / "store.db";
        engine::SqliteFileDef def;
        def.schema = "CREATE TABLE IF NOT EXISTS t(v INTEGER)";
        engine::SqliteFile f = engine::OpenSqliteFile(file, def);
        ASSERT_EQ(f.state, engine::SqliteFileState::Writable) << f.why;
        sqlite3_close(f.db);
    }
    void TearDown() override { fs::remove_all(dir); }

    sqlite3* Connect(int busyMs) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, WatchedVfs()), SQLITE_OK);
        sqlite3_busy_timeout(db, busyMs);
        return db;
    }

    fs::path dir, file;
};

// A build without usleep sleeps whole seconds, and a busy timeout under a second then
// never waits at all.
TEST_F(SqliteWait, SleepsInMilliseconds) { EXPECT_EQ(sqlite3_sleep(1), 1); }

// The stores' own busy timeouts: the analytics outbox's is the shortest.
TEST_F(SqliteWait, WriterWaitsOutAnotherConnectionsTransaction) {
    for (int busyMs : {200, 2000}) {
        SCOPED_TRACE(busyMs);
        Watch watch;
        gWatch = &watch;
        sqlite3* holder = Connect(busyMs);
        sqlite3* waiter = Connect(busyMs);
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE; INSERT INTO t VALUES(1)", nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(holder);
        std::thread release([&] {
            std::unique_lock lock(watch.m);
            watch.cv.wait(lock, [&] { return watch.asked; });
            EXPECT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
            watch.released = true;
            watch.cv.notify_all();
        });
        char* err = nullptr;
        const int rc = sqlite3_exec(waiter, "INSERT INTO t VALUES(2)", nullptr, nullptr, &err);
        {
            // A waiter that gave up without sleeping leaves the holder to be let go here.
            std::lock_guard lock(watch.m);
            watch.asked = true;
            watch.cv.notify_all();
        }
        release.join();
        EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "") << " after " << watch.sleeps << " sleeps";
        sqlite3_free(err);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(waiter, "SELECT COUNT(*) FROM t", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(st, 0), 2) << "both rows kept";
        sqlite3_finalize(st);
        EXPECT_EQ(sqlite3_exec(waiter, "DELETE FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(waiter);
        sqlite3_close(holder);
        gWatch = nullptr;
    }
}

}  // namespace
