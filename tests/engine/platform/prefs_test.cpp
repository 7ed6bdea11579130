#include "engine/platform/prefs.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "tests/support/temp_dir.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// The log sink captures this object, so TearDown has to remove it before the errors vector is
// destroyed. The store is dropped without saving, so a test that stopped half way writes nothing
// more.
struct PrefsFixture : ::testing::Test {
    TempDir dir{"ft_prefs"};
    std::vector<std::string> errors;
    void SetUp() override {
        Log::SetSink([this](LogLevel level, const std::string& line) {
            // Every level except Info is collected, so a test that expects exactly one line also
            // fails on an extra message of another level.
            if (level != LogLevel::Info) errors.push_back(line);
        });
    }
    void TearDown() override {
        Prefs::CloseWithoutSaving();
        Log::SetSink(nullptr);
    }
};

// Binary mode and truncation leave exactly these bytes in the file, embedded zeros included.
void WriteFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(PrefsFixture, SavedValuesSurviveReopenAndDeletesToo) {
    ASSERT_TRUE(Prefs::Open(dir.path));
    Prefs::SetInt("gold", 120);
    Prefs::SetInt("negative", -7);
    Prefs::SetString("name", "Kiwi");
    Prefs::SetString("gone", "x");
    Prefs::SetInt("kind", 5);
    Prefs::SetString("kind", "now a text");  // a key changes type
    EXPECT_EQ(Prefs::GetInt("gold", 0), 120) << "sets are visible before saving";
    ASSERT_TRUE(Prefs::Save());
    // This delete gets a save of its own, so it must remove a row that the previous save has
    // already written.
    Prefs::DeleteKey("gone");
    ASSERT_TRUE(Prefs::Save());
    Prefs::CloseWithoutSaving();

    ASSERT_TRUE(Prefs::Open(dir.path));
    EXPECT_EQ(Prefs::GetInt("gold", 0), 120);
    EXPECT_EQ(Prefs::GetInt("negative", 0), -7);
    EXPECT_EQ(Prefs::GetString("name", ""), "Kiwi");
    EXPECT_FALSE(Prefs::HasKey("gone"));
    EXPECT_EQ(Prefs::GetString("kind", ""), "now a text");
    EXPECT_EQ(Prefs::GetInt("kind", 99), 99) << "a text read as an int gives the default";
    EXPECT_EQ(Prefs::GetInt("missing", 42), 42);

    // The clearing and the new value go into one save, so their order matters: clearing last would
    // wipe the new value too.
    Prefs::DeleteAll();
    Prefs::SetInt("after", 1);  // a set after DeleteAll survives the same save
    ASSERT_TRUE(Prefs::Save());
    Prefs::CloseWithoutSaving();
    ASSERT_TRUE(Prefs::Open(dir.path));
    EXPECT_FALSE(Prefs::HasKey("gold"));
    EXPECT_EQ(Prefs::GetInt("after", 0), 1);
    EXPECT_TRUE(errors.empty());
}

TEST_F(PrefsFixture, UnsavedChangesAreLostButCloseSaves) {
    ASSERT_TRUE(Prefs::Open(dir.path));
    Prefs::SetInt("kept", 1);
    ASSERT_TRUE(Prefs::Save());
    // The pending overwrite, the new key and the delete must all vanish with the unsaved session,
    // leaving the saved 1.
    Prefs::SetInt("kept", 2);
    Prefs::SetInt("lost", 3);
    Prefs::DeleteKey("kept");
    Prefs::CloseWithoutSaving();  // a crash
    ASSERT_TRUE(Prefs::Open(dir.path));
    EXPECT_EQ(Prefs::GetInt("kept", 0), 1);
    EXPECT_FALSE(Prefs::HasKey("lost"));

    Prefs::SetInt("quit", 4);
    // Quitting has to save by itself, as no Save or Close comes between the set and the reopening.
    Prefs::OnApplicationQuit();
    ASSERT_TRUE(Prefs::Open(dir.path));
    EXPECT_EQ(Prefs::GetInt("quit", 0), 4);
}

