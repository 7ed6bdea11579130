/*
 * Turns picture files into sprites and chooses, at each draw, the texture and uvs a sprite is
 * drawn with. A resource path is resolved to a file, looked up in a cache shared by all callers,
 * and loaded on a miss; SVG text is measured and rasterised small first, while other files are
 * decoded once. Drawing goes through Sprite::TextureFor, which turns the size on screen into a
 * raster width and asks the VectorImage for it. A wider raster is made at once or queued on a
 * worker, depending on a flag kept beside the cache. A queued raster is only picked up by a later
 * request for the same picture.
 */
#include "engine/render/image.h"

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>
#include <utility>

#include "engine/core/log.h"
#include "engine/platform/resources.h"
#include "engine/render/detail/raster_worker.h"

namespace engine {
namespace {

void EnsureImageLib() {
    // The static's initialiser runs once per process, so a missing PNG decoder is reported on the
    // first load only.
    static bool done = [] {
        if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) Log::Warn("RENDER: PNG support missing: %s", IMG_GetError());
        return true;
    }();
    (void)done;
}

// A length attribute in pixels (96 per inch); 0 when absent, relative or unreadable.
double ParseLength(std::string_view value) {
    // strtod needs a terminated string, and value is a slice of a larger text, hence the copy.
    const std::string text(value);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod also accepts "inf" and "nan"; the finite test turns those into "no size".
    if (end == text.c_str() || !std::isfinite(v) || v <= 0) return 0;
    std::string unit(end);
    // Dropping spaces makes "10 mm" and "10mm" the same. Units are matched in lower case only.
    unit.erase(std::remove_if(unit.begin(), unit.end(), [](unsigned char c) { return std::isspace(c); }), unit.end());
    if (unit.empty() || unit == "px") return v;
    // 72 points make an inch, so "36pt" gives 48 pixels.
    if (unit == "pt") return v * 96.0 / 72.0;
    if (unit == "pc") return v * 16.0;
    if (unit == "in") return v * 96.0;
    if (unit == "cm") return v * 96.0 / 2.54;
    if (unit == "mm") return v * 96.0 / 25.4;
    return 0;  // %, em, ex: not a size of its own
}

// The value of attribute name inside one tag's text; empty when absent.
std::string_view Attribute(std::string_view tag, std::string_view name) {
    size_t at = 0;
    while ((at = tag.find(name, at)) != std::string_view::npos) {
        // The name must follow whitespace, so a search for "width" passes over the one inside
        // "stroke-width".
        const bool starts = at > 0 && std::isspace(static_cast<unsigned char>(tag[at - 1]));
        size_t p = at + name.size();
        while (p < tag.size() && std::isspace(static_cast<unsigned char>(tag[p]))) ++p;
        if (starts && p < tag.size() && tag[p] == '=') {
            ++p;
            while (p < tag.size() && std::isspace(static_cast<unsigned char>(tag[p]))) ++p;
            if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
                // The value ends at the same kind of quote that opened it, so the other kind may
                // appear inside.
                const size_t close = tag.find(tag[p], p + 1);
                if (close == std::string_view::npos) return {};
                return tag.substr(p + 1, close - p - 1);
            }
        }
        at += name.size();
    }
    return {};
}

}  // namespace

