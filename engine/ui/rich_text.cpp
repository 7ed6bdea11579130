/*
 * Turns a tagged string into positioned glyph and sprite quads and draws them. Parse flattens the
 * text into items, BreakLines groups items into lines with metrics, and Rebuild places them as
 * quads, which OnPopulate emits behind any outline. Rebuild runs lazily: layout getters and
 * drawing call it, and it returns early while text, rect size and settings are unchanged. Measure
 * runs the first two stages on local vectors, so asking for a size leaves the stored layout alone.
 * Const methods still write the cached layout and font lists, so calls on one label must not
 * overlap across threads.
 */
#include "engine/ui/rich_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "engine/core/application.h"

namespace engine {

namespace {

struct DefaultSprites {
    std::shared_ptr<SpriteAsset> asset;
};
// Set by the application that loaded the sprite sheet.
std::shared_ptr<SpriteAsset>& DefaultAssetSlot() { return StateOfCurrentApplication<DefaultSprites>().asset; }

// One code point from UTF-8 at s[i]; advances i. Bad bytes read as U+FFFD.
uint32_t DecodeUtf8(const std::string& s, size_t& i) {
    // Without the unsigned cast, bytes from 0x80 up could be negative where char is signed and
    // would pass the ASCII test below.
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = 0;
    uint32_t cp = 0;
    if (b < 0x80) { ++i; return b; }
    // The lead byte gives the count of continuation bytes and the top bits. For C3 A9, cp starts
    // as 3, then (3 << 6) | 0x29 gives 0xE9 and i moves by 2.
    if ((b & 0xE0) == 0xC0) { extra = 1; cp = b & 0x1F; }
    else if ((b & 0xF0) == 0xE0) { extra = 2; cp = b & 0x0F; }
    else if ((b & 0xF8) == 0xF0) { extra = 3; cp = b & 0x07; }
    else { ++i; return 0xFFFD; }
    // A sequence cut off by the end of the string consumes what is left and yields a single
    // U+FFFD.
    if (i + static_cast<size_t>(extra) >= s.size()) { i = s.size(); return 0xFFFD; }
    for (int k = 1; k <= extra; ++k) {
        const auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        // Steps over the lead byte only, so the byte that broke the sequence is decoded afresh as
        // a possible start of its own.
        if ((c & 0xC0) != 0x80) { ++i; return 0xFFFD; }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += static_cast<size_t>(extra) + 1;
    return cp;
}

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Blanks are trimmed outside the quotes only. A lone or mismatched quote stays in the value, which
// then fails in the number and colour parsers.
std::string Unquote(std::string v) {
    v = Trim(v);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    return v;
}

bool ParseInt(const std::string& v, int& out) {
    // strtol converts nothing from an empty string and leaves end on the terminator, so the check
    // below would accept it as 0.
    if (v.empty()) return false;
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    // Anything after the digits, as in "3px", rejects the whole value and leaves out untouched.
    if (*end != '\0') return false;
    out = static_cast<int>(n);
    return true;
}

// Accepts the listed names in lower case only, or '#' with six or eight hex digits. On failure out
// keeps its value.
bool ParseColor(const std::string& v, Color& out) {
    static const std::pair<const char*, Color> kNamed[] = {
        {"white", Color::White()}, {"black", Color::Black()}, {"red", {1, 0, 0, 1}},
        {"green", {0, 1, 0, 1}},   {"blue", {0, 0, 1, 1}},    {"yellow", {1, 0.92f, 0.016f, 1}}};
    for (const auto& [name, c] : kNamed)
        if (v == name) { out = c; return true; }
    if (v.size() != 7 && v.size() != 9) return false;
    if (v[0] != '#') return false;
    // Every digit is checked here so that a malformed value is refused and the tag shows as text.
    for (size_t k = 1; k < v.size(); ++k)
        if (!std::isxdigit(static_cast<unsigned char>(v[k]))) return false;
    out = Color::FromHex(v.c_str());
    return true;
}

// Decides both where a line may wrap and which trailing items are left out of its width. A
// no-break space (U+00A0) is not among them, so it holds words together.
bool IsSpace(uint32_t cp) { return cp == ' ' || cp == '\t' || cp == 0x3000; }

}  // namespace

// Labels that use the default asset notice a swap on their next Rebuild, because the pointer from
// Sprites() is part of the settings hash.
void RichText::SetDefaultSpriteAsset(std::shared_ptr<SpriteAsset> asset) { DefaultAssetSlot() = std::move(asset); }
const std::shared_ptr<SpriteAsset>& RichText::DefaultSpriteAsset() { return DefaultAssetSlot(); }

const SpriteAsset* RichText::Sprites() const {
    return spriteAsset ? spriteAsset.get() : DefaultAssetSlot().get();
}

// Setting the same text again keeps the finished layout. Otherwise the work waits until something
// asks for the layout.
void RichText::SetText(std::string_view text) {
    if (text == _text) return;
    _text.assign(text);  // reuses the label's buffer: changing numbers do not allocate
    _dirty = true;
}

namespace {

// Auto-sizing measures a changing text at many sizes: a label keeps the few it used
// last (its drawn glyphs hold their own font), so that what it holds stays bounded.
constexpr size_t kKeptSizes = 6;

template <class Kept, class Make>
std::shared_ptr<Font> KeptOrNew(std::vector<Kept>& kept, uint32_t& tick, int px, int outline, Make make) {
    // A small least-recently-used list: a hit refreshes its tick, and make runs only on a miss. A
    // null result is not stored, so the next call tries again.
    for (Kept& k : kept)
        if (k.px == px && k.outline == outline) {
            k.used = ++tick;
            return k.font;
        }
    std::shared_ptr<Font> f = make();
    if (!f) return f;
    // Evicts the entry with the lowest tick before adding, which keeps the list at kKeptSizes or
    // fewer.
    if (kept.size() >= kKeptSizes)
        kept.erase(std::min_element(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.used < b.used; }));
    kept.push_back({px, outline, ++tick, f});
    return f;
}

}  // namespace

std::shared_ptr<Font> RichText::FontAt(float size) const {
    // Layout asks per character; keep the few sizes a label uses at hand.
    const int px = std::clamp(static_cast<int>(std::lround(size)), 4, 512);
    const std::string& path = fontPath.empty() ? Font::DefaultPath() : fontPath;
    // Kept entries record size and outline but not the path, so a changed path must empty both
    // lists or the old face would be found again.
    if (_fontsFor != path) {
        _fonts.clear();
        _outlineFonts.clear();
        _fontsFor = path;
    }
    return KeptOrNew(_fonts, _fontTick, px, 0, [&] { return Font::Get(path, px); });
}

std::shared_ptr<Font> RichText::OutlineFontFor(const Font& fill, int outline) const {
    // Uses the fill font's pixel size, so one scale fits both faces. The path is the one FontAt
    // last stored, so the fill font should be fetched first.
    return KeptOrNew(_outlineFonts, _fontTick, fill.pixelSize(), outline, [&] {
        return Font::Get(_fontsFor.empty() ? Font::DefaultPath() : _fontsFor, fill.pixelSize(), outline);
    });
}

// --- parsing -------------------------------------------------------------------------

void RichText::Parse(const std::string& text, float baseSize, std::vector<Item>& out) const {
    out.clear();
    // Open colour and size tags are stacks whose top applies to each new item. A tag that is never
    // closed lasts to the end of the text.
    std::vector<Color> colors;
    std::vector<float> sizes;
    auto current = [&](Item it) {
        it.size = sizes.empty() ? baseSize : sizes.back();
        if (!colors.empty()) { it.hasColor = true; it.color = colors.back(); }
        return it;
    };
    // Returning false makes the caller show the '<' as ordinary text, so each rejection comes
    // before anything is pushed.
    auto handleTag = [&](const std::string& raw) -> bool {
        const std::string tag = Trim(raw);
        // The lowered copy is for recognising the tag; values are cut from the original, so their
        // case survives.
        std::string lower = tag;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower.rfind("sprite", 0) == 0) {
            const size_t eq = tag.rfind('=');
            int index = 0;
            // Takes what stands between "sprite" and the last '='. For "sprite index=3" eq is 12
            // and the head is "index"; "sprite name=3" gives "name" and is refused.
            const std::string head = Trim(lower.substr(6, eq == std::string::npos ? std::string::npos : eq - 6));
            if (eq == std::string::npos || !(head.empty() || head == "index")) return false;
            if (!ParseInt(Unquote(tag.substr(eq + 1)), index)) return false;
            Item it;
            it.sprite = index;
            out.push_back(current(it));
            return true;
        }
        if (lower.rfind("color=", 0) == 0) {
            Color c;
            if (!ParseColor(Unquote(tag.substr(6)), c)) return false;
            colors.push_back(c);
            return true;
        }
        // A closer without an opener is swallowed, not shown.
        if (lower == "/color") { if (!colors.empty()) colors.pop_back(); return true; }
        if (lower.rfind("size=", 0) == 0) {
            std::string v = Unquote(tag.substr(5));
            const bool percent = !v.empty() && v.back() == '%';
            if (percent) v.pop_back();
            char* end = nullptr;
            const float n = std::strtof(v.c_str(), &end);
            if (v.empty() || *end != '\0' || n <= 0) return false;
            // A percentage refers to the enclosing size: at base 36, 50% gives 18 and another 50%
            // inside it gives 9. Auto-sizing varies baseSize, so percentages follow it while plain
            // numbers stay fixed.
            sizes.push_back(percent ? (sizes.empty() ? baseSize : sizes.back()) * n / 100.f : n);
            return true;
        }
        if (lower == "/size") { if (!sizes.empty()) sizes.pop_back(); return true; }
        static const char* kIgnored[] = {"b", "/b", "i", "/i", "u", "/u", "s", "/s"};
        for (const char* k : kIgnored)
            if (lower == k) return true;
        if (lower == "br") {
            Item it;
            it.newline = true;
            out.push_back(current(it));
            return true;
        }
        return false;
    };

