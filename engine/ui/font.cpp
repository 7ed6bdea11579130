/*
 * Loads font faces by path, size and outline, and turns code points into rectangles in an atlas
 * that grows as needed. Get hands out a kept font or opens a new one. GetGlyph measures and
 * renders a code point and passes the picture to Place, which packs it into the atlas; Advance
 * stops after measuring. A library held per application shares ownership of the fonts and
 * remembers which paths failed. Placing a glyph can replace the atlas, so a pointer from atlas()
 * should be read again after GetGlyph.
 */
#include "engine/ui/font.h"

#include <filesystem>
#include <map>
#include <tuple>

#include "engine/core/application.h"
#include "engine/core/log.h"

namespace engine {

namespace {

// Fonts nobody but the library holds, kept for a face and size asked for again; past
// this many, the least recently asked for go. Labels hold the fonts they draw and the
// sizes they last measured at, so only faces no label uses any more are let go of.
constexpr size_t kIdleFonts = 24;

struct FontLibrary {
    std::string defaultPath;
    struct Kept {
        std::shared_ptr<Font> font;
        // Value of asks at the latest request; the smallest among idle fonts marks the next to go.
        uint64_t lastAsked = 0;
    };
    // Keyed by path, then pixel size and outline as clamped by Get.
    std::map<std::tuple<std::string, int, int>, Kept> fonts;
    uint64_t asks = 0;
    // Keyed by path alone, so one failure stops further tries to open that file at any size.
    std::map<std::string, bool> failed;
    uint64_t rasterised = 0;
};

// Loaded fonts, failures and the glyph count belong to the application that loaded them.
FontLibrary& Library() { return StateOfCurrentApplication<FontLibrary>(); }

constexpr int kAtlasWidth = 512;
constexpr int kMaxAtlasHeight = 4096;

// Idle means a use_count of 1: the map's own pointer is the last one. The loop runs at >= because
// Get adds a font right after: with 24 idle, one goes and 23 remain.
void ForgetIdleFonts(FontLibrary& lib) {
    size_t idle = 0;
    for (const auto& [key, kept] : lib.fonts) idle += kept.font.use_count() == 1;
    while (idle >= kIdleFonts) {
        auto oldest = lib.fonts.end();
        for (auto it = lib.fonts.begin(); it != lib.fonts.end(); ++it)
            if (it->second.font.use_count() == 1 && (oldest == lib.fonts.end() || it->second.lastAsked < oldest->second.lastAsked))
                oldest = it;
        // oldest is a real entry here, since idle above zero means at least one font passed the
        // same use_count test. Erasing drops its last owner and closes the face.
        lib.fonts.erase(oldest);
        --idle;
    }
}

}  // namespace

const std::string& Font::DefaultPath() {
    FontLibrary& lib = Library();
    if (lib.defaultPath.empty()) {
        static const char* kCandidates[] = {"/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf",
                                            "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};
        for (const char* c : kCandidates)
            if (std::filesystem::exists(c)) {
                lib.defaultPath = c;
                break;
            }
        // With neither file present the first path is still returned, so Get fails on it and logs
        // a name.
        if (lib.defaultPath.empty()) lib.defaultPath = kCandidates[0];
    }
    return lib.defaultPath;
}

void Font::SetDefaultPath(std::string path) { Library().defaultPath = std::move(path); }

uint64_t Font::glyphsRasterised() { return Library().rasterised; }

std::shared_ptr<Font> Font::Default(int pixelSize) { return Get(DefaultPath(), pixelSize); }

std::shared_ptr<Font> Font::Get(const std::string& path, int pixelSize, int outline) {
    FontLibrary& lib = Library();
    // Clamping comes before the key is built, so requests for sizes 2 and 4 share one font.
    pixelSize = std::clamp(pixelSize, 4, 512);
    outline = std::clamp(outline, 0, 64);
    auto key = std::make_tuple(path, pixelSize, outline);
    if (auto it = lib.fonts.find(key); it != lib.fonts.end()) {
        it->second.lastAsked = ++lib.asks;
        return it->second.font;
    }
    // Checked after the cache, so sizes of this path that are already loaded are still handed out.
    if (lib.failed.count(path)) return nullptr;
    if (!TTF_WasInit() && TTF_Init() < 0) {
        Log::Error("UI: TTF_Init failed: %s", TTF_GetError());
        lib.failed[path] = true;
        return nullptr;
    }
    TTF_Font* f = TTF_OpenFont(path.c_str(), pixelSize);
    if (!f) {
        Log::Error("UI: cannot open font %s: %s", path.c_str(), TTF_GetError());
        lib.failed[path] = true;
        return nullptr;
    }
    auto font = std::shared_ptr<Font>(new Font());
    if (outline > 0) {
        // SDL_ttf strokes only a ring; the unstroked glyph fills it.
        TTF_SetFontOutline(f, outline);
        font->_unstroked = TTF_OpenFont(path.c_str(), pixelSize);
    }
    font->_font = f;
    font->_size = pixelSize;
    font->_outline = outline;
    font->_ascent = static_cast<float>(TTF_FontAscent(f));
    // SDL_ttf gives the descent as a negative number below the baseline; the sign is flipped here.
    font->_descent = static_cast<float>(-TTF_FontDescent(f));
    font->_lineSkip = static_cast<float>(TTF_FontLineSkip(f));
    ForgetIdleFonts(lib);
    lib.fonts[key] = {font, ++lib.asks};
    return font;
}

size_t Font::KeptCount() { return Library().fonts.size(); }

int64_t Font::KeptAtlasBytes() {
    int64_t bytes = 0;
    // Four bytes a pixel: a fresh 512 by 256 atlas counts 524288. Fonts that were only measured
    // have no atlas and add nothing.
    for (const auto& [key, kept] : Library().fonts)
        if (const Texture* a = kept.font->atlas()) bytes += int64_t{a->width()} * a->height() * 4;
    return bytes;
}

Font::~Font() {
    // Once SDL_ttf has shut down, its faces must not be closed any more.
    if (!TTF_WasInit()) return;
    if (_font) TTF_CloseFont(_font);
    if (_unstroked) TTF_CloseFont(_unstroked);
}

float Font::Kerning(uint32_t previous, uint32_t codepoint) const {
    if (!previous) return 0;
    return static_cast<float>(TTF_GetFontKerningSizeGlyphs32(_font, previous, codepoint));
}

// Packs glyphs left to right on shelves, each as tall as its tallest glyph, with a one-pixel gap
// between neighbours. Returns false, leaving out untouched, when the glyph cannot be fitted or a
// surface or texture cannot be made.
bool Font::Place(SDL_Surface* glyph, Rect& out) {
    if (!_atlas) {
        // Made with the first glyph: a font only measured with (auto-sizing tries
        // sizes it never draws at) costs no picture.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, kAtlasWidth, 256, 32, SDL_PIXELFORMAT_RGBA32);
        if (!s) return false;
        SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 255, 255, 0));
        _atlas = Texture::FromSurface(s, "glyphs " + std::to_string(_size) +
                                             (_outline ? " outline " + std::to_string(_outline) : std::string()));
        if (!_atlas) return false;
    }
    const int w = glyph->w, h = glyph->h;
    if (w + 2 > kAtlasWidth) return false;
    // With _shelfX at 500, a glyph 20 wide would need 521 of 512 pixels, so it starts a new shelf
    // below the tallest glyph of this one.
    if (_shelfX + w + 1 > kAtlasWidth) {
        _shelfX = 1;
        _shelfY += _shelfH + 1;
        _shelfH = 0;
    }
    if (_shelfY + h + 1 > _atlas->height()) {
        // Grow: a taller atlas with the old pixels copied over. The old texture stays
        // alive, as quads already listed this frame still name it.
        const int newH = std::min(kMaxAtlasHeight, std::max(_atlas->height() * 2, _shelfY + h + 2));
        if (_shelfY + h + 1 > newH) return false;
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, kAtlasWidth, newH, 32, SDL_PIXELFORMAT_RGBA32);
        if (!s) return false;
        SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 255, 255, 0));
        // Without blending, the blit copies alpha as it is. The width is unchanged and the copy
        // lands at the top left, so pixel rectangles already in _glyphs stay valid.
        SDL_SetSurfaceBlendMode(_atlas->surface(), SDL_BLENDMODE_NONE);
        SDL_BlitSurface(_atlas->surface(), nullptr, s, nullptr);
        // The old picture is let go of here: quads already listed this frame name it,
        // and a texture's last owner only retires it until that frame is presented.
        _atlas = Texture::FromSurface(s, _atlas->debugName());
        if (!_atlas) return false;
    }
    SDL_Rect dst{_shelfX, _shelfY, w, h};
    SDL_SetSurfaceBlendMode(glyph, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(glyph, nullptr, _atlas->surface(), &dst);
    _atlas->MarkDirty();
    out = {static_cast<float>(_shelfX), static_cast<float>(_shelfY), static_cast<float>(w), static_cast<float>(h)};
    _shelfX += w + 1;
    _shelfH = std::max(_shelfH, h);
    return true;
}

