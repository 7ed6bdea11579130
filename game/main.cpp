// fruittank: the game's executable.
#include <SDL2/SDL.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/audio/audio.h"
#include "engine/core/core.h"
#include "engine/platform/frame_loop.h"
#include "engine/platform/http_client.h"
#include "engine/platform/prefs.h"
#include "engine/render/render_system.h"
#include "engine/render/software_backend.h"
#include "engine/ui/event_system.h"
#include "engine/ui/window_events.h"
#include "game/ads/ad_break_ctr.h"
#include "game/ads/iron_source_manager.h"
#include "game/analytics/tessel_main.h"
#include "game/core/app_options.h"
#include "game/scenes/leaderboard_link.h"
#include "game/gameplay/autoplay_bot.h"
#include "game/data/game_data.h"
#include "game/replay/game_inputs.h"
#include "game/replay/replay_file.h"
#include "game/scenes/replay_runner.h"
#include "game/leaderboard/simple_leaderboard.h"
#include "game/scenes/game_setup.h"
#include "game/scenes/showcase.h"

using namespace engine;

namespace {

// The help text names the scenes the game really registers.
std::string Usage() {
    // A throwaway Application is built only so that RegisterScenes can fill its scene list. main
    // calls this before its own Application exists; the unknown-scene message further down asks
    // the live one instead.
    Application app;
    RegisterScenes(app);
    return AppUsage(app.scenes().RegisteredNames());
}

// --check-drawing: the software back end that draws, drawing every frame twice.
// Headless, frames are drawn offscreen at the window's size (as a window would).
SoftwareBackend* StartCheckingDrawing(Application& app, const AppOptions& opt, const std::filesystem::path& dataDir) {
    RenderSystem& render = app.Get<RenderSystem>();
    SoftwareBackend* b = nullptr;
    if (opt.headless) {
        auto offscreen = SoftwareBackend::CreateOffscreen(opt.windowWidth, opt.windowHeight);
        b = offscreen.get();
        if (offscreen) render.SetBackend(std::move(offscreen));
    } else if (auto* window = dynamic_cast<SoftwareWindowBackend*>(&render.backend())) {
        b = &window->canvas();
    }
    if (!b) {
        Log::Warn("RENDER: no software drawing here; --check-drawing checks nothing");
        return nullptr;
    }
    // The first differing frame's two pictures, to see what differed.
    const std::string picturesAt = (dataDir / "drawing-mismatch-").string();
    b->SetCheckDrawing(true, picturesAt);
    Log::Info("RENDER: checking drawing; a first differing frame goes to %skept.png and %swhole.png", picturesAt.c_str(),
              picturesAt.c_str());
    return b;
}

/// One run of the game, from its window to its last frame.
struct Session {
    using Clock = std::chrono::steady_clock;

    Session(const AppOptions& o, bool w, std::filesystem::path d) : opt(o), windowed(w), dataDir(std::move(d)) {}

