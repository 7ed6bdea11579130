// Scene changes as a player sees them: home -> play (the play button) and play -> play
// (replay), drawn offscreen at 540 x 960 as a window would draw them (vector art
// rasterised at the size drawn, text laid out, textures made), through the scene
// loader and its panel, on the real game with a bot playing.
//
// For each change: the longest frame from the request to the end of the panel's
// fade-out, against the p99 frame of play with a full tank (80 fruits, pairs merging
// on top) drawn at the same size, both measured in the same run. A change may cost
// what a busy play frame costs, not more. The first change of each kind is cold
// (nothing of the new scene drawn yet), the later ones warm; the worst of all counts.
// The median frame of normal play (the bot dropping fruits) is printed beside it.
//
// FT_FRAMES=1 prints every frame time of each home -> play change. --smoke: one
// repeat, short phases (make test).
//
// Last line: scene_load_frame_ratio X   (the worse change's longest frame / p99 frame
// of a full tank; goal <= 1.5)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/core.h"
#include "engine/physics/physics.h"
#include "engine/platform/prefs.h"
#include "engine/render/backends.h"
#include "engine/render/render_system.h"
#include "engine/render/software_backend.h"
#include "engine/ui/ui.h"
#include "bench_smoke.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/object_controller.h"
#include "game/gameplay/spawn_system.h"
#include "game/scenes/game_setup.h"
#include "game/scenes/home_scene_build.h"
#include "game/ui/load_scene_manager.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

constexpr float kDt = 1.f / 60.f;
constexpr int kFullTank = 80;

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

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

ObjectController* Place(GamePlayManager* gm, int level, Vec2 at) {
    ObjectController* f = gm->spawnSystem->Spawn(level, {at.x, at.y, 0}, gm->objectContainer.Get(), 0);
    f->col->SetEnabled(true);
    f->rigid->WakeUp();
    return f;
}

int InTank(GamePlayManager* gm) {
    int n = 0;
    for (ObjectController* f : gm->spawnSystem->spawned())
        if (!f->IsAnchoring()) ++n;
    return n;
}

/// Frame times of play with a full tank: the pile held from merging, pairs dropped on
/// top merging (floating scores, a combo), the bot still playing.
std::vector<double> FullTankFrames(Bench& b, int frames) {
    // The bot plays on as a player would (it may pause, restart, or go home and come
    // back): the manager is looked up every time, and the bench goes back to play.
    GamePlayManager* seen = nullptr;
    auto current = [&seen, &b]() -> GamePlayManager* {
        for (int tries = 0; tries < 3; ++tries) {
            GamePlayManager* gm = GamePlayManager::Instance();
            if (gm && gm->spawnSystem) {
                if (gm != seen) {
                    seen = gm;
                    gm->thresholdDuration = 1e9f;  // the full tank must not end the game
                    gm->newFruitPopup = nullptr;   // nor a new fruit's popup pause it
                }
                return gm;
            }
            if (LoadSceneManager::Instance() && !LoadSceneManager::Instance()->IsChanging())
                b.Change([](LoadSceneManager& l) { l.LoadSceneAsync(SceneName::Play); });
            else
                b.Run(30);
        }
        return nullptr;
    };
    GamePlayManager* gm = current();
    if (!gm) return {};
    for (int round = 0; round < 4000 && (gm = current()) && InTank(gm) < kFullTank; ++round) {
        const int level = round % 10 == 9 ? 5 + round % 3 : 1 + round % 4;  // mostly small, some large
        Place(gm, level, {Random::Range(-3.6f, 3.6f), 2.6f})->SetEnabled(false);
        b.Run(5);
    }
    b.Run(90);
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        if (!(gm = current())) return {};
        if (i % 15 == 0) {
            const float x = Random::Range(-3.f, 3.f);
            Place(gm, 1, {x, 3.0f});
            Place(gm, 1, {x + 0.45f, 3.0f});
        }
        times.push_back(b.Frame());
    }
    if (!(gm = current())) return {};
    std::printf("full tank: %d fruits\n", InTank(gm));
    return times;
}

