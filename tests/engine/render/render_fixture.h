/*
 * Gives each test its own application, stepped through driver, and its own temporary directory as
 * the only asset root. SetUp remembers the previous roots, and TearDown puts them back before it
 * deletes the directory. Files made with Write can then be loaded by name through Resources.
 */
#pragma once
// Shared set-up of the render tests: an application with a main camera at the origin
// and a scratch asset root for tiny test pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/core.h"
#include "engine/platform/resources.h"
#include "engine/render/camera.h"
#include "engine/render/image.h"
#include "engine/render/render_system.h"

namespace rendertest {

inline std::string SquareSvg(int w, int h, const char* fill) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
           std::to_string(h) + "\"><rect x=\"0\" y=\"0\" width=\"" + std::to_string(w) + "\" height=\"" +
           std::to_string(h) + "\" fill=\"" + fill + "\"/></svg>";
}

struct RenderFixture : ::testing::Test {
    // Must stay the first member: driver and render are initialised from it, and members are built
    // in the order they are declared.
    engine::Application app;
    engine::FrameDriver driver{app};
    engine::RenderSystem& render = app.Get<engine::RenderSystem>();
    engine::Camera* camera = nullptr;
    std::filesystem::path root;
    std::vector<std::filesystem::path> oldRoots;

    void SetUp() override {
        // The counter separates tests within one process and the process id separates test runs
        // going on at the same time, so no two share a directory.
        static std::atomic<int> counter{0};
        root = std::filesystem::temp_directory_path() /
               ("ft_render_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(root);
        oldRoots = engine::Resources::Roots();
        engine::Resources::SetRoots({root});
        engine::GameObject* cam = engine::GameObject::Create("Main Camera");
        cam->SetTag("MainCamera");
        camera = cam->AddComponent<engine::Camera>();
        // Opaque blue: pixel checks tell the background by a full blue channel.
        camera->backgroundColor = {0, 0, 1, 1};
    }
    void TearDown() override {
        engine::Resources::SetRoots(oldRoots);
        // With an error code, a failed delete is ignored instead of throwing out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    void Write(const std::string& relative, const std::string& text) {
        // The temporary stream closes at the end of its statement, so the text is written out
        // before the caller loads it.
        auto file = root / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
};

}  // namespace rendertest
