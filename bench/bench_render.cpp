// A typical frame — full-screen wall, a full tank of 100 rotated alpha-blended fruits
// (five of them half faded), four sliced panels and 60 glyphs of text — drawn
// offscreen through our render layer and through a plain SDL software-renderer loop
// drawing the same, blocks of frames interleaved (and alternating which goes first)
// so machine noise hits both alike.
//
// Ours: SpriteRenderers and a Canvas (sliced Images, a RichText) in a scene, the whole
// Application frame, presented by the offscreen back end: one SDL_RenderGeometry per
// texture run; SDL turns axis-aligned quads back into copies and fills rotated ones
// triangle by triangle.
// Plain: the wall and each fruit level rasterised once at the size drawn, the panel
// raster and glyph atlas uploaded once; SDL_RenderCopy for the wall, panel slices and
// glyphs, SDL_RenderCopyExF (rotate, then blend) with alpha mod for the fruits.
//
// Prints per-size medians, then the last line:
//   render_frame_ratio X   (ours / plain at 1080 x 1920, median frame; goal <= 1.2)
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/platform/resources.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFruits = 100;
constexpr int kBlocks = 15;
constexpr int kFramesPerBlock = 8;
// Body diameters in world units per level (the art notes); sprites are 1.25 x wider.
constexpr float kBodyDiameter[12] = {0, 0.55f, 0.75f, 0.95f, 1.15f, 1.4f, 1.65f, 1.9f, 2.2f, 2.5f, 2.8f, 3.2f};

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The fruits' state, shared by both loops: frame k draws the same angles in each.
struct FruitState {
    int level = 1;
    Vec2 position;   // world units
    float width = 1; // world units
    float angle = 0; // degrees, counter-clockwise
    float spin = 0;  // degrees per frame
    float alpha = 1;
};

std::vector<FruitState> MakeFruits() {
    std::vector<FruitState> out;
    Random::InitState(1234);
    for (int i = 0; i < kFruits; ++i) {
        FruitState f;
        // A full tank: mostly small fruits, one each of levels 5 to 8; a few fading
        // out as merges finish.
        f.level = i < kFruits - 4 ? 1 + i % 4 : 5 + (kFruits - 1 - i);
        f.width = kBodyDiameter[f.level] * 1.25f;
        f.position = {Random::Range(-3.6f, 3.6f), Random::Range(-8.5f, 1.5f)};
        f.angle = Random::Range(0.f, 360.f);
        f.spin = Random::Range(-3.f, 3.f);
        f.alpha = i % 20 == 7 ? 0.5f : 1.f;
        out.push_back(f);
    }
    return out;
}

struct Panel {
    Vec2 position;  // canvas units from the centre, y up
    Vec2 size;
};
const Panel kPanels[] = {{{0, 820}, {1000, 220}}, {{-300, 560}, {380, 200}}, {{300, 560}, {380, 200}},
                         {{0, -820}, {900, 200}}};
// 60 glyphs (spaces excluded) over two lines.
const char* kText = "Score 12345 Best 67890 Level 11 Gold 99<br>Merge the fruits into a melon now!";

// --- ours --------------------------------------------------------------------------

struct OurFrame {
    Application app;
    FrameDriver driver{app};
    std::vector<FruitState> fruits = MakeFruits();
    std::vector<SpriteRenderer*> renderers;

    OurFrame() {
        app.Get<RenderSystem>();  // registers the sprite loader
        app.scenes().Register("BenchRender", [this](Scene& scene) { Build(scene); });
        app.scenes().LoadScene("BenchRender");
    }