struct ChangeFigures {
    std::vector<double> longest;  // per repeat
    std::vector<int> frames;
};

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = bench::SmokeMode(argc, argv);
    const int repeats = smoke ? 1 : 4, playFrames = smoke ? 60 : 240, tankFrames = smoke ? 60 : 600;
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
        for (int r = 0; r < repeats; ++r) {
            std::vector<double> t = b.Change([](LoadSceneManager& l) { l.LoadSceneAsync(SceneName::Play); });
            if (t.empty()) { std::fprintf(stderr, "home -> play never ended\n"); return 1; }
            toPlay.longest.push_back(*std::max_element(t.begin(), t.end()));
            if (getenv("FT_FRAMES")) {  // every frame of the change, for finding the long one
                for (double x : t) std::printf("%.1f ", x);
                std::printf("\n");
            }
            toPlay.frames.push_back(static_cast<int>(t.size()));
            // Normal play: the bot drops fruits.
            for (int i = 0; i < playFrames; ++i) {
                const double ms = b.Frame();
                if (i >= 30) play.push_back(ms);
            }
            t = b.Change([](LoadSceneManager& l) { l.ReloadCurrentScene(); });
            if (t.empty()) { std::fprintf(stderr, "play -> play never ended\n"); return 1; }
            replay.longest.push_back(*std::max_element(t.begin(), t.end()));
            replay.frames.push_back(static_cast<int>(t.size()));
            for (int i = 0; i < playFrames; ++i) {
                const double ms = b.Frame();
                if (i >= 30) play.push_back(ms);
            }
            t = b.Change([](LoadSceneManager& l) { l.LoadSceneAsync(SceneName::Home); });
            if (t.empty()) { std::fprintf(stderr, "play -> home never ended\n"); return 1; }
            b.Run(30);
        }

        // A full tank at the same size, in the same run: the frame a change is held to.
        std::vector<double> tank;
        {
            std::vector<double> t = b.Change([](LoadSceneManager& l) { l.LoadSceneAsync(SceneName::Play); });
            if (t.empty()) { std::fprintf(stderr, "home -> play never ended\n"); return 1; }
            tank = FullTankFrames(b, tankFrames);
        }
        if (bench::NoWork(tank.empty(), "the full tank") || bench::NoWork(play.empty(), "normal play")) return 1;

        const double median = Median(play), tankP99 = Percentile(tank, 0.99);
        std::printf("bench_scene_load: 540x960 offscreen, %d repeats, bot playing between changes\n", repeats);
        std::printf("median play frame           %8.3f ms (%zu frames)\n", median, play.size());
        std::printf("full tank frame             %8.3f ms median, %.3f ms p99 (%zu frames)\n", Median(tank), tankP99,
                    tank.size());
        auto row = [&](const char* name, const ChangeFigures& f) {
            std::printf("%-20s longest frame per change:", name);
            for (size_t i = 0; i < f.longest.size(); ++i) std::printf(" %7.3f%s", f.longest[i], i == 0 ? " (cold)" : "");
            std::printf(" ms; %d frames a change\n", f.frames.empty() ? 0 : f.frames.back());
        };
        row("home -> play", toPlay);
        row("play -> play", replay);
        const double worstToPlay = *std::max_element(toPlay.longest.begin(), toPlay.longest.end());
        const double worstReplay = *std::max_element(replay.longest.begin(), replay.longest.end());
        std::printf("home_to_play_frame_ratio %.2f\n", worstToPlay / tankP99);
        std::printf("replay_frame_ratio %.2f\n", worstReplay / tankP99);
        std::printf("scene_load_frame_ratio_to_median_play %.2f   (the former figure)\n",
                    std::max(worstToPlay, worstReplay) / median);
        std::printf("scene_load_frame_ratio %.2f   (goal <= 1.5)\n", std::max(worstToPlay, worstReplay) / tankP99);
    }
    Prefs::CloseWithoutSaving();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return code;
}
