// Write-through saves as the game does them: one SetInt/SetString and one Save() per
// change, timed on the calling thread, over a store of 40 keys. Beside it the same
// changes through a plain JSON file rewritten whole per change (temp file, fsync,
// rename). Prints p50 / p99 / p99.9 / max in microseconds; the last line is the figure
// to watch. Usage: bench_prefs [--smoke] [folder] (default: a fresh folder in the temp
// dir; --smoke: a short run for make test).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "engine/core/log.h"
#include "engine/platform/prefs.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

constexpr int kKeys = 40;

using Clock = std::chrono::steady_clock;

struct Stats {
    double p50 = 0, p99 = 0, p999 = 0, max = 0;
    int over1ms = 0;
};

Stats Summarise(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<size_t>(q * us.size()))]; };
    Stats s{at(0.50), at(0.99), at(0.999), us.back(), 0};
    s.over1ms = static_cast<int>(us.end() - std::upper_bound(us.begin(), us.end(), 1000.0));
    return s;
}

std::string KeyName(int i) { return "data_key_" + std::to_string(i); }
bool IsTextKey(int i) { return i % 4 == 0; }  // a quarter of the keys hold JSON-ish texts
std::string TextValue(int n) { return R"({"gold":)" + std::to_string(n) + R"(,"gems":12,"skin":"melon"})"; }

std::vector<double> RunPrefs(const fs::path& dir, int kChanges, uintmax_t& maxWalBytes, int& failed) {
    std::vector<double> us;
    us.reserve(kChanges);
    PrefsStore store;
    if (!store.Open(dir)) {
        std::fprintf(stderr, "cannot open the store in %s\n", dir.c_str());
        std::exit(1);
    }
    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; ++i) keys.push_back(KeyName(i));
    for (int i = 0; i < kKeys; ++i) {
        if (IsTextKey(i))
            store.SetString(keys[i], TextValue(i));
        else
            store.SetInt(keys[i], i);
    }
    store.Save();
    const fs::path wal = dir / (std::string(PrefsStore::FileName) + "-wal");
    maxWalBytes = 0;
    for (int n = 0; n < kChanges; ++n) {
        const int k = n % kKeys;
        std::string text = IsTextKey(k) ? TextValue(n) : std::string();  // built before the clock starts
        const auto t0 = Clock::now();
        if (IsTextKey(k))
            store.SetString(keys[k], std::move(text));
        else
            store.SetInt(keys[k], n);
        if (!store.Save() && failed++ == 0) std::fprintf(stderr, "save %d failed\n", n);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (n % 100 == 0) {
            std::error_code ec;
            maxWalBytes = std::max(maxWalBytes, fs::file_size(wal, ec));
        }
    }
    store.Close();
    return us;
}

// What a JSON-file save does: the whole object serialised, written to a temp file,
// synced, renamed over the old one.
std::vector<double> RunJson(const fs::path& dir, int kChanges, int& failed) {
    std::vector<double> us;
    us.reserve(kChanges);
    const fs::path file = dir / "prefs.json";
    const fs::path temp = dir / "prefs.json.tmp";
    nlohmann::json doc = nlohmann::json::object();
    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; ++i) {
        keys.push_back(KeyName(i));
        if (IsTextKey(i))
            doc[keys[i]] = TextValue(i);
        else
            doc[keys[i]] = i;
    }
    for (int n = 0; n < kChanges; ++n) {
        const int k = n % kKeys;
        std::string text = IsTextKey(k) ? TextValue(n) : std::string();
        const auto t0 = Clock::now();
        if (IsTextKey(k))
            doc[keys[k]] = std::move(text);
        else
            doc[keys[k]] = n;
        const std::string bytes = doc.dump();
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                  ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (!ok && failed++ == 0) std::fprintf(stderr, "json save %d failed\n", n);
    }
    return us;
}

void Print(const char* name, const Stats& s) {
    std::printf("%-22s p50 %9.1f  p99 %9.1f  p99.9 %9.1f  max %9.1f  (>1 ms: %d)\n", name, s.p50, s.p99, s.p999, s.max,
                s.over1ms);
}

}  // namespace

int main(int argc, char** argv) {
    Log::SetEnabled(false);
    const bool smoke = bench::SmokeMode(argc, argv);
    const int kChanges = smoke ? 1000 : 20000;
    fs::path dir;
    const char* given = nullptr;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) != "--smoke") given = argv[i];
    bool ownDir = !given;
    if (ownDir) {
        std::string templ = (fs::temp_directory_path() / "ft_bench_prefs_XXXXXX").string();
        if (!mkdtemp(templ.data())) return 1;
        dir = templ;
    } else {
        dir = given;
        fs::create_directories(dir);
    }

    uintmax_t maxWal = 0;
    int prefsFailed = 0, jsonFailed = 0;
    const Stats prefs = Summarise(RunPrefs(dir, kChanges, maxWal, prefsFailed));
    const Stats json = Summarise(RunJson(dir, kChanges, jsonFailed));

    std::printf("%d changes over %d keys, one committed change per save, in %s (us)\n", kChanges, kKeys, dir.c_str());
    Print("prefs (sqlite wal)", prefs);
    Print("json (tmp+fsync+mv)", json);
    std::printf("prefs largest WAL seen %.1f KB\n", static_cast<double>(maxWal) / 1024.0);
    std::printf("prefs_save_p99_us %.1f\n", prefs.p99);

    if (ownDir) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    return bench::NoWork(prefsFailed > 0, "the store's saves") || bench::NoWork(jsonFailed > 0, "the JSON saves") ? 1 : 0;
}
