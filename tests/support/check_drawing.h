#pragma once
// Scene tests draw every frame through the software back end twice: from its kept
// pictures and from scratch. A frame that differs fails the test, and its two
// pictures go to build/shots/mismatch_<test>_{kept,whole}.png.
//
//   DrawingCheck check;
//   check.Start(app);      // in SetUp, before the scene is built
//   check.Expect(app);     // in TearDown
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/core/application.h"
#include "engine/render/render_system.h"
#include "engine/render/software_backend.h"

struct DrawingCheck {
    engine::SoftwareBackend* checked = nullptr;

    /// Where the first differing frame's pictures go.
    static std::string PicturesAt() {
        const std::filesystem::path shots = std::filesystem::path(FT_TEST_BINARY_DIR) / "shots";
        std::error_code ec;
        std::filesystem::create_directories(shots, ec);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        for (char& c : name)
            if (c == '/') c = '_';
        return (shots / ("mismatch_" + name + "_")).string();
    }
    /// Small by default: the same kept pictures, a sixteenth of the pixels.
    void Start(engine::Application& app, std::unique_ptr<engine::SoftwareBackend> backend = nullptr) {
        if (!backend) backend = engine::SoftwareBackend::CreateOffscreen(270, 480, 2);
        ASSERT_TRUE(backend);
        backend->SetCheckDrawing(true, PicturesAt());
        checked = backend.get();
        auto& render = app.Get<engine::RenderSystem>();
        render.SetBackend(std::move(backend));
        // A scene composed ahead under a cover is done within its frame whatever the
        // machine's speed: frame counts stay those of a run without drawing.
        render.SetAheadBudget(std::chrono::seconds(30));
    }
    /// The checking back end, while it is still the one drawing (a test may set its own).
    engine::SoftwareBackend* Current(engine::Application& app) const {
        return checked && &app.Get<engine::RenderSystem>().backend() == checked ? checked : nullptr;
    }
    void Expect(engine::Application& app) const {
        engine::SoftwareBackend* b = Current(app);
        if (!b || b->drawingMismatches() == 0) return;
        const SDL_Rect at = b->lastMismatch();
        ADD_FAILURE() << b->drawingMismatches() << " of " << b->framesChecked()
                      << " frames drawn from kept pictures differ from drawing them whole; the last at " << at.x << ","
                      << at.y << " " << at.w << "x" << at.h << " (the first one's pictures: build/shots/mismatch_*)";
    }
};
