/*
 * Turns the command-line words into an AppOptions and gathers the figures that describe a run.
 * ParseAppOptions walks the words once; the first problem fills ParseResult::error and ends the
 * walk, so the options hold only what was read before it. The small number parsers accept a value
 * only when the whole word is a number. FrameStats works apart from that: Add files each frame
 * under a log-spaced bucket and keeps a few slow ones, and Percentile later walks the buckets
 * instead of stored samples.
 */
#include "game/core/app_options.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include <unistd.h>

namespace {
// The whole string must be used up: "12x" stops at the x and fails, and so do an empty string, a
// leading space or plus sign, and a value too large for T. An unsigned T refuses a minus sign too.
// After a failure out may still hold the part that was read, so callers must go by the result.
template <class T>
bool ParseNumber(const std::string& s, T& out) {
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && ptr == end;
}
// std::stof throws on text that is no number or is out of range, and the catch turns that into
// false. It also accepts "inf" and "nan", hence the isfinite test.
bool ParseFloat(const std::string& s, float& out) {
    try {
        size_t used = 0;
        out = std::stof(s, &used);
        return used == s.size() && std::isfinite(out);
    } catch (...) {
        return false;
    }
}
}  // namespace

bool IsShowcasePopup(const std::string& name) {
    // Matched exactly, case included. The --popup error message and the help text repeat these
    // names, so a new one belongs in all three.
    static const char* const kNames[] = {"revive", "end", "pause", "quit", "restart", "newfruit", "booster", "adbreak", "bigmerge"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; });
}

std::string AppUsage(const std::vector<std::string>& sceneNames) {
    std::string scenes;
    for (const std::string& name : sceneNames) scenes += (scenes.empty() ? "" : ", ") + name;
    return "usage: fruittank [options]\n"
           "  --headless          no window and no audio\n"
           "  --scene NAME        start in scene NAME (" + scenes + ")\n"
           "  --frames N          run N frames, then exit\n"
           "  --fixed-dt S        every frame advances S seconds\n"
           "  --seed N            seed the random generator\n"
           "  --autoplay          a bot plays: aims, drops, answers every popup\n"
           "  --screenshot PATH   write the last frame as a PNG (1080x1920, or --window's size)\n"
           "  --popup NAME        once a game runs, open a popup of the play scene (revive,\n"
           "                      end, pause, quit, restart, newfruit, booster, adbreak;\n"
           "                      bigmerge merges two 8s), for screenshots\n"
           "  --data-dir DIR      where the saves live\n"
           "  --server URL        a shared leaderboard server (remembered); \"embedded\" runs our own\n"
           "  --window WxH        window size (default 540x960)\n"
           "  --renderer R        auto (GPU if a real one, else software), gpu or software\n"
           "  --stats             print frame figures as JSON at exit\n"
           "  --check-drawing     draw in software, every frame also from scratch, and count\n"
           "                      the frames that differ (drawing_mismatches in --stats);\n"
           "                      exit status 3 when any did\n"
           "  --replay FILE       watch a recorded game (space pauses, 1/2/4 set the speed)\n"
           "  --verify            with --replay: play it again headless, print the outcome as\n"
           "                      JSON; exit 0 when it matches, 3 when not, 2 for a bad file\n"
           "  --dump-prefs        print every stored key as JSON and exit\n"
           "  --fps               show the frame-rate overlay\n"
           "  --open SCREEN       show settings, house-ad, rewarded-ad, loading, shop, skins,\n"
           "                      minishop, leaderboard, name or rename over the scene once\n"
           "                      it runs (screenshots)\n"
           "  --theme NAME        wear every skin of theme NAME (Default, Halloween)\n"
           "  --ads SETTINGS      the ad network: ready, never, flaky, normal, and/or\n"
           "                      delay=S,fill=0..1,fail=0..1,retry=S,inter=S,reward=S,\n"
           "                      auto=0|1,seed=N (e.g. --ads delay=2,fill=0.9,fail=0.1)\n"
           "  --verbose           every log line on the terminal (by default only warnings\n"
           "                      and errors)\n"
           "  --help              this text\n";
}

std::string CheckDataDir(const std::string& dir) {
    std::error_code ec;
    // Only something that exists and is not a folder is refused. A missing path passes, and so
    // does one whose status cannot be read, so an empty answer does not prove the folder can be
    // created or written.
    const auto status = std::filesystem::status(dir, ec);
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) return {};
    return "--data-dir " + dir + " is not a folder";
}

bool VideoDriverShowsWindows(const char* driver) {
    // Must come first: a string_view cannot be built from a null pointer.
    if (!driver) return false;
    const std::string_view name = driver;
    return name != "offscreen" && name != "dummy";
}

