#pragma once
// A fresh preferences folder, an application and a log capture for the data tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/core/log.h"
#include "engine/platform/prefs.h"

struct DataFixture : ::testing::Test {
    std::filesystem::path dir;
    std::vector<std::string> errors;
    engine::Application app;
    engine::FrameDriver driver{app};

    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "ft_data_XXXXXX").string();
        dir = mkdtemp(templ.data());
        ASSERT_TRUE(engine::Prefs::Open(dir));
        engine::Log::SetSink([this](engine::LogLevel level, const std::string& line) {
            if (level != engine::LogLevel::Info) errors.push_back(line);
        });
    }
    void TearDown() override {
        engine::Log::SetSink(nullptr);
        engine::Prefs::CloseWithoutSaving();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    /// What is committed on disk now (a crash keeps exactly this).
    nlohmann::json Disk() const { return nlohmann::json::parse(engine::DumpPrefsJson(dir)); }
    /// Seeds committed values before anything loads them.
    void Seed(const nlohmann::json& values) {
        for (auto& [key, v] : values.items()) {
            if (v.is_number_integer()) engine::Prefs::SetInt(key, v.get<int>());
            else engine::Prefs::SetString(key, v.get<std::string>());
        }
        ASSERT_TRUE(engine::Prefs::Save());
    }
    /// Drops everything unsaved, as a killed app would, and opens the store again.
    void CrashAndReopen() {
        engine::Prefs::CloseWithoutSaving();
        ASSERT_TRUE(engine::Prefs::Open(dir));
    }
};
