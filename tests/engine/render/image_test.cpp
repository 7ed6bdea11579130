#include "engine/render/image.h"

#include <SDL2/SDL_image.h>

#include "engine/render/sprite_renderer.h"
#include "render_fixture.h"

using namespace engine;
using rendertest::RenderFixture;

using ImageTest = RenderFixture;

TEST_F(ImageTest, SvgSpritesUseTheirNominalSizeAndRasteriseLargerWhenDrawnLarger) {
    // A 200 x 100 picture: left half red, right half green.
    Write("Art/Bar.svg",
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">"
          "<rect x=\"0\" y=\"0\" width=\"100\" height=\"100\" fill=\"#ff0000\"/>"
          "<rect x=\"100\" y=\"0\" width=\"100\" height=\"100\" fill=\"#00ff00\"/></svg>");
    RegisterRenderLoaders();
    auto sprite = Resources::Load<Sprite>("Art/Bar");
    ASSERT_TRUE(sprite && sprite->vector);
    EXPECT_EQ(sprite->rect, (Rect{0, 0, 200, 100}));
    EXPECT_NEAR(sprite->worldSize().x, 2.f, 1e-5f);

    GameObject* go = GameObject::Create("bar");
    auto* sr = go->AddComponent<SpriteRenderer>();
    sr->sprite = sprite;
    struct Case {
        float scale;
        int rasterWidth;  // 2 units a scale step at 96 px a unit
    };
    const Case cases[] = {{1, 200}, {4, 1024}, {2, 1024}, {10, 2048}};
    for (const Case& c : cases) {
        go->transform().SetLocalScale(c.scale);
        driver.Step();
        const Texture* drawn = render.drawList().commands().at(0).texture;
        EXPECT_EQ(drawn->width(), c.rasterWidth) << "scale " << c.scale;
        EXPECT_EQ(drawn->height(), c.rasterWidth / 2);
        // The larger raster is the same picture, sharper: red on the left, green on the right.
        const auto* row = static_cast<const uint8_t*>(drawn->surface()->pixels) +
                          static_cast<size_t>(drawn->height() / 2) * drawn->surface()->pitch;
        EXPECT_GT(row[(drawn->width() / 4) * 4 + 0], 200);
        EXPECT_GT(row[(drawn->width() * 3 / 4) * 4 + 1], 200);
        EXPECT_LT(row[(drawn->width() * 3 / 4) * 4 + 0], 50);
    }
    EXPECT_EQ(sprite->texture->width(), 200) << "the nominal raster is kept for other users";
}

TEST_F(ImageTest, ArtDrawnSmallThenLargeInOneFrameKeepsBothRastersUntilPresented) {
    Write("Art/Dot.svg",
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
          "<circle cx=\"50\" cy=\"50\" r=\"40\" fill=\"#3366ff\"/></svg>");
    RegisterRenderLoaders();
    ASSERT_TRUE(render.UseBackend(RenderOptions::Offscreen()));
    auto sprite = Resources::Load<Sprite>("Art/Dot");
    ASSERT_TRUE(sprite && sprite->vector);
    // Two users of one picture: the second, larger one grows the raster while the
    // frame already holds the first one's.
    for (float scale : {3.f, 12.f}) {
        GameObject* go = GameObject::Create("dot");
        go->transform().SetLocalScale(scale);
        go->AddComponent<SpriteRenderer>()->sprite = sprite;
    }
    driver.Step();  // under the sanitizer build a freed raster here is an error
    const auto& commands = render.drawList().commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_LT(commands[0].texture->width(), commands[1].texture->width()) << "each drew its own raster";
    EXPECT_GT(commands[0].texture->width(), 0);
    driver.Step(2);
    for (const auto& c : render.drawList().commands())
        EXPECT_EQ(c.texture->width(), sprite->vector->rasterWidth()) << "next frames share the larger one";
}

TEST_F(ImageTest, PngSpritesLoadAndMissingOnesGiveNull) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 8, 4, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 10, 20, 30, 255));
    ASSERT_EQ(IMG_SavePNG(s, (root / "Tiny.png").string().c_str()), 0);
    SDL_FreeSurface(s);
    RegisterRenderLoaders();
    auto sprite = Resources::Load<Sprite>("Tiny");
    ASSERT_TRUE(sprite);
    EXPECT_FALSE(sprite->vector);
    EXPECT_EQ(sprite->texture->width(), 8);
    EXPECT_EQ(sprite->rect, (Rect{0, 0, 8, 4}));
    EXPECT_EQ(Resources::Load<Sprite>("Nope"), nullptr);
    Write("Broken.svg", "not an svg at all");
    EXPECT_EQ(Resources::Load<Sprite>("Broken"), nullptr);
}

TEST_F(ImageTest, SpriteFolderLoadsEverySpriteSortedByNumberThenName) {
    for (const char* name : {"100", "1", "Fear", "0", "10", "2"}) Write(std::string("Faces/") + name + ".svg", rendertest::SquareSvg(10, 10, "#ffffff"));
    Write("Faces/readme.txt", "not a picture");
    Write("Faces/Nested/5.svg", rendertest::SquareSvg(10, 10, "#ffffff"));
    std::vector<std::string> names;
    for (const auto& s : LoadAllSprites("Faces")) names.push_back(s->name);
    EXPECT_EQ(names, (std::vector<std::string>{"0", "1", "2", "10", "100", "Fear"}));
    EXPECT_TRUE(LoadAllSprites("NoSuchFolder").empty());
    // Same files, same sprites: the folder shares the per-path cache.
    EXPECT_EQ(LoadAllSprites("Faces").front(), Images::LoadSprite("Faces/0"));
}