ParseResult ParseAppOptions(const std::vector<std::string>& args) {
    ParseResult r;
    AppOptions& o = r.options;
    // Fetches the word after a flag and moves the caller's i onto it, so the loop does not read
    // the value as an option. For "--frames 60" at 0 and 1, i becomes 1 and the loop goes on at 2.
    // The next word is taken whatever it looks like, even with leading dashes. Null means r.error
    // is already set.
    auto need = [&](size_t& i, const std::string& flag) -> const std::string* {
        if (i + 1 >= args.size()) {
            r.error = flag + " needs a value";
            return nullptr;
        }
        return &args[++i];
    };
    // Options are whole words, so "--scene=NAME" ends up as unknown. When --scene or a similar
    // option is repeated, the last value wins.
    for (size_t i = 0; i < args.size() && r.error.empty(); ++i) {
        const std::string& a = args[i];
        const std::string* v = nullptr;
        if (a == "--headless") o.headless = true;
        else if (a == "--autoplay") o.autoplay = true;
        else if (a == "--stats") o.stats = true;
        else if (a == "--check-drawing") o.checkDrawing = true;
        else if (a == "--verbose") o.verbose = true;
        else if (a == "--verify") o.verify = true;
        else if (a == "--replay") { if ((v = need(i, a))) o.replay = *v; }
        else if (a == "--dump-prefs") o.dumpPrefs = true;
        else if (a == "--fps") o.fps = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--scene") { if ((v = need(i, a))) o.scene = *v; }
        else if (a == "--screenshot") { if ((v = need(i, a))) o.screenshot = *v; }
        else if (a == "--data-dir") {
            // An empty value (an unset variable in a script) must not mean the default folder.
            if ((v = need(i, a)) && v->empty()) r.error = "--data-dir needs a folder, not an empty value";
            else if (v) o.dataDir = *v;
        }
        else if (a == "--open") {
            if ((v = need(i, a))) {
                // The error message below and the help text list the same screens; keep the three
                // in step.
                if (*v == "settings" || *v == "house-ad" || *v == "rewarded-ad" || *v == "loading" || *v == "shop" ||
                    *v == "skins" || *v == "minishop" || *v == "leaderboard" || *v == "name" || *v == "rename")
                    o.open = *v;
                else
                    r.error = "--open wants settings, house-ad, rewarded-ad, loading, shop, skins, minishop, leaderboard, name or "
                              "rename";
            }
        } else if (a == "--theme") {
            if ((v = need(i, a))) {
                if (*v == "Default" || *v == "Halloween") o.theme = *v;
                else r.error = "--theme wants Default or Halloween";
            }
        } else if (a == "--ads") {
            // r.error is passed along because it is also what stops this loop. adsGiven is set
            // only when the settings were accepted.
            if ((v = need(i, a)) && ParseAdNetworkSettings(*v, o.ads, r.error)) o.adsGiven = true;
        } else if (a == "--popup") {
            // When the value is missing, v is null and neither branch runs, which keeps the error
            // that need wrote.
            if ((v = need(i, a)) && !IsShowcasePopup(*v)) r.error = "--popup wants revive, end, pause, quit, restart, newfruit, booster, adbreak or bigmerge";
            else if (v) o.popup = *v;
        } else if (a == "--server") {
            if ((v = need(i, a))) {
                // rfind with position 0 can match only at the start, so this is a prefix test;
                // host and port are not examined here.
                if (*v == "embedded" || v->rfind("http://", 0) == 0 || v->rfind("https://", 0) == 0) o.server = *v;
                else r.error = "--server wants http://HOST:PORT, https://HOST:PORT or embedded";
            }
        } else if (a == "--renderer") {
            if ((v = need(i, a)) && *v != "auto" && *v != "gpu" && *v != "software")
                r.error = "--renderer wants auto, gpu or software";
            else if (v) o.renderer = *v;
        } else if (a == "--frames") {
            // Zero is accepted, but -1 is not: running until the window closes is had by leaving
            // the option out.
            if ((v = need(i, a)) && (!ParseNumber(*v, o.frames) || o.frames < 0)) r.error = "--frames wants a count";
        } else if (a == "--fixed-dt") {
            // Zero is refused because fixedDt 0 already stands for real frame time.
            if ((v = need(i, a)) && (!ParseFloat(*v, o.fixedDt) || o.fixedDt <= 0 || o.fixedDt > 1))
                r.error = "--fixed-dt wants seconds in (0, 1]";
        } else if (a == "--seed") {
            // Parsed into a local so that o.seed stays empty on bad input; a given seed of 0
            // remains distinct from no seed.
            uint64_t seed = 0;
            if ((v = need(i, a))) {
                if (ParseNumber(*v, seed)) o.seed = seed;
                else r.error = "--seed wants a whole number";
            }
        } else if (a == "--window") {
            if ((v = need(i, a))) {
                size_t x = v->find('x');
                int w = 0, h = 0;
                // "540x960" splits at index 3 into "540" and "960". The npos test has to come
                // before the substr calls that use x. "540x" leaves an empty height and
                // "540x960x2" a height of "960x2", and ParseNumber refuses both. Each side may be
                // 64 to 8192 inclusive.
                if (x == std::string::npos || !ParseNumber(v->substr(0, x), w) || !ParseNumber(v->substr(x + 1), h) ||
                    w < 64 || h < 64 || w > 8192 || h > 8192)
                    r.error = "--window wants WxH, for example 540x960";
                else { o.windowWidth = w; o.windowHeight = h; o.windowGiven = true; }
            }
        } else {
            r.error = "unknown option " + a;
        }
    }
    // Checked after the loop so that --verify may stand before --replay. An earlier error is kept.
    if (r.error.empty() && o.verify && o.replay.empty()) r.error = "--verify needs --replay FILE";
    return r;
}

