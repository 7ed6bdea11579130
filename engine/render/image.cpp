#include "engine/render/image.h"

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/core/log.h"
#include "engine/platform/resources.h"

namespace engine {
namespace {

void EnsureImageLib() {
    static bool done = [] {
        if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) Log::Warn("RENDER: PNG support missing: %s", IMG_GetError());
        return true;
    }();
    (void)done;
}

SDL_Surface* RasteriseSvg(const std::string& svg, int width, int height) {
    SDL_RWops* rw = SDL_RWFromConstMem(svg.data(), static_cast<int>(svg.size()));
    if (!rw) return nullptr;
    SDL_Surface* s = (width > 0 || height > 0) ? IMG_LoadSizedSVG_RW(rw, width, height) : IMG_LoadSVG_RW(rw);
    SDL_RWclose(rw);
    return s;
}

int NextPowerOfTwo(float v) {
    int p = 1;
    while (p < v && p < VectorImage::kMaxRaster) p <<= 1;
    return p;
}

bool ReadFile(const std::filesystem::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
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
    return a.size() - i < b.size() - j;
}

struct SpriteCache {
    std::map<std::string, std::shared_ptr<Sprite>> byPath;  // resolved file -> sprite
};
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
    SDL_Surface* s = RasteriseSvg(svg, 0, 0);
    if (!s || s->w <= 0 || s->h <= 0) {
        Log::Error("RENDER: cannot read svg %s: %s", debugName.c_str(), IMG_GetError());
        if (s) SDL_FreeSurface(s);
        return nullptr;
    }
    auto image = std::make_shared<VectorImage>();
    image->_nominalWidth = s->w;
    image->_nominalHeight = s->h;
    image->_nominal = Texture::FromSurface(s, debugName);
    if (!image->_nominal) return nullptr;
    image->_svg = std::move(svg);
    image->_name = std::move(debugName);
    return image;
}

namespace {
// Replaced rasters wait out the frame that may still draw them, and one more (a back
// end may present its last list again).
struct RetiredRasters {
    std::vector<std::shared_ptr<Texture>> thisFrame, lastFrame;
};
RetiredRasters& Retired() {
    static RetiredRasters r;
    return r;
}
}  // namespace

void VectorImage::ReleaseRetiredRasters() {
    RetiredRasters& r = Retired();
    r.lastFrame.clear();
    std::swap(r.lastFrame, r.thisFrame);
}

int VectorImage::rasterWidth() const { return _raster ? _raster->width() : _nominalWidth; }

const Texture* VectorImage::RasterFor(float pixelsWide) {
    if (pixelsWide <= static_cast<float>(rasterWidth())) return _raster ? _raster.get() : _nominal.get();
    const int bucket = NextPowerOfTwo(pixelsWide);
    if (bucket <= rasterWidth()) return _raster ? _raster.get() : _nominal.get();
    const int height = std::max(1, static_cast<int>(std::lround(static_cast<double>(bucket) * _nominalHeight /
                                                                 _nominalWidth)));
    SDL_Surface* s = RasteriseSvg(_svg, bucket, height);
    if (!s) {
        // Keep drawing the old raster; a failure here is not worth a frame.
        Log::Warn("RENDER: cannot rasterise %s at %d: %s", _name.c_str(), bucket, IMG_GetError());
        _nominalWidth = std::max(_nominalWidth, bucket);  // do not try this size again
        return _raster ? _raster.get() : _nominal.get();
    }
    if (auto t = Texture::FromSurface(s, _name + "@" + std::to_string(bucket))) {
        // The frame being built may already hold the old raster.
        if (_raster) Retired().thisFrame.push_back(std::move(_raster));
        _raster = std::move(t);
    }
    return _raster ? _raster.get() : _nominal.get();
}

// --- Sprite ----------------------------------------------------------------------

const Texture* Sprite::TextureFor(Vec2 outputPixels, Vec2& uvMin, Vec2& uvMax) const {
    if (vector) {
        const float nw = static_cast<float>(vector->nominalWidth()), nh = static_cast<float>(vector->nominalHeight());
        const float scale = std::max(1.f, Screen::outputScale());
        // Pixels across the whole picture, though only rect of it is drawn.
        const float wanted = rect.width > 0 ? outputPixels.x * scale * nw / rect.width : 0;
        const Texture* t = vector->RasterFor(wanted);
        uvMin = {rect.x / nw, rect.y / nh};
        uvMax = {(rect.x + rect.width) / nw, (rect.y + rect.height) / nh};
        return t;
    }
    const Texture* t = texture ? texture.get() : Texture::White().get();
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
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".svg") {
        std::string text;
        if (!ReadFile(file, text)) {
            Log::Error("RENDER: cannot open %s", file.string().c_str());
            return nullptr;
        }
        sprite->vector = VectorImage::FromText(std::move(text), file.string());
        if (!sprite->vector) return nullptr;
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
    sprite->rect = {0, 0, static_cast<float>(sprite->texture->width()), static_cast<float>(sprite->texture->height())};
    return sprite;
}

std::shared_ptr<Sprite> Images::LoadSprite(const std::string& path) {
    // Keyed by the file found, so a change of asset roots never serves a stale picture.
    auto file = Resources::Resolve(path, {".svg", ".png"});
    if (!file) return nullptr;
    auto& cache = Cache().byPath;
    const std::string key = file->lexically_normal().string();
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    auto sprite = LoadSpriteFile(*file);
    if (sprite) cache[key] = sprite;
    return sprite;
}

std::vector<std::shared_ptr<Sprite>> Images::LoadAllSprites(const std::string& folder) {
    std::vector<std::shared_ptr<Sprite>> out;
    if (folder.empty() || folder.front() == '/' || folder.find("..") != std::string::npos) return out;
    // The first root holding the folder wins, as for single files.
    for (const auto& root : Resources::Roots()) {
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
            if (std::find(names.begin(), names.end(), stem) == names.end()) names.push_back(stem);
        }
        std::sort(names.begin(), names.end(), NaturalLess);
        const std::string prefix = folder.back() == '/' ? folder : folder + "/";
        for (const auto& n : names)
            if (auto s = LoadSprite(prefix + n)) out.push_back(std::move(s));
        return out;
    }
    Log::Warn("RENDER: no sprite folder %s", folder.c_str());
    return out;
}

void Images::ClearCache() { Cache().byPath.clear(); }

std::vector<std::shared_ptr<Sprite>> LoadAllSprites(const std::string& folder) { return Images::LoadAllSprites(folder); }

}  // namespace engine
