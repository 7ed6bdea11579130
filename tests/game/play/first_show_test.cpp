// A popup's first show costs what a later one does: the play scene makes its hidden
// popups ready in spare frame time (their texts' glyphs, their art at drawn size).
#include <chrono>
#include <map>

#include "play_fixture.h"

#include "engine/render/image.h"
#include "game/gameplay/booster_popup.h"
#include "game/gameplay/end_game_popup.h"
#include "game/gameplay/in_game_notify_popup.h"
#include "game/gameplay/in_game_pause_popup.h"
#include "game/gameplay/new_fruit_popup.h"
#include "game/gameplay/revive_popup.h"

using namespace engine;

namespace {

struct FirstShowFixture : PlayFixture {
    virtual std::chrono::microseconds Spare() const { return std::chrono::seconds(10); }
    void SetUp() override {
        // Every frame has spare time, however slow the build: the work is checked,
        // not the machine.
        app.Get<RenderSystem>().SetSpareUntil(Spare());
        PlayFixture::SetUp();
    }
    size_t JobsLeft() { return app.Get<RenderSystem>().aheadJobsLeft(); }

    /// The widths of every vector raster a popup's images draw from.
    static std::map<const Image*, int> Rasters(const PopupBase* popup) {
        std::vector<Image*> images;
        popup->gameObject().GetComponentsInChildren<Image>(images, true);
        std::map<const Image*, int> out;
        for (const Image* img : images)
            if (img->sprite && img->sprite->vector) out[img] = img->sprite->vector->rasterWidth();
        return out;
    }
};

struct ColdFixture : FirstShowFixture {
    std::chrono::microseconds Spare() const override { return std::chrono::microseconds(0); }
};

struct Case {
    const char* name;
    PopupBase* popup;
};

std::vector<Case> Cases(GamePlayManager* gm) {
    return {{"pause", gm->pausePopup.Get()},
            {"quit", gm->quitConfirmPopup.Get()},
            {"restart", gm->restartConfirmPopup.Get()},
            {"shake", gm->boosterShakePopup.Get()},
            {"hammer", gm->boosterHammerPopup.Get()},
            {"pick", gm->boosterPickPopup.Get()},
            {"revive", gm->revivePopup.Get()},
            {"end", gm->endGamePopup.Get()},
            {"newfruit", gm->newFruitPopup.Get()}};
}

}  // namespace

TEST_F(FirstShowFixture, EveryHiddenPopupShowsTheFirstTimeWithoutNewGlyphsOrRasters) {
    ASSERT_TRUE(driver.StepUntil([&] { return JobsLeft() == 0; }, 120)) << "made ready within two seconds";
    // The play screen shares art with the popups and animates it (the booster buttons
    // bounce, a little larger than the popups draw the same panel): hidden, so only what
    // the popups draw can make rasters here.
    GameObject* hud = app.scenes().activeScene()->Find("Canvas/PlayColumn");
    ASSERT_NE(hud, nullptr);
    hud->SetActive(false);
    for (const Case& c : Cases(gm)) {
        ASSERT_NE(c.popup, nullptr) << c.name;
        ASSERT_FALSE(IsOpen(c.popup)) << c.name;
        const uint64_t glyphs = Font::glyphsRasterised();
        const auto rasters = Rasters(c.popup);
        EXPECT_FALSE(rasters.empty()) << c.name;
        c.popup->OnShow();
        driver.StepSeconds(0.5f);  // through the show animation
        EXPECT_TRUE(IsOpen(c.popup)) << c.name;
        EXPECT_EQ(Font::glyphsRasterised(), glyphs) << c.name;
        EXPECT_EQ(Rasters(c.popup), rasters) << c.name;
        c.popup->OnClose();
        driver.StepSeconds(0.5f);
        EXPECT_FALSE(IsOpen(c.popup)) << c.name;
    }
}

// Without spare time nothing is made ahead, and the same first show does the work
// (the witness above counts what it should).
TEST_F(ColdFixture, APopupShownBeforeItWasMadeReadyRasterisesItsTitle) {
    driver.Step(10);
    EXPECT_GT(JobsLeft(), 0u);
    const uint64_t glyphs = Font::glyphsRasterised();
    gm->pausePopup->OnShow();
    driver.Step();
    EXPECT_GT(Font::glyphsRasterised(), glyphs);
}
