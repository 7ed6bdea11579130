/*
 * Follows sprites from the scene to the screen: tests add renderers, step the driver so that the
 * frame is drawn, then look either at the commands in the draw list or at pixels read back from a
 * backend or a saved PNG. A change to a sprite or transform shows only after another step. The
 * option parsing and draw group tests at the end of their chains need no application and call
 * their classes directly.
 */
#include "engine/render/render_system.h"

#include <SDL2/SDL_image.h>

#include <cmath>

#include "engine/render/backends.h"
#include "engine/render/sprite_renderer.h"
#include "render_fixture.h"

using namespace engine;
using rendertest::RenderFixture;

namespace {

// The colour is packed as red, green, blue, alpha from the highest byte down, so 0x00ff00ff is
// opaque green. Each call makes a texture of its own, which keeps two sprites from sharing a draw
// command and lets a test recognise a sprite by its texture pointer.
std::shared_ptr<Sprite> SolidSprite(uint32_t rgba, int px = 100) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, px, px, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, rgba >> 24, (rgba >> 16) & 255, (rgba >> 8) & 255, rgba & 255));
    auto sprite = std::make_shared<Sprite>();
    sprite->texture = Texture::FromSurface(s, "solid");
    sprite->rect = {0, 0, float(px), float(px)};
    return sprite;
}