    size_t i = 0;
    while (i < text.size()) {
        if (richText && text[i] == '<') {
            const size_t close = text.find('>', i + 1);
            // Another '<' before the '>' means this one is plain text. In "a < b<br>" the first is
            // shown and the second still breaks the line.
            const size_t nextOpen = text.find('<', i + 1);
            if (close != std::string::npos && (nextOpen == std::string::npos || nextOpen > close) &&
                handleTag(text.substr(i + 1, close - i - 1))) {
                i = close + 1;
                continue;
            }
        }
        if (text[i] == '\n') {
            Item it;
            it.newline = true;
            out.push_back(current(it));
            ++i;
            continue;
        }
        Item it;
        it.codepoint = DecodeUtf8(text, i);
        // Dropping '\r' makes "\r\n" a single break. DecodeUtf8 has already moved i, so the loop
        // still progresses.
        if (it.codepoint == '\r') continue;
        out.push_back(current(it));
    }
}

// --- measuring -----------------------------------------------------------------------

float RichText::Advance(const Item& it, uint32_t previous) const {
    // Returns how far the pen moves in label units, spacing included. Rebuild must move its pen by
    // the same sums, or the drawn text would drift from the measured widths used for wrapping and
    // alignment.
    if (it.newline) return 0;
    if (it.sprite >= 0) {
        const SpriteAsset* set = Sprites();
        const Sprite* s = set ? set->Get(it.sprite) : nullptr;
        // A missing or flat sprite takes no room, not even the character spacing.
        if (!s || s->rect.height <= 0) return 0;
        // Sprites are as tall as the text size and keep their aspect: at size 36 a 64 by 32 sprite
        // is 72 wide.
        return it.size * s->rect.width / s->rect.height + characterSpacing;
    }
    std::shared_ptr<Font> f = FontAt(it.size);
    if (!f) return 0;
    const float k = it.size / static_cast<float>(f->pixelSize());
    // A previous of 0 stands for no neighbour, as at a line start or after a sprite. Kerning
    // scales with the font, characterSpacing does not.
    return (f->Advance(it.codepoint) + f->Kerning(previous, it.codepoint)) * k + characterSpacing;
}