TEST_F(PrefsFixture, KeysAndTextsWithSqlMetacharactersAreStoredVerbatim) {
    // The sample with a zero byte is built with an explicit length of 8; from a plain C string it
    // would end after "nul".
    const std::vector<std::string> samples = {
        "it's", "\"quoted\"", "a'); DROP TABLE prefs; --", "%_*?", "semi;colon", "back\\slash",
        std::string("nul\0byte", 8), "ünïcødé 🍒", "", "  spaced  ",
    };
    ASSERT_TRUE(Prefs::Open(dir.path));
    for (size_t i = 0; i < samples.size(); ++i) {
        // Each sample is used once as a text and once as a key. The prefix keeps the two sets
        // apart, since no sample starts with k.
        Prefs::SetString("k" + samples[i], samples[i]);
        Prefs::SetInt(samples[i], static_cast<int>(i));
    }
    ASSERT_TRUE(Prefs::Save());
    Prefs::CloseWithoutSaving();
    ASSERT_TRUE(Prefs::Open(dir.path));
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(Prefs::GetString("k" + samples[i], "?"), samples[i]) << i;
        EXPECT_EQ(Prefs::GetInt(samples[i], -1), static_cast<int>(i)) << i;
    }
    // Ten samples give twenty rows; fewer would mean that two keys were taken for the same one,
    // for example by stopping at the zero byte.
    EXPECT_EQ(Prefs::Store().Values().size(), samples.size() * 2);
}

namespace {

// Enough records (ints and texts, some longer than a page) to fill many pages.
std::map<std::string, std::variant<int, std::string>> ManyRecords() {
    std::map<std::string, std::variant<int, std::string>> records;
    for (int i = 0; i < 300; ++i) {
        const std::string key = "key_" + std::to_string(i);
        // Every third value is an int, from -500 for key_0 to 1579 for key_297. The others are
        // texts of 20 to 69 letters, such as 21 times b for key_1. No two values are equal, so a
        // row that ends up under the wrong key shows as a difference.
        if (i % 3 == 0)
            records[key] = i * 7 - 500;
        else
            records[key] = std::string(static_cast<size_t>(20 + i % 50), static_cast<char>('a' + i % 26));
    }
    records["long_record"] = std::string(9000, 'L');  // over two pages of its own
    return records;
}

void StoreRecords(const std::map<std::string, std::variant<int, std::string>>& records) {
    for (const auto& [key, value] : records) {
        if (const int* i = std::get_if<int>(&value))
            Prefs::SetInt(key, *i);
        else
            Prefs::SetString(key, std::get<std::string>(value));
    }
    // A failed ASSERT returns from this helper only; the calling test runs on with the failure
    // recorded.
    ASSERT_TRUE(Prefs::Save());
}

// Keys whose value the store holds now differs from (or lacks) the one given.
std::vector<std::string> Lost(const std::map<std::string, std::variant<int, std::string>>& records) {
    std::vector<std::string> lost;
    const auto& values = Prefs::Store().Values();
    // A value whose type changed counts as lost too, because variants holding different
    // alternatives compare unequal. Extra keys in the store go unnoticed here, so tests that care
    // about them compare sizes or walk the store's values as well.
    for (const auto& [key, value] : records) {
        auto it = values.find(key);
        if (it == values.end() || it->second != value) lost.push_back(key);
    }
    return lost;
}

// Which page of the file each record of the table lives on.
std::map<int, int> CellsPerPage(const fs::path& file) {
    std::map<int, int> cells;
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    // The dbstat virtual table lists the pages of a b-tree with their cell counts, and the result
    // maps page number to that count. Overflow pages are left out because they hold only the tails
    // of long values. SQLite has this table only when built with it; otherwise the prepare fails,
    // stepping a null statement gives no row, and the map stays empty.
    sqlite3_prepare_v2(db, "SELECT pageno, ncell FROM dbstat WHERE name = 'prefs' AND pagetype != 'overflow'", -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) cells[sqlite3_column_int(st, 0)] = sqlite3_column_int(st, 1);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return cells;
}

// Picks the middle entry in page order, for example the sixth of ten pages. The map must not be
// empty, as there would be no entry to read.
int MiddlePage(const std::map<int, int>& cells) {
    return std::next(cells.begin(), static_cast<std::ptrdiff_t>(cells.size() / 2))->first;
}

// Pages are numbered from 1, so page 2 covers bytes 4096 to 8191. The bytes are replaced in place,
// so the file must already reach to the end of that page. A given seed yields the same garbage on
// every run.
void OverwritePage(const fs::path& file, int page, uint32_t seed) {
    std::string bytes = ReadFile(file);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < 4096; ++i) bytes[static_cast<size_t>(page - 1) * 4096 + i] = static_cast<char>(rng());
    WriteFile(file, bytes);
}

