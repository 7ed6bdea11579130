// Every SQLite file the game keeps, through one table of disk faults: a healthy file
// that only reads is read and never moved, only real damage is set aside (one copy)
// with what it still holds carried over, and a file that can be neither read nor
// written is left exactly as it was.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/platform/prefs.h"
#include "engine/platform/sqlite_file.h"
#include "game/analytics/record_queue.h"
#include "server/core/analytics_store.h"
#include "server/core/sqlite_store.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// With 60 bytes of padding each, 300 records come to 18000 bytes, more than four pages of 4096.
// The damage faults need several pages, so that some records are lost and others survive.
constexpr int Records = 300;

// One store as the table drives it: what it holds now, and whether a write gets in.
struct Session {
    virtual ~Session() = default;
    virtual int Count() = 0;
    virtual bool Write(int i) = 0;
};

// A row of the store table: file is the name inside the folder given to open, and destroying the
// session it returns closes the store.
struct StoreKind {
    const char* name;
    const char* file;
    // Null when the store refuses to open at all.
    std::function<std::unique_ptr<Session>(const fs::path& dir)> open;
};

// Depends on i alone, so a record can be written the same way again: 27 gives sixty times the
// letter b.
std::string Padding(int i) { return std::string(60, static_cast<char>('a' + i % 26)); }

struct PrefsSession : Session {
    engine::PrefsStore store;
    // The result of Open is not looked at, so this store yields a session even when its file
    // cannot be read; the table then sees an empty count instead of a null session.
    explicit PrefsSession(const fs::path& dir) { store.Open(dir); }
    ~PrefsSession() override { store.CloseWithoutSaving(); }
    int Count() override {
        int n = 0;
        // Counts only the keys that start with r_, so other values in the saves do not disturb the
        // total.
        for (const auto& [key, value] : store.Values()) n += key.rfind("r_", 0) == 0;
        return n;
    }
    bool Write(int i) override {
        // The value goes into memory first and Save then tells whether the disk took it. A refused
        // value stays in memory, so a later Save may write it too.
        store.SetString("r_" + std::to_string(i), Padding(i));
        return store.Save();
    }
};

struct QueueSession : Session {
    analytics::RecordQueue queue;
    int Count() override { return static_cast<int>(queue.queued()); }
    bool Write(int i) override { return queue.Enqueue("/level-log", {{"level", i}, {"pad", Padding(i)}}); }
};

struct BoardsSession : Session {
    std::unique_ptr<ftserver::SqliteStore> store;
    // Counts by looking up each possible name. A lookup that throws counts as a missing player, so
    // damage lowers the total instead of ending the test.
    int Count() override {
        int n = 0;
        // The 10 extra names cover the records the tests write beyond the filled ones, whose
        // numbers go up to Records + 2.
        for (int i = 0; i < Records + 10; ++i) {
            try {
                n += store->FindPlayer("player_" + std::to_string(i)).has_value();
            } catch (const ftserver::StoreUnavailable&) {
            }
        }
        return n;
    }
    // Turns the store's exception into false, so that a refused write looks the same for all the
    // stores in the table.
    bool Write(int i) override {
        try {
            store->CreatePlayer({"player_" + std::to_string(i), Padding(i), "hash", 1, 1, "device"});
            return true;
        } catch (const ftserver::StoreUnavailable&) {
            return false;
        }
    }
};

struct EventsSession : Session {
    std::unique_ptr<ftserver::AnalyticsStore> store;
    int Count() override { return static_cast<int>(store->Count()); }
    bool Write(int i) override {
        // The eventId changes with the number, so each record differs: 28 gives event_28_ followed
        // by twenty times the letter c.
        json r = {{"abTestingValue", ""}, {"abTestingVariable", ""}, {"accountId", "a1"}, {"appVersion", "1.0.0"},
                  {"deviceId", "d1"}, {"gameId", "fruittank"}, {"gameName", "FruitTank"}, {"installDay", "2026-12-24"},
                  {"platform", "Linux"}, {"retentionDay", 0}, {"sdkVersion", "1.0.0"}, {"apiId", "fruittank"},
                  {"clientCreateDate", 1798096463126}, {"eventId", "event_" + std::to_string(i) + "_" + Padding(i).substr(0, 20)},
                  {"level", i}, {"duration", 40}, {"wave", 0}, {"difficulty", "normal"}, {"status", "Fail"}};
        ftserver::IngestResult result;
        // Counts as written only if the call succeeds and the single record sent was accepted.
        return store->Ingest("/level-log", {r}, ftserver::IngestContext{"player1", 1798096463126, 0}, result) && result.accepted == 1;
    }
};