bool ReadSvgSize(std::string_view svg, double& width, double& height) {
    width = height = 0;
    const size_t open = svg.find("<svg");
    if (open == std::string_view::npos) return false;
    const size_t close = svg.find('>', open);
    if (close == std::string_view::npos) return false;
    const std::string_view tag = svg.substr(open, close - open);
    width = ParseLength(Attribute(tag, "width"));
    height = ParseLength(Attribute(tag, "height"));
    // A missing or relative side comes from the view box, keeping its aspect.
    double vw = 0, vh = 0;
    const std::string box(Attribute(tag, "viewBox"));
    if (!box.empty()) {
        // Four numbers split by commas or spaces: "0 0 200 100" gives vw 200 and vh 100. If one is
        // unreadable the loop stops with n below 4 and the box is ignored.
        double v[4] = {0, 0, 0, 0};
        const char* p = box.c_str();
        int n = 0;
        for (; n < 4; ++n) {
            while (*p == ',' || std::isspace(static_cast<unsigned char>(*p))) ++p;
            char* end = nullptr;
            v[n] = std::strtod(p, &end);
            if (end == p || !std::isfinite(v[n])) break;
            p = end;
        }
        if (n == 4 && v[2] > 0 && v[3] > 0) {
            vw = v[2];
            vh = v[3];
        }
    }
    // With a 200 x 100 view box, a width of 50 alone gives a height of 50 * 100 / 200 = 25, and no
    // sides at all give 200 x 100.
    if (width <= 0 && height <= 0) {
        width = vw;
        height = vh;
    } else if (width <= 0) {
        // vw and vh are set together, so testing vw also keeps the division by vh from being one
        // by zero.
        width = vw > 0 ? height * vw / vh : 0;
    } else if (height <= 0) {
        height = vw > 0 ? width * vh / vw : 0;
    }
    // Tested again because a derived side can overflow or come out as 0.
    return width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height);
}

namespace {

// Smallest power of two not below v: 600 gives 1024 and 1024 stays. It stops at kMaxRaster, so the
// result can be less than v; NaN gives 1.
int NextPowerOfTwo(float v) {
    int p = 1;
    while (p < v && p < VectorImage::kMaxRaster) p <<= 1;
    return p;
}

// The raster of a picture declared width x height made wide pixels across, with both
// sides inside kMaxRaster (a long thin picture is limited by its long side).
void RasterBox(double declaredW, double declaredH, double wide, int& w, int& h) {
    // Both declared sides must be above 0. For 8000 x 100 made 8000 wide, the scale drops from 1
    // to 4096 / 8000 = 0.512, giving 4096 x 51. The lower clamp keeps a very thin side from
    // rounding to 0.
    double scale = wide / declaredW;
    scale = std::min(scale, VectorImage::kMaxRaster / std::max(declaredW, declaredH));
    w = std::clamp(static_cast<int>(std::lround(declaredW * scale)), 1, VectorImage::kMaxRaster);
    h = std::clamp(static_cast<int>(std::lround(declaredH * scale)), 1, VectorImage::kMaxRaster);
}

bool ReadFile(const std::filesystem::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    // Only a file that cannot be opened fails here. An empty one succeeds with empty text, which
    // FromText then refuses.
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// "0" < "1" < "2" < "10" < "100" < "a": digits compare as numbers.
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t i2 = i, j2 = j;
            while (i2 < a.size() && std::isdigit(static_cast<unsigned char>(a[i2]))) ++i2;
            while (j2 < b.size() && std::isdigit(static_cast<unsigned char>(b[j2]))) ++j2;
            std::string na = a.substr(i, i2 - i), nb = b.substr(j, j2 - j);
            // Without leading zeros the longer run of digits is the larger number, and equal
            // lengths compare as text, so no run is too long to compare. A run of zeros becomes
            // empty (find_first_not_of gives npos, cut to the size) and sorts before every other
            // number.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = i2;
            j = j2;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // One name is used up here, so the one with nothing left sorts first: "a" before "a1". "01"
    // and "1" come out equal.
    return a.size() - i < b.size() - j;
}

struct SpriteCache {
    std::map<std::string, std::shared_ptr<Sprite>> byPath;  // resolved file -> sprite
    bool rastersInBackground = false;
};
// Built on first use, so it is ready even for a call made while other statics are being
// initialised.
SpriteCache& Cache() {
    static SpriteCache cache;
    return cache;
}

}  // namespace

// --- VectorImage ---------------------------------------------------------------