// One way to spoil the file of a closed store. The name is more than a label: the salvage test
// compares it to decide which cases to leave out and which pages count as broken, so a rename here
// must be made there too.
struct Damage {
    const char* name;
    std::function<void(const fs::path&)> spoil;
};

std::vector<Damage> Damages() {
    // The two truncations differ in where they end. A file of ten pages has 40960 bytes: the first
    // keeps 20480, a whole number of pages, and the second keeps 21480, which stops 1000 bytes
    // into a page.
    return {
        {"text that is no database", [](const fs::path& f) { WriteFile(f, std::string(8192, 'x')); }},
        {"header zeroed",
         [](const fs::path& f) {
             std::string bytes = ReadFile(f);
             // The first 100 bytes are the SQLite file header. Without it the file is not
             // recognised as a database, although the pages with the records are intact.
             std::fill(bytes.begin(), bytes.begin() + 100, '\0');
             WriteFile(f, bytes);
         }},
        {"table of another shape",
         [](const fs::path& f) {
             // The old file goes first, since creating the table would fail where one of that name
             // exists. The result is a valid database, so only a look at its columns shows that it
             // does not fit.
             fs::remove(f);
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(f.c_str(), &db), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE prefs(key TEXT PRIMARY KEY, other INTEGER)", nullptr, nullptr,
                                    nullptr),
                       SQLITE_OK);
             sqlite3_close(db);
         }},
        {"truncated to half", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 8192 * 4096); }},
        {"truncated mid-page", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2 + 1000); }},
        {"cut to nothing", [](const fs::path& f) { fs::resize_file(f, 0); }},
        {"the root page overwritten", [](const fs::path& f) { OverwritePage(f, 2, 1); }},
        {"a page in the middle overwritten",
         [](const fs::path& f) {
             OverwritePage(f, MiddlePage(CellsPerPage(f)), 2);
         }},
    };
}

}  // namespace

namespace {

// Runs body in a child process and gives back its report: "" when every check held,
// else what failed. Changes to the child's limits and mounts die with it.
std::string InChild(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        close(fds[0]);
        // The body works on a copy of this process's memory. Whatever it does to captured
        // variables or to the static store stays in the child; only the report and changes on disk
        // reach the parent.
        const std::string report = body();
        const ssize_t wrote = write(fds[1], report.data(), report.size());
        // _exit skips static destructors and the rest of the test run, both of which belong to the
        // parent.
        _exit(wrote == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    // The parent's own write end has to be closed first: read gives 0 only when no process holds
    // one open, so the loop below would otherwise never end.
    close(fds[1]);
    std::string report;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after reading, because a child whose report overfills the pipe blocks until
    // someone reads it.
    waitpid(pid, &status, 0);
    // A child that crashes early leaves an empty report, which would pass for success without this
    // suffix.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (the child died)";
    return report;
}

// Collects what failed, for a child that cannot use the test's own checks.
struct Checks {
    std::string failed;
    void operator()(bool ok, const std::string& what) {
        // Failures are collected instead of ending the body, so one run of the child can report
        // several.
        if (!ok) failed += what + "; ";
    }
};

size_t CountContaining(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

bool NothingMovedAside(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(".corrupt") != std::string::npos) return false;
    return true;
}

// The folder made read-only for this process only: as root (whom file modes do not
// stop) a read-only bind mount in a mount namespace of its own, else file modes.
std::string MakeReadOnly(const fs::path& dir, bool readOnly) {
    // The folder's mode stops new files beside the database and the file's mode stops writes into
    // it; either one alone would leave the other way open. An empty result means success, and a
    // text starting with SKIP makes the calling test skip.
    if (geteuid() != 0) {
        fs::permissions(dir, readOnly ? fs::perms(0555) : fs::perms(0755));
        fs::permissions(dir / "prefs.db", readOnly ? fs::perms(0444) : fs::perms(0644));
        return "";
    }
    if (readOnly) {
        // The namespace belongs to this process alone. Marking all mounts private comes next,
        // since shared ones would pass the changes on to the rest of the system.
        if (unshare(CLONE_NEWNS) != 0) return std::string("SKIP: no mount namespace: ") + strerror(errno);
        // Binding the folder onto itself makes it a mount of its own, whose flags can change
        // without touching the file system around it.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return std::string("SKIP: cannot bind-mount: ") + strerror(errno);
    }
    // A bind mount takes its read-only flag from a remount, not from the first bind. A call with
    // readOnly false runs only this step, so it relies on an earlier call with true in the same
    // process.
    const unsigned long flags = MS_REMOUNT | MS_BIND | (readOnly ? MS_RDONLY : 0);
    if (mount(nullptr, dir.c_str(), nullptr, flags, nullptr) != 0)
        return std::string("SKIP: cannot remount: ") + strerror(errno);
    return "";
}

void SetFileSizeLimit(rlim_t limit) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead of killing
    rlimit r{};
    getrlimit(RLIMIT_FSIZE, &r);
    // Only the soft limit is lowered, because an ordinary process could not raise a lowered hard
    // limit again, and the test has to lift this one later. The limit applies to regular files,
    // not to the pipe that carries the report.
    r.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &r);
}

}  // namespace

