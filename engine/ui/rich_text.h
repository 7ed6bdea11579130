#pragma once
// A text label with inline tags:
//   <sprite=N> <sprite index=N>   sprite N of the label's SpriteAsset, inline
//   <color=#RRGGBB[AA]> </color>  colour runs (nested)
//   <size=N> </size>              size runs in canvas units (nested)
//   <b> <i> <u> <s> and their closers are accepted and ignored; <br> breaks a line
// Anything else in angle brackets is shown as text. Wraps at the rect's width,
// aligns in the rect, and reports its preferred size for layout and shortening.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/draw.h"
#include "engine/ui/font.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"

namespace engine {

/// The sprites behind <sprite=N> (digits, item icons).
struct SpriteAsset {
    std::vector<std::shared_ptr<Sprite>> sprites;
    const Sprite* Get(int index) const {
        return index >= 0 && index < static_cast<int>(sprites.size()) ? sprites[static_cast<size_t>(index)].get()
                                                                        : nullptr;
    }
};

class RichText : public Graphic {
public:
    const std::string& text() const { return _text; }
    void SetText(std::string_view text);

    /// Font file; empty uses Font::DefaultPath().
    std::string fontPath;
    float fontSize = 36;
    TextAnchor alignment = TextAnchor::MiddleCenter;
    bool enableWordWrapping = true;
    /// Multiplies the font's line height.
    float lineSpacing = 1;
    float characterSpacing = 0;
    /// Parse tags (off for typed text).
    bool richText = true;
    bool enableAutoSizing = false;
    float fontSizeMin = 10, fontSizeMax = 72;
    bool outline = false;
    Color outlineColor = Color::Black();
    float outlineWidth = 2;
    /// Sprites for <sprite=N>; the default asset when null.
    std::shared_ptr<SpriteAsset> spriteAsset;
    static void SetDefaultSpriteAsset(std::shared_ptr<SpriteAsset> asset);
    static const std::shared_ptr<SpriteAsset>& DefaultSpriteAsset();

    /// Unwrapped size of the current text.
    float preferredWidth() const { return GetPreferredValues(_text).x; }
    float preferredHeight() const { return GetPreferredValues(_text).y; }
    /// Unwrapped size of any text in this label's settings.
    Vec2 GetPreferredValues(const std::string& text) const;
    /// Size of a text wrapped at width.
    Vec2 GetPreferredValues(const std::string& text, float width) const;
    /// The size auto-sizing settled on (fontSize without it).
    float currentFontSize() const;
    /// Rasterises the glyphs of chars (and their outlines) in this label's face at its
    /// current size, so a text set later (a score, a price) draws without making them.
    void PrepareGlyphs(std::string_view chars) const;
    /// Local position (rect space) just after the last character, at the baseline.
    Vec2 EndOfTextPosition() const;
    /// Number of lines of the current layout.
    int lineCount() const;

    Vec2 preferredSize() const override { return GetPreferredValues(_text); }
    float PreferredHeightForWidth(float width) const override { return GetPreferredValues(_text, width).y; }

    // Laid-out quads (rect space, y up), for drawing and tests.
    struct Quad {
        Rect rect;
        Rect source;  // pixels in the texture
        std::shared_ptr<Font> font;  // glyphs: the atlas of this font
        const Sprite* sprite = nullptr;
        Color color;
        bool hasColor = false;  // a <color> run; the label colour otherwise
        bool isGlyph = true;
        uint32_t codepoint = 0;  // glyphs: the character drawn
    };
    const std::vector<Quad>& quads() const;

protected:
    void OnPopulate(const UIDrawContext& ctx, const ScreenMap& map, Color color) const override;

private:
    struct Item {
        uint32_t codepoint = 0;  // 0 for a sprite
        int sprite = -1;
        bool newline = false;
        float size = 0;
        bool hasColor = false;
        Color color;
    };
    struct Line {
        size_t first = 0, last = 0;  // items [first, last)
        float width = 0, ascent = 0, descent = 0, height = 0;
    };
    void Parse(const std::string& text, float baseSize, std::vector<Item>& out) const;
    float Advance(const Item& it, uint32_t previous) const;
    void BreakLines(const std::vector<Item>& items, float width, bool wrap, std::vector<Line>& lines) const;
    Vec2 Measure(const std::string& text, float size, float width, bool wrap) const;
    void Rebuild() const;
    std::shared_ptr<Font> FontAt(float size) const;
    const SpriteAsset* Sprites() const;

    std::string _text;
    mutable std::vector<Quad> _quads;
    mutable std::vector<Item> _items;
    mutable std::vector<Line> _lines;
    mutable bool _dirty = true;
    mutable Vec2 _builtFor{-1, -1};
    mutable float _builtSize = -1;
    mutable size_t _settingsHash = 0;
    mutable float _autoSize = 0;
    mutable Vec2 _end{};
    struct KeptFont {
        int px = 0, outline = 0;
        uint32_t used = 0;  // _fontTick when last asked for
        std::shared_ptr<Font> font;
    };
    mutable std::vector<KeptFont> _fonts;  // by pixel size, the few used last
    std::shared_ptr<Font> OutlineFontFor(const Font& fill, int outline) const;
    mutable std::vector<KeptFont> _outlineFonts;  // stroked faces of _fonts
    mutable uint32_t _fontTick = 0;
    mutable std::string _fontsFor;
};

}  // namespace engine
