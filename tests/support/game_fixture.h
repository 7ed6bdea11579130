#pragma once
// The whole game, headless: null renderer and audio, a fresh save folder, the real
// setup (services, scenes), fixed frames of 1/60 s. Open a scene with Open("Home").
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/core/core.h"
#include "engine/platform/prefs.h"
#include "engine/render/render_system.h"
#include "engine/render/software_backend.h"
#include "tests/support/check_drawing.h"
#include "engine/ui/ui.h"
#include "game/analytics/tessel_config.h"
#include "game/core/setting_system.h"
#include "game/scenes/game_setup.h"
#include "tests/support/ads_test_support.h"

struct GameFixture : ::testing::Test {
    std::filesystem::path dir;
    engine::Application app;
    engine::FrameDriver driver{app};
    GameSetupOptions setup;

    /// A fresh player meets the nickname popup on the first home visit; most tests play
    /// as a player who has chosen one already.
    bool firstRunNickname = false;
    /// Most tests play as a player past the ad network's first-minutes cap who has
    /// launched the game before; the tests of those rules start fresh.
    bool freshAdsPlayer = false;

    /// Every frame is drawn by the software back end from its kept pictures and from
    /// scratch, small (the same kept pictures, a sixteenth of the pixels); a frame that
    /// differs fails the test. A test that sets its own back end checks nothing.
    bool checkDrawing = true;
    int checkWidth = 270, checkHeight = 480;

    /// Override to change the setup before the game starts.
    virtual void Configure(GameSetupOptions&) {}

    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "ft_game_XXXXXX").string();
        dir = mkdtemp(templ.data());
        ASSERT_TRUE(engine::Prefs::Open(dir));
        if (!firstRunNickname) engine::Prefs::SetInt("autoOpenChangeName", 1);
        if (!freshAdsPlayer) ads_test::PlayAsReturningPlayer();
        SettingSystem::DestroyInstance();
        engine::Random::InitState(11);
        app.Get<engine::RenderSystem>();
        Configure(setup);
        if (checkDrawing) UseCheckingBackend();
        SetupGame(app, setup);
    }
    DrawingCheck drawingCheck;
    void UseCheckingBackend() {
        drawingCheck.Start(app, engine::SoftwareBackend::CreateOffscreen(checkWidth, checkHeight, 2));
    }
    /// The checking back end, while it is still the one drawing.
    engine::SoftwareBackend* CheckedBackend() { return drawingCheck.Current(app); }
    void TearDown() override {
        drawingCheck.Expect(app);
        engine::Time::SetTimeScale(1);
        engine::Prefs::CloseWithoutSaving();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void Open(const std::string& scene) {
        ASSERT_TRUE(app.scenes().LoadScene(scene));
        driver.Step();
    }
    std::string ActiveScene() { return app.scenes().activeScene()->name(); }

    /// Taps the middle of a rect on screen.
    void TapRect(engine::RectTransform* rect) {
        engine::Canvas::UpdateLayoutOf(*rect);
        engine::Input::Tap(rect->screenRect().center());
    }
    /// Taps the object at path (active scene first, then the kept objects).
    bool TapPath(const std::string& path) {
        engine::GameObject* go = app.scenes().Find(path);
        if (!go || !go->activeInHierarchy()) return false;
        TapRect(go->GetComponent<engine::RectTransform>());
        return true;
    }
};