// The folder of a healthy store turns read-only (as on a device whose storage is
// mounted read-only). The store must be played from as it is, say so once, keep every
// change in memory, write nothing beside it, and save all once the folder is writable.
TEST_F(PrefsFixture, AReadOnlyFolderIsPlayedFromAndWrittenOnceItCanBe) {
    auto records = ManyRecords();
    ASSERT_TRUE(Prefs::Open(dir.path));
    StoreRecords(records);
    Prefs::Close();
    const std::string before = ReadFile(dir.path / "prefs.db");

    const std::string report = InChild([&] {
        Checks check;
        if (std::string why = MakeReadOnly(dir.path, true); !why.empty()) return why;
        errors.clear();
        auto now = std::chrono::steady_clock::now();
        Prefs::Store().SetRetryClock([&now] { return now; });
        check(Prefs::Open(dir.path), "Open reports a usable store");
        check(Lost(records).empty(), "every stored value is there");
        check(errors.size() == 1 && CountContaining(errors, "cannot be written") == 1, "one line says why");
        Prefs::SetInt("new_key", 42);
        Prefs::SetString("key_1", "changed");
        for (int i = 0; i < 10; ++i) check(!Prefs::Save(), "a save cannot get through");
        check(errors.size() == 1, "failed saves add no lines");
        check(Prefs::GetInt("new_key", 0) == 42, "changes are kept in memory");
        check(ReadFile(dir.path / "prefs.db") == before && NothingMovedAside(dir.path), "the file is left alone");
        if (std::string why = MakeReadOnly(dir.path, false); !why.empty()) return why;
        check(!Prefs::Save(), "no new try before the wait is over");
        now += PrefsStore::RetryEvery;
        check(Prefs::Save(), "the next save once the folder is writable gets through");
        Prefs::CloseWithoutSaving();  // nothing left to lose
        return check.failed;
    });
    if (report.rfind("SKIP", 0) == 0) GTEST_SKIP() << report;
    EXPECT_EQ(report, "");

    records["new_key"] = 42;
    records["key_1"] = std::string("changed");
    ASSERT_TRUE(Prefs::Open(dir.path));
    EXPECT_EQ(Lost(records), std::vector<std::string>{});
}

