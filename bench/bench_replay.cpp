// Replays: how fast a recorded game plays again headless, what recording costs a
// frame, and how big a game's file is.
//
// Prints figures, then three ratio lines:
//   verify_speedup X           (game time replayed / wall time, one core; goal >= 200)
//   record_frame_overhead X    (frame time recording / not recording, a game going on; goal <= 1.01)
//   replay_bytes_per_minute N  (file bytes per minute of game, uneven window frames; goal <= 2000)
// --smoke: short phases (make test); exits 1 when a phase did no work.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "engine/core/core.h"
#include "engine/platform/prefs.h"
#include "engine/render/render_system.h"
#include "game/replay/game_inputs.h"
#include "game/scenes/replay_runner.h"
#include "game/scenes/game_setup.h"
#include "bench_smoke.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

struct Played {
    replay::Replay recorded;
    double gameSeconds = 0;
    double wallMs = 0;  // the frames of the game only
    int frames = 0;
    bool ended = false;
};

// A bot game from the play scene with a window's uneven frame times, to its end or
// maxFrames; recording on or off.
Played PlayBot(uint64_t seed, int maxFrames, bool recording) {
    Played out;
    Random::InitState(seed);
    Application app;
    app.Get<RenderSystem>().SetBuildFramesWhenNull(false);
    GameSetupOptions options;
    options.autoplay = true;
    options.ads.autoClose = true;
    options.ads.rewardedSeconds = 2;
    options.ads.interstitialSeconds = 1;
    SetupGame(app, options);
    GameInputs& inputs = app.Get<GameInputs>();
    inputs.SetSeed(seed);
    inputs.SetRecording(recording);
    app.scenes().LoadScene("Play");
    std::mt19937 rng(static_cast<uint32_t>(seed));
    // A display whose frames come up to a millisecond early or late.
    std::uniform_real_distribution<double> jitter(-0.001, 0.001);
    QuantizedFrameTime quantized;
    for (int i = 0; i < 600 && !inputs.gameBegun(); ++i) app.RunFrame(1.f / 60.f);
    const auto start = Clock::now();
    for (; out.frames < maxFrames && !inputs.outcome(); ++out.frames) {
        const float dt = quantized.Next(1.0 / 60 + jitter(rng));
        out.gameSeconds += dt;
        app.RunFrame(dt);
    }
    out.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    out.ended = inputs.outcome().has_value();
    out.recorded = inputs.recorded();
    out.recorded.header.frames = static_cast<uint32_t>(out.recorded.frameTimes.size());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = bench::SmokeMode(argc, argv);
    Log::SetMinLevel(LogLevel::Error);
    std::string templ = (std::filesystem::temp_directory_path() / "ft_bench_replay_XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(templ.data());
    Prefs::Open(dir);
    bool failed = false;

    // 1. Games as the bot plays them, recorded; each one played again headless.
    const int games = smoke ? 1 : 3;
    const int maxFrames = smoke ? 1500 : 60 * 60 * 12;
    double gameSeconds = 0, verifyMs = 0, bytes = 0, recordedSeconds = 0;
    int verified = 0, ended = 0;
    for (int g = 0; g < games; ++g) {
        const Played p = PlayBot(101 + g, maxFrames, true);
        ended += p.ended;
        recordedSeconds += p.gameSeconds;
        bytes += static_cast<double>(replay::Encode(p.recorded).size());
        const auto start = Clock::now();
        Application app;
        const VerifyResult v = RunReplay(app, p.recorded);
        verifyMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        gameSeconds += p.gameSeconds;
        verified += v.verified;
        size_t runs = 0, turns = 0;
        for (size_t i = 0; i < p.recorded.frameTimes.size(); ++i)
            runs += i == 0 || p.recorded.frameTimes[i] != p.recorded.frameTimes[i - 1];
        for (const replay::InputEvent& e : p.recorded.events) turns += e.kind == replay::InputKind::ShakeTurn;
        std::printf("game %d: %zu frame-time runs, %zu events (%zu shake turns)\n", g, runs, p.recorded.events.size(), turns);
        std::printf("game %d: %d frames (%.0f s of game), score %lld, %s, replay %zu bytes\n", g, p.frames,
                    p.gameSeconds, static_cast<long long>(v.got.score),
                    v.verified ? "verified" : p.ended ? "NOT VERIFIED" : "cut short (not verified)",
                    replay::Encode(p.recorded).size());
    }
    failed |= bench::NoWork(gameSeconds <= 0 || verifyMs <= 0, "verify");
    if (!smoke) failed |= bench::NoWork(verified < ended, "verify (a finished game did not verify)");

    // 2. The same game's frames with recording on and off, turn about, best of each.
    const int frames = smoke ? 600 : 6000;
    const int rounds = smoke ? 1 : 5;
    double bestOn = 1e300, bestOff = 1e300;
    int framesOn = 0;
    for (int r = 0; r < rounds; ++r) {
        const Played on = PlayBot(7, frames, true);
        const Played off = PlayBot(7, frames, false);
        framesOn = on.frames;
        bestOn = std::min(bestOn, on.wallMs / std::max(1, on.frames));
        bestOff = std::min(bestOff, off.wallMs / std::max(1, off.frames));
    }
    failed |= bench::NoWork(framesOn == 0, "record overhead");
    std::printf("frame_ms_recording %.4f\nframe_ms_not_recording %.4f\n", bestOn, bestOff);

    Prefs::CloseWithoutSaving();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    std::printf("verify_speedup %.1f\n", gameSeconds / (verifyMs / 1000.0));
    std::printf("record_frame_overhead %.4f\n", bestOn / bestOff);
    std::printf("replay_bytes_per_minute %.0f\n", bytes / (recordedSeconds / 60.0));
    return failed ? 1 : 0;
}