// Looks in _glyphs first, then in _advances, and measures only when both miss. A failed
// measurement is kept as 0.
float Font::Advance(uint32_t cp) {
    if (auto it = _glyphs.find(cp); it != _glyphs.end()) return it->second.advance;
    if (auto it = _advances.find(cp); it != _advances.end()) return it->second;
    const uint32_t drawn = TTF_GlyphIsProvided32(_font, cp) ? cp : '?';
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
    float a = 0;
    if (TTF_GlyphMetrics32(_font, drawn, &minx, &maxx, &miny, &maxy, &advance) == 0) a = static_cast<float>(advance);
    _advances.emplace(cp, a);
    return a;
}

// The returned reference outlives later insertions, because unordered_map does not move its
// elements when it rehashes.
const Font::Glyph& Font::GetGlyph(uint32_t cp) {
    if (auto it = _glyphs.find(cp); it != _glyphs.end()) return it->second;
    Glyph g;
    uint32_t drawn = cp;
    if (!TTF_GlyphIsProvided32(_font, cp)) drawn = '?';
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
    if (TTF_GlyphMetrics32(_font, drawn, &minx, &maxx, &miny, &maxy, &advance) == 0)
        g.advance = static_cast<float>(advance);
    // Failed metrics leave minx and maxx at 0, so they count as blank too: the glyph is cached
    // with no picture and no advance.
    const bool blank = cp == ' ' || cp == '\t' || cp == 0xA0 || maxx <= minx;
    if (!blank) {
        ++Library().rasterised;
        SDL_Surface* s = TTF_RenderGlyph32_Blended(_font, drawn, SDL_Color{255, 255, 255, 255});
        if (s && _unstroked) {
            if (SDL_Surface* fill = TTF_RenderGlyph32_Blended(_unstroked, drawn, SDL_Color{255, 255, 255, 255})) {
                // The stroked picture is larger by the outline on each side, so with an outline of
                // 3 the fill goes at (3, 3) to sit inside the ring.
                SDL_Rect at{_outline, _outline, fill->w, fill->h};
                SDL_SetSurfaceBlendMode(fill, SDL_BLENDMODE_BLEND);
                SDL_BlitSurface(fill, nullptr, s, &at);
                SDL_FreeSurface(fill);
            }
        }
        if (s) {
            // A glyph that found no place is still cached, with its advance and an empty
            // rectangle, so text keeps its spacing and the warning comes once per code point.
            if (!Place(s, g.atlas)) Log::Warn("UI: glyph atlas full at size %d", _size);
            SDL_FreeSurface(s);
        }
    }
    return _glyphs.emplace(cp, g).first->second;
}

}  // namespace engine