// A full disk at start (no file may grow by a byte) and one that fills up during
// play: no value is lost, nothing is moved aside, failures are told once, and what
// was kept in memory is saved when space returns.
TEST_F(PrefsFixture, AFullDiskLosesNothingAndSavesWhenSpaceReturns) {
    for (const bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "full at start" : "full during play");
        auto records = ManyRecords();
        ASSERT_TRUE(Prefs::Open(dir.path));
        StoreRecords(records);
        Prefs::Close();

        const std::string report = InChild([&] {
            Checks check;
            errors.clear();
            auto now = std::chrono::steady_clock::now();
            Prefs::Store().SetRetryClock([&now] { return now; });
            if (atStart) SetFileSizeLimit(0);
            check(Prefs::Open(dir.path), "Open reports a usable store");
            check(Lost(records).empty(), "every stored value is there");
            if (atStart) {
                check(errors.size() == 1 && CountContaining(errors, "cannot be written") == 1, "one line says why");
            } else {
                check(errors.empty(), "a healthy start says nothing");
                SetFileSizeLimit(0);
            }
            for (int i = 0; i < 20; ++i) {
                Prefs::SetString("key_" + std::to_string(i), "changed " + std::to_string(i));
                check(!Prefs::Save(), "a save cannot get through");
            }
            check(errors.size() == 1, "one line for all the failed saves");
            check(NothingMovedAside(dir.path), "nothing is moved aside");
            SetFileSizeLimit(RLIM_INFINITY);
            if (atStart) now += PrefsStore::RetryEvery;
            check(Prefs::Save(), "the next save once there is space gets through");
            Prefs::CloseWithoutSaving();
            return check.failed;
        });
        EXPECT_EQ(report, "");

        for (int i = 0; i < 20; ++i) records["key_" + std::to_string(i)] = "changed " + std::to_string(i);
        ASSERT_TRUE(Prefs::Open(dir.path));
        EXPECT_EQ(Lost(records), std::vector<std::string>{});
        Prefs::DeleteAll();
        Prefs::Close();
    }
}

TEST_F(PrefsFixture, DamagedStoreIsKeptAsideAndEveryRecordComesBack) {
    const auto records = ManyRecords();
    const fs::path file = dir.path / "prefs.db";
    int n = 0;
    for (const Damage& d : Damages()) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(Prefs::Open(dir.path));
        StoreRecords(records);
        Prefs::Close();  // leaves a last good backup
        ASSERT_TRUE(fs::exists(dir.path / "prefs.db.bak"));
        d.spoil(file);
        const std::string spoiled = ReadFile(file);
        errors.clear();

        ASSERT_TRUE(Prefs::Open(dir.path));
        EXPECT_EQ(Lost(records), std::vector<std::string>{}) << "nothing stored before is lost";
        EXPECT_EQ(Prefs::Store().Values().size(), records.size()) << "and nothing made up";
        ASSERT_EQ(errors.size(), 1u) << "one line says what happened";
        EXPECT_NE(errors.front().find("PREFS:"), std::string::npos) << errors.front();
        if (!spoiled.empty()) {
            // One set-aside copy, the newest: damage after damage never piles up files.
            const fs::path aside = dir.path / "prefs.db.corrupt";
            ASSERT_TRUE(fs::exists(aside));
            EXPECT_TRUE(ReadFile(aside) == spoiled) << "the bad file is kept as it was";
            size_t asideFiles = 0;
            for (const auto& entry : fs::directory_iterator(dir.path))
                asideFiles += entry.path().filename().string().find(".corrupt") != std::string::npos;
            EXPECT_EQ(asideFiles, 1u) << "after " << ++n << " damaged stores";
        }
        // The records are in the new file already: a crash now keeps them.
        Prefs::CloseWithoutSaving();
        ASSERT_TRUE(Prefs::Open(dir.path));
        EXPECT_EQ(Lost(records), std::vector<std::string>{}) << "rebuilt store on disk";
        Prefs::DeleteAll();
        Prefs::Close();
    }
}

