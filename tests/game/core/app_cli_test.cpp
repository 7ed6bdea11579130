// The fruittank executable run as a player or an operator would run it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "game/core/app_options.h"
#include "game/scenes/game_setup.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The exit code stays -1 if the pipe could not be made. Otherwise it is the program's own code, or
// 128 plus the signal that ended it.
struct GameRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};

// Runs the built game with args; env entries "NAME=value" set, "NAME" alone unset.
GameRun RunGame(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    const std::string exe = std::string(FT_TEST_BINARY_DIR) + "/fruittank";
    GameRun r;
    int fds[2];
    if (pipe(fds) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        // Both streams share the pipe's write end, so messages are found whichever stream they
        // were printed to.
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        for (const std::string& e : env) {
            // The split is at the first '=', so a value may hold more of them. This runs in the
            // child, which leaves the test process's own environment as it was.
            const size_t eq = e.find('=');
            if (eq == std::string::npos) unsetenv(e.c_str());
            else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        // execv wants the program first and a null pointer last. The pointers lead into exe and
        // args, which outlive the call, so nothing is copied.
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and the buffered output
        // that the child inherited from the test process; 127 is the shell's code for a command
        // not found.
        _exit(127);
    }
    // The parent must drop its own write end before reading. While it is open, read never reports
    // the end of the data and the loop below would hang.
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after the output is drained. The other way round, a child with more output
    // than the pipe holds would block on its write while the parent blocked here.
    waitpid(pid, &status, 0);
    // The shell's convention for signals: a crash by SIGSEGV, signal 11, reads as 139.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

}  // namespace

TEST(AppCli, HelpListsExactlyTheRegisteredScenes) {
    engine::Application app;
    RegisterScenes(app);
    const std::vector<std::string> names = app.scenes().RegisteredNames();
    ASSERT_FALSE(names.empty());
    const std::string usage = AppUsage(names);
    const size_t line = usage.find("--scene NAME");
    ASSERT_NE(line, std::string::npos);
    // Cuts the usage down to the one line about scenes, so a scene's name elsewhere in the text
    // cannot satisfy the checks.
    const std::string sceneLine = usage.substr(line, usage.find('\n', line) - line);
    std::string listed;
    for (const std::string& name : names) listed += (listed.empty() ? "" : ", ") + name;
    // The brackets are part of the search, so one more or one fewer scene in the help, or another
    // order, makes it fail.
    EXPECT_NE(sceneLine.find("(" + listed + ")"), std::string::npos) << sceneLine;
    // Checked in both directions: a name has to be in the line if it is registered, and must not
    // be there if it is not.
    for (const char* absent : {"Loading", "Home", "Play", "Gallery"}) {
        const bool registered = app.scenes().IsRegistered(absent);
        EXPECT_EQ(sceneLine.find(absent) != std::string::npos, registered) << absent << " in: " << sceneLine;
    }

    const GameRun help = RunGame({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.output, usage) << "the executable prints the same text";
    const GameRun unknown = RunGame({"--headless", "--scene", "Nowhere", "--frames", "1"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.output.find("no scene named Nowhere"), std::string::npos) << unknown.output;
}

TEST(AppCli, DataDirMustBeAFolder) {
    TempDir dir{"ft_cli"};
    const fs::path file = dir.path / "saves.txt";
    // The unnamed stream closes at the end of the statement, so the text is on disk before
    // anything looks at the file.
    std::ofstream(file) << "not a folder";
    EXPECT_NE(CheckDataDir(file.string()), "");
    EXPECT_EQ(CheckDataDir(dir.path.string()), "");
    EXPECT_EQ(CheckDataDir((dir.path / "new").string()), "") << "a folder yet to be made is fine";
    EXPECT_EQ(CheckDataDir(""), "");
    // Playing and dumping are both tried, since each has to refuse the folder with exit code 2.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--headless", "--frames", "1"}, std::vector<std::string>{"--dump-prefs"}}) {
        std::vector<std::string> withDir = args;
        withDir.insert(withDir.end(), {"--data-dir", file.string()});
        const GameRun r = RunGame(withDir);
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_NE(r.output.find("is not a folder"), std::string::npos) << r.output;
    }
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a folder") << "the file is left alone";
    // An empty value is refused too, rather than quietly meaning the user's own folder.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--headless", "--frames", "1", "--data-dir", ""},
          std::vector<std::string>{"--dump-prefs", "--data-dir", ""}}) {
        const GameRun r = RunGame(args);
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_NE(r.output.find("--data-dir needs a folder"), std::string::npos) << r.output;
    }
}