std::vector<StoreKind> Stores() {
    return {
        {"saves", engine::PrefsStore::FileName, [](const fs::path& dir) -> std::unique_ptr<Session> {
             return std::make_unique<PrefsSession>(dir);
         }},
        {"analytics queue", analytics::RecordQueue::FileName, [](const fs::path& dir) -> std::unique_ptr<Session> {
             auto s = std::make_unique<QueueSession>();
             std::string error;
             if (!s->queue.Open(dir, error)) return nullptr;
             return s;
         }},
        {"built-in boards", ftserver::SqliteStore::FileName, [](const fs::path& dir) -> std::unique_ptr<Session> {
             auto s = std::make_unique<BoardsSession>();
             try {
                 // The constructor opens the file and throws when the store is unavailable; the
                 // catch turns that into the null the table expects.
                 s->store = std::make_unique<ftserver::SqliteStore>(dir, ftserver::SqliteStore::OnDamage::SetAside);
             } catch (const ftserver::StoreUnavailable&) {
                 return nullptr;
             }
             return s;
         }},
        {"built-in analytics records", ftserver::AnalyticsStore::FileName,
         [](const fs::path& dir) -> std::unique_ptr<Session> {
             auto s = std::make_unique<EventsSession>();
             try {
                 s->store = std::make_unique<ftserver::AnalyticsStore>(dir, true);
             } catch (const ftserver::StoreUnavailable&) {
                 return nullptr;
             }
             return s;
         }},
    };
}

// A file that cannot be opened gives an empty string and no error, so callers check first that the
// path is a regular file where it matters.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Matches .corrupt anywhere in the name, so a second copy with something added to its name would
// be found too. The order is that of the directory, which is enough for lists of at most one name.
std::vector<std::string> SetAsideFiles(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(".corrupt") != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

void SetFileSizeLimit(rlim_t limit) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead of killing
    rlimit r{};
    getrlimit(RLIMIT_FSIZE, &r);
    // Only the soft limit moves, so the same process can raise it again later. The limit applies
    // to regular files, so the child can still report through its pipe at limit 0.
    r.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &r);
}

// File modes do not stop root: the child gives the folder to nobody and becomes nobody.
std::string BecomeOwnerWithoutPrivileges(const fs::path& dir) {
    // An ordinary user is already bound by file modes. An empty string means success, here and at
    // the end.
    if (geteuid() != 0) return "";
    constexpr uid_t Nobody = 65534;
    // The paths are collected before the first change of owner, so the walk does not run over a
    // tree that is changing hands.
    std::vector<fs::path> paths{dir};
    for (const auto& entry : fs::recursive_directory_iterator(dir)) paths.push_back(entry.path());
    for (const fs::path& p : paths)
        if (lchown(p.c_str(), Nobody, Nobody) != 0) return std::string("chown: ") + std::strerror(errno);
    // The order is fixed: once setuid has given root away, the process may no longer change its
    // groups.
    if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0)
        return std::string("cannot drop privileges: ") + std::strerror(errno);
    // The folder belongs to nobody by now, but a folder above it may still be closed. The SKIP:
    // prefix is what the test looks for to skip instead of fail.
    if (access(dir.c_str(), R_OK | W_OK | X_OK) != 0)
        return "SKIP: the temporary folder " + dir.string() + " lies in a folder closed to nobody (set TMPDIR)";
    return "";
}

// What the store did in the child, under the fault.
struct Seen {
    bool opened = false;
    int count = -1;
    bool wrote = false;       // a write while the fault lasts
    bool wroteAfter = false;  // a write once a fault during play is over
    std::string error;
};

