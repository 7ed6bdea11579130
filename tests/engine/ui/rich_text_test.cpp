/*
 * Lays out marked-up text on labels and checks the result at three stages: the label's own quads
 * and line count, the draw list a canvas records from them, and the font library underneath.
 * Setting text or a public field is enough, since reading quads, line count or preferred size
 * already reflects it. A quad becomes four vertices and six indices in the draw list, which is how
 * the vertex counts here translate into glyphs. The font library's counters are shared by all
 * labels, so the checks compare a reading taken before the work with one taken after it.
 */
#include <filesystem>
#include <string>

#include "tests/engine/ui/ui_fixture.h"

using namespace engine;
using uitest::UIFixture;

namespace {

const char* kComfortaa = "/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf";
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A skip returns from SetUp early and keeps the test body from running, so no test sees the canvas
// while it is still null.
struct TextFixture : UIFixture {
    Canvas* canvas = nullptr;
    void SetUp() override {
        UIFixture::SetUp();
        if (!std::filesystem::exists(kComfortaa) || !std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts missing";
        canvas = MakeCanvas("C");
    }
    // Each label starts at 48 pixels, the size that the sprite, size tag and ellipsis checks
    // measure against; the auto-sizing tests let the label pick its own.
    RichText* Label(Vec2 size, const char* font = kComfortaa) {
        GameObject* go = Box("label", &canvas->transform(), {0, 0}, size);
        RichText* t = go->AddComponent<RichText>();
        t->fontPath = font;
        t->fontSize = 48;
        return t;
    }
};

// The game's way of shortening a name to its label: drop characters until the text
// and "..." fit.
std::string Ellipsis(const RichText& label, const std::string& text) {
    // Text exactly as wide as the label passes whole, while a shortened candidate must be strictly
    // narrower. The loop tests before it decrements, so the unsigned counter never wraps inside
    // the body: "Bob" would try "Bo...", "B..." and last "..." alone. If not even the dots fit,
    // the text comes back unshortened.
    const float width = label.rectTransform().rect().width;
    if (label.GetPreferredValues(text).x <= width) return text;
    for (size_t keep = text.size(); keep-- > 0;) {
        const std::string candidate = text.substr(0, keep) + "...";
        if (label.GetPreferredValues(candidate).x < width) return candidate;
    }
    return text;
}

}  // namespace

TEST_F(TextFixture, InlineSpriteFollowsTheDigitsOnTheSameLine) {
    auto icons = std::make_shared<SpriteAsset>();
    auto tex = SolidTexture(64, 32);
    for (int i = 0; i < 2; ++i) {
        auto s = std::make_shared<Sprite>();
        s->texture = tex;
        // Sprite 1 gets {32, 0, 32, 32}, the right half of the 64 by 32 texture. It is square, so
        // at font size 48 it must draw 48 by 48.
        s->rect = {static_cast<float>(i * 32), 0, 32, 32};
        icons->sprites.push_back(s);
    }
    RichText* label = Label({600, 100});
    label->spriteAsset = icons;
    label->alignment = TextAnchor::MiddleLeft;
    label->SetText("+12 <sprite=1>");

    DrawList list = RenderAll();
    // The sprite has a texture of its own, so filtering the draw list by texture separates it from
    // the glyphs, both here and in the loop below.
    const Rect icon = BoundsOf(list, tex.get());
    ASSERT_GT(icon.width, 0) << "the sprite is drawn";
    EXPECT_NEAR(icon.height, 48, 0.01f) << "a square sprite sized to the font";
    EXPECT_NEAR(icon.width, 48, 0.01f);

    int glyphCommands = 0;
    // The extremes start far outside the screen so that the first vertex replaces them. In the
    // draw list y grows downwards, so the top of the glyphs is the smallest y; in a label's own
    // quads it grows upwards.
    float glyphRight = -1e9f, glyphTop = 1e9f, glyphBottom = -1e9f;
    size_t glyphVertices = 0;
    for (const DrawCommand& c : list.commands()) {
        if (c.texture == tex.get()) continue;
        ++glyphCommands;
        for (uint32_t i = c.firstIndex; i < c.firstIndex + c.indexCount; ++i) {
            const Vec2 p = list.vertices()[list.indices()[i]].position;
            glyphRight = std::max(glyphRight, p.x);
            glyphTop = std::min(glyphTop, p.y);
            glyphBottom = std::max(glyphBottom, p.y);
        }
        // Six indices draw one quad of four vertices: three glyphs give 18 indices, hence 12
        // vertices.
        glyphVertices += c.indexCount / 6 * 4;
    }
    EXPECT_EQ(glyphCommands, 1) << "one atlas for all glyphs";
    EXPECT_EQ(glyphVertices, 3u * 4u) << "'+', '1', '2'; the blank draws nothing";
    EXPECT_GT(icon.x, glyphRight) << "sprite after the digits, past the blank";
    // 240 is the label's left edge on screen, 300 left of its centre at 540. Measured from there,
    // the sprite must start more than 5 pixels past the width of "+12" alone, which holds only if
    // the blank takes up room without drawing.
    EXPECT_GT(icon.x - 240, label->GetPreferredValues("+12").x + 5) << "the blank advances";
    EXPECT_LT(icon.y, glyphBottom);  // overlaps the glyph line vertically
    EXPECT_GT(icon.y + icon.height, glyphTop);
    // The preferred width ends at the sprite's right edge, so an inline sprite counts towards a
    // label's width just as glyphs do.
    EXPECT_NEAR(label->preferredWidth(), icon.x + icon.width - 240, 0.5f);

    // "<sprite index=1>" is the same tag; an unknown tag is shown as text.
    label->SetText("+12 <sprite index=1>");
    // Three glyphs and the sprite; the blank makes no quad.
    EXPECT_EQ(label->quads().size(), 4u);
    label->SetText("<wave>1");
    EXPECT_EQ(label->quads().size(), 7u);  // "<wave>" and "1" all drawn: the brackets are glyphs
}

TEST_F(TextFixture, ColourAndSizeTagsStyleTheirRuns) {
    RichText* label = Label({800, 200});
    label->color = Color{1, 1, 1, 0.5f};
    label->SetText("a<color=#FF0000>b</color><size=96>c</size><b>d</b>");
    const auto& q = label->quads();
    // One quad for each of a, b, c and d: recognised tags, <b> included, leave no quads of their
    // own.
    ASSERT_EQ(q.size(), 4u);
    EXPECT_FALSE(q[0].hasColor);
    EXPECT_TRUE(q[1].hasColor);
    // The quad keeps the tag's colour with full alpha. The label's alpha is applied only when
    // drawing, where 1 times 0.5 gives the 0.5 checked below.
    EXPECT_EQ(q[1].color, (Color{1, 0, 0, 1}));
    EXPECT_FALSE(q[2].hasColor);
    // The closing size tag puts "d" back to 48, so it serves as the measure for "c" at 96.
    EXPECT_GT(q[2].rect.height, q[3].rect.height * 1.5f) << "size run doubles the glyph";
    DrawList list = RenderAll();
    ASSERT_EQ(list.vertices().size(), 16u);
    // Vertex 4 is the first corner of the second quad, the "b".
    EXPECT_EQ(list.vertices()[4].color, (Color{1, 0, 0, 0.5f})) << "tag colour keeps the label's alpha";
}

TEST_F(TextFixture, AlignmentAndWrappingPlaceTheLinesInTheRect) {
    RichText* label = Label({300, 400}, kDejaVu);
    label->alignment = TextAnchor::UpperRight;
    label->SetText("one two three four five six");
    EXPECT_GT(label->lineCount(), 1);
    const Rect r = label->rectTransform().rect();
    float maxRight = -1e9f, maxTop = -1e9f;
    // Quads are in the same space as the label's rect, with y growing upwards, so the top line has
    // the largest y. The half pixel of slack absorbs rounding, and the 10 and 20 pixels below
    // leave room for the space around a glyph.
    for (const auto& q : label->quads()) {
        EXPECT_GE(q.rect.x, r.x - 0.5f);
        maxRight = std::max(maxRight, q.rect.x + q.rect.width);
        maxTop = std::max(maxTop, q.rect.y + q.rect.height);
    }
    EXPECT_LE(maxRight, r.x + r.width + 0.5f);
    EXPECT_GT(maxRight, r.x + r.width - 10) << "right aligned";
    EXPECT_GT(maxTop, r.y + r.height - 20) << "top aligned";
    const Vec2 wrapped = label->GetPreferredValues(label->text(), 300);
    // The preferred height is taken without wrapping. This text has no line break of its own, so
    // that is the height of one line, and the wrapped height is that times the line count.
    EXPECT_NEAR(wrapped.y, label->preferredHeight() * label->lineCount(), 1.0f);

    label->enableWordWrapping = false;
    EXPECT_EQ(label->lineCount(), 1);
    // A line break in the text still starts a new line with wrapping off.
    label->SetText("one\ntwo");
    EXPECT_EQ(label->lineCount(), 2);
}

TEST_F(TextFixture, PreferredWidthShortensLongNamesWithAnEllipsis) {
    RichText* label = Label({300, 80});
    EXPECT_EQ(Ellipsis(*label, "Bob"), "Bob");
    const std::string shortened = Ellipsis(*label, "Maximilian Longname The Third");
    ASSERT_GT(shortened.size(), 3u);
    EXPECT_EQ(shortened.substr(shortened.size() - 3), "...");
    EXPECT_LT(label->GetPreferredValues(shortened).x, 300);
    // One more character would not fit.
    const std::string longer = std::string("Maximilian Longname The Third").substr(0, shortened.size() - 2) + "...";
    EXPECT_GE(label->GetPreferredValues(longer).x, 300);
}

TEST_F(TextFixture, AutoSizingShrinksToFitTheRect) {
    RichText* label = Label({200, 60}, kDejaVu);
    label->enableAutoSizing = true;
    label->enableWordWrapping = false;
    label->fontSizeMin = 8;
    label->fontSizeMax = 80;
    label->SetText("123456789");
    const float size = label->currentFontSize();
    // A size strictly between both limits shows that the fit decided it, not a clamp at 8 or 80.
    EXPECT_LT(size, 80);
    EXPECT_GT(size, 8);
    EXPECT_LE(label->GetPreferredValues(label->text()).x, 200.5f);
}

// The sizes tried on the way are measured, not drawn: only the size settled on makes
// glyph pictures (a label showing a new number once cost ten sizes of them).
TEST_F(TextFixture, AutoSizingRasterisesGlyphsOnlyAtTheSizeItSettlesOn) {
    RichText* label = Label({300, 70}, kDejaVu);
    label->enableAutoSizing = true;
    label->enableWordWrapping = false;
    label->fontSizeMin = 9;
    label->fontSizeMax = 97;
    // Ten drawn characters, all different, so the expected count is one picture for each; a
    // repeated character would reuse its picture and lower the count.
    label->SetText("Score 80461");
    const uint64_t before = Font::glyphsRasterised();
    RenderAll();
    EXPECT_EQ(Font::glyphsRasterised() - before, 10u) << "S c o r e 8 0 4 6 1, the blank draws nothing";
}

// An outline is one draw a glyph, from the same face stroked wider and filled (SDL_ttf
// strokes only a ring: a see-through label would show the ring through its fill).
TEST_F(TextFixture, OutlinedGlyphsAreOneFilledStrokedDrawBehindEach) {
    // Thick stems and a thin stroke: a ring alone would leave the stems hollow.
    constexpr int kStroke = 1;
    auto plain = Font::Get(kComfortaa, 96), stroked = Font::Get(kComfortaa, 96, kStroke);
    ASSERT_TRUE(plain && stroked);
    const Font::Glyph& g = plain->GetGlyph('H');
    const Font::Glyph& o = stroked->GetGlyph('H');
    // The stroke adds its width on both sides, so the picture grows by 2 pixels each way for a
    // stroke of 1.
    EXPECT_EQ(o.atlas.width, g.atlas.width + 2 * kStroke);
    EXPECT_EQ(o.atlas.height, g.atlas.height + 2 * kStroke);
    SDL_Surface* ps = plain->atlas()->surface();
    SDL_Surface* os = stroked->atlas()->surface();
    auto alpha = [](SDL_Surface* s, int x, int y) {
        Uint8 r, gr, b, a;
        // The pitch is in bytes and a pixel takes four, hence the division to step down a row.
        SDL_GetRGBA(static_cast<const Uint32*>(s->pixels)[y * (s->pitch / 4) + x], s->format, &r, &gr, &b, &a);
        return a;
    };
    int inside = 0, holes = 0;
    for (int y = 0; y < static_cast<int>(g.atlas.height); ++y)
        for (int x = 0; x < static_cast<int>(g.atlas.width); ++x)
            if (alpha(ps, static_cast<int>(g.atlas.x) + x, static_cast<int>(g.atlas.y) + y) == 255) {
                ++inside;
                holes += alpha(os, static_cast<int>(o.atlas.x) + x + kStroke, static_cast<int>(o.atlas.y) + y + kStroke) < 250;
            }
    // Without enough solid pixels the check for holes would pass having compared nothing.
    EXPECT_GT(inside, 50);
    EXPECT_EQ(holes, 0) << "the stroked glyph is filled";

    RichText* label = Label({800, 200});
    label->outline = true;
    label->outlineWidth = 3;
    // An alpha of 0.35 lets 0.65 through. The alpha expected at the end is that of four such
    // layers, 1 - 0.65^4, about 0.82, so the drawn outline is denser than the colour set here.
    label->outlineColor = Color(0, 0, 0, 0.35f);
    label->SetText("Hi");
    DrawList list = RenderAll();
    ASSERT_EQ(list.vertices().size(), 16u) << "two glyphs, each an outline and a fill";
    const auto& v = list.vertices();
    auto box = [&](int quad) {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (int i = 0; i < 4; ++i) {
            const Vec3& p = v[static_cast<size_t>(quad * 4 + i)].position;
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
        return std::array<float, 4>{x0, y0, x1, y1};
    };
    // The quads run outline H, outline i, fill H, fill i, so all outlines lie behind all fills and
    // 0 and 2 belong to the same letter.
    const auto outline = box(0), fill = box(2);  // 'H' behind, then both fills
    EXPECT_LT(outline[0], fill[0]);
    EXPECT_LT(outline[1], fill[1]);
    EXPECT_GT(outline[2], fill[2]);
    EXPECT_GT(outline[3], fill[3]);
    EXPECT_NEAR(outline[2] - outline[0] - (fill[2] - fill[0]), (outline[3] - outline[1]) - (fill[3] - fill[1]), 0.01f)
        << "as wide all round";
    // Eight overlapping copies used to darken a see-through outline colour: it keeps that look.
    EXPECT_NEAR(v[0].color.a, 1 - std::pow(0.65f, 4.f), 0.01f);
}

// A label auto-sized to a changing score for hours passes through ever new sizes: the
// font library stays bounded (a size only measured makes no glyph picture, faces no
// label uses any more are let go of) and the size the label draws stays ready.
TEST_F(TextFixture, FontsKeptStayBoundedHoweverManySizesALabelPassesThrough) {
    RichText* label = Label({900, 200});
    const long before = static_cast<long>(Font::KeptCount());
    for (int px = 10; px < 170; ++px) {
        // Measuring at a new size needs a face of that size but no glyph pictures; this loop goes
        // through 160 of them, 10 to 169.
        label->fontSize = static_cast<float>(px);
        label->GetPreferredValues("Score 12345");
    }
    const std::shared_ptr<Font> measured = Font::Get(kComfortaa, 169);  // the label's, held by it
    ASSERT_TRUE(measured);
    EXPECT_EQ(measured->atlas(), nullptr) << "measured only: no glyph picture";
    EXPECT_LT(static_cast<long>(Font::KeptCount()), before + 40) << "160 sizes measured";
    DrawList list;
    for (int px = 170; px < 330; ++px) {
        label->fontSize = static_cast<float>(px);
        label->SetText(std::to_string(px));
        // Emptied for each size, so the list holds only the latest drawing.
        list.Clear();
        canvas->Draw(list);
    }
    EXPECT_LT(static_cast<long>(Font::KeptCount()), before + 40) << "160 more sizes drawn";
    // Drawing again at 329, the last size, must find its glyphs made. The check that the list has
    // vertices keeps an empty drawing from passing as a free one.
    const uint64_t glyphs = Font::glyphsRasterised();
    list.Clear();
    canvas->Draw(list);
    EXPECT_FALSE(list.vertices().empty());
    EXPECT_EQ(Font::glyphsRasterised(), glyphs) << "the size drawn last is still ready";
}