TEST_F(PrefsFixture, WithoutABackupEveryRecordOutsideTheBrokenPagesIsSalvaged) {
    const auto records = ManyRecords();
    const fs::path file = dir.path / "prefs.db";
    for (const Damage& d : Damages()) {
        const std::string name = d.name;
        if (name == "text that is no database" || name == "table of another shape" || name == "cut to nothing")
            continue;  // nothing of the old table is left in these
        SCOPED_TRACE(name);
        ASSERT_TRUE(Prefs::Open(dir.path));
        StoreRecords(records);
        Prefs::Close();
        // With the backup gone, records can come only from the damaged file itself.
        fs::remove(dir.path / "prefs.db.bak");
        // The layout is taken while the file is still intact, since the damage may leave it
        // unreadable for this query.
        const std::map<int, int> before = CellsPerPage(file);
        d.spoil(file);
        // The records a broken or cut-off page held are all that may go.
        const auto after = fs::file_size(file);
        size_t mayLose = 0;
        for (const auto& [page, cells] : before) {
            // A page counts as whole only if its last byte is still there: page 3 ends at 12288,
            // so a file of 12000 bytes has lost it.
            const bool cut = static_cast<uintmax_t>(page) * 4096 > after;
            // These repeat the pages that Damages picks. The middle one is computed from the map
            // taken before the damage, which is the same layout the damage function saw.
            const bool broken = (name == "the root page overwritten" && page == 2) ||
                                (name == "a page in the middle overwritten" && page == MiddlePage(before));
            if (cut || broken) mayLose += static_cast<size_t>(cells);
        }
        ASSERT_LT(mayLose, records.size()) << "the damage leaves some pages whole";

        ASSERT_TRUE(Prefs::Open(dir.path));
        const std::vector<std::string> lost = Lost(records);
        // For the zeroed header no page is cut or broken, so mayLose is 0 and every record has to
        // come back.
        EXPECT_LE(lost.size(), mayLose) << "lost " << lost.size() << " of " << records.size();

        for (const auto& [key, value] : Prefs::Store().Values())
            EXPECT_TRUE(records.count(key) && records.at(key) == value) << "salvage made up " << key;
        Prefs::DeleteAll();
        Prefs::Close();
        fs::remove(dir.path / "prefs.db.bak");
    }
}

TEST_F(PrefsFixture, DumpGivesEveryKeyAsOneJsonObject) {
    EXPECT_EQ(DumpPrefsJson(dir.path), "{}");
    ASSERT_TRUE(Prefs::Open(dir.path));
    Prefs::SetInt("data_tutorial", 1);
    Prefs::SetString("data_currency", R"({"gold":5})");
    Prefs::SetString("odd \"key\"", "line\nbreak");
    ASSERT_TRUE(Prefs::Save());
    // The dump reads what is on disk and not the open session, so this value must not appear in
    // it.
    Prefs::SetInt("unsaved", 1);
    nlohmann::json j = nlohmann::json::parse(DumpPrefsJson(dir.path));
    EXPECT_EQ(j, (nlohmann::json{{"data_tutorial", 1}, {"data_currency", R"({"gold":5})"}, {"odd \"key\"", "line\nbreak"}}));
}

// The path may be the next argument or follow an equals sign, and switches in front of it are
// passed over.
TEST(PrefsArgs, DataDirComesFromTheSwitch) {
    const char* spaced[] = {"fruittank", "--headless", "--data-dir", "/tmp/a"};
    EXPECT_EQ(Prefs::DataDirFromArgs(4, spaced), fs::path("/tmp/a"));
    const char* joined[] = {"fruittank", "--data-dir=/tmp/b"};
    EXPECT_EQ(Prefs::DataDirFromArgs(2, joined), fs::path("/tmp/b"));
}