    /// False when there is nothing to run (exitCode says why).
    bool Start() {
        // Watching a recorded game touches neither the saves nor the boards.
        const bool watch = !opt.replay.empty();
        if (watch) {
            // A throwaway store: the watched game saves as it plays, and those are not the player's.
            scratch = (std::filesystem::temp_directory_path() / "fruittank-watch-XXXXXX").string();
            if (!mkdtemp(scratch.data()) || !Prefs::Open(scratch)) scratch.clear();
        } else if (!Prefs::Open(dataDir)) {
            Log::Warn("SAVE: could not open the store in %s; playing without saves", dataDir.string().c_str());
        }
        if (!watch) Prefs::AttachTo(app);
        if (!watch) leaderboardServer = ConnectLeaderboard(app, opt.server, dataDir);

        RenderOptions renderOptions = windowed ? RenderOptions::Window(opt.windowWidth, opt.windowHeight) : RenderOptions::Null();
        ParseRendererChoice(opt.renderer, renderOptions.renderer);
        // Checking compares the software back end's kept pictures with drawing whole.
        if (opt.checkDrawing) renderOptions.renderer = RendererChoice::Software;
        if (!app.Get<RenderSystem>().UseBackend(renderOptions) && windowed) {
            // A window was asked for and none can open (no display): say so rather
            // than run unseen.
            std::fprintf(stderr, "fruittank: cannot open a window (%s); use --headless to run without one\n",
                         SDL_GetError());
            Prefs::Close();
            exitCode = 1;
            quitEarly = true;
            return false;
        }
        if (windowed || opt.windowGiven) Screen::FitToOutput(opt.windowWidth, opt.windowHeight);
        // Headless frames draw nothing; a screenshot builds its own frame at the end.
        if (!windowed) app.Get<RenderSystem>().SetBuildFramesWhenNull(false);
        checked = opt.checkDrawing ? StartCheckingDrawing(app, opt, dataDir) : nullptr;
        app.Get<AudioSystem>().Open(windowed ? AudioMode::Device : AudioMode::Null);
        app.Get<EventSystem>();

        GameSetupOptions setup;
        setup.autoplay = opt.autoplay && !watch;
        setup.fpsOverlay = opt.fps;
        setup.ads = opt.ads;
        // A launch through the loading scene gets the app-open ads; a scene opened
        // directly (screenshots, benches) does not.
        setup.appOpenAds = !watch && (opt.scene.empty() || opt.scene == "Loading");
        // A bot cannot tap an ad's close button: ads close themselves under --autoplay.
        if (opt.autoplay && !opt.adsGiven) setup.ads.autoClose = true;
        // A soak run watches short ads, so its frames go to play and popups.
        if (opt.autoplay && !opt.adsGiven) {
            setup.ads.rewardedSeconds = 4;
            setup.ads.interstitialSeconds = 2;
        }
        setup.showcasePopup = opt.popup;
        SetupGame(app, setup);
        GameInputs& inputs = app.Get<GameInputs>();
        // Unseeded, each launch deals other games.
        inputs.SetSeed(opt.seed ? *opt.seed : std::random_device{}());
        if (watch) {
            if (GameData* data = GameData::Instance()) data->SetThemeFruit(static_cast<ThemeFruit>(watching.header.theme));
            inputs.Play(std::move(watching));
        } else {
            inputs.SetReplayFolder(dataDir);
        }
        const std::string scene = watch ? "Play" : opt.scene.empty() ? FirstSceneName() : opt.scene;
        if (!app.scenes().IsRegistered(scene)) {
            std::fprintf(stderr, "fruittank: no scene named %s\n%s", scene.c_str(),
                         AppUsage(app.scenes().RegisteredNames()).c_str());
            exitCode = 2;
            return false;
        }
        if (!opt.theme.empty()) WearTheme(opt.theme);
        app.scenes().LoadScene(scene);
        ran = true;
        last = Clock::now();
        return true;
    }

    /// One frame; false once the run is over.
    bool Frame() {
        if (quit || app.quitRequested() || (opt.frames >= 0 && frame >= opt.frames)) return false;
        if (windowed) PumpWindowEvents(app, quit);
        if (windowed && !opt.replay.empty()) WatchKeys();
        if (frame == 1 && !opt.open.empty()) OpenShowcase(opt.open);  // once the scene runs
        const auto frameStart = Clock::now();
        float dt = opt.fixedDt;
        if (dt <= 0) dt = frameTimes.Next(std::chrono::duration<double>(frameStart - last).count());
        last = frameStart;
        if (!opt.replay.empty()) {
            WatchFrame();
        } else {
            app.RunFrame(dt);
        }
        const Scene* active = app.scenes().activeScene();
        stats.Add(std::chrono::duration<double, std::milli>(Clock::now() - frameStart).count(),
                  active ? active->name().c_str() : nullptr);
        // A browser paces its own frames.
        if (windowed && !FrameLoopIsTheBrowsers() && (opt.fixedDt > 0 || !app.Get<RenderSystem>().backend().vsync())) {
            // A fixed step in a window still runs at the target rate; so does a
            // back end without vsync (sleeping off only what is left of the frame).
            const double budget = 1000.0 / std::max(1, Time::targetFrameRate());
            const double spent = std::chrono::duration<double, std::milli>(Clock::now() - frameStart).count();
            if (spent < budget) SDL_Delay(static_cast<Uint32>(budget - spent));
        }
        ++frame;
        return true;
    }