// Runs body in a forked child, because dropped privileges and a file size limit could not be
// cleanly taken back in the test process. The result comes back as text through a pipe, such as "1
// 300 0 0 " for a store that opened, read 300 records and wrote nothing. Changes on disk do
// outlive the child, which is why faults have an undo step.
Seen InChild(const std::function<Seen()>& body) {
    int fds[2];
    Seen seen;
    if (pipe(fds) != 0) {
        seen.error = "no pipe";
        return seen;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        engine::Log::SetSink([](engine::LogLevel, const std::string&) {});
        const Seen s = body();
        const std::string out = std::to_string(s.opened) + " " + std::to_string(s.count) + " " +
                                std::to_string(s.wrote) + " " + std::to_string(s.wroteAfter) + " " + s.error;
        const bool ok = write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        // _exit skips the exit handlers and buffered output copied from the parent, which must run
        // only there. The store is closed already, as body has returned.
        _exit(ok ? 0 : 1);
    }
    // The parent has to drop its own write end, or the read loop would never see the end of the
    // data.
    close(fds[1]);
    std::string report;
    char buf[512];
    // Reads to the end before waiting for the child, so a child blocked on a full pipe cannot hang
    // both.
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Covers a crash as well as a report that could not be written whole; what did arrive goes
    // into the message.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        seen.error = "the child died: " + report;
        return seen;
    }
    int opened = 0, wrote = 0, wroteAfter = 0;
    char error[256] = "";
    // The last field takes the rest of the line, spaces included, and 255 leaves room for the
    // closing null in 256. With nothing after the fourth number, error keeps its empty start
    // value.
    std::sscanf(report.c_str(), "%d %d %d %d %255[^\n]", &opened, &seen.count, &wrote, &wroteAfter, error);
    seen.opened = opened;
    seen.wrote = wrote;
    seen.wroteAfter = wroteAfter;
    seen.error = error;
    return seen;
}

enum class Expect {
    ReadAsItIs,  // every record there, writes refused, nothing moved
    SetAside,    // one set-aside copy, a fresh file that takes writes, what was readable carried over
    LeftAlone,   // nothing read, nothing written, the path untouched
};

// The steps apply in the order spoil, atStart, the open itself, the fault during play, undo. An
// empty function means the fault has nothing to do at that step.
struct Fault {
    const char* name;
    Expect expect;
    // In the parent, on the closed healthy file, before the child (damage, a folder).
    std::function<void(const fs::path& file)> spoil;
    // In the child, before the store opens; a fault during play begins after the open.
    std::function<void(const fs::path& dir, const fs::path& file)> atStart;
    // When set, the disk fills after the records were counted, and has space again after one
    // refused write.
    bool duringPlay = false;
    // In the parent after the child: what the next healthy run needs back.
    std::function<void(const fs::path& dir, const fs::path& file)> undo;
};

// Pages count from 0, so page 2 covers bytes 8192 to 12287, or less if the file ends earlier. The
// fixed seed gives the same noise on each call, which keeps a failure repeatable.
void OverwritePage(const fs::path& file, size_t page) {
    std::string bytes = ReadFile(file);
    std::mt19937 rng(7);
    const size_t pageSize = 4096;
    for (size_t i = 0; i < pageSize && page * pageSize + i < bytes.size(); ++i)
        bytes[page * pageSize + i] = static_cast<char>(rng());
    WriteFile(file, bytes);
}

