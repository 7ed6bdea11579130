// A game is its inputs: a seeded bot game, played with uneven frame times as a window
// gives them, plays again from its replay to the same score, merges and pile; a replay
// of another build, or one whose inputs were changed, does not verify.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "engine/core/core.h"
#include "engine/physics/physics_world.h"
#include "engine/platform/prefs.h"
#include "engine/render/render_system.h"
#include "game/gameplay/game_play_manager.h"
#include "game/replay/game_inputs.h"
#include "game/replay/replay_file.h"
#include "game/scenes/replay_runner.h"
#include "game/scenes/game_setup.h"
#include "tests/support/ads_test_support.h"
#include "tests/support/temp_dir.h"

using namespace engine;

namespace {

enum class Frames { Fixed, Jittered, JitteredRaw, Hitches };

// The frame time of frame i: a 60 Hz loop as it is, a window's uneven one (rounded
// to the loop's quanta as the game's loop does, or as it came), or one with hitches.
struct FrameTimes {
    explicit FrameTimes(Frames k) : kind(k) {}
    Frames kind;
    std::mt19937 rng{99};
    QuantizedFrameTime quantized;
    float Next(int i) {
        std::uniform_real_distribution<double> jitter(-0.004, 0.004);
        switch (kind) {
            case Frames::Fixed: return 1.f / 60.f;
            case Frames::Jittered: return quantized.Next(1.0 / 60 + jitter(rng));
            case Frames::JitteredRaw: return static_cast<float>(1.0 / 60 + jitter(rng));
            case Frames::Hitches: return quantized.Next(i % 97 == 0 ? 0.25 : 1.0 / 60 + jitter(rng));
        }
        return 1.f / 60.f;
    }
};

struct BotGame {
    replay::Replay recorded;
    GameOutcome outcome;
    bool ended = false;
};

// One whole bot game from the start-up scene, in an application of its own; a
// velocityIterations above 0 sets the solver's for the whole game.
BotGame PlayBotGame(uint64_t seed, Frames kind, const std::filesystem::path& saves, int velocityIterations = 0) {
    BotGame out;
    EXPECT_TRUE(Prefs::Open(saves));
    ads_test::PlayAsReturningPlayer();
    Prefs::SetInt("autoOpenChangeName", 1);
    {
        Random::InitState(seed);
        Application app;
        app.Get<RenderSystem>();
        if (velocityIterations > 0) {
            PhysicsWorld& world = app.Get<PhysicsWorld>();
            world.SetIterations(velocityIterations, world.positionIterations());
        }
        GameSetupOptions options;
        options.autoplay = true;
        options.ads.autoClose = true;
        options.ads.rewardedSeconds = 2;
        options.ads.interstitialSeconds = 1;
        SetupGame(app, options);
        GameInputs& inputs = app.Get<GameInputs>();
        inputs.SetSeed(seed);
        inputs.SetReplayFolder(saves);
        app.scenes().LoadScene("Loading");
        FrameTimes times{kind};
        for (int i = 0; i < 60000 && !inputs.outcome(); ++i) app.RunFrame(times.Next(i));
        out.ended = inputs.outcome().has_value();
        if (out.ended) out.outcome = *inputs.outcome();
        out.recorded = inputs.recorded();
    }
    Prefs::CloseWithoutSaving();
    return out;
}

}  // namespace