struct Pixel {
    int r, g, b, a;
};
// Reads one pixel from tightly packed rows of four bytes each. The position is cut down to whole
// pixels and isn't checked, so it must lie inside the frame. For width 1080, {5, 5} starts at byte
// (5 * 1080 + 5) * 4 = 21620.
Pixel At(const std::vector<uint8_t>& rgba, int width, Vec2 p) {
    const size_t i = (static_cast<size_t>(p.y) * width + static_cast<size_t>(p.x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

struct RenderSystemTest : RenderFixture {
    // Takes over the sprite pointer, so callers that need the texture later reach it through the
    // returned renderer.
    SpriteRenderer* AddSprite(const std::string& name, std::shared_ptr<Sprite> sprite, Vec3 at = {}) {
        GameObject* go = GameObject::Create(name);
        go->transform().SetPosition(at);
        auto* sr = go->AddComponent<SpriteRenderer>();
        sr->sprite = std::move(sprite);
        return sr;
    }
};

}  // namespace

TEST_F(RenderSystemTest, SortsByPassLayerOrderDepthThenRegistration) {
    SortingLayers::Define({"Background", "Fruit", "UI"});
    struct Case {
        const char* name;
        const char* layer;
        int order;
        float z;
    };
    // Each row sets one rule against another: bg has order 100 yet comes before the fruit, because
    // the layer counts before the order, and ui comes last despite order -5. Within Fruit at order
    // 0, z = 5 is drawn before z = 1, and the two at z = 1 keep the order they were added in.
    // Default isn't in the defined list and is drawn first.
    const Case cases[] = {
        {"ui", "UI", -5, 0},          {"fruitHigh", "Fruit", 3, 0}, {"fruitLowFar", "Fruit", 0, 5},
        {"fruitLowNear", "Fruit", 0, 1}, {"bg", "Background", 100, 0}, {"fruitLowNearSecond", "Fruit", 0, 1},
        {"default", "Default", 50, 0},
    };
    // A draw command carries a texture but no object name, so the texture pointer leads back to
    // the case. This needs a different texture for every sprite.
    std::map<const Texture*, std::string> names;
    for (const Case& c : cases) {
        SpriteRenderer* sr = AddSprite(c.name, SolidSprite(0xffffffff, 4), {0, 0, c.z});
        sr->SetSortingLayerName(c.layer);
        sr->sortingOrder = c.order;
        names[sr->sprite->texture.get()] = c.name;
    }
    driver.Step();
    std::vector<std::string> drawn;
    for (const DrawCommand& cmd : render.drawList().commands()) drawn.push_back(names[cmd.texture]);
    EXPECT_EQ(drawn, (std::vector<std::string>{"default", "bg", "fruitLowFar", "fruitLowNear", "fruitLowNearSecond",
                                               "fruitHigh", "ui"}));
    // The layers are set through a static call, so they are cleared here rather than left for
    // later tests.
    SortingLayers::Define({});
}

TEST_F(RenderSystemTest, DisabledSpritesAreNotDrawn) {
    // The two sprites have separate textures, so they give two commands; with a shared one they
    // could be merged and the count would say nothing.
    SpriteRenderer* a = AddSprite("a", SolidSprite(0xffffffff, 4));
    AddSprite("b", SolidSprite(0xffffffff, 4));
    driver.Step();
    EXPECT_EQ(render.drawList().commands().size(), 2u);
    a->SetEnabled(false);
    driver.Step();
    EXPECT_EQ(render.drawList().commands().size(), 1u);
    a->gameObject().SetActive(true);
    GameObject::Destroy(&a->gameObject());
    // Gives the destruction time to take effect; the one command left is b's.
    driver.Step(2);
    EXPECT_EQ(render.drawList().commands().size(), 1u);
}

TEST_F(RenderSystemTest, OffscreenDrawsTransformedSpritesWhereTheCameraPutsThem) {
    Write("Red.svg", rendertest::SquareSvg(100, 100, "#ff0000"));
    // Needed before the load below, which has to turn the SVG file into a sprite.
    RegisterRenderLoaders();
    auto red = Resources::Load<Sprite>("Red");
    ASSERT_TRUE(red);
    ASSERT_TRUE(render.UseBackend(RenderOptions::Offscreen()));
    // A 1 x 1 unit square (100 px at 100 px a unit) is 96 x 96 screen pixels.
    struct Case {
        float rotation;
        float scale;
        Vec2 offset;  // screen pixels from the sprite's centre
        bool red;
    };
    // At scale 1 the half side is 48 pixels, so {40, 40} is inside and {60, 0} outside. Turned by
    // 45 degrees, a corner reaches 48 * 1.414 = 67.9 along the x axis, so {62, 0} is now inside,
    // while {40, 40} lies 56.6 from the centre straight across an edge and falls outside. Scale 2
    // gives a half side of 96, scale 0.5 one of 24.
    const Case cases[] = {
        {0, 1, {0, 0}, true},   {0, 1, {40, 40}, true},  {0, 1, {60, 0}, false}, {45, 1, {40, 40}, false},
        {45, 1, {62, 0}, true}, {0, 2, {80, -80}, true}, {0, 0.5f, {30, 0}, false},
    };
    SpriteRenderer* sr = AddSprite("red", red, {2, 3, 0});
    // World y points up and screen y down, hence the minus: the sprite at (2, 3) lands at pixel
    // (732, 672), counted from the screen's middle at (540, 960).
    const Vec2 centre{540 + 2 * 96, 960 - 3 * 96};
    for (const Case& c : cases) {
        sr->transform().SetLocalRotation(c.rotation);
        sr->transform().SetLocalScale(c.scale);
        driver.Step();
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        ASSERT_TRUE(render.backend().ReadPixels(px, w, h));
        ASSERT_EQ(w, 1080);
        ASSERT_EQ(h, 1920);
        const Pixel p = At(px, w, centre + c.offset);
        if (c.red) {
            EXPECT_GT(p.r, 200) << c.rotation << " " << c.scale << " " << c.offset.x << "," << c.offset.y;
            EXPECT_LT(p.b, 50);
        } else {
            EXPECT_LT(p.r, 50) << c.rotation << " " << c.scale << " " << c.offset.x << "," << c.offset.y;
            EXPECT_GT(p.b, 200);
        }
    }
    // Far from the sprite the camera's background shows.
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    render.backend().ReadPixels(px, w, h);
    const Pixel corner = At(px, w, {5, 5});
    EXPECT_EQ(corner.r, 0);
    EXPECT_EQ(corner.b, 255);
}

TEST_F(RenderSystemTest, OffscreenBlendsAlphaAndHonoursClipRects) {
    ASSERT_TRUE(render.UseBackend(RenderOptions::Offscreen()));
    // Draws straight into the list in screen pixels, so the expected positions don't depend on the
    // camera.
    struct Clipped : Renderable {
        SortKey sortKey() const override { return {}; }
        void Render(DrawList& list, const Camera&) override {
            const Vec2 quad[4] = {{100, 100}, {300, 100}, {300, 300}, {100, 300}};
            list.PushClip({100, 100, 100, 200});  // the left half only
            list.AddQuad(nullptr, quad, {0, 0}, {1, 1}, {1, 0, 0, 0.5f});
            list.PopClip();
        }
    } clipped;
    RegisterRenderable(&clipped);
    driver.Step();
    // The object lives on this test's stack, so it is taken out right after the step, before a
    // failing ASSERT could return and leave the system with a dangling pointer.
    UnregisterRenderable(&clipped);
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(render.backend().ReadPixels(px, w, h));
    // Half of red over half of the blue background gives about 127.5 in both channels; the
    // tolerance allows for rounding either way. The second probe, at x = 250, is inside the quad
    // but right of the clip, which ends at x = 200.
    const Pixel inside = At(px, w, {150, 200});
    EXPECT_NEAR(inside.r, 128, 3);
    EXPECT_NEAR(inside.b, 127, 3);
    const Pixel clippedOut = At(px, w, {250, 200});
    EXPECT_EQ(clippedOut.r, 0);
    EXPECT_EQ(clippedOut.b, 255);
}

TEST_F(RenderSystemTest, ScreenshotWritesTheFrameAsPngWhateverTheBackend) {
    AddSprite("green", SolidSprite(0x00ff00ff), {0, 0, 0});
    driver.Step();
    // No backend has been chosen, so the picture can't come from pixels already on a screen.
    EXPECT_EQ(render.backendKind(), BackendKind::Null);
    const std::string path = (root / "shot.png").string();
    ASSERT_TRUE(render.SaveScreenshot(path));
    SDL_Surface* shot = IMG_Load(path.c_str());
    ASSERT_NE(shot, nullptr);
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(shot, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(shot);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba->w, 1080);
    EXPECT_EQ(rgba->h, 1920);
    // Rows are stepped by pitch, in bytes, because SDL may pad them beyond width * 4. In RGBA32
    // the bytes lie in the order red, green, blue, alpha on every machine, so p[1] is green and
    // q[2] blue.
    const auto* p = static_cast<const uint8_t*>(rgba->pixels) + 960 * rgba->pitch + 540 * 4;
    EXPECT_EQ(p[1], 255);  // green sprite at the centre
    const auto* q = static_cast<const uint8_t*>(rgba->pixels) + 10 * rgba->pitch + 10 * 4;
    EXPECT_EQ(q[2], 255);  // blue background
    SDL_FreeSurface(rgba);
}

TEST_F(RenderSystemTest, WindowBackendPresentsAndAScreenshotWhileItRunsLeavesItsTexturesAlone) {
    RenderOptions options;
    ASSERT_TRUE(RenderOptions::FromFlags(false, "270x480", options));
    // A machine without a display skips the test instead of failing it.
    if (!render.UseBackend(options)) GTEST_SKIP() << "no video device here";
    SpriteRenderer* sr = AddSprite("s", SolidSprite(0xff0000ff));
    driver.Step();
    const Texture* tex = sr->sprite->texture.get();
    // Kept to compare with after the screenshot: drawing the picture must not replace or drop the
    // handle that the running window uses.
    void* handle = tex->backendHandle;
    EXPECT_NE(handle, nullptr);
    ASSERT_TRUE(render.SaveScreenshot((root / "w.png").string()));
    EXPECT_EQ(tex->backendHandle, handle);
    driver.Step();
    render.SetBackend(nullptr);  // the window goes; the texture forgets it
    EXPECT_EQ(tex->backendHandle, nullptr);
    // The sprite is still in the scene, so this steps a frame with the window gone and its texture
    // without a handle.
    driver.Step();
}

TEST(RenderOptionsTest, ReadsTheExecutablesSwitches) {
    struct Case {
        bool headless;
        const char* window;
        bool ok;
        BackendKind kind;
        int w, h;
    };
    // A refused size leaves the options at their defaults, which is why the failing rows expect
    // the Null kind and 540 x 960 although headless is false. Refused here are a missing height, a
    // zero width and trailing text after the height.
    const Case cases[] = {
        {true, "", true, BackendKind::Null, 540, 960},      {false, "", true, BackendKind::Window, 540, 960},
        {false, "720x1280", true, BackendKind::Window, 720, 1280}, {false, "720", false, BackendKind::Null, 540, 960},
        {false, "0x5", false, BackendKind::Null, 540, 960},  {false, "12x34z", false, BackendKind::Null, 540, 960},
    };
    for (const Case& c : cases) {
        RenderOptions o;
        EXPECT_EQ(RenderOptions::FromFlags(c.headless, c.window, o), c.ok) << c.window;
        EXPECT_EQ(o.backend, c.kind) << c.window;
        EXPECT_EQ(o.windowWidth, c.w);
        EXPECT_EQ(o.windowHeight, c.h);
    }
}

TEST_F(RenderSystemTest, ALargeTurnedSpriteReachingPastTheScreenShowsItsOwnPicture) {
    // Left half see-through red, right half green; 10.5 x 13 units, so turned it reaches far past
    // the screen's edges (the software renderer's weak spot).
    Write("Halves.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1050\" height=\"1300\">"
                        "<rect x=\"0\" y=\"0\" width=\"525\" height=\"1300\" fill=\"#ff0000\" opacity=\"0.7\"/>"
                        "<rect x=\"525\" y=\"0\" width=\"525\" height=\"1300\" fill=\"#00ff00\"/></svg>");
    RegisterRenderLoaders();
    auto halves = Resources::Load<Sprite>("Halves");
    ASSERT_TRUE(halves);
    ASSERT_TRUE(render.UseBackend(RenderOptions::Offscreen()));
    SpriteRenderer* sr = AddSprite("halves", halves, {0, -2, 0});
    // Makes the picture 10.5 * 1.25 * 96 = 1260 by 13 * 1.25 * 96 = 1560 pixels, wider than the
    // 1080 pixel screen even before it is turned.
    sr->transform().SetLocalScale(1.25f);  // drawn larger than the largest raster
    for (float rotation : {30.f, -50.f, 135.f}) {
        sr->transform().SetLocalRotation(rotation);
        driver.Step();
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        ASSERT_TRUE(render.backend().ReadPixels(px, w, h));
        // Probes in the sprite's own units, inside its half size of 5.25 x 6.5. The ones nearest
        // the seam, at x = 0.5, are still 0.5 * 1.25 * 96 = 60 pixels from it, so filtering there
        // can't mix the halves.
        for (float x : {-4.5f, -2.f, -0.5f, 0.5f, 2.f, 4.5f})
            for (float y : {-5.5f, 0.f, 5.5f}) {
                const Vec2 world = sr->transform().TransformPoint({x, y});
                const Vec2 screen = camera->WorldToScreenPoint(world);
                // Turned probes may land off the screen, where At would read outside the buffer;
                // the margin also keeps clear of the border pixels.
                if (screen.x < 2 || screen.y < 2 || screen.x > w - 3 || screen.y > h - 3) continue;
                const Pixel p = At(px, w, screen);
                // Red at 0.7 opacity over the blue background gives about 178 in the red channel
                // and no green, so a probe that shows the other half fails both bounds.
                if (x < 0) EXPECT_TRUE(p.r > 140 && p.g < 60) << rotation << " at " << x << "," << y;
                else EXPECT_TRUE(p.g > 200 && p.r < 60) << rotation << " at " << x << "," << y << " rgb " << int(p.r) << "," << int(p.g) << "," << int(p.b);
            }
    }
}

TEST(DrawListTest, AGroupShowsItsDrawsScaledAboutItsPivotAndKeepsThemAtRest) {
    DrawList list;
    const Texture* white = Texture::White().get();
    // Each square adds four vertices, so the squares below start at vertices 0, 4, 8, 12 and 16,
    // in the order they are drawn.
    auto square = [&](float x, float y, float side) {
        const Vec2 c[4] = {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
        list.AddQuad(white, c, {0, 0}, {1, 1}, {1, 1, 1, 0.8f});
    };
    square(0, 0, 10);
    list.BeginGroup({100, 100}, 0.5f, 0.5f);
    square(80, 80, 40);
    list.PushClip({60, 60, 80, 80});
    square(90, 90, 20);
    list.PopClip();
    list.BeginGroup({100, 100}, 2, 1);  // inner: part of the outer picture
    square(95, 95, 10);
    list.EndGroup();
    list.EndGroup();
    square(0, 0, 10);

    ASSERT_EQ(list.groups().size(), 1u) << "only the outermost group is listed";
    const DrawGroup& g = list.groups()[0];
    // Neighbours of the same texture never share a command with the group.
    ASSERT_EQ(list.commands().size(), 5u);
    // All squares use one texture, yet command 0 is the square before the group, 1 to 3 are the
    // plain, clipped and inner squares, and 4 is the square after it.
    EXPECT_EQ(g.firstCommand, 1u);
    EXPECT_EQ(g.commandCount, 3u);
    const auto& shown = list.vertices();
    const auto& rest = list.restVertices();
    // Before and after the group: untouched.
    EXPECT_FLOAT_EQ(shown[0].position.x, 0);
    EXPECT_FLOAT_EQ(shown[16].position.x, 0);
    EXPECT_FLOAT_EQ(shown[16].color.a, 0.8f);
    // The group's first square: at rest where drawn, shown halfway to the pivot, faded.
    EXPECT_FLOAT_EQ(rest[4].position.x, 80);
    // The pivot is at 100, so x = 80 is shown at 100 + (80 - 100) * 0.5 = 90, and alpha becomes
    // 0.8 * 0.5 = 0.4.
    EXPECT_FLOAT_EQ(shown[4].position.x, 90);
    EXPECT_FLOAT_EQ(rest[4].color.a, 0.8f);
    EXPECT_FLOAT_EQ(shown[4].color.a, 0.4f);
    // The inner group's square: its own scale is part of the outer group's rest.
    EXPECT_FLOAT_EQ(rest[12].position.x, 90);
    // The inner scale of 2 first takes 95 to 90, which counts as rest for the outer group; the
    // outer scale of 0.5 then brings it back to 95.
    EXPECT_FLOAT_EQ(shown[12].position.x, 95);
    // A clip inside the group moves with it; at rest it is as pushed.
    const DrawCommand& clipped = list.commands()[2];
    ASSERT_TRUE(clipped.clipped);
    // The clip's left edge goes from 60 to 100 - 40 * 0.5 = 80, and its width from 80 to 40.
    EXPECT_FLOAT_EQ(clipped.clip.x, 80);
    EXPECT_FLOAT_EQ(clipped.clip.width, 40);
    // Commands at rest are kept in a list of their own, so they are found from firstRestCommand,
    // not firstCommand; + 1 is the group's second command, the clipped one. Both versions start at
    // the same index, so they draw the same triangles.
    const DrawCommand& clippedAtRest = list.restCommands()[g.firstRestCommand + 1];
    EXPECT_FLOAT_EQ(clippedAtRest.clip.x, 60);
    EXPECT_FLOAT_EQ(clippedAtRest.clip.width, 80);
    EXPECT_EQ(clippedAtRest.firstIndex, clipped.firstIndex);

    list.Clear();
    EXPECT_TRUE(list.groups().empty());
    EXPECT_TRUE(list.restCommands().empty());
}