    /// After the last frame: the screenshot and figures asked for, then the quit hooks.
    int Finish() {
        if (quitEarly) return exitCode;
        if (ran) {
            if (!opt.screenshot.empty() && !app.Get<RenderSystem>().SaveScreenshot(opt.screenshot)) {
                std::fprintf(stderr, "fruittank: could not write %s\n", opt.screenshot.c_str());
                exitCode = 1;
            }
            if (opt.stats) statsOut = Stats();
            if (checked && checked->drawingMismatches() > 0) {
                std::fprintf(stderr, "fruittank: %d of %d frames drawn from kept pictures differ from drawing them whole\n",
                             checked->drawingMismatches(), checked->framesChecked());
                if (exitCode == 0) exitCode = 3;
            }
        }
        analytics::TesselMain* analyticsClient = analytics::TesselMain::Instance();
        if (statsOut && FrameLoopIsTheBrowsers()) {
            // A page's quit hooks wait for workers that may wait on the page's own thread
            // (file writes are carried out there): its figures go out before them.
            (*statsOut)["analytics_queued"] = analyticsClient ? analyticsClient->queue().queued() : 0;
            (*statsOut)["scores_kept"] = SimpleLeaderboard::KeptScoreCount();
            std::printf("%s\n", statsOut->dump().c_str());
            std::fflush(stdout);
            statsOut.reset();
        }
        if (analyticsClient) analyticsClient->OnApplicationQuit();
        if (statsOut) {
            // What is left for a later run, once the quit's own records are queued.
            (*statsOut)["analytics_queued"] = analyticsClient ? analyticsClient->queue().queued() : 0;
            (*statsOut)["scores_kept"] = SimpleLeaderboard::KeptScoreCount();
        }
        Prefs::OnApplicationQuit();
        if (!scratch.empty()) {
            Prefs::CloseWithoutSaving();
            std::error_code ec;
            std::filesystem::remove_all(scratch, ec);
        }
        if (statsOut) {
            std::printf("%s\n", statsOut->dump().c_str());
            std::fflush(stdout);
        }
        return exitCode;
    }

    nlohmann::json Stats() {
        nlohmann::json out{{"frames", stats.frames()},
                           {"frame_ms_median", stats.Median()},
                           {"frame_ms_p99", stats.Percentile(0.99)},
                           {"frame_ms_max", stats.Max()},
                           {"frames_over_60hz", stats.overRefresh()},
                           {"rss_mb", std::round(ResidentMegabytes() * 100) / 100},
                           {"renderer", app.Get<RenderSystem>().rendererName()}};
        nlohmann::json slowest = nlohmann::json::array();
        for (const FrameStats::SlowFrame& f : stats.SlowestFrames())
            slowest.push_back({{"frame", f.index}, {"ms", std::round(f.ms * 10) / 10}, {"scene", f.where.data()}});
        out["slowest_frames"] = slowest;
        if (opt.autoplay) AutoplayStats::Get().WriteTo(out);
        out["ad_breaks"] = AdBreakCtr::adBreaksShown(app);
        if (IronSourceManager* ads = IronSourceManager::Instance()) {
            out["ads_shown"] = ads->adsShown();
            if (const auto* house = dynamic_cast<const HouseAdNetwork*>(ads->network())) {
                const AdCounters& c = house->counters();
                out["interstitials"] = c.interstitials;
                out["interstitials_capped"] = c.interstitialsCapped;
                out["rewarded_videos"] = c.rewardedVideos;
                out["app_open_ads"] = c.appOpenAds;
                out["ads_back_to_back"] = c.backToBack;
            }
        }
        if (checked) {
            out["frames_checked"] = checked->framesChecked();
            out["drawing_mismatches"] = checked->drawingMismatches();
        }
        return out;
    }

    /// Space pauses and resumes; 1, 2 and 4 set the speed.
    void WatchKeys() {
        const Uint8* keys = SDL_GetKeyboardState(nullptr);
        const bool space = keys[SDL_SCANCODE_SPACE] != 0;
        if (space && !spaceHeld) watchPaused = !watchPaused;
        spaceHeld = space;
        if (keys[SDL_SCANCODE_1]) watchSpeed = 1;
        if (keys[SDL_SCANCODE_2]) watchSpeed = 2;
        if (keys[SDL_SCANCODE_4]) watchSpeed = 4;
    }

    /// --replay in a window: the recorded frames, paused or at x1, x2 or x4.
    void WatchFrame() {
        GameInputs& inputs = app.Get<GameInputs>();
        if (!inputs.gameBegun() || watchPaused || inputs.outcome()) {
            // Before the game, paused or after its end the scene still draws.
            const float scale = app.time().timeScale;
            app.time().timeScale = inputs.gameBegun() ? 0.f : scale;
            app.RunFrame(1.f / 60.f);
            if (inputs.gameBegun()) app.time().timeScale = scale;
            return;
        }
        const auto& times = watchTimes;
        for (int i = 0; i < watchSpeed && !inputs.outcome(); ++i) {
            const uint32_t f = inputs.frame() + 1;
            if (f > times.size()) break;
            app.time().timeScale = inputs.ReplayTimeScale(f);
            app.RunFrame(times[f - 1]);
        }
    }

