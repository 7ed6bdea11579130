/*
 * Gives UI tests a running application, a fixed portrait screen and a camera, with helpers to
 * build widgets and inspect what they draw. A test makes a canvas, hangs boxes under it, and then
 * either steps the driver to feed input through frames or calls RenderAll and examines the
 * DrawList. Positions go in as canvas units from the centre with y up, while drawn bounds come out
 * in screen pixels with y down.
 */
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/core/core.h"
#include "engine/render/camera.h"
#include "engine/render/draw.h"
#include "engine/ui/ui.h"

namespace uitest {

using namespace engine;

struct UIFixture : ::testing::Test {
    Application app;
    // Declared after app because it is built from it; members are constructed in this order and
    // destroyed in reverse.
    FrameDriver driver{app};
    Camera* camera = nullptr;

    void SetUp() override {
        Screen::SetResolution(1080, 1920);
        GameObject* cam = GameObject::Create("Main Camera");
        cam->SetTag("MainCamera");
        camera = cam->AddComponent<Camera>();
    }
    // The resolution is static state that outlives a test, so one that changed it must not pass it
    // on to the next.
    void TearDown() override { Screen::SetResolution(1080, 1920); }

    static Canvas* MakeCanvas(const char* name, int mode = Canvas::kScreenSpaceOverlay, int order = 0) {
        Canvas* c = UI::CreateCanvas(name, mode);
        c->SetSortingOrder(order);
        return c;
    }
    /// A rect placed by its centre in canvas units from the canvas centre.
    static GameObject* Box(const char* name, Transform* parent, Vec2 centre, Vec2 size) {
        GameObject* go = UI::CreateRect(name, parent, size);
        go->GetComponent<RectTransform>()->SetAnchoredPosition(centre);
        return go;
    }
    static Button* MakeButton(const char* name, Transform* parent, Vec2 centre, Vec2 size, int* clicks) {
        GameObject* go = Box(name, parent, centre, size);
        go->AddComponent<Image>();
        Button* b = go->AddComponent<Button>();
        // The button keeps the pointer, so the counter must live as long as clicks can arrive.
        b->onClick.Add([clicks] { ++*clicks; });
        return b;
    }
    /// Draws every registered drawable in sorted order, as the render system does.
    static DrawList RenderAll() {
        DrawList list;
        std::vector<Renderable*> r = RegisteredRenderables();
        // The sort is stable, so drawables with equal keys keep their registration order. Within
        // the same pass, layer and order, the greater depth is drawn first.
        std::stable_sort(r.begin(), r.end(), [](Renderable* a, Renderable* b) {
            const SortKey x = a->sortKey(), y = b->sortKey();
            if (x.pass != y.pass) return x.pass < y.pass;
            if (x.sortingLayer != y.sortingLayer) return x.sortingLayer < y.sortingLayer;
            if (x.sortingOrder != y.sortingOrder) return x.sortingOrder < y.sortingOrder;
            return x.depth > y.depth;
        });
        for (Renderable* x : r) x->Render(list, *Camera::main());
        return list;
    }
    /// Screen-space bounds of the vertices drawn with a texture.
    static Rect BoundsOf(const DrawList& list, const Texture* texture) {
        // Starts inside out, so if no command uses the texture the width and height come out
        // negative, which a check for a width above 0 catches.
        float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
        for (const DrawCommand& c : list.commands()) {
            if (c.texture != texture) continue;
            for (uint32_t i = c.firstIndex; i < c.firstIndex + c.indexCount; ++i) {
                const Vec2 p = list.vertices()[list.indices()[i]].position;
                x0 = std::min(x0, p.x); y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x); y1 = std::max(y1, p.y);
            }
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }
    static std::shared_ptr<Texture> SolidTexture(int w, int h) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        // All bits set is opaque white in whatever order the channels lie.
        SDL_FillRect(s, nullptr, 0xffffffffu);
        return Texture::FromSurface(s, "test");
    }
};

// A failure is reported at these lines, so callers that loop over cases need SCOPED_TRACE to show
// which one failed.
inline void ExpectRectNear(const Rect& a, const Rect& b, float eps = 0.01f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.width, b.width, eps);
    EXPECT_NEAR(a.height, b.height, eps);
}

}  // namespace uitest
