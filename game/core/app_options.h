#pragma once
// The fruittank command line.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/core/ad_network_settings.h"

struct AppOptions {
    bool headless = false;
    std::string scene;         // empty: the game's first scene
    int frames = -1;           // -1: run until the window closes
    float fixedDt = 0;         // 0: real frame time
    std::optional<uint64_t> seed;
    bool autoplay = false;
    std::string screenshot;
    std::string popup;         // a play-scene popup to open once the game runs
    std::string dataDir;       // empty: the user's data folder
    std::string server;        // leaderboard server URL; "embedded" forgets a stored one
    int windowWidth = 540;
    int windowHeight = 960;
    bool windowGiven = false;  // --window also sizes a headless screenshot
    bool stats = false;
    /// Info lines on the terminal too (by default only warnings and errors).
    bool verbose = false;
    bool dumpPrefs = false;
    bool fps = false;
    bool help = false;
    std::string open;          // --open: a screen shown over the scene (screenshots)
    std::string theme;         // --theme: every skin set to this theme at start
    AdNetworkSettings ads;     // --ads
    bool adsGiven = false;
    std::string renderer = "auto";  // auto | gpu | software
    bool checkDrawing = false;
    std::string replay;         // --replay: a recorded game to watch or verify
    bool verify = false;        // --verify: re-simulate --replay headless and compare  // --check-drawing: software frames drawn twice and compared
};

struct ParseResult {
    AppOptions options;
    std::string error;  // empty when the line was fine
};

/// The names --popup takes.
bool IsShowcasePopup(const std::string& name);
ParseResult ParseAppOptions(const std::vector<std::string>& args);
/// The --help text; sceneNames are the scenes the game has registered.
std::string AppUsage(const std::vector<std::string>& sceneNames);
/// Why dir cannot be the data folder ("" when it can: a folder, or nothing there yet).
std::string CheckDataDir(const std::string& dir);
/// Whether SDL's video driver shows real windows (not the offscreen or dummy one).
bool VideoDriverShowsWindows(const char* driver);

/// Frame-time figures for --stats, in fixed space however long the run: a histogram
/// of log-spaced buckets (each 1% wide) instead of every sample, so a percentile is
/// within 0.5% of the exact one; the largest frame is kept exactly. It also counts the
/// frames over one 60 Hz refresh and keeps the slowest few with where they happened,
/// so a hitch can be traced to its screen.
class FrameStats {
public:
    static constexpr double MinMs = 0.001;   // shorter frames count in the first bucket
    static constexpr double Growth = 1.01;   // each bucket is 1% wider than the last
    static constexpr int Buckets = 1900;     // up to about 150 s, the last one open-ended
    static constexpr double RefreshMs = 1000.0 / 60.0;
    static constexpr int Slowest = 12;

    struct SlowFrame {
        int64_t index = 0;  // 0-based frame number
        double ms = 0;
        std::array<char, 24> where{};  // the scene it ran in (cut short if long)
    };

    /// where: the scene or screen (may be null).
    void Add(double frameMs, const char* where = nullptr);
    int64_t frames() const { return _frames; }
    double Median() const { return Percentile(0.5); }
    double Percentile(double p) const;
    double Max() const { return _frames ? _max : 0; }
    /// Frames longer than one 60 Hz refresh.
    int64_t overRefresh() const { return _overRefresh; }
    /// The slowest frames so far, slowest first.
    std::vector<SlowFrame> SlowestFrames() const;

private:
    std::array<uint32_t, Buckets> _counts{};
    std::array<SlowFrame, Slowest> _slowest{};  // unordered; the first _slowCount are used
    int _slowCount = 0;
    int64_t _frames = 0;
    int64_t _overRefresh = 0;
    double _min = 0;
    double _max = 0;
};

/// The resident size of this process now, in MB, from /proc/self/statm; 0 when unknown.
double ResidentMegabytes();