// A child keeps bumping a counter (and a mirror of it, in the same save) and reports
// each committed value through a pipe; the parent kills it at random moments. After
// every kill the store must open whole and hold the last reported value, or the next
// one when the kill fell between the commit and the report.
TEST_F(PrefsFixture, KilledWriterLeavesTheLastSavedStateWhole) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> killAfterMs(5, 60);
    int lastReported = 0;
    int reports = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The child must start its own store (and checkpoint thread) after the fork.
        ASSERT_FALSE(Prefs::IsOpen());
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            Log::SetEnabled(false);
            PrefsStore store;
            if (!store.Open(dir.path)) _exit(2);
            for (int value = store.GetInt("counter", 0) + 1;; ++value) {
                store.SetInt("counter", value);
                store.SetString("mirror", std::to_string(value));
                if (!store.Save()) _exit(3);
                if (write(fds[1], &value, sizeof value) != sizeof value) _exit(4);
            }
        }
        close(fds[1]);
        // Drain reports while waiting, so the child never blocks on a full pipe.
        auto drain = [&](int timeoutMs) {
            pollfd p{fds[0], POLLIN, 0};
            while (poll(&p, 1, timeoutMs) > 0) {
                int v;
                ssize_t got = read(fds[0], &v, sizeof v);
                if (got != sizeof v) break;
                lastReported = v;
                ++reports;
                timeoutMs = 0;
            }
        };
        const auto killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(killAfterMs(rng));
        while (std::chrono::steady_clock::now() < killAt) drain(1);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself with " << WEXITSTATUS(status);
        drain(0);
        close(fds[0]);

        PrefsStore store;
        errors.clear();
        ASSERT_TRUE(store.Open(dir.path));
        EXPECT_TRUE(errors.empty()) << errors.front();
        const int counter = store.GetInt("counter", 0);
        EXPECT_TRUE(counter == lastReported || counter == lastReported + 1)
            << "stored " << counter << ", last reported " << lastReported;
        EXPECT_EQ(store.GetString("mirror", "0"), std::to_string(counter)) << "one save is one transaction";
        lastReported = counter;
        store.CloseWithoutSaving();
    }
    EXPECT_TRUE(NothingMovedAside(dir.path));
    EXPECT_GT(reports, 0) << "the writer never got a save through";
    std::printf("durability: %d saves reported over 20 kills\n", reports);
}

// Write-through saves in a tight loop: the WAL must stay bounded while the background
// checkpoints run beside the writer, what another connection reads must always be the
// last save (a checkpoint never drops or reorders one), and Close leaves one whole file.
TEST_F(PrefsFixture, ManySavesKeepTheWalBoundedAndEverySaveInOrder) {
    constexpr int kSaves = 5000;
    constexpr int kKeys = 10;
    const fs::path wal = dir.path / "prefs.db-wal";
    ASSERT_TRUE(Prefs::Open(dir.path));
    uintmax_t largestWal = 0;
    for (int n = 1; n <= kSaves; ++n) {
        // Ten keys are written over and over, so the table stays small while the WAL takes the
        // load. As 3 and 10 share no factor, each key also changes type: k1 gets ints at saves 1
        // and 11 and a text at 21.
        const std::string key = "k" + std::to_string(n % kKeys);
        if (n % 3 == 0)
            Prefs::SetString(key, "v" + std::to_string(n));
        else
            Prefs::SetInt(key, n);
        ASSERT_TRUE(Prefs::Save()) << n;
        std::error_code ec;
        // On an error file_size returns the largest uintmax_t, so the WAL has to exist after each
        // save or the bound below fails.
        largestWal = std::max(largestWal, fs::file_size(wal, ec));
        if (n % 250 == 0) {
            nlohmann::json expected = nlohmann::json::object();
            // The lambda takes k through an initializer because C++17 does not allow a structured
            // binding to be captured by name.
            for (const auto& [k, v] : Prefs::Store().Values())
                std::visit([&, &k = k](const auto& x) { expected[k] = x; }, v);
            ASSERT_EQ(nlohmann::json::parse(DumpPrefsJson(dir.path)), expected) << "after save " << n;
        }
    }
    // One frame (a 4 KB page) per save would be 20 MB by now; the store caps it at
    // 4096 frames even when its thread gets no time at all.
    EXPECT_LT(largestWal, 17u * 1024 * 1024);
    Prefs::Close();
    std::error_code ec;
    EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal, ec) == 0) << "close folds and empties the WAL";

    ASSERT_TRUE(Prefs::Open(dir.path));
    // The last ten saves, 4991 to 5000, touch each key once and so decide the final contents; k2,
    // for example, must hold "v4992".
    for (int n = kSaves - kKeys + 1; n <= kSaves; ++n) {
        const std::string key = "k" + std::to_string(n % kKeys);
        if (n % 3 == 0)
            EXPECT_EQ(Prefs::GetString(key, "?"), "v" + std::to_string(n)) << key;
        else
            EXPECT_EQ(Prefs::GetInt(key, -1), n) << key;
    }
    EXPECT_EQ(Prefs::Store().Values().size(), static_cast<size_t>(kKeys));
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(PrefsFixture, GoingToTheBackgroundSaves) {
    Application app;
    ASSERT_TRUE(Prefs::Open(dir.path));
    Prefs::AttachTo(app);
    Prefs::SetInt("score", 9);
    // Nothing here calls Save, so the value can reach the dump only through the pause.
    app.SetPaused(true);
    EXPECT_EQ(nlohmann::json::parse(DumpPrefsJson(dir.path)), (nlohmann::json{{"score", 9}}));
}

