#include "game/core/app_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {
template <class T>
bool ParseNumber(const std::string& s, T& out) {
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && ptr == end;
}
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
    static const char* const kNames[] = {"revive", "end", "pause", "quit", "restart", "newfruit"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; });
}

const char* AppUsage() {
    return "usage: fruittank [options]\n"
           "  --headless          no window and no audio\n"
           "  --scene NAME        start in scene NAME (Loading, Home, Play, Gallery)\n"
           "  --frames N          run N frames, then exit\n"
           "  --fixed-dt S        every frame advances S seconds\n"
           "  --seed N            seed the random generator\n"
           "  --autoplay          a bot plays: aims, drops, answers every popup\n"
           "  --screenshot PATH   write the last frame as a PNG (1080x1920, or --window's size)\n"
           "  --popup NAME        once a game runs, open a popup of the play scene (revive,\n"
           "                      end, pause, quit, restart, newfruit), for screenshots\n"
           "  --data-dir DIR      where the saves live\n"
           "  --server URL        a shared leaderboard server (remembered); \"embedded\" runs our own\n"
           "  --window WxH        window size (default 540x960)\n"
           "  --stats             print frame figures as JSON at exit\n"
           "  --dump-prefs        print every stored key as JSON and exit\n"
           "  --fps               show the frame-rate overlay\n"
           "  --open SCREEN       show settings, house-ad, rewarded-ad, loading, leaderboard,\n"
           "                      name or rename over\n"
           "                      the scene once it runs (screenshots)\n"
           "  --theme NAME        wear every skin of theme NAME (Default, Halloween)\n"
           "  --ads SETTINGS      the ad network: ready, never, flaky, normal, and/or\n"
           "                      delay=S,fill=0..1,fail=0..1,retry=S,inter=S,reward=S,\n"
           "                      auto=0|1,seed=N (e.g. --ads delay=2,fill=0.9,fail=0.1)\n"
           "  --help              this text\n";
}

ParseResult ParseAppOptions(const std::vector<std::string>& args) {
    ParseResult r;
    AppOptions& o = r.options;
    auto need = [&](size_t& i, const std::string& flag) -> const std::string* {
        if (i + 1 >= args.size()) {
            r.error = flag + " needs a value";
            return nullptr;
        }
        return &args[++i];
    };
    for (size_t i = 0; i < args.size() && r.error.empty(); ++i) {
        const std::string& a = args[i];
        const std::string* v = nullptr;
        if (a == "--headless") o.headless = true;
        else if (a == "--autoplay") o.autoplay = true;
        else if (a == "--stats") o.stats = true;
        else if (a == "--dump-prefs") o.dumpPrefs = true;
        else if (a == "--fps") o.fps = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--scene") { if ((v = need(i, a))) o.scene = *v; }
        else if (a == "--screenshot") { if ((v = need(i, a))) o.screenshot = *v; }
        else if (a == "--data-dir") { if ((v = need(i, a))) o.dataDir = *v; }
        else if (a == "--server") {
            if ((v = need(i, a))) {
                if (*v == "embedded" || v->rfind("http://", 0) == 0 || v->rfind("https://", 0) == 0) o.server = *v;
                else r.error = "--server wants http://HOST:PORT, https://HOST:PORT or embedded";
            }
        } else if (a == "--open") {
            if ((v = need(i, a))) {
                if (*v == "settings" || *v == "house-ad" || *v == "rewarded-ad" || *v == "loading" || *v == "leaderboard" ||
                    *v == "name" || *v == "rename")
                    o.open = *v;
                else r.error = "--open wants settings, house-ad, rewarded-ad, loading, leaderboard, name or rename";
            }
        } else if (a == "--theme") {
            if ((v = need(i, a))) {
                if (*v == "Default" || *v == "Halloween") o.theme = *v;
                else r.error = "--theme wants Default or Halloween";
            }
        } else if (a == "--ads") {
            if ((v = need(i, a)) && ParseAdNetworkSettings(*v, o.ads, r.error)) o.adsGiven = true;
        } else if (a == "--popup") {
            if ((v = need(i, a)) && !IsShowcasePopup(*v)) r.error = "--popup wants revive, end, pause, quit, restart or newfruit";
            else if (v) o.popup = *v;
        } else if (a == "--frames") {
            if ((v = need(i, a)) && (!ParseNumber(*v, o.frames) || o.frames < 0)) r.error = "--frames wants a count";
        } else if (a == "--fixed-dt") {
            if ((v = need(i, a)) && (!ParseFloat(*v, o.fixedDt) || o.fixedDt <= 0 || o.fixedDt > 1))
                r.error = "--fixed-dt wants seconds in (0, 1]";
        } else if (a == "--seed") {
            uint64_t seed = 0;
            if ((v = need(i, a))) {
                if (ParseNumber(*v, seed)) o.seed = seed;
                else r.error = "--seed wants a whole number";
            }
        } else if (a == "--window") {
            if ((v = need(i, a))) {
                size_t x = v->find('x');
                int w = 0, h = 0;
                if (x == std::string::npos || !ParseNumber(v->substr(0, x), w) || !ParseNumber(v->substr(x + 1), h) ||
                    w < 64 || h < 64 || w > 8192 || h > 8192)
                    r.error = "--window wants WxH, for example 540x960";
                else { o.windowWidth = w; o.windowHeight = h; o.windowGiven = true; }
            }
        } else {
            r.error = "unknown option " + a;
        }
    }
    return r;
}

double FrameStats::Percentile(double p) const {
    if (_samples.empty()) return 0;
    std::vector<double> sorted = _samples;
    std::sort(sorted.begin(), sorted.end());
    const size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(sorted.size())));
    return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

double FrameStats::Max() const {
    return _samples.empty() ? 0 : *std::max_element(_samples.begin(), _samples.end());
}
