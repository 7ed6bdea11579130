#pragma once
// The real play scene, headless: null renderer, null audio, a fresh save folder,
// fixed frames of 1/60 s.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/core/core.h"
#include "engine/physics/physics.h"
#include "engine/platform/prefs.h"
#include "engine/render/render_system.h"
#include "engine/ui/ui.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/move_spawn_position_system.h"
#include "game/gameplay/object_controller.h"
#include "game/gameplay/spawn_system.h"
#include "game/data/game_data.h"
#include "game/scenes/game_setup.h"
#include "tests/support/ads_test_support.h"
#include "tests/support/check_drawing.h"

struct PlayFixture : ::testing::Test {
    std::filesystem::path dir;
    engine::Application app;
    engine::FrameDriver driver{app};
    GamePlayManager* gm = nullptr;
    DrawingCheck drawingCheck;

    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "ft_play_XXXXXX").string();
        dir = mkdtemp(templ.data());
        ASSERT_TRUE(engine::Prefs::Open(dir));
        engine::Random::InitState(11);
        ads_test::PlayAsReturningPlayer();  // past the ad network's first-minutes cap
        app.Get<engine::RenderSystem>();
        drawingCheck.Start(app);
        SetupGame(app);
        // Ads only where a test asks for them; the tutorial only in its own tests.
        ads_test::MakeAdsNeverReady();
        if (!FirstGameEver()) GameData::Instance()->SetTutorialFinish(true);
        app.scenes().LoadScene("Play");
        gm = GamePlayManager::Instance();
        ASSERT_NE(gm, nullptr);
        driver.Step();  // the controller's first frame starts the game
    }
    /// true: the player has never dropped a fruit (the tutorial shows).
    virtual bool FirstGameEver() const { return false; }
    void TearDown() override {
        drawingCheck.Expect(app);
        engine::Time::SetTimeScale(1);
        engine::Prefs::CloseWithoutSaving();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    /// A fruit lying in the tank (not held), as if dropped or merged there.
    ObjectController* Place(int level, engine::Vec2 at, float rotation = 0) {
        ObjectController* f = gm->spawnSystem->Spawn(level, {at.x, at.y, 0}, gm->objectContainer.Get(), 0);
        f->transform().SetRotation(rotation);
        f->col->SetEnabled(true);
        f->rigid->WakeUp();
        return f;
    }
    /// The screen point of a world point (for taps on the aiming strip).
    engine::Vec2 Screen(engine::Vec2 world) const { return gm->mainCam->WorldToScreenPoint(world); }

    /// A tap on the centre of a UI element, through the event system.
    void TapUi(const engine::Component* target) {
        ASSERT_NE(target, nullptr);
        const auto* rect = target->gameObject().GetComponent<engine::RectTransform>();
        ASSERT_NE(rect, nullptr);
        engine::Input::Tap(rect->screenRect().center());
    }
    /// Steps until pred holds; the frames it took, or -1 after maxFrames.
    template <class F>
    int StepUntil(F pred, int maxFrames) {
        for (int frame = 1; frame <= maxFrames; ++frame) {
            driver.Step();
            if (pred()) return frame;
        }
        return -1;
    }
    static bool IsOpen(const engine::Component* popup) { return popup && popup->gameObject().activeInHierarchy(); }

    int CountLevel(int level) const {
        int n = 0;
        for (ObjectController* f : gm->spawnSystem->spawned())
            if (f->Level() == level && !f->IsAnchoring()) ++n;
        return n;
    }
};