std::vector<Fault> Faults() {
    // Also needed for cleaning up: an ordinary user cannot delete files from a folder without
    // write permission. The file is touched only if it is still a regular file.
    auto chmodBack = [](const fs::path& dir, const fs::path& file) {
        fs::permissions(dir, fs::perms(0755));
        if (fs::is_regular_file(file)) fs::permissions(file, fs::perms(0644));
    };
    // The two damage rows work on whole pages. For a file of 40960 bytes, truncating keeps 40960 /
    // 8192 * 4096 = 20480, and the overwritten page is 40960 / 4096 / 2 = 5. From two pages up,
    // both leave page 0 alone, where SQLite keeps its header.
    return {
        {"read-only folder", Expect::ReadAsItIs, nullptr,
         [](const fs::path& dir, const fs::path&) { fs::permissions(dir, fs::perms(0555)); }, false, chmodBack},
        {"read-only file", Expect::ReadAsItIs, nullptr,
         [](const fs::path&, const fs::path& file) { fs::permissions(file, fs::perms(0444)); }, false, chmodBack},
        {"full disk at start", Expect::ReadAsItIs, nullptr,
         [](const fs::path&, const fs::path&) { SetFileSizeLimit(0); }, false, nullptr},
        {"full disk during play", Expect::ReadAsItIs, nullptr, nullptr, true, nullptr},
        {"truncated", Expect::SetAside,
         [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 8192 * 4096); }, nullptr, false,
         nullptr},
        {"a page overwritten", Expect::SetAside,
         [](const fs::path& file) { OverwritePage(file, fs::file_size(file) / 4096 / 2); }, nullptr, false, nullptr},
        {"path is a folder", Expect::LeftAlone,
         [](const fs::path& file) {
             // The file has to go first, as a folder cannot take a name in use. The small file
             // inside shows later whether the store touched the folder.
             fs::remove(file);
             fs::create_directory(file);
             WriteFile(file / "kept", "mine");
         },
         nullptr, false, nullptr},
        {"unreadable permissions", Expect::LeftAlone, nullptr,
         [](const fs::path&, const fs::path& file) { fs::permissions(file, fs::perms(0)); }, false, chmodBack},
    };
}

// A healthy store of Records records, closed (what a clean quit leaves).
void Fill(const StoreKind& kind, const fs::path& dir) {
    auto s = kind.open(dir);
    ASSERT_TRUE(s);
    // The saves are filled in memory and saved once, not once per record. They need the explicit
    // Close, because the session's destructor closes without saving.
    if (auto* prefs = dynamic_cast<PrefsSession*>(s.get())) {
        for (int i = 0; i < Records; ++i) prefs->store.SetString("r_" + std::to_string(i), Padding(i));
        ASSERT_TRUE(prefs->store.Save());
        prefs->store.Close();
        return;
    }
    // The other stores write record by record and are closed when s goes out of scope.
    for (int i = 0; i < Records; ++i) ASSERT_TRUE(s->Write(i)) << i;
}

}  // namespace