std::shared_ptr<VectorImage> VectorImage::FromText(std::string svg, std::string debugName) {
    EnsureImageLib();
    // SDL_image leaks its parse result on text that holds no picture; refuse it here.
    if (svg.find("<svg") == std::string::npos) {
        Log::Error("RENDER: %s is not svg", debugName.c_str());
        return nullptr;
    }
    double declaredW = 0, declaredH = 0;
    // The upper limit also keeps the rounded sizes below within the range of int.
    if (!ReadSvgSize(svg, declaredW, declaredH) || declaredW > kMaxDeclared || declaredH > kMaxDeclared) {
        Log::Error("RENDER: svg %s declares no drawable size (%gx%g), skipped", debugName.c_str(), declaredW,
                   declaredH);
        return nullptr;
    }
    // The nominal raster is small; larger ones are made when the art is drawn larger.
    int w = 0, h = 0;
    // Scales the long side down to kNominalRaster but never enlarges: 2048 x 1024 is made 1024 x
    // 512, and 100 x 50 stays as it is.
    RasterBox(declaredW, declaredH, declaredW * std::min(1.0, kNominalRaster / std::max(declaredW, declaredH)), w, h);
    SDL_Surface* s = detail::RasteriseSvgText(svg, w, h);
    if (!s || s->w <= 0 || s->h <= 0) {
        Log::Error("RENDER: cannot read svg %s: %s", debugName.c_str(), IMG_GetError());
        if (s) SDL_FreeSurface(s);
        return nullptr;
    }
    auto image = std::make_shared<VectorImage>();
    // At least 1, because TextureFor divides by the nominal size.
    image->_nominalWidth = std::max(1, static_cast<int>(std::lround(declaredW)));
    image->_nominalHeight = std::max(1, static_cast<int>(std::lround(declaredH)));
    image->_nominal = Texture::FromSurface(s, debugName);
    if (!image->_nominal) return nullptr;
    // Moved only now, since the rasteriser above still needed the text. Every later raster starts
    // from this copy.
    image->_svg = std::make_shared<const std::string>(std::move(svg));
    image->_name = std::move(debugName);
    return image;
}

int VectorImage::rasterWidth() const { return _raster ? _raster->width() : (_nominal ? _nominal->width() : 0); }

int VectorImage::pendingWidth() const { return _pending ? _pending->width() : 0; }

const Texture* VectorImage::RasterFor(float pixelsWide) { return Raster(pixelsWide, true); }

// With background rasters on, now is false and the call returns without rasterising.
const Texture* VectorImage::RasterForDrawing(float pixelsWide) {
    return Raster(pixelsWide, !Images::rastersInBackground());
}

// Swaps in the worker's result. It runs at the start of each request, so the Texture is created
// and _raster replaced on the caller's thread, not the worker's.
void VectorImage::TakeFinished() {
    if (!_pending || !_pending->done()) return;
    // Moving the job out clears _pending on every path below, so a failed or outdated job is not
    // looked at twice.
    const std::shared_ptr<detail::RasterJob> job = std::move(_pending);
    const int bucket = std::exchange(_pendingBucket, 0);
    SDL_Surface* s = job->TakeSurface();
    if (!s) {
        Log::Warn("RENDER: cannot rasterise %s at %dx%d: %s", _name.c_str(), job->width(), job->height(),
                  job->error().c_str());
        // Buckets up to this width are not tried again, while a larger one still is. The max keeps
        // an earlier, larger failure in force.
        _failedWidth = std::max(_failedWidth, bucket);
        return;
    }
    if (s->w <= rasterWidth()) {
        SDL_FreeSurface(s);  // a larger one was made at once meanwhile
        return;
    }
    // The raster replaced may still be drawn by this frame: textures retire after it.
    if (auto t = Texture::FromSurface(s, _name + "@" + std::to_string(s->w))) _raster = std::move(t);
}