    void Build(Scene& scene) {
        GameObject* cam = scene.CreateObject("Main Camera");
        cam->SetTag("MainCamera");
        cam->AddComponent<Camera>()->backgroundColor = {0.1f, 0.1f, 0.12f, 1};

        auto wall = Resources::Load<Sprite>("Sprites/Default/Backgrounds/Wall_BG");
        GameObject* bg = scene.CreateObject("Wall");
        auto* bgr = bg->AddComponent<SpriteRenderer>();
        bgr->sprite = wall;
        bgr->sortingOrder = -100;
        // The view is 11.25 x 20 units; the wall's own size is 10.8 x 19.2.
        bg->transform().SetLocalScale(11.25f / wall->worldSize().x);

        std::shared_ptr<Sprite> fruitSprites[12];
        for (int l = 1; l <= 11; ++l)
            fruitSprites[l] = Resources::Load<Sprite>("Sprites/Default/Fruits/" + std::to_string(l));
        for (size_t i = 0; i < fruits.size(); ++i) {
            const FruitState& f = fruits[i];
            GameObject* go = scene.CreateObject("Fruit");
            auto* sr = go->AddComponent<SpriteRenderer>();
            sr->sprite = fruitSprites[f.level];
            sr->color = {1, 1, 1, f.alpha};
            sr->sortingOrder = static_cast<int>(i);
            go->transform().SetLocalScale(f.width / sr->sprite->worldSize().x);
            go->transform().SetPositionAndRotation({f.position, 0}, f.angle);
            renderers.push_back(sr);
        }

        Canvas* canvas = UI::CreateCanvas("Canvas");
        auto panelSprite = std::make_shared<Sprite>(*Resources::Load<Sprite>("Sprites/UI/Panel"));
        for (float& b : panelSprite->border) b = 48;
        for (const Panel& p : kPanels) {
            GameObject* go = GameObject::Create("Panel", &canvas->transform());
            auto* rt = go->AddComponent<RectTransform>();
            rt->SetAnchoredPosition(p.position);
            rt->SetSizeDelta(p.size);
            auto* img = go->AddComponent<Image>();
            img->sprite = panelSprite;
            img->type = Image::Type::Sliced;
            img->raycastTarget = false;
        }
        GameObject* label = GameObject::Create("Label", &canvas->transform());
        auto* rt = label->AddComponent<RectTransform>();
        rt->SetAnchoredPosition({0, 820});
        rt->SetSizeDelta({980, 200});
        auto* text = label->AddComponent<RichText>();
        text->fontSize = 44;
        text->color = {0.25f, 0.15f, 0.1f, 1};
        text->raycastTarget = false;
        text->SetText(kText);
    }

    void Frame(int k) {
        for (size_t i = 0; i < fruits.size(); ++i)
            renderers[i]->transform().SetRotation(fruits[i].angle + fruits[i].spin * static_cast<float>(k));
        driver.Step();
    }
};

// --- plain SDL -------------------------------------------------------------------

struct Copy {
    SDL_Texture* texture = nullptr;
    SDL_Rect src;
    SDL_FRect dst;
    SDL_Color color;
};

struct PlainFrame {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::vector<SDL_Texture*> owned;
    SDL_Texture* wall = nullptr;
    SDL_Texture* fruitTex[12] = {};
    std::vector<FruitState> fruits = MakeFruits();
    std::vector<Copy> overlay;  // panel slices and glyphs, placed once
    float pixelsPerUnit = 96;   // 1920 / 20 on the 1080 x 1920 layout
    float scale = 1;            // output pixels per layout pixel