TEST(StoreFaults, EveryStoreKeepsWhatItHoldsThroughEveryDiskFault) {
    for (const StoreKind& kind : Stores()) {
        for (const Fault& fault : Faults()) {
            SCOPED_TRACE(std::string(kind.name) + ", " + fault.name);
            // A new folder for each pair of store and fault, so nothing one fault leaves behind
            // reaches the next.
            TempDir dir{"ft_store_faults"};
            const fs::path file = dir.path / kind.file;
            Fill(kind, dir.path);
            ASSERT_TRUE(fs::is_regular_file(file));
            if (fault.spoil) fault.spoil(file);
            // Taken after spoil, so before holds the damaged bytes for the damage rows, and
            // wasFile is false only where a folder took the file's place.
            const bool wasFile = fs::is_regular_file(file);
            const std::string before = wasFile ? ReadFile(file) : std::string();

            const Seen seen = InChild([&] {
                Seen s;
                // Must come before atStart: the child then sets the modes as the owner of the
                // files, and is itself bound by them.
                s.error = BecomeOwnerWithoutPrivileges(dir.path);
                if (!s.error.empty()) return s;
                if (fault.atStart) fault.atStart(dir.path, file);
                auto session = kind.open(dir.path);
                s.opened = session != nullptr;
                s.count = session ? session->Count() : 0;
                if (fault.duringPlay) SetFileSizeLimit(0);
                // Fill used the numbers 0 to Records - 1, so this is a new record and not a
                // rewrite of an old one.
                s.wrote = session && session->Write(Records + 1);
                if (fault.duringPlay) {
                    SetFileSizeLimit(RLIM_INFINITY);
                    // Uses the same session, so the store has to recover without being opened
                    // again.
                    s.wroteAfter = session && session->Write(Records + 2);
                }
                return s;
            });
            // Runs before the checks, since a failed one leaves the test, and since an ordinary
            // user could not read back a file with no permissions.
            if (fault.undo) fault.undo(dir.path, file);
            // Skipping leaves the whole test, not just this row; the reason holds for the other
            // rows as well.
            if (seen.error.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << seen.error;
            ASSERT_EQ(seen.error, "");

            switch (fault.expect) {
                case Expect::ReadAsItIs:
                    EXPECT_TRUE(seen.opened);
                    EXPECT_EQ(seen.count, Records) << "every record is read";
                    EXPECT_FALSE(seen.wrote) << "the fault lets no write in";
                    EXPECT_EQ(SetAsideFiles(dir.path), std::vector<std::string>{}) << "a healthy file is never set aside";
                    if (fault.duringPlay) {
                        EXPECT_TRUE(seen.wroteAfter) << "writes get in once space is back";
                    } else {
                        // Bytes are compared only here, because with the fault during play a later
                        // write is meant to change the file.
                        EXPECT_TRUE(ReadFile(file) == before) << "the file is left as it was";
                    }
                    break;
                case Expect::SetAside: {
                    EXPECT_TRUE(seen.opened);
                    // How many records survive depends on the store and the page hit, so only the
                    // range 1 to Records is fixed.
                    EXPECT_GT(seen.count, 0) << "what the damaged file still holds is carried over";
                    EXPECT_LE(seen.count, Records) << "and nothing made up";
                    EXPECT_TRUE(seen.wrote) << "the fresh file takes writes";
                    EXPECT_EQ(SetAsideFiles(dir.path), std::vector<std::string>{std::string(kind.file) + ".corrupt"});
                    EXPECT_TRUE(ReadFile(engine::SetAsidePath(file)) == before) << "the damaged file is kept as found";
                    break;
                }
                case Expect::LeftAlone:
                    // Whether it opened is not checked: a store may refuse with null or, like the
                    // saves, give an empty session.
                    EXPECT_LE(seen.count, 0) << "nothing is read from it";
                    EXPECT_FALSE(seen.wrote) << "nothing is written over it";
                    EXPECT_EQ(SetAsideFiles(dir.path), std::vector<std::string>{}) << "it is not damage";
                    if (wasFile) EXPECT_TRUE(ReadFile(file) == before) << "the file is left as it was";
                    else EXPECT_EQ(ReadFile(file / "kept"), "mine") << "the folder is left as it was";
                    break;
            }

            // The next run without the fault: all that was there is there.
            if (fault.expect != Expect::SetAside && wasFile) {
                // Opened in the parent, which never gave up its rights or lowered its limit.
                auto again = kind.open(dir.path);
                ASSERT_TRUE(again);
                // A write refused while the disk was full may come later (the saves keep it in memory).
                EXPECT_GE(again->Count(), Records + (fault.duringPlay ? 1 : 0)) << "a later healthy run has it all";
                // For the fault during play the total is 301 if the refused record was dropped and
                // 302 if it was kept and written later. For the other faults both bounds are 300.
                EXPECT_LE(again->Count(), Records + (fault.duringPlay ? 2 : 0));
            }
        }
    }
}

// Damage found on launch after launch never piles up copies: one set-aside file, the
// newest damage, and every launch carries over what it still reads.
TEST(StoreFaults, DamageOnEveryLaunchKeepsOneSetAsideCopy) {
    for (const StoreKind& kind : Stores()) {
        SCOPED_TRACE(kind.name);
        TempDir dir{"ft_store_faults"};
        const fs::path file = dir.path / kind.file;
        Fill(kind, dir.path);
        for (int launch = 0; launch < 3; ++launch) {
            // From the second round on this hits the file the previous launch rebuilt, so the
            // damage is new each time.
            OverwritePage(file, fs::file_size(file) / 4096 / 2);
            // Read before the open, which moves these bytes to the set-aside path.
            const std::string damaged = ReadFile(file);
            auto s = kind.open(dir.path);
            ASSERT_TRUE(s);
            EXPECT_GT(s->Count(), 0);
            // A new number per launch, so each write adds a record to the fresh file.
            EXPECT_TRUE(s->Write(Records + launch));
            // Closes the store before the files are compared and before the next round overwrites
            // a page.
            s.reset();
            EXPECT_EQ(SetAsideFiles(dir.path), std::vector<std::string>{std::string(kind.file) + ".corrupt"});
            EXPECT_TRUE(ReadFile(engine::SetAsidePath(file)) == damaged) << "the newest damage is the one kept";
        }
    }
}
