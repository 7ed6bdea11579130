// A window resized and back shows what it showed before: every scene's layout is
// redone for each new shape, so no strip of the screen keeps the clear colour or a
// stale picture (compared along the bottom edge, where the screens are still).
#include <gtest/gtest.h>
#include <SDL2/SDL_image.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "game/ads/ads_manager.h"
#include "game/data/game_data.h"
#include "tests/support/ads_test_support.h"
#include "tests/support/game_fixture.h"

using namespace engine;

namespace {

struct Shot {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;  // ABGR words as read back
};

struct ResizeFixture : GameFixture {
    void TearDown() override {
        Screen::FitToOutput(Screen::kReferenceWidth, Screen::kReferenceHeight);
        GameFixture::TearDown();
    }

    Shot Take(const std::string& name) {
        const std::filesystem::path path = dir / (name + ".png");
        Shot out;
        EXPECT_TRUE(app.Get<RenderSystem>().SaveScreenshot(path.string()));
        SDL_Surface* raw = IMG_Load(path.string().c_str());
        EXPECT_NE(raw, nullptr) << IMG_GetError();
        if (!raw) return out;
        SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ABGR8888, 0);
        SDL_FreeSurface(raw);
        if (!s) return out;
        out.w = s->w;
        out.h = s->h;
        out.pixels.resize(static_cast<size_t>(s->w) * s->h);
        for (int y = 0; y < s->h; ++y)
            std::memcpy(&out.pixels[static_cast<size_t>(y) * s->w], static_cast<const uint8_t*>(s->pixels) + y * s->pitch,
                        static_cast<size_t>(s->w) * 4);
        SDL_FreeSurface(s);
        if (const char* shots = std::getenv("FT_SHOT_DIR")) {
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(shots) / "Resize", ec);
            std::filesystem::copy_file(path, std::filesystem::path(shots) / "Resize" / (name + ".png"),
                                       std::filesystem::copy_options::overwrite_existing, ec);
        }
        return out;
    }

    /// Share of the pixels of the bottom rows that differ clearly between two shots.
    static double BottomDifference(const Shot& a, const Shot& b, int rows) {
        if (a.w != b.w || a.h != b.h || a.w == 0) return 1;
        size_t differ = 0, total = 0;
        for (int y = a.h - rows; y < a.h; ++y)
            for (int x = 0; x < a.w; ++x) {
                const uint32_t p = a.pixels[static_cast<size_t>(y) * a.w + x];
                const uint32_t q = b.pixels[static_cast<size_t>(y) * a.w + x];
                int d = 0;
                for (int c = 0; c < 3; ++c)
                    d = std::max(d, std::abs(static_cast<int>((p >> (8 * c)) & 0xFF) - static_cast<int>((q >> (8 * c)) & 0xFF)));
                if (d > 32) ++differ;
                ++total;
            }
        return static_cast<double>(differ) / static_cast<double>(total);
    }
};

struct ResizeCase {
    const char* scene;
    int w, h;
};

struct ResizeTest : ResizeFixture, ::testing::WithParamInterface<ResizeCase> {};

}  // namespace

TEST_P(ResizeTest, AfterASmallerAndALargerWindowTheBottomEdgeShowsWhatItShowedBefore) {
    const ResizeCase c = GetParam();
    ads_test::MakeAdsNeverReady();
    GameData::Instance()->SetTutorialFinish(true);
    Screen::FitToOutput(c.w, c.h);
    Open(c.scene);
    AdsManager::HideBanner();  // still, so the frames compare (a late load does not bring it back)
    driver.StepSeconds(1.5f);
    const std::string name = std::string(c.scene) + "-" + std::to_string(c.w) + "x" + std::to_string(c.h);
    const Shot before = Take(name + "-before");
    // A drag of the window's edge: a little shorter, then larger, then back.
    const struct {
        int w, h;
    } steps[] = {{c.w, c.h - 20}, {c.w, c.h - 7}, {c.w + 60, c.h + 40}, {c.w, c.h}};
    for (const auto& s : steps) {
        Screen::FitToOutput(s.w, s.h);
        driver.Step(2);
    }
    driver.StepSeconds(0.5f);
    const Shot after = Take(name + "-after");
    ASSERT_EQ(after.w, c.w);
    ASSERT_EQ(after.h, c.h);
    const int rows = c.h / 20;
    EXPECT_LT(BottomDifference(before, after, rows), 0.02) << "the bottom " << rows << " rows changed";
}

INSTANTIATE_TEST_SUITE_P(Screens, ResizeTest,
                         ::testing::Values(ResizeCase{"Home", 540, 960}, ResizeCase{"Home", 1080, 2400},
                                           ResizeCase{"Play", 540, 960}, ResizeCase{"Play", 1080, 2400}),
                         [](const auto& info) {
                             return std::string(info.param.scene) + "_" + std::to_string(info.param.w) + "x" +
                                    std::to_string(info.param.h);
                         });
