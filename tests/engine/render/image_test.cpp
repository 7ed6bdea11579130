#include "engine/render/image.h"

#include <SDL2/SDL_image.h>

#include "engine/render/backends.h"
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
    // The smaller raster was retired once that frame was shown: compare, never touch.
    EXPECT_NE(commands[0].texture, commands[1].texture) << "each drew its own raster";
    driver.Step(2);
    for (const auto& c : render.drawList().commands())
        EXPECT_EQ(c.texture->width(), sprite->vector->rasterWidth()) << "next frames share the larger one";
}

// In a window a frame never waits for a rasteriser: the larger raster is made on the
// background thread, the smaller one drawn meanwhile, and the next draw takes it.
TEST_F(ImageTest, LargerRastersMadeInTheBackgroundAreDrawnOnceReady) {
    Write("Art/Bar.svg",
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">"
          "<rect x=\"0\" y=\"0\" width=\"100\" height=\"100\" fill=\"#ff0000\"/>"
          "<rect x=\"100\" y=\"0\" width=\"100\" height=\"100\" fill=\"#00ff00\"/></svg>");
    Write("Art/Gone.svg",
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
          "<circle cx=\"50\" cy=\"50\" r=\"40\" fill=\"#3366ff\"/></svg>");
    RegisterRenderLoaders();
    struct Reset {
        ~Reset() { Images::SetRastersInBackground(false); }
    } reset;
    Images::SetRastersInBackground(true);
    auto sprite = Resources::Load<Sprite>("Art/Bar");
    ASSERT_TRUE(sprite && sprite->vector);
    Vec2 uv0, uv1;

    const Texture* first = sprite->TextureFor({1000, 500}, uv0, uv1);
    EXPECT_EQ(first->width(), 200) << "drawn from what is ready";
    EXPECT_EQ(sprite->vector->pendingWidth(), 1024);
    // Asked larger again before it is done: the larger job replaces the queued one.
    EXPECT_EQ(sprite->TextureFor({1500, 750}, uv0, uv1)->width(), 200);
    EXPECT_EQ(sprite->vector->pendingWidth(), 2048);
    // A picture dropped while its raster is on the way costs nothing later.
    {
        auto gone = Images::LoadSpriteFile(Resources::Resolve("Art/Gone", {".svg"}).value());
        ASSERT_TRUE(gone && gone->vector);
        gone->TextureFor({800, 800}, uv0, uv1);
        EXPECT_EQ(gone->vector->pendingWidth(), 1024);
    }
    Images::FinishBackgroundRasters();

    const Texture* ready = sprite->TextureFor({1500, 750}, uv0, uv1);
    ASSERT_EQ(ready->width(), 2048);
    EXPECT_EQ(ready->height(), 1024);
    EXPECT_EQ(sprite->vector->pendingWidth(), 0);
    const auto* row = static_cast<const uint8_t*>(ready->surface()->pixels) +
                      static_cast<size_t>(ready->height() / 2) * ready->surface()->pitch;
    EXPECT_GT(row[(ready->width() / 4) * 4 + 0], 200) << "the same picture: red on the left";
    EXPECT_GT(row[(ready->width() * 3 / 4) * 4 + 1], 200) << "green on the right";
    EXPECT_EQ(sprite->TextureFor({600, 300}, uv0, uv1), ready) << "smaller draws share it, no new job";
    EXPECT_EQ(sprite->vector->pendingWidth(), 0);

    // Made at once while a background one is queued: the sharper of the two is kept.
    auto other = Images::LoadSpriteFile(Resources::Resolve("Art/Gone", {".svg"}).value());
    ASSERT_TRUE(other && other->vector);
    other->TextureFor({800, 800}, uv0, uv1);
    EXPECT_EQ(other->vector->RasterFor(3000)->width(), 4096);
    Images::FinishBackgroundRasters();
    EXPECT_EQ(other->TextureFor({800, 800}, uv0, uv1)->width(), 4096) << "the smaller late one is dropped";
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

TEST_F(ImageTest, AnImageDrawnSmallThenGrowingInOneFrameLivesUntilTheFrameIsPresented) {
    Write("Art/Red.svg", rendertest::SquareSvg(100, 100, "#ff0000"));
    RegisterRenderLoaders();
    auto red = Resources::Load<Sprite>("Art/Red");
    ASSERT_TRUE(red && red->vector);
    ASSERT_TRUE(render.UseBackend(RenderOptions::Offscreen()));
    // The same art three times in one frame, each larger: every later draw makes a
    // larger raster and drops the one the earlier quads point at.
    const float scales[] = {0.5f, 4, 12};
    const float xs[] = {-4, 0, 4};
    for (int i = 0; i < 3; ++i) {
        GameObject* go = GameObject::Create("red" + std::to_string(i));
        go->transform().SetLocalPosition({xs[i], -6, 0});
        go->transform().SetLocalScale(scales[i]);
        go->AddComponent<SpriteRenderer>()->sprite = red;
    }
    driver.Step();
    EXPECT_EQ(DrawList::RetiredTextureCount(), 0u) << "presented: the superseded rasters are gone";
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(render.backend().ReadPixels(px, w, h));
    const int y = 960 + 6 * 96;
    for (float x : xs) {
        const size_t at = (static_cast<size_t>(y) * w + static_cast<size_t>(540 + x * 96)) * 4;
        EXPECT_GT(px[at], 200) << "sprite at " << x << " drawn red";
        EXPECT_LT(px[at + 2], 50);
    }

    // The same at the list level: a raster replaced mid-list waits for the present.
    Vec2 uv0, uv1;
    DrawList list;
    const Vec2 quad[4] = {{0, 0}, {50, 0}, {50, 50}, {0, 50}};
    const Texture* small = red->TextureFor({50, 50}, uv0, uv1);
    list.AddQuad(small, quad, uv0, uv1, Color::White());
    const Texture* large = red->TextureFor({4000, 4000}, uv0, uv1);
    ASSERT_NE(small, large);
    EXPECT_EQ(DrawList::RetiredTextureCount(), 1u);
    EXPECT_GT(small->width(), 0) << "still readable";
    auto offscreen = OffscreenBackend::Create(64, 64);
    ASSERT_TRUE(offscreen);
    offscreen->Present(list, Color::Black());
    list.MarkPresented();
    EXPECT_EQ(DrawList::RetiredTextureCount(), 0u);
}

TEST_F(ImageTest, DeclaredSizesSetTheSpriteAndNeverTheRaster) {
    auto svg = [](const std::string& attrs) {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + attrs +
               "><rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#00ff00\"/></svg>";
    };
    struct Case {
        const char* name;
        std::string text;
        bool drawable;
        int rectW, rectH;
    };
    const Case cases[] = {
        {"Huge", svg("width=\"30000\" height=\"30000\""), true, 30000, 30000},
        {"Vast", svg("width=\"1000000\" height=\"1000000\" viewBox=\"0 0 10 10\""), true, 1000000, 1000000},
        {"Thin", svg("width=\"2\" height=\"900000\""), true, 2, 900000},
        {"Boxed", svg("width=\"100%\" viewBox=\"0 0 50 25\""), true, 50, 25},
        {"Inches", svg("width=\"1in\" height=\"0.5in\""), true, 96, 48},
        {"Absurd", svg("width=\"1e12\" height=\"1e12\""), false, 0, 0},
        {"Zero", svg("width=\"0\" height=\"10\""), false, 0, 0},
        {"Unsized", svg(""), false, 0, 0},
        {"Garbage", svg("width=\"abc\" height=\"-5\""), false, 0, 0},
    };
    RegisterRenderLoaders();
    for (const Case& c : cases) {
        Write(std::string("Big/") + c.name + ".svg", c.text);
        auto sprite = Resources::Load<Sprite>(std::string("Big/") + c.name);
        if (!c.drawable) {
            EXPECT_EQ(sprite, nullptr) << c.name << " is logged and skipped";
            continue;
        }
        ASSERT_TRUE(sprite && sprite->vector) << c.name;
        EXPECT_EQ(sprite->rect, (Rect{0, 0, float(c.rectW), float(c.rectH)})) << c.name;
        const Texture* nominal = sprite->texture.get();
        EXPECT_LE(std::max(nominal->width(), nominal->height()), VectorImage::kNominalRaster) << c.name;
        // Drawn 200 pixels across: no raster beyond what that needs.
        Vec2 uv0, uv1;
        const Texture* t = sprite->TextureFor({200, 200}, uv0, uv1);
        EXPECT_LE(t->width(), std::max(256, nominal->width())) << c.name;
        // Drawn absurdly large: capped.
        t = sprite->TextureFor({1e9f, 1e9f}, uv0, uv1);
        EXPECT_LE(t->width(), VectorImage::kMaxRaster) << c.name;
        EXPECT_LE(t->height(), VectorImage::kMaxRaster) << c.name;
    }
}