void RichText::BreakLines(const std::vector<Item>& items, float width, bool wrap, std::vector<Line>& lines) const {
    lines.clear();
    Line line;
    float x = 0;
    size_t lastSpace = std::string::npos;
    uint32_t prev = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        if (it.newline) {
            // The newline item falls between two lines and belongs to neither.
            line.last = i;
            lines.push_back(line);
            line = Line{};
            line.first = i + 1;
            x = 0;
            prev = 0;
            lastSpace = std::string::npos;
            continue;
        }
        const float adv = Advance(it, prev);
        const bool space = it.sprite < 0 && IsSpace(it.codepoint);
        // Blanks never start a new line; they hang over the edge and are trimmed later. Requiring
        // i > line.first puts at least one item on each wrapped line, even when the width is
        // smaller than a character.
        if (wrap && !space && x + adv > width + 0.01f && i > line.first) {
            size_t next = i;
            // Breaks after the last blank, or before item i if the line has none. For "ab cd"
            // overflowing at 'd', i is 4 and lastSpace 2, so this line becomes [0, 2) and the next
            // starts at 3.
            if (lastSpace != std::string::npos && lastSpace >= line.first) next = lastSpace + 1;
            line.last = next == i ? i : lastSpace;
            lines.push_back(line);
            line = Line{};
            line.first = next;
            x = 0;
            prev = 0;
            // Items carried over to the new line are measured again, since the first of them has
            // lost its kerning partner.
            for (size_t k = next; k < i; ++k) {
                x += Advance(items[k], prev);
                prev = items[k].sprite < 0 ? items[k].codepoint : 0;
            }
            lastSpace = std::string::npos;
        }
        // Asked again instead of reusing adv, because a wrap may have reset prev and with it the
        // kerning.
        x += Advance(it, prev);
        prev = it.sprite < 0 ? it.codepoint : 0;
        if (space) lastSpace = i;
    }
    // The last line is added even when empty, so empty text gives one line and a trailing newline
    // gives an extra one.
    line.last = items.size();
    lines.push_back(line);

    // Metrics; trailing blanks do not count towards a line's width.
    const float base = fontSize;
    for (Line& l : lines) {
        float w = 0, trimmed = 0;
        prev = 0;
        float asc = 0, desc = 0, height = 0;
        for (size_t k = l.first; k < l.last; ++k) {
            const Item& it = items[k];
            w += Advance(it, prev);
            prev = it.sprite < 0 ? it.codepoint : 0;
            // trimmed follows w only at visible items, so it stops at the last one while blanks
            // inside the line still count.
            if (!(it.sprite < 0 && IsSpace(it.codepoint))) trimmed = w;
            // The largest metrics on the line win, so mixed sizes share one baseline. Sprites
            // count with the font metrics of their size.
            if (std::shared_ptr<Font> f = FontAt(it.size)) {
                const float s = it.size / static_cast<float>(f->pixelSize());
                asc = std::max(asc, f->ascent() * s);
                desc = std::max(desc, f->descent() * s);
                height = std::max(height, f->lineSkip() * s);
            }
        }
        // An empty line has no items to measure. It takes the size in force at its newline, or
        // fontSize when it starts past the last item.
        if (height == 0) {
            const float size = l.first < items.size() ? items[l.first].size : base;
            if (std::shared_ptr<Font> f = FontAt(size)) {
                const float s = size / static_cast<float>(f->pixelSize());
                asc = f->ascent() * s;
                desc = f->descent() * s;
                height = f->lineSkip() * s;
            }
        }
        l.width = trimmed;
        l.ascent = asc;
        l.descent = desc;
        // Only the height is scaled; ascent and descent stay as they are, and Rebuild splits the
        // difference evenly above and below the text.
        l.height = height * lineSpacing;
    }
}

