#pragma once
// TrueType fonts through SDL_ttf, one glyph atlas per font file and pixel size.
// Glyphs are rasterised white on first use into the atlas surface (the texture is
// marked dirty so back ends re-upload); labels tint them with vertex colours.
#include <SDL2/SDL_ttf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/draw.h"

namespace engine {

class Font {
public:
    struct Glyph {
        Rect atlas;        // pixels in the atlas; empty for blanks
        float advance = 0;  // pixels
    };

    /// The font at path and pixel size, cached; null (logged once) when it cannot load.
    /// With an outline, every glyph is drawn filled and that many pixels wider on each
    /// side (its picture grows by 2 * outline and starts outline pixels up and left):
    /// one draw of it behind the plain glyph outlines a label.
    static std::shared_ptr<Font> Get(const std::string& path, int pixelSize, int outline = 0);
    /// The default face (Comfortaa Bold, DejaVu Sans Bold as fallback) at a size.
    static std::shared_ptr<Font> Default(int pixelSize);
    static const std::string& DefaultPath();
    static void SetDefaultPath(std::string path);
    /// Glyph pictures rasterised by all fonts so far (diagnostics: a screen made ready
    /// ahead shows without adding to it).
    static uint64_t glyphsRasterised();
    /// Fonts the library keeps now, and the bytes of their glyph pictures (memory
    /// diagnostics: both stay bounded however many sizes are asked for).
    static size_t KeptCount();
    static int64_t KeptAtlasBytes();

    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    int pixelSize() const { return _size; }
    int outline() const { return _outline; }
    float ascent() const { return _ascent; }
    float descent() const { return _descent; }  // positive, below the baseline
    float lineSkip() const { return _lineSkip; }
    /// The glyph of a code point (a replacement when the face lacks it).
    const Glyph& GetGlyph(uint32_t codepoint);
    /// Its advance in pixels, without rasterising it (measuring a text at sizes it is
    /// never drawn at, as auto-sizing does, makes no pictures).
    float Advance(uint32_t codepoint);
    float Kerning(uint32_t previous, uint32_t codepoint) const;
    /// The atlas as it is now (it may be replaced by a larger one when it fills); null
    /// until the first glyph is placed.
    const Texture* atlas() const { return _atlas.get(); }

private:
    Font() = default;
    bool Place(SDL_Surface* glyph, Rect& out);

    TTF_Font* _font = nullptr;
    TTF_Font* _unstroked = nullptr;  // outline faces: the same face unstroked, to fill the ring
    int _size = 0;
    int _outline = 0;
    float _ascent = 0, _descent = 0, _lineSkip = 0;
    std::unordered_map<uint32_t, Glyph> _glyphs;
    std::unordered_map<uint32_t, float> _advances;  // measured, not yet rasterised
    std::shared_ptr<Texture> _atlas;
    int _shelfX = 1, _shelfY = 1, _shelfH = 0;
};

}  // namespace engine
