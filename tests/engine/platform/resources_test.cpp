#include "engine/platform/resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using engine::Resources;

namespace {
// Folders of one layout under a scratch root: "prefix" is an installed tree (bin/ and
// share/fruittank/assets), "src" a source tree, "data" the configured install prefix.
struct RootsCase {
    const char* name;
    std::vector<std::string> existing;  // asset folders made before the lookup
    const char* exe;                    // "" = the program's own path is unknown
    const char* dataDir;
    std::vector<std::string> expected;
};
}  // namespace

TEST(ResourcesDefaultRoots, InstalledCopyFirstThenSourceTreeThenConfiguredPrefix) {
    const std::string installed = "prefix/share/fruittank/assets";
    const RootsCase cases[] = {
        {"installed only", {installed}, "prefix/bin/fruittank", "data", {installed}},
        // An older install at the configured prefix must not shadow the tree being edited.
        {"in-tree run beside an older install", {"src/assets", "data/assets"}, "src/build/fruittank", "data",
         {"src/assets", "data/assets"}},
        {"installed, source tree still there", {installed, "src/assets"}, "prefix/bin/fruittank", "data",
         {installed, "src/assets"}},
        {"installed at the configured prefix: listed once", {installed}, "prefix/bin/fruittank", "prefix/share/fruittank",
         {installed}},
        {"program path unknown", {"src/assets", "data/assets"}, "", "data", {"src/assets", "data/assets"}},
        {"nothing there: the source tree's, to name in errors", {}, "prefix/bin/fruittank", "data", {"src/assets"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("ft_roots");
        const fs::path root = fs::canonical(dir.path);
        for (const auto& e : c.existing) fs::create_directories(root / e);
        fs::create_directories(root / "prefix/bin");
        const fs::path exe = std::string(c.exe).empty() ? fs::path() : root / c.exe;
        std::vector<fs::path> expected;
        for (const auto& e : c.expected) expected.push_back(root / e);
        EXPECT_EQ(Resources::DefaultRoots(exe, root / "src", root / c.dataDir), expected);
    }
}

TEST(ResourcesDefaultRoots, TestProgramInTheBuildTreeReadsTheSourceAssets) {
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    const auto roots = Resources::DefaultRoots(exe, FT_SOURCE_DIR, "/nonexistent/share/fruittank");
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots.front(), fs::weakly_canonical(fs::path(FT_SOURCE_DIR) / "assets"));
    // And a file found through them is the source tree's.
    const auto old = Resources::Roots();
    Resources::SetRoots(roots);
    const auto found = Resources::Resolve("README", {".md"});
    Resources::SetRoots(old);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(fs::weakly_canonical(*found), fs::weakly_canonical(fs::path(FT_SOURCE_DIR) / "assets" / "README.md"));
}