// Takes the size as an argument because Rebuild calls this while auto-sizing; asking
// currentFontSize() here would lead back into Rebuild.
Vec2 RichText::Measure(const std::string& text, float size, float width, bool wrap) const {
    std::vector<Item> items;
    std::vector<Line> lines;
    Parse(text, size, items);
    BreakLines(items, width, wrap, lines);
    Vec2 out;
    for (const Line& l : lines) {
        out.x = std::max(out.x, l.width);
        out.y += l.height;
    }
    return out;
}

Vec2 RichText::GetPreferredValues(const std::string& text) const {
    // The width of 0 is never looked at, since wrapping is off.
    return Measure(text, currentFontSize(), 0, false);
}

Vec2 RichText::GetPreferredValues(const std::string& text, float width) const {
    return Measure(text, currentFontSize(), width, enableWordWrapping);
}

void RichText::PrepareGlyphs(std::string_view chars) const {
    const float size = currentFontSize();
    std::shared_ptr<Font> f = FontAt(size);
    if (!f) return;
    // The stroke as drawing picks it: outlineWidth in label units over the atlas's scale.
    std::shared_ptr<Font> stroked;
    if (outline && outlineWidth > 0) {
        const float perPixel = size / static_cast<float>(f->pixelSize());
        stroked = OutlineFontFor(*f, std::max(1, static_cast<int>(std::lround(outlineWidth / perPixel))));
    }
    // Each byte is taken as a code point, which matches the drawn character for ASCII such as
    // digits.
    for (const char c : chars) {
        const auto cp = static_cast<uint32_t>(static_cast<unsigned char>(c));
        f->GetGlyph(cp);
        if (stroked) stroked->GetGlyph(cp);
    }
}