    SDL_Texture* Upload(const Texture* t) {
        SDL_Texture* s = SDL_CreateTextureFromSurface(renderer, t->surface());
        SDL_SetTextureBlendMode(s, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(s, SDL_ScaleModeLinear);
        owned.push_back(s);
        return s;
    }

    // A plain program rasterises each picture once at the size it draws it (wall and
    // fruits); the panel and glyphs use our panel raster and glyph atlas, placed where
    // our layer laid them out (text is laid out once in any program).
    SDL_Texture* Rasterise(const std::string& path, int w, int h) {
        std::string svg;
        if (auto file = Resources::Resolve(path, {".svg"})) {
            std::ifstream in(*file, std::ios::binary);
            svg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        SDL_RWops* rw = SDL_RWFromConstMem(svg.data(), static_cast<int>(svg.size()));
        SDL_Surface* raw = rw ? IMG_LoadSizedSVG_RW(rw, w, h) : nullptr;
        if (rw) SDL_RWclose(rw);
        if (!raw) {
            std::fprintf(stderr, "bench_render: cannot rasterise %s\n", path.c_str());
            std::exit(1);
        }
        SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, raw);
        SDL_FreeSurface(raw);
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
        owned.push_back(t);
        return t;
    }

    PlainFrame(int width, int height, const DrawList& warm) : scale(static_cast<float>(width) / 1080.f) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
        renderer = SDL_CreateSoftwareRenderer(surface);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        std::vector<const Texture*> world;
        Vec2 a, b;
        world.push_back(Resources::Load<Sprite>("Sprites/Default/Backgrounds/Wall_BG")->TextureFor({1080, 1920}, a, b));
        wall = Rasterise("Sprites/Default/Backgrounds/Wall_BG", width, height);
        for (const FruitState& f : fruits) {
            if (fruitTex[f.level]) continue;
            const std::string path = "Sprites/Default/Fruits/" + std::to_string(f.level);
            const float w = f.width * pixelsPerUnit;
            world.push_back(Resources::Load<Sprite>(path)->TextureFor({w, w}, a, b));
            const int px = std::max(1, static_cast<int>(std::lround(w * scale)));
            fruitTex[f.level] = Rasterise(path, px, px);
        }
        // Canvas quads are axis-aligned: recover source and destination rectangles.
        const auto& v = warm.vertices();
        const auto& idx = warm.indices();
        std::vector<std::pair<const Texture*, SDL_Texture*>> uploaded;
        for (const DrawCommand& cmd : warm.commands()) {
            const Texture* t = cmd.texture;
            if (!t || std::find(world.begin(), world.end(), t) != world.end()) continue;
            SDL_Texture* s = nullptr;
            for (auto& [k, val] : uploaded)
                if (k == t) s = val;
            if (!s) {
                s = Upload(t);
                uploaded.push_back({t, s});
            }
            for (uint32_t q = cmd.firstIndex; q + 6 <= cmd.firstIndex + cmd.indexCount; q += 6) {
                Vec2 pmin = v[idx[q]].position, pmax = pmin, umin = v[idx[q]].uv, umax = umin;
                for (int j = 1; j < 6; ++j) {
                    const Vertex& vx = v[idx[q + static_cast<uint32_t>(j)]];
                    pmin = {std::min(pmin.x, vx.position.x), std::min(pmin.y, vx.position.y)};
                    pmax = {std::max(pmax.x, vx.position.x), std::max(pmax.y, vx.position.y)};
                    umin = {std::min(umin.x, vx.uv.x), std::min(umin.y, vx.uv.y)};
                    umax = {std::max(umax.x, vx.uv.x), std::max(umax.y, vx.uv.y)};
                }
                const float tw = static_cast<float>(t->width()), th = static_cast<float>(t->height());
                Copy c;
                c.texture = s;
                c.src = {static_cast<int>(std::lround(umin.x * tw)), static_cast<int>(std::lround(umin.y * th)),
                         std::max(1, static_cast<int>(std::lround((umax.x - umin.x) * tw))),
                         std::max(1, static_cast<int>(std::lround((umax.y - umin.y) * th)))};
                c.dst = {pmin.x * scale, pmin.y * scale, (pmax.x - pmin.x) * scale, (pmax.y - pmin.y) * scale};
                const Color col = v[idx[q]].color;
                c.color = {static_cast<Uint8>(col.r * 255), static_cast<Uint8>(col.g * 255),
                           static_cast<Uint8>(col.b * 255), static_cast<Uint8>(col.a * 255)};
                overlay.push_back(c);
            }
        }
    }
    ~PlainFrame() {
        for (SDL_Texture* t : owned) SDL_DestroyTexture(t);
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
    }

    void Frame(int k) {
        SDL_SetRenderDrawColor(renderer, 26, 26, 31, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, wall, nullptr, nullptr);
        for (const FruitState& f : fruits) {
            SDL_Texture* t = fruitTex[f.level];
            const float w = f.width * pixelsPerUnit * scale;
            const SDL_FRect dst{(540 + f.position.x * pixelsPerUnit) * scale - w / 2,
                                (960 - f.position.y * pixelsPerUnit) * scale - w / 2, w, w};
            SDL_SetTextureAlphaMod(t, static_cast<Uint8>(f.alpha * 255));
            // SDL turns clockwise for positive angles; ours are counter-clockwise.
            SDL_RenderCopyExF(renderer, t, nullptr, &dst, -(f.angle + f.spin * static_cast<float>(k)), nullptr,
                              SDL_FLIP_NONE);
        }
        for (const Copy& c : overlay) {
            SDL_SetTextureColorMod(c.texture, c.color.r, c.color.g, c.color.b);
            SDL_SetTextureAlphaMod(c.texture, c.color.a);
            SDL_RenderCopyF(renderer, c.texture, &c.src, &c.dst);
        }
        SDL_RenderFlush(renderer);
    }
};