// Returns the widest raster there is, after trying to widen it if pixelsWide asks for more. A
// finished job is taken first, so that its width counts in the tests below.
const Texture* VectorImage::Raster(float pixelsWide, bool now) {
    TakeFinished();
    const Texture* current = _raster ? _raster.get() : _nominal.get();
    if (!(pixelsWide > static_cast<float>(rasterWidth()))) return current;  // also NaN
    // Power-of-two buckets, but the declared size when that is enough (a full-screen
    // backdrop drawn 1:1 needs 1080 across, not 2048).
    int bucket = NextPowerOfTwo(pixelsWide);
    // With a nominal width of 1080, a request for 1080 uses 1080 instead of 2048, but one for 700
    // uses 1024, which is smaller still.
    if (pixelsWide <= static_cast<float>(_nominalWidth) && _nominalWidth < bucket) bucket = _nominalWidth;
    // Past the cap the bucket stays at kMaxRaster, so a raster that wide already ends the matter
    // here.
    if (bucket <= rasterWidth() || bucket <= _failedWidth) return current;
    int w = 0, h = 0;
    RasterBox(_nominalWidth, _nominalHeight, bucket, w, h);
    // Tall art reaches the cap by its height: 1000 x 8000 can be no wider than 512, whatever the
    // bucket. Without this test it would be rasterised again at the same size on every draw.
    if (w <= rasterWidth()) return current;  // at the cap already
    if (!now) {
        if (_pending && _pendingBucket >= bucket) return current;  // on its way
        // A smaller one still queued is dropped: nobody holds it any more.
        _pending = detail::RasterWorker::Get().Submit(_svg, w, h);
        _pendingBucket = bucket;
        return current;
    }
    SDL_Surface* s = detail::RasteriseSvgText(*_svg, w, h);
    if (!s) {
        // Keep drawing the old raster; a failure here is not worth a frame.
        Log::Warn("RENDER: cannot rasterise %s at %dx%d: %s", _name.c_str(), w, h, IMG_GetError());
        _failedWidth = bucket;  // do not try this size again
        return current;
    }
    // A queued raster no larger than this one would be thrown away on arrival, so it is dropped
    // now. A larger one stays on its way.
    if (_pendingBucket <= bucket) {
        _pending.reset();
        _pendingBucket = 0;
    }
    // The raster replaced may still be drawn by this frame: textures retire after it.
    if (auto t = Texture::FromSurface(s, _name + "@" + std::to_string(w))) _raster = std::move(t);
    // Read from the members again, because current may point to the texture just replaced.
    return _raster ? _raster.get() : _nominal.get();
}

// --- Sprite ----------------------------------------------------------------------

const Texture* Sprite::TextureFor(Vec2 outputPixels, Vec2& uvMin, Vec2& uvMax) const {
    if (vector) {
        const float nw = static_cast<float>(vector->nominalWidth()), nh = static_cast<float>(vector->nominalHeight());
        // Output scales below 1 are ignored, so a small window does not lower the raster's
        // quality.
        const float scale = std::max(1.f, Screen::outputScale());
        // Pixels across the whole picture, though only rect of it is drawn.
        const float wanted = rect.width > 0 ? outputPixels.x * scale * nw / rect.width : 0;
        // Only the width decides. A rect 256 wide in a picture 1024 wide, drawn 300 across at
        // scale 2, wants 300 * 2 * 1024 / 256 = 2400 pixels. An empty rect wants 0 and gets the
        // current raster.
        const Texture* t = vector->RasterForDrawing(wanted);
        // Divided by the nominal size, not the raster's, so the uvs stay the same whichever raster
        // is returned.
        uvMin = {rect.x / nw, rect.y / nh};
        uvMax = {(rect.x + rect.width) / nw, (rect.y + rect.height) / nh};
        return t;
    }
    const Texture* t = texture ? texture.get() : Texture::White().get();
    // The white texture, or one without pixels, is used whole, as rect means nothing in it and a
    // zero size cannot be divided by.
    if (!texture || t->width() <= 0 || t->height() <= 0) {
        uvMin = {0, 0};
        uvMax = {1, 1};
        return t;
    }
    const float tw = static_cast<float>(t->width()), th = static_cast<float>(t->height());
    uvMin = {rect.x / tw, rect.y / th};
    uvMax = {(rect.x + rect.width) / tw, (rect.y + rect.height) / th};
    return t;
}

// --- Images ----------------------------------------------------------------------