float RichText::currentFontSize() const {
    // Without auto-sizing the answer needs no layout, so none is built.
    if (!enableAutoSizing) return fontSize;
    Rebuild();
    return _autoSize;
}

// --- layout --------------------------------------------------------------------------

void RichText::Rebuild() const {
    const Rect r = rectTransform().rect();
    // Every setting that shapes the layout goes into this hash; a new one must be mixed in too, or
    // changing it would leave stale quads. Outline and colours are absent because OnPopulate reads
    // them at draw time.
    size_t h = std::hash<std::string>{}(fontPath);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<float>{}(fontSize));
    mix(static_cast<size_t>(alignment));
    mix(enableWordWrapping);
    mix(std::hash<float>{}(lineSpacing));
    mix(std::hash<float>{}(characterSpacing));
    mix(richText);
    mix(enableAutoSizing);
    mix(std::hash<float>{}(fontSizeMin));
    mix(std::hash<float>{}(fontSizeMax));
    mix(std::hash<const void*>{}(Sprites()));
    const Vec2 size{r.width, r.height};
    if (!_dirty && size == _builtFor && h == _settingsHash) return;
    _dirty = false;
    _builtFor = size;
    _settingsHash = h;

    float useSize = fontSize;
    if (enableAutoSizing) {
        auto fits = [&](float s) {
            const Vec2 m = Measure(_text, s, r.width, enableWordWrapping);
            return m.x <= r.width + 0.5f && m.y <= r.height + 0.5f;
        };
        // Swapped limits are tolerated.
        float lo = std::min(fontSizeMin, fontSizeMax), hi = std::max(fontSizeMin, fontSizeMax);
        if (fits(hi)) {
            useSize = hi;
        } else {
            // Ten halvings narrow a range of 10 to 72 to about 0.06. With the first mid at 41, a
            // text that does not fit tries 25.5 next. lo ends as the largest size found to fit, or
            // as the lower limit, which is used untested.
            for (int k = 0; k < 10; ++k) {
                const float mid = (lo + hi) * 0.5f;
                (fits(mid) ? lo : hi) = mid;
            }
            useSize = lo;
        }
    }
    _autoSize = useSize;

    Parse(_text, useSize, _items);
    BreakLines(_items, r.width, enableWordWrapping, _lines);
    _quads.clear();
    float total = 0;
    for (const Line& l : _lines) total += l.height;
    // Reads the enum value as row * 3 + column, so its order matters: 5 is column 2, row 1, giving
    // alignX 1 and alignY 0.5.
    const float alignX = 0.5f * static_cast<float>(static_cast<int>(alignment) % 3);
    const float alignY = 0.5f * static_cast<float>(static_cast<int>(alignment) / 3);
    // y points up, so lines are stacked downwards from here. With height 100, total 40 and alignY
    // 0.5, the text starts 30 below the upper edge; text taller than the rect sticks out by the
    // same rule.
    float top = r.y + r.height - (r.height - total) * alignY;
    const SpriteAsset* set = Sprites();
    _end = {r.x + r.width * alignX, top - total * 0.5f};
    for (const Line& l : _lines) {
        // With height 48, ascent 30 and descent 10, half of the spare 8 goes above, so the
        // baseline lies 34 below top.
        const float baseline = top - (l.height - (l.ascent + l.descent)) * 0.5f - l.ascent;
        float x = r.x + (r.width - l.width) * alignX;
        uint32_t prev = 0;
        for (size_t k = l.first; k < l.last; ++k) {
            const Item& it = _items[k];
            if (it.newline) continue;
            if (it.sprite >= 0) {
                const Sprite* s = set ? set->Get(it.sprite) : nullptr;
                const float adv = Advance(it, prev);
                if (s) {
                    const float hgt = it.size;
                    // Centres the sprite on the middle of the line's ascent and descent, not on
                    // the baseline.
                    const float cy = baseline + (l.ascent - l.descent) * 0.5f;
                    Quad q;
                    q.rect = {x, cy - hgt * 0.5f, adv - characterSpacing, hgt};
                    q.source = s->rect;
                    q.sprite = s;
                    q.isGlyph = false;
                    // A colour run does not tint sprites; OnPopulate draws them white with the
                    // label's alpha.
                    q.hasColor = false;
                    _quads.push_back(q);
                }
                x += adv;
                prev = 0;
                continue;
            }
            std::shared_ptr<Font> f = FontAt(it.size);
            if (!f) continue;
            const float sc = it.size / static_cast<float>(f->pixelSize());
            const float kern = f->Kerning(prev, it.codepoint) * sc;
            const Font::Glyph& g = f->GetGlyph(it.codepoint);
            // Glyphs without a bitmap, such as a blank, make no quad but still move the pen below.
            if (g.atlas.width > 0) {
                Quad q;
                const float w = g.atlas.width * sc, hgt = g.atlas.height * sc;
                const float glyphTop = baseline + f->ascent() * sc;
                // The rect's y is its lower edge, so the bitmap hangs down from the font's ascent
                // line.
                q.rect = {x + kern, glyphTop - hgt, w, hgt};
                q.source = g.atlas;
                q.font = f;
                q.codepoint = it.codepoint;
                q.hasColor = it.hasColor;
                q.color = it.color;
                _quads.push_back(q);
            }
            x += g.advance * sc + kern + characterSpacing;
            prev = it.codepoint;
        }
        // Overwritten by each line, so the last one stays. It includes trailing blanks and
        // spacing, unlike the line's width.
        _end = {x, baseline};
        top -= l.height;
    }
}

