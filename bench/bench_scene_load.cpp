// Scene changes as a player sees them: home -> play (the play button) and play -> play
// (replay), drawn offscreen at 540 x 960 as a window would draw them (vector art
// rasterised at the size drawn, text laid out, textures made), through the scene
// loader and its panel, on the real game with a bot playing.
//
// For each change: the longest frame from the request to the end of the panel's
// fade-out, against the median frame of normal play (the bot dropping fruits), both
// measured in the same run. The first change of each kind is cold (nothing of the new
// scene drawn yet), the later ones warm; the worst of all counts.
//
// FT_FRAMES=1 prints every frame time of each home -> play change.
//
// Last line: scene_load_frame_ratio X   (the worse change's longest frame / median
// play frame; goal <= 2)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/core.h"
#include "engine/platform/prefs.h"
#include "engine/render/backends.h"
#include "engine/render/render_system.h"
#include "engine/render/software_backend.h"
#include "engine/ui/ui.h"
#include "game/scenes/game_setup.h"
#include "game/scenes/home_scene_build.h"
#include "game/ui/load_scene_manager.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

constexpr float kDt = 1.f / 60.f;
constexpr int kRepeats = 4;

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct Bench {
    Application& app;

    double Frame() {
        const auto t0 = Clock::now();
        app.RunFrame(kDt);
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) Frame();
    }
    /// Frame times from the request to the end of the change; empty if it never ended.
    std::vector<double> Change(void (*ask)(LoadSceneManager&)) {
        LoadSceneManager& loader = *LoadSceneManager::Instance();
        std::vector<double> times;
        const auto t0 = Clock::now();
        ask(loader);
        double first = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        times.push_back(first + Frame());  // the request runs inside the frame that asks
        for (int i = 0; i < 600 && loader.IsChanging(); ++i) times.push_back(Frame());
        if (loader.IsChanging()) times.clear();
        return times;
    }
};

struct ChangeFigures {
    std::vector<double> longest;  // per repeat
    std::vector<int> frames;
};

}  // namespace

int main() {
    std::string templ = (std::filesystem::temp_directory_path() / "ft_bench_scene_XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(templ.data());
    if (!Prefs::Open(dir)) {
        std::fprintf(stderr, "bench_scene_load: no preferences store in %s\n", dir.c_str());
        return 1;
    }
    // A returning player: the first-run nickname popup (modal: play waits behind it)
    // is not part of a scene change.
    Prefs::SetInt("autoOpenChangeName", 1);
    int code = 0;
    {
        Application app;
        Random::InitState(7);
        RenderSystem& render = app.Get<RenderSystem>();
        // Drawn as a window on a machine without a real GPU is (the software back end).
        auto backend = SoftwareBackend::CreateOffscreen(540, 960);
        if (!backend) return 1;
        render.SetBackend(std::move(backend));
        // A window's back end sets this from its size every frame: art is rasterised
        // for the pixels it fills, not for the 1080-wide layout.
        Screen::SetOutputScale(540.f / static_cast<float>(Screen::width()));
        app.Get<AudioSystem>();
        GameSetupOptions setup;
        setup.autoplay = true;
        setup.ads.fillRate = 0;  // no ad takes the screen mid-measure
        SetupGame(app, setup);
        // The bot plays, but the bench presses play itself.
        app.scenes().Register("Home", HomeSceneBuildSteps(false));
        Bench b{app};

        // The player's start: the loading scene, then home.
        app.scenes().LoadScene("Loading");
        for (int i = 0; i < 600 && !(LoadSceneManager::Instance()->currentSceneName == SceneName::Home &&
                                     !LoadSceneManager::Instance()->IsChanging());
             ++i)
            b.Frame();
        b.Run(90);

        ChangeFigures toPlay, replay;
        std::vector<double> play;
        for (int r = 0; r < kRepeats; ++r) {
            std::vector<double> t = b.Change([](LoadSceneManager& l) { l.LoadSceneAsync(SceneName::Play); });
            if (t.empty()) { std::fprintf(stderr, "home -> play never ended\n"); return 1; }
            toPlay.longest.push_back(*std::max_element(t.begin(), t.end()));
            if (getenv("FT_FRAMES")) {  // every frame of the change, for finding the long one
                for (double x : t) std::printf("%.1f ", x);
                std::printf("\n");
            }
            toPlay.frames.push_back(static_cast<int>(t.size()));
            // Normal play: the bot drops fruits.
            for (int i = 0; i < 240; ++i) {
                const double ms = b.Frame();
                if (i >= 30) play.push_back(ms);
            }
            t = b.Change([](LoadSceneManager& l) { l.ReloadCurrentScene(); });
            if (t.empty()) { std::fprintf(stderr, "play -> play never ended\n"); return 1; }
            replay.longest.push_back(*std::max_element(t.begin(), t.end()));
            replay.frames.push_back(static_cast<int>(t.size()));
            for (int i = 0; i < 240; ++i) {
                const double ms = b.Frame();
                if (i >= 30) play.push_back(ms);
            }
            t = b.Change([](LoadSceneManager& l) { l.LoadSceneAsync(SceneName::Home); });
            if (t.empty()) { std::fprintf(stderr, "play -> home never ended\n"); return 1; }
            b.Run(30);
        }

        const double median = Median(play);
        std::printf("bench_scene_load: 540x960 offscreen, %d repeats, bot playing between changes\n", kRepeats);
        std::printf("median play frame           %8.3f ms (%zu frames)\n", median, play.size());
        auto row = [&](const char* name, const ChangeFigures& f) {
            std::printf("%-20s longest frame per change:", name);
            for (size_t i = 0; i < f.longest.size(); ++i) std::printf(" %7.3f%s", f.longest[i], i == 0 ? " (cold)" : "");
            std::printf(" ms; %d frames a change\n", f.frames.empty() ? 0 : f.frames.back());
        };
        row("home -> play", toPlay);
        row("play -> play", replay);
        const double worstToPlay = *std::max_element(toPlay.longest.begin(), toPlay.longest.end());
        const double worstReplay = *std::max_element(replay.longest.begin(), replay.longest.end());
        std::printf("home_to_play_frame_ratio %.2f\n", worstToPlay / median);
        std::printf("replay_frame_ratio %.2f\n", worstReplay / median);
        std::printf("scene_load_frame_ratio %.2f\n", std::max(worstToPlay, worstReplay) / median);
    }
    Prefs::CloseWithoutSaving();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return code;
}
