#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "engine/core/core.h"
#include "engine/platform/prefs.h"
#include "engine/render/render_system.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/object_controller.h"
#include "game/gameplay/spawn_system.h"
#include "game/scenes/game_setup.h"
#include "tests/support/check_drawing.h"

using namespace engine;

namespace {

// Plays a seeded game with the bot and folds its state into one number.
uint64_t PlayAndHash(uint64_t seed, int frames) {
    std::string templ = (std::filesystem::temp_directory_path() / "ft_replay_XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(templ.data());
    EXPECT_TRUE(Prefs::Open(dir));
    uint64_t hash = 1469598103934665603ULL;
    auto mix = [&hash](const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 1099511628211ULL;
    };
    {
        Random::InitState(seed);
        Application app;
        app.Get<RenderSystem>();
        // Drawn through the checking back end: what is drawn never feeds back into the game.
        DrawingCheck drawingCheck;
        drawingCheck.Start(app);
        GameSetupOptions options;
        options.autoplay = true;
        SetupGame(app, options);
        app.scenes().LoadScene("Play");
        FrameDriver driver(app);
        driver.Step(frames);
        drawingCheck.Expect(app);
        GamePlayManager* gm = GamePlayManager::Instance();
        EXPECT_NE(gm, nullptr);
        if (gm) {
            const int64_t score = gm->Score();
            const int32_t moves = gm->Moves();
            mix(&score, sizeof score);
            mix(&moves, sizeof moves);
            for (ObjectController* f : gm->spawnSystem->spawned()) {
                const Vec3 p = f->transform().position();
                const int32_t level = f->Level();
                mix(&level, sizeof level);
                mix(&p, sizeof p);
            }
        }
    }
    Prefs::CloseWithoutSaving();
    std::filesystem::remove_all(dir);
    return hash;
}

}  // namespace

// Same seed and touches, same game: nothing in a frame may depend on addresses,
// wall time or hash order.
TEST(Replay, ASeededGameReplaysExactly) {
    const uint64_t first = PlayAndHash(21, 1500);
    EXPECT_EQ(first, PlayAndHash(21, 1500));
    EXPECT_NE(first, PlayAndHash(22, 1500)) << "a different seed plays a different game";
}