const std::vector<RichText::Quad>& RichText::quads() const {
    // The returned reference shows the current layout; a later rebuild refills the same vector.
    Rebuild();
    return _quads;
}

Vec2 RichText::EndOfTextPosition() const {
    Rebuild();
    return _end;
}

int RichText::lineCount() const {
    Rebuild();
    return static_cast<int>(_lines.size());
}

void RichText::OnPopulate(const UIDrawContext& ctx, const ScreenMap& map, Color c) const {
    Rebuild();
    auto draw = [&](const Quad& q, Rect rect, Color col) {
        if (q.isGlyph) {
            const Texture* atlas = q.font->atlas();
            if (!atlas || atlas->width() == 0) return;
            // Quads keep their source in pixels, and the division by the atlas size happens only
            // here, at draw time.
            const float W = static_cast<float>(atlas->width()), H = static_cast<float>(atlas->height());
            AddLocalQuad(ctx, map, atlas, rect, {q.source.x / W, q.source.y / H},
                         {(q.source.x + q.source.width) / W, (q.source.y + q.source.height) / H}, col);
        } else if (q.sprite && q.sprite->texture && q.sprite->texture->width() > 0) {
            // Through the sprite: vector art rasters need not match its rect's pixels.
            Vec2 uv0, uv1;
            const Texture* t = q.sprite->TextureFor({rect.width * map.ax.Length(), rect.height * map.ay.Length()}, uv0, uv1);
            AddLocalQuad(ctx, map, t, rect, uv0, uv1, col);
        }
    };
    // All outlines are drawn before any fill, so no glyph's stroke covers its neighbour.
    if (outline && outlineWidth > 0) {
        // Each glyph once more from the same face stroked outlineWidth wider, behind it
        // (one draw a glyph where eight shifted copies were nine).
        // A see-through outline colour reads as it did when eight copies overlapped.
        Color oc = outlineColor;
        // An alpha of 0.5 becomes 1 - 0.5^4 = 0.9375 before the label's alpha is applied; 0 and 1
        // stay as they are.
        oc.a = (1 - std::pow(1 - std::clamp(oc.a, 0.f, 1.f), 4.f)) * c.a;
        for (const Quad& q : _quads) {
            if (!q.isGlyph || !q.font || q.source.height <= 0) continue;
            // Recovers the scale Rebuild used for this glyph, so runs of different sizes get the
            // same outline width in label units. The height check above keeps this from dividing
            // by zero.
            const float perPixel = q.rect.height / q.source.height;  // label units per atlas pixel
            // A width of 2 at 0.5 units per pixel asks for a stroke of 4; thin outlines keep at
            // least 1. PrepareGlyphs rounds the same way so that it warms the same face.
            const int stroke = std::max(1, static_cast<int>(std::lround(outlineWidth / perPixel)));
            std::shared_ptr<Font> stroked = OutlineFontFor(*q.font, stroke);
            if (!stroked) continue;
            const Font::Glyph& g = stroked->GetGlyph(q.codepoint);
            if (g.atlas.width <= 0) continue;
            Quad behind = q;
            behind.font = stroked;
            behind.source = g.atlas;
            // Moves the larger stroked bitmap left and down by the stroke, so it sits centred
            // behind the fill.
            const Rect rr{q.rect.x - stroke * perPixel, q.rect.y - stroke * perPixel, g.atlas.width * perPixel,
                          g.atlas.height * perPixel};
            draw(behind, rr, oc);
        }
    }
    for (const Quad& q : _quads) {
        // A colour run replaces the label's colour but is multiplied by its alpha, so fading the
        // label fades every part of it.
        Color col = c;
        if (q.hasColor) col = Color{q.color.r, q.color.g, q.color.b, q.color.a * c.a};
        else if (!q.isGlyph) col = Color{1, 1, 1, c.a};
        draw(q, q.rect, col);
    }
}

}  // namespace engine
