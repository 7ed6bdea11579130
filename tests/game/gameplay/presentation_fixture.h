#pragma once
// An application with a fresh preferences folder, settings loaded from it, and a
// main camera at the origin: what the play scene's presentation pieces need.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/core/log.h"
#include "engine/platform/prefs.h"
#include "engine/render/camera.h"
#include "game/core/setting_system.h"

struct PresentationFixture : ::testing::Test {
    std::filesystem::path dir;
    std::vector<std::string> errors;
    engine::Application app;
    engine::FrameDriver driver{app};

    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "ft_playfx_XXXXXX").string();
        dir = mkdtemp(templ.data());
        ASSERT_TRUE(engine::Prefs::Open(dir));
        SettingSystem::DestroyInstance();
        engine::Log::SetSink([this](engine::LogLevel level, const std::string& line) {
            if (level != engine::LogLevel::Info) errors.push_back(line);
        });
        engine::GameObject* cam = engine::GameObject::Create("Main Camera");
        cam->SetTag("MainCamera");
        cam->AddComponent<engine::Camera>();
    }
    void TearDown() override {
        engine::Time::SetTimeScale(1);
        SettingSystem::DestroyInstance();
        engine::Log::SetSink(nullptr);
        engine::Prefs::CloseWithoutSaving();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    /// Steps until pred holds, failing the test after maxSeconds.
    template <class Pred>
    void StepUntil(Pred pred, float maxSeconds, const char* what) {
        ASSERT_TRUE(driver.StepUntil(pred, static_cast<int>(maxSeconds * 60) + 1)) << what;
    }
};