TEST(Replay, SeededBotGamesWithUnevenFramesPlayAgainToTheSameEnd) {
    struct Case {
        uint64_t seed;
        Frames frames;
        const char* name;
    };
    const Case cases[] = {
        {3, Frames::Fixed, "fixed 60 Hz"},
        {4, Frames::Jittered, "jittered, rounded to the loop's quanta"},
        {5, Frames::JitteredRaw, "jittered, as it came"},
        {6, Frames::Hitches, "jittered with hitches"},
    };
    for (const Case& c : cases) {
        TempDir saves("ft_replay");
        const BotGame game = PlayBotGame(c.seed, c.frames, saves.path);
        ASSERT_TRUE(game.ended) << c.name << ": the bot's game ended";
        EXPECT_GT(game.outcome.merges, 20u) << c.name;
        // What was written is what was played.
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(saves.path / "replays")) files.push_back(e.path());
        ASSERT_EQ(files.size(), 1u) << c.name;
        const replay::ParseResult loaded = LoadReplay(files[0]);
        ASSERT_TRUE(loaded.ok) << c.name << ": " << loaded.error;
        EXPECT_EQ(loaded.replay.header.finalScore, game.outcome.score) << c.name;
        EXPECT_EQ(loaded.replay.header.pileHash, game.outcome.pileHash) << c.name;

        const VerifyResult v = VerifyReplay(loaded.replay);
        EXPECT_FALSE(v.refused) << c.name << ": " << v.error;
        EXPECT_TRUE(v.verified) << c.name << ": " << VerifyJson(v);
        EXPECT_EQ(v.got.score, game.outcome.score) << c.name;
        EXPECT_EQ(v.got.merges, game.outcome.merges) << c.name;
        EXPECT_EQ(v.got.pileHash, game.outcome.pileHash) << c.name;
        EXPECT_EQ(v.got.frames, game.outcome.frames) << c.name;
    }
}

TEST(Replay, AChangedInputOrAnotherBuildDoesNotVerify) {
    TempDir saves("ft_replay");
    const BotGame game = PlayBotGame(8, Frames::Jittered, saves.path);
    ASSERT_TRUE(game.ended);

    replay::Replay otherBuild = game.recorded;
    otherBuild.header.buildId = "fruittank-someotherbuild";
    const VerifyResult refused = VerifyReplay(otherBuild);
    EXPECT_TRUE(refused.refused);
    EXPECT_NE(refused.error.find("fruittank-someotherbuild"), std::string::npos) << refused.error;
    EXPECT_FALSE(refused.verified);

    // A claimed score the inputs do not make.
    replay::Replay inflated = game.recorded;
    inflated.header.finalScore += 1000;
    EXPECT_FALSE(VerifyReplay(inflated).verified);

    // One drop a little to the side plays another game.
    replay::Replay nudged = game.recorded;
    for (replay::InputEvent& e : nudged.events)
        if (e.kind == replay::InputKind::Drop && e.frame > 200) {
            e.x += 0.5f;
            break;
        }
    const VerifyResult moved = VerifyReplay(nudged);
    EXPECT_FALSE(moved.verified) << VerifyJson(moved);
}

// The live game comes to Play through Loading and Home, the verifier loads Play alone:
// whatever differs between those (the screen's layout, what the earlier scenes left)
// must not reach the simulation. One solver setting can hide a difference for a seed
// that another shows, so the same games are played again under others.
TEST(Replay, SeededGamesPlayAgainToTheSameEndUnderOtherSolverSettings) {
    const struct {
        uint64_t seed;
        int velocityIterations;
    } cases[] = {{3, 10}, {3, 6}, {7, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + ", " + std::to_string(c.velocityIterations) + " velocity iterations");
        TempDir saves("ft_replay");
        const BotGame game = PlayBotGame(c.seed, Frames::Fixed, saves.path, c.velocityIterations);
        ASSERT_TRUE(game.ended);
        EXPECT_GT(game.outcome.merges, 20u);
        Application app;
        PhysicsWorld& world = app.Get<PhysicsWorld>();
        world.SetIterations(c.velocityIterations, world.positionIterations());
        const VerifyResult v = RunReplay(app, game.recorded);
        EXPECT_FALSE(v.refused) << v.error;
        EXPECT_TRUE(v.verified) << VerifyJson(v);
        EXPECT_EQ(v.got.pileHash, game.outcome.pileHash);
        EXPECT_EQ(v.got.score, game.outcome.score);
    }
}
