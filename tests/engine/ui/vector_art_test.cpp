#include <SDL2/SDL.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "engine/platform/resources.h"
#include "engine/render/image.h"
#include "engine/render/render_system.h"
#include "tests/engine/ui/ui_fixture.h"

using namespace engine;
using uitest::UIFixture;

namespace {

// Vector art in a UI image must be drawn from a raster at least as wide as it shows
// on screen, like world sprites; the nominal raster upscaled looks blocky.
TEST_F(UIFixture, ImagesDrawVectorArtFromARasterAsLargeAsTheyShow) {
    const auto root = std::filesystem::temp_directory_path() / ("ft_ui_vector_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "Art");
    std::ofstream(root / "Art/Dot.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
                                           "<circle cx=\"50\" cy=\"50\" r=\"40\" fill=\"#ff0000\"/></svg>";
    const auto oldRoots = Resources::Roots();
    Resources::SetRoots({root});
    RegisterRenderLoaders();
    auto sprite = Resources::Load<Sprite>("Art/Dot");
    ASSERT_TRUE(sprite && sprite->vector);
    auto bordered = std::make_shared<Sprite>(*sprite);
    for (float& b : bordered->border) b = 30;

    struct Case {
        const char* name;
        Image::Type type;
        bool withBorders;
        Vec2 size;
        int minRaster, maxRaster;  // width of the texture drawn
    };
    const Case cases[] = {
        // Rasters only grow, so the cases run from small to large. Sliced borders keep
        // their size however large the rect: no larger raster.
        {"sliced panel, wide", Image::Type::Sliced, true, {900, 300}, 100, 100},
        {"simple at nominal size", Image::Type::Simple, false, {100, 100}, 100, 100},
        {"filled, four times larger", Image::Type::Filled, false, {400, 400}, 400, 1024},
        {"simple, eight times larger", Image::Type::Simple, false, {800, 800}, 800, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas* canvas = MakeCanvas("C");
        GameObject* go = Box("img", &canvas->transform(), {0, 0}, c.size);
        Image* img = go->AddComponent<Image>();
        img->sprite = c.withBorders ? bordered : sprite;
        img->type = c.type;
        img->fillAmount = 0.75f;
        canvas->UpdateLayout();
        const DrawList list = RenderAll();
        ASSERT_FALSE(list.commands().empty());
        const Texture* drawn = list.commands().back().texture;
        ASSERT_NE(drawn, nullptr);
        EXPECT_GE(drawn->width(), c.minRaster);
        EXPECT_LE(drawn->width(), c.maxRaster);
        GameObject::Destroy(&canvas->gameObject());
        driver.Step();
    }
    Resources::SetRoots(oldRoots);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

}  // namespace