TEST_F(PrefsFixture, DumpMarksRowsTheStoreCannotReadAndSaysWhenThereIsNoStore) {
    // The JSON is still a valid empty object when there is no store; the error text is what tells
    // this from an empty one.
    PrefsDump none = DumpPrefs(dir.path);
    EXPECT_EQ(none.json, "{}");
    EXPECT_NE(none.error.find("no store"), std::string::npos) << none.error;

    ASSERT_TRUE(Prefs::Open(dir.path));
    Prefs::SetInt("gold", 5);
    Prefs::SetString("name", "Kiwi");
    ASSERT_TRUE(Prefs::Save());
    Prefs::Close();
    {
        // Values only another program could have put there.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir.path / "prefs.db").c_str(), &db), SQLITE_OK);
        // None of the four fits an int or a text: a real, a blob, a null and a whole number above
        // the int maximum of 2147483647.
        ASSERT_EQ(sqlite3_exec(db,
                               "INSERT INTO prefs VALUES('real', 1.5), ('blob', x'0102'), ('null', NULL), "
                               "('huge', 99999999999)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    PrefsDump dump = DumpPrefs(dir.path);
    EXPECT_EQ(dump.error, "");
    const nlohmann::json j = nlohmann::json::parse(dump.json);
    EXPECT_EQ(j.at("gold"), 5);
    EXPECT_EQ(j.at("name"), "Kiwi");
    // Such rows are not dropped. Each appears as an object, which cannot be mistaken for a stored
    // int or text.
    for (const char* odd : {"real", "blob", "null", "huge"}) {
        ASSERT_TRUE(j.contains(odd)) << odd;
        EXPECT_TRUE(j.at(odd).is_object() && j.at(odd).contains("unreadable")) << j.at(odd).dump();
    }

    WriteFile(dir.path / "prefs.db", std::string(8192, 'x'));
    dump = DumpPrefs(dir.path);
    EXPECT_NE(dump.error, "") << "a file that is no store cannot be read";
    EXPECT_TRUE(fs::exists(dir.path / "prefs.db")) << "a dump never moves anything aside";
}

// The file breaks while the game runs (a bad sector, another program): the save that
// meets the damage rebuilds the store from this run's values, losing none of them.
TEST_F(PrefsFixture, AStoreDamagedDuringPlayIsRebuiltAtTheNextSave) {
    auto records = ManyRecords();
    const fs::path file = dir.path / "prefs.db";
    ASSERT_TRUE(Prefs::Open(dir.path));
    StoreRecords(records);
    Prefs::Close();
    ASSERT_TRUE(Prefs::Open(dir.path));
    const int broken = MiddlePage(CellsPerPage(file));
    {
        // Break a page in place, then have another connection commit, so the store's
        // cached pages are dropped and the next save reads the broken one.
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(broken - 1) * 4096 + 8);
        f << std::string(4000, '\x7f');
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "UPDATE prefs SET value = 'other' WHERE key = 'key_1'", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    errors.clear();
    for (const auto& [key, value] : records) {
        const std::string changed = "changed " + key;
        Prefs::SetString(key, changed);
        records[key] = changed;
    }
    EXPECT_TRUE(Prefs::Save());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors.front().find("damaged"), std::string::npos) << errors.front();
    EXPECT_TRUE(fs::exists(dir.path / "prefs.db.corrupt"));
    EXPECT_EQ(Lost(records), std::vector<std::string>{});
    Prefs::CloseWithoutSaving();
    errors.clear();
    ASSERT_TRUE(Prefs::Open(dir.path));
    EXPECT_EQ(Lost(records), std::vector<std::string>{}) << "every change of this run is on disk";
    EXPECT_EQ(errors, std::vector<std::string>{});
}