    const AppOptions opt;
    const bool windowed;
    const std::filesystem::path dataDir;
    // Before the app so it stops after it: the game's connections close first, and the
    // service's workers are not left waiting out their keep-alive.
    std::shared_ptr<void> leaderboardServer;
    Application app;
    SoftwareBackend* checked = nullptr;  // --check-drawing's back end
    std::optional<nlohmann::json> statsOut;  // printed once the quit's records are queued
    FrameStats stats;
    Clock::time_point last;
    int frame = 0;
    QuantizedFrameTime frameTimes;
    replay::Replay watching;          // --replay: the game to watch (moved into the inputs)
    std::vector<float> watchTimes;    // its frame times
    int watchSpeed = 1;
    bool watchPaused = false;
    bool spaceHeld = false;
    std::string scratch;  // --replay: the throwaway store
    bool quit = false;
    bool ran = false;
    bool quitEarly = false;  // no window: nothing was set up to wind down
    int exitCode = 0;
};

}  // namespace

int main(int argc, char** argv) {
    ParseResult parsed = ParseAppOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "fruittank: %s\n%s", parsed.error.c_str(), Usage().c_str());
        return 2;
    }
    const AppOptions& opt = parsed.options;
    replay::Replay watchReplay;
    // The terminal is for what needs a look; --verbose tells the whole story.
    Log::SetMinLevel(opt.verbose ? LogLevel::Info : LogLevel::Warning);
    if (opt.help) {
        std::fputs(Usage().c_str(), stdout);
        return 0;
    }
    if (const std::string bad = CheckDataDir(opt.dataDir); !bad.empty()) {
        std::fprintf(stderr, "fruittank: %s\n", bad.c_str());
        return 2;
    }
    const std::filesystem::path dataDir = opt.dataDir.empty() ? Prefs::DefaultDataDir() : std::filesystem::path(opt.dataDir);
    if (opt.dumpPrefs) {
        const PrefsDump dump = DumpPrefs(dataDir);
        if (dump.json != "{}" || dump.error.empty()) std::printf("%s\n", dump.json.c_str());
        if (dump.error.empty()) return 0;
        std::fprintf(stderr, "fruittank: %s\n", dump.error.c_str());
        return 1;
    }

    if (!opt.replay.empty()) {
        // Refused before anything starts: a file we cannot trust plays nothing.
        replay::ParseResult loaded = LoadReplay(opt.replay);
        if (loaded.ok) loaded.error = CheckReplayBuild(loaded.replay.header);
        if (!loaded.error.empty()) {
            std::fprintf(stderr, "fruittank: %s: %s\n", opt.replay.c_str(), loaded.error.c_str());
            return 2;
        }
        if (opt.verify) {
            // Headless, no saves, no network: only the game and its inputs.
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
            SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
            // A throwaway store: the game saves as it plays, and the player's saves are not its.
            std::string scratch = (std::filesystem::temp_directory_path() / "fruittank-verify-XXXXXX").string();
            const bool haveScratch = mkdtemp(scratch.data()) != nullptr && Prefs::Open(scratch);
            const VerifyResult v = VerifyReplay(loaded.replay);
            if (haveScratch) Prefs::CloseWithoutSaving();
            std::error_code ec;
            std::filesystem::remove_all(scratch, ec);
            if (v.refused) {
                std::fprintf(stderr, "fruittank: %s: %s\n", opt.replay.c_str(), v.error.c_str());
                return 2;
            }
            std::printf("%s\n", VerifyJson(v).c_str());
            return v.verified ? 0 : 3;
        }
        watchReplay = std::move(loaded.replay);
    }

    const bool windowed = !opt.headless;
    if (!windowed) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    }
    Uint32 sdlFlags = SDL_INIT_EVENTS | SDL_INIT_TIMER;
    if (windowed) sdlFlags |= SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMECONTROLLER;
    if (SDL_Init(sdlFlags) < 0) {
        std::fprintf(stderr, "fruittank: SDL could not start: %s\n", SDL_GetError());
        return 1;
    }
    if (windowed && !VideoDriverShowsWindows(SDL_GetCurrentVideoDriver())) {
        // SDL falls back to drawing nowhere when there is no display.
        std::fprintf(stderr, "fruittank: no display to open a window on (SDL video driver %s); use --headless\n",
                     SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "none");
        SDL_Quit();
        return 1;
    }
    if (opt.seed) Random::InitState(*opt.seed);

    // Everything the frames use lives on the heap: in a page, main's stack is gone once
    // the browser drives the frames.
    auto session = std::make_unique<Session>(opt, windowed, dataDir);
    session->watchTimes = watchReplay.frameTimes;
    session->watching = std::move(watchReplay);
    if (!session->Start()) {
        const int code = session->Finish();
        session.reset();
        SDL_Quit();
        return code;
    }
    Session* s = session.release();
    return RunFrameLoop([s] { return s->Frame(); },
                        [s] {
                            const int code = s->Finish();
                            delete s;
                            SDL_Quit();
                            return code;
                        });
}