std::shared_ptr<Sprite> Images::LoadSpriteFile(const std::filesystem::path& file) {
    EnsureImageLib();
    auto sprite = std::make_shared<Sprite>();
    sprite->name = file.stem().string();
    std::string ext = file.extension().string();
    // Lower case, so "A.SVG" is taken as vector art too.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".svg") {
        std::string text;
        if (!ReadFile(file, text)) {
            Log::Error("RENDER: cannot open %s", file.string().c_str());
            return nullptr;
        }
        sprite->vector = VectorImage::FromText(std::move(text), file.string());
        if (!sprite->vector) return nullptr;
        // Code that reads texture directly gets the small first raster; TextureFor goes through
        // vector instead.
        sprite->texture = sprite->vector->nominal();
    } else {
        SDL_Surface* s = IMG_Load(file.string().c_str());
        if (!s) {
            Log::Error("RENDER: cannot load %s: %s", file.string().c_str(), IMG_GetError());
            return nullptr;
        }
        sprite->texture = Texture::FromSurface(s, file.string());
        if (!sprite->texture) return nullptr;
    }
    // Vector art is as large as it declares, whatever its first raster.
    sprite->rect = sprite->vector ? Rect{0, 0, static_cast<float>(sprite->vector->nominalWidth()),
                                         static_cast<float>(sprite->vector->nominalHeight())}
                                  : Rect{0, 0, static_cast<float>(sprite->texture->width()),
                                         static_cast<float>(sprite->texture->height())};
    return sprite;
}

std::shared_ptr<Sprite> Images::LoadSprite(const std::string& path) {
    // Keyed by the file found, so a change of asset roots never serves a stale picture.
    auto file = Resources::Resolve(path, {".svg", ".png"});
    if (!file) return nullptr;
    auto& cache = Cache().byPath;
    // Normalised, so "a/./b.png" and "a/b.png" share one entry.
    const std::string key = file->lexically_normal().string();
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    auto sprite = LoadSpriteFile(*file);
    // Only successes are kept, so a failed file is tried again on the next call. Callers of one
    // path share a single Sprite, and a change made by one is seen by the others.
    if (sprite) cache[key] = sprite;
    return sprite;
}

std::vector<std::shared_ptr<Sprite>> Images::LoadAllSprites(const std::string& folder) {
    std::vector<std::shared_ptr<Sprite>> out;
    // Absolute paths and names containing ".." give an empty result without a log line.
    if (folder.empty() || folder.front() == '/' || folder.find("..") != std::string::npos) return out;
    // The first root holding the folder wins, as for single files.
    for (const auto& root : Resources::Roots()) {
        // With an error code, a root lacking the folder is skipped rather than throwing.
        std::error_code ec;
        const auto dir = root / folder;
        if (!std::filesystem::is_directory(dir, ec)) continue;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            if (!entry.is_regular_file(ec)) continue;
            std::string ext = entry.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            if (ext != ".svg" && ext != ".png") continue;
            std::string stem = entry.path().stem().string();
            // "1.svg" and "1.png" give one name; LoadSprite then picks the .svg.
            if (std::find(names.begin(), names.end(), stem) == names.end()) names.push_back(stem);
        }
        std::sort(names.begin(), names.end(), NaturalLess);
        const std::string prefix = folder.back() == '/' ? folder : folder + "/";
        // Pictures that fail to load are left out, so an index in the result need not match the
        // file's place in the folder.
        for (const auto& n : names)
            if (auto s = LoadSprite(prefix + n)) out.push_back(std::move(s));
        // Returns even when the folder holds no pictures; the warning below is for a folder found
        // under no root.
        return out;
    }
    Log::Warn("RENDER: no sprite folder %s", folder.c_str());
    return out;
}

// Sprites still held elsewhere stay valid, but loading the same path again makes a separate
// object.
void Images::ClearCache() { Cache().byPath.clear(); }

// Read at each draw, so it can change at any time. A raster already queued when it is turned off
// is still taken by a later request.
void Images::SetRastersInBackground(bool on) { Cache().rastersInBackground = on; }
bool Images::rastersInBackground() { return Cache().rastersInBackground; }
void Images::FinishBackgroundRasters() { detail::RasterWorker::Get().WaitIdle(); }

std::vector<std::shared_ptr<Sprite>> LoadAllSprites(const std::string& folder) { return Images::LoadAllSprites(folder); }

}  // namespace engine