namespace {
int BucketOf(double ms) {
    // Written as a negation so that NaN also lands in bucket 0 and never reaches the logarithm.
    if (!(ms > FrameStats::MinMs)) return 0;
    // Solves MinMs * Growth^i = ms for i, rounded down. For 16.7 ms, ln(16700) / ln(1.01) is about
    // 977.2, so bucket 977.
    const int i = static_cast<int>(std::log(ms / FrameStats::MinMs) / std::log(FrameStats::Growth));
    return std::clamp(i, 0, FrameStats::Buckets - 1);
}
}  // namespace

void FrameStats::Add(double frameMs, const char* where) {
    // A non-finite or negative time still counts as a frame, of length 0, which keeps the frame
    // numbers running.
    if (!std::isfinite(frameMs) || frameMs < 0) frameMs = 0;
    uint32_t& count = _counts[static_cast<size_t>(BucketOf(frameMs))];
    // Stops at the maximum instead of wrapping round to 0.
    if (count < UINT32_MAX) ++count;
    // The first frame sets both extremes, since the initial 0 would otherwise stay the minimum.
    // This relies on _frames being raised only at the end of Add.
    _min = _frames ? std::min(_min, frameMs) : frameMs;
    _max = _frames ? std::max(_max, frameMs) : frameMs;
    if (frameMs > RefreshMs) ++_overRefresh;
    // Keep the frame if there is room or it beats the quickest of the kept ones.
    SlowFrame* slot = nullptr;
    if (_slowCount < Slowest) slot = &_slowest[static_cast<size_t>(_slowCount++)];
    else {
        auto quickest = std::min_element(_slowest.begin(), _slowest.end(),
                                         [](const SlowFrame& a, const SlowFrame& b) { return a.ms < b.ms; });
        // Strictly longer, so on a tie the frame already kept stays.
        if (frameMs > quickest->ms) slot = &*quickest;
    }
    if (slot) {
        slot->index = _frames;
        slot->ms = frameMs;
        // Clears the name left by the frame that had this slot. At most 23 characters are copied
        // over it, so the last byte stays 0 and ends the string.
        slot->where.fill(0);
        if (where) std::strncpy(slot->where.data(), where, slot->where.size() - 1);
    }
    ++_frames;
}

std::vector<FrameStats::SlowFrame> FrameStats::SlowestFrames() const {
    std::vector<SlowFrame> out(_slowest.begin(), _slowest.begin() + _slowCount);
    // Sorts a copy; _slowest itself stays unordered, as Add only fills or replaces slots.
    std::stable_sort(out.begin(), out.end(), [](const SlowFrame& a, const SlowFrame& b) { return a.ms > b.ms; });
    return out;
}

double FrameStats::Percentile(double p) const {
    if (_frames == 0) return 0;
    // p is a fraction, not a percentage. With 5 frames, 0.5 gives ceil(2.5) = 3, the third
    // shortest; the lower bound of 1 lets p = 0 pick the shortest.
    const int64_t rank = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(p * static_cast<double>(_frames))));
    int64_t seen = 0;
    for (int i = 0; i < Buckets; ++i) {
        seen += _counts[static_cast<size_t>(i)];
        if (seen >= rank) {
            // The bucket's geometric middle, never outside what was seen.
            const double mid = MinMs * std::pow(Growth, i + 0.5);
            // If every frame took 16.7 ms, the middle of bucket 977 is about 16.75, and the clamp
            // brings it back to 16.7.
            return std::clamp(mid, _min, _max);
        }
    }
    // Reached when the rank exceeds the counted frames, as with p above 1.
    return _max;
}

double ResidentMegabytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long long size = 0, resident = 0;
    // The second field is the resident size in pages, hence the page size below: 2560 pages of
    // 4096 bytes make 10 MB.
    const bool ok = std::fscanf(f, "%lld %lld", &size, &resident) == 2;
    std::fclose(f);
    const long page = sysconf(_SC_PAGESIZE);
    return ok && page > 0 ? static_cast<double>(resident) * static_cast<double>(page) / (1024.0 * 1024.0) : 0;
}
