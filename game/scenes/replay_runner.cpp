/*
 * Plays a recorded game through the ordinary setup and Play scene, then compares where it ended
 * with what the header recorded. The replay is handed to GameInputs before the scene loads, and
 * the frames are then stepped with their recorded lengths and time scales. A replay that cannot
 * start comes back as refused with a reason, while one that plays differently is merely not
 * verified.
 */
#include "game/scenes/replay_runner.h"

#include <cinttypes>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "engine/core/core.h"
#include "engine/render/render_system.h"
#include "game/core/theme_types.h"
#include "game/data/game_data.h"
#include "game/gameplay/game_play_manager.h"
#include "game/scenes/game_setup.h"

using namespace engine;

std::string CheckReplayBuild(const replay::Header& h) {
    if (h.buildId != ReplayBuildId())
        return "recorded by build " + h.buildId + ", this is build " + ReplayBuildId() +
               "; only the build that recorded a game can play it again";
    // RunReplay casts this byte straight to ThemeFruit, so values other than these two are stopped
    // here.
    if (h.theme != static_cast<uint8_t>(ThemeFruit::Default) && h.theme != static_cast<uint8_t>(ThemeFruit::Halloween))
        return "unknown fruit theme " + std::to_string(h.theme);
    return "";
}

VerifyResult RunReplay(Application& app, const replay::Replay& r, uint32_t stopAt) {
    VerifyResult v;
    if (std::string why = CheckReplayBuild(r.header); !why.empty()) {
        v.refused = true;
        v.error = why;
        return v;
    }
    RenderSystem& render = app.Get<RenderSystem>();
    render.SetBuildFramesWhenNull(false);
    SetupGame(app, GameSetupOptions{});
    if (GameData* data = GameData::Instance()) data->SetThemeFruit(static_cast<ThemeFruit>(r.header.theme));
    GameInputs& inputs = app.Get<GameInputs>();
    inputs.SetRecording(false);
    inputs.Play(r);
    if (!app.scenes().LoadScene("Play")) {
        v.refused = true;
        v.error = "no play scene";
        return v;
    }
    // The frames before the game begins are not part of it: their times do not matter.
    for (int i = 0; i < 600 && !inputs.gameBegun(); ++i) app.RunFrame(1.f / 60.f);
    // The wait above is bounded: 600 frames of 1/60 s give the scene ten seconds to begin a game.
    if (!inputs.gameBegun()) {
        v.refused = true;
        v.error = "the play scene never began a game";
        return v;
    }
    const uint32_t last = std::min<uint32_t>(stopAt, static_cast<uint32_t>(r.frameTimes.size()));
    // Frames count from 1 and the stored times from 0, so frame 1 runs for frameTimes[0]. The time
    // scale is set before RunFrame so that it applies to that same frame.
    for (uint32_t f = 1; f <= last && !inputs.outcome(); ++f) {
        app.time().timeScale = inputs.ReplayTimeScale(f);
        app.RunFrame(r.frameTimes[f - 1]);
    }
    if (inputs.outcome()) {
        v.ended = true;
        v.got = *inputs.outcome();
    } else if (GamePlayManager* gm = GamePlayManager::Instance()) {
        // Stopped before the end: score and pile come from the live game, merges stay 0, and ended
        // stays false, so the result cannot be verified.
        v.got = {gm->Score(), gm->PileHash(), 0, inputs.frame()};
    }
    const replay::Header& h = r.header;
    v.verified = v.ended && v.got.score == h.finalScore && v.got.pileHash == h.pileHash && v.got.merges == h.merges &&
                 v.got.frames == h.frames;
    return v;
}

VerifyResult VerifyReplay(const replay::Replay& r) {
    Application app;
    return RunReplay(app, r);
}

std::string VerifyJson(const VerifyResult& v) {
    char hash[24];
    // Sixteen zero-padded hex digits, so 0xab prints as 00000000000000ab. As a string the hash
    // survives JSON readers that keep numbers as doubles, which are exact only up to 2^53.
    std::snprintf(hash, sizeof hash, "%016" PRIx64, v.got.pileHash);
    nlohmann::json out{{"score", v.got.score},   {"pile_hash", hash}, {"merges", v.got.merges},
                       {"frames", v.got.frames}, {"ended", v.ended},  {"verified", v.verified}};
    return out.dump();
}