TEST(AppCli, AWindowedRunWithoutADisplaySaysSoAndFails) {
    EXPECT_FALSE(VideoDriverShowsWindows("offscreen"));
    EXPECT_FALSE(VideoDriverShowsWindows("dummy"));
    EXPECT_FALSE(VideoDriverShowsWindows(nullptr));
    EXPECT_TRUE(VideoDriverShowsWindows("x11"));
    EXPECT_TRUE(VideoDriverShowsWindows("wayland"));
    TempDir dir{"ft_cli"};
    // No display at all, and SDL's drivers that draw nowhere.
    const std::vector<std::vector<std::string>> envs = {
        {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
        {"SDL_VIDEODRIVER=offscreen"},
        {"SDL_VIDEODRIVER=dummy"},
    };
    // The first case removes the three variables, while the others name a driver outright. env[0]
    // tells in a failure which case it was.
    for (const auto& env : envs) {
        const GameRun r = RunGame({"--frames", "5", "--data-dir", dir.path.string()}, env);
        EXPECT_NE(r.exitCode, 0) << env[0] << ": " << r.output;
        EXPECT_NE(r.output.find("fruittank: "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("--headless"), std::string::npos) << "tells how to run without one: " << r.output;
    }
    // The same folder and frame count work with --headless, so the failures above come from the
    // display and not from the other arguments.
    const GameRun headless = RunGame({"--headless", "--frames", "5", "--data-dir", dir.path.string()});
    EXPECT_EQ(headless.exitCode, 0) << headless.output;
}

TEST(AppCli, DumpPrefsFailsClearlyWithoutAStore) {
    TempDir dir{"ft_cli"};
    // A missing store gives 1, apart from the 2 that bad arguments give.
    const GameRun none = RunGame({"--dump-prefs", "--data-dir", dir.path.string()});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.output.find("fruittank: no store at"), std::string::npos) << none.output;

    // Even two frames of play have to leave a store behind, which the next dump reads.
    const GameRun play = RunGame({"--headless", "--frames", "2", "--data-dir", dir.path.string()});
    ASSERT_EQ(play.exitCode, 0) << play.output;
    const GameRun dump = RunGame({"--dump-prefs", "--data-dir", dir.path.string()});
    EXPECT_EQ(dump.exitCode, 0) << dump.output;
    // The output holds stderr as well, so a first character of '{' also means that no log line
    // came before the JSON.
    EXPECT_EQ(dump.output.front(), '{') << dump.output;

    // Overwrites the store with 8192 bytes that are no database. The file still exists, so the
    // message must differ from the one for a missing store.
    std::ofstream(dir.path / "prefs.db", std::ios::trunc) << std::string(8192, 'x');
    const GameRun bad = RunGame({"--dump-prefs", "--data-dir", dir.path.string()});
    EXPECT_EQ(bad.exitCode, 1) << bad.output;
    EXPECT_NE(bad.output.find("cannot read"), std::string::npos) << bad.output;
}

// The terminal shows warnings and errors only, unless --verbose asks for everything:
// a fresh player's first minute (loading, home, boards, ads, a game) prints no other
// line, while the same run with --verbose has plenty to tell.
TEST(AppCli, TheTerminalShowsOnlyWarningsAndErrorsUnlessVerbose) {
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "default");
        TempDir dir{"ft_cli"};
        // 3600 frames of 0.016667 s make about 60 s of game time. The folder is new in each pass,
        // so the verbose run does not start from the other's saves.
        std::vector<std::string> args = {"--headless", "--autoplay", "--frames", "3600", "--fixed-dt", "0.016667",
                                         "--data-dir", dir.path.string()};
        if (verbose) args.push_back("--verbose");
        const GameRun r = RunGame(args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        int info = 0, other = 0;
        size_t start = 0;
        while (start < r.output.size()) {
            size_t end = r.output.find('\n', start);
            // The last line may lack its newline. It then ends at the end of the text, and start
            // moves past the size, which ends the loop.
            if (end == std::string::npos) end = r.output.size();
            const std::string line = r.output.substr(start, end - start);
            start = end + 1;
            // rfind with position 0 looks only at the start of the line, so a level's name later
            // in a message does not count.
            if (line.rfind("INFO  ", 0) == 0) ++info;
            else if (line.rfind("WARN  ", 0) != 0 && line.rfind("ERROR ", 0) != 0) {
                ++other;
                // Not fatal, so one run reports each stray line instead of stopping at the first.
                ADD_FAILURE() << "not a log line: " << line;
            }
        }
        EXPECT_EQ(other, 0);
        if (verbose) EXPECT_GT(info, 20) << "the run has its story to tell";
        else EXPECT_EQ(info, 0) << r.output;
    }
}

// What a run leaves for later is in its figures: with no server to take them, the
// launch's analytics records are still queued at exit, and no game ended to keep a score.
TEST(AppCli, StatsSayWhatIsLeftQueuedAndKeptAtExit) {
    TempDir dir{"ft_cli"};
    const GameRun r = RunGame({"--headless", "--frames", "60", "--stats", "--data-dir", dir.path.string(), "--server",
                               "http://127.0.0.1:9"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The loop keeps the last line that starts like a JSON object. Parsing without exceptions
    // turns a broken line into a discarded value, which is_object() then rejects.
    nlohmann::json stats;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("{\"", 0) == 0) stats = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(stats.is_object()) << r.output;
    // contains goes first because operator[] on a json that is not const would add the missing key
    // as null.
    ASSERT_TRUE(stats.contains("analytics_queued") && stats["analytics_queued"].is_number_unsigned()) << stats.dump();
    EXPECT_GT(stats["analytics_queued"].get<int>(), 0) << "nothing could be delivered";
    ASSERT_TRUE(stats.contains("scores_kept")) << stats.dump();
    EXPECT_EQ(stats["scores_kept"], 0);
}
