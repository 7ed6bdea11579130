#pragma once
// The fruittank command line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/services/ad_network_settings.h"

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
    bool dumpPrefs = false;
    bool fps = false;
    bool help = false;
    std::string open;          // --open: a screen shown over the scene (screenshots)
    std::string theme;         // --theme: every skin set to this theme at start
    AdNetworkSettings ads;     // --ads
    bool adsGiven = false;
};

struct ParseResult {
    AppOptions options;
    std::string error;  // empty when the line was fine
};

/// The names --popup takes.
bool IsShowcasePopup(const std::string& name);
ParseResult ParseAppOptions(const std::vector<std::string>& args);
const char* AppUsage();

/// Frame-time figures for --stats.
class FrameStats {
public:
    void Add(double frameMs) { _samples.push_back(frameMs); }
    int frames() const { return static_cast<int>(_samples.size()); }
    double Median() const { return Percentile(0.5); }
    double Percentile(double p) const;
    double Max() const;

private:
    std::vector<double> _samples;
};