struct Result {
    double ours = 0, plain = 0;
    size_t ourQuads = 0, ourCommands = 0, plainCopies = 0;
    int texturesChanged = 0;
};

Result Run(OurFrame& ours, int width, int height) {
    auto backend = OffscreenBackend::Create(width, height);
    if (!backend) {
        std::fprintf(stderr, "RENDER: no offscreen back end\n");
        return {};
    }
    RenderSystem& render = ours.app.Get<RenderSystem>();
    render.SetBackend(std::move(backend));
    for (int i = 0; i < 3; ++i) ours.Frame(i);  // rasters, atlas, uploads settle
    PlainFrame plain(width, height, render.drawList());
    for (int i = 0; i < 3; ++i) plain.Frame(i);

    // What the warm frame drew with; a timed frame that re-rasterises or re-uploads
    // shows up as a new texture or a new version.
    std::vector<std::pair<const Texture*, uint32_t>> warmTextures;
    for (const DrawCommand& c : render.drawList().commands()) warmTextures.push_back({c.texture, c.texture->version()});

    std::vector<double> a, b;
    auto oursBlock = [&](int first) {
        for (int i = 0; i < kFramesPerBlock; ++i) {
            const auto t0 = Clock::now();
            ours.Frame(first + i);
            a.push_back(Millis(Clock::now() - t0));
        }
    };
    auto plainBlock = [&](int first) {
        for (int i = 0; i < kFramesPerBlock; ++i) {
            const auto t0 = Clock::now();
            plain.Frame(first + i);
            b.push_back(Millis(Clock::now() - t0));
        }
    };
    for (int block = 0; block < kBlocks; ++block) {
        const int first = 3 + block * kFramesPerBlock;
        if (block % 2 == 0) {
            oursBlock(first);
            plainBlock(first);
        } else {
            plainBlock(first);
            oursBlock(first);
        }
    }
    int changed = 0;
    const auto& cmds = render.drawList().commands();
    for (size_t i = 0; i < cmds.size(); ++i)
        if (i >= warmTextures.size() || cmds[i].texture != warmTextures[i].first ||
            cmds[i].texture->version() != warmTextures[i].second)
            ++changed;
    Result r;
    r.ours = Median(a);
    r.plain = Median(b);
    r.ourQuads = render.drawList().indices().size() / 6;
    r.ourCommands = render.drawList().commands().size();
    r.plainCopies = 1 + plain.fruits.size() + plain.overlay.size();
    r.texturesChanged = changed;
    render.SetBackend(nullptr);
    return r;
}

}  // namespace

int main() {
    OurFrame ours;
    float fruitPixels = 0;
    for (const FruitState& f : ours.fruits) fruitPixels += f.width * f.width * 96 * 96;
    std::printf("bench_render: wall + %d rotated fruits (%.2f screens of sprite area at 1080x1920) + 4 sliced panels"
                " + 60 glyphs; %d interleaved blocks of %d frames each side\n",
                kFruits, fruitPixels / (1080.f * 1920.f), kBlocks, kFramesPerBlock);
    const Result small = Run(ours, 540, 960);
    const Result full = Run(ours, 1080, 1920);
    for (const auto& [name, r] : {std::pair{"540x960", small}, std::pair{"1080x1920", full}}) {
        std::printf("%-9s ours  median %7.2f ms  (%zu quads in %zu draw calls, SDL_RenderGeometry)\n", name, r.ours,
                    r.ourQuads, r.ourCommands);
        std::printf("%-9s plain median %7.2f ms  (%zu copies, SDL_RenderCopy / SDL_RenderCopyExF)\n", name, r.plain,
                    r.plainCopies);
        std::printf("%-9s ratio %.3f  (textures re-made or re-uploaded during timed frames: %d)\n", name,
                    r.plain > 0 ? r.ours / r.plain : 0.0, r.texturesChanged);
    }
    std::printf("render_frame_ratio %.3f\n", full.plain > 0 ? full.ours / full.plain : 0.0);
    return 0;
}
