#pragma once
// Pictures from files: PNG bitmaps and SVG vector art, both through SDL2_image.
//
// A sprite file "<path>.svg" or "<path>.png" becomes one Sprite covering the whole
// picture (pivot centre, 100 pixels per unit). SVG art keeps its source text and is
// rasterised again, in power-of-two buckets, whenever it is drawn larger than its
// current raster, so it stays crisp at any window size.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/draw.h"

namespace engine {

class VectorImage {
public:
    /// Parses svg text; null (and a log line) when it is not drawable.
    static std::shared_ptr<VectorImage> FromText(std::string svg, std::string debugName);

    int nominalWidth() const { return _nominalWidth; }
    int nominalHeight() const { return _nominalHeight; }
    /// The art at its nominal size (what Sprite::texture holds).
    const std::shared_ptr<Texture>& nominal() const { return _nominal; }
    /// A raster at least pixelsWide across (rounded up to a power of two, at most
    /// kMaxRaster). Grows only: a smaller request returns the largest raster so far.
    const Texture* RasterFor(float pixelsWide);
    /// Width of the largest raster made so far.
    int rasterWidth() const;

    static constexpr int kMaxRaster = 4096;

    /// Called after each present: rasters replaced while a frame was built (the same
    /// art drawn larger later in that frame) are freed once no list can hold them.
    static void ReleaseRetiredRasters();

private:
    std::string _svg;
    std::string _name;
    int _nominalWidth = 0;
    int _nominalHeight = 0;
    std::shared_ptr<Texture> _nominal;
    std::shared_ptr<Texture> _raster;  // the largest bucket, when above nominal
};

class Images {
public:
    /// Loads a .svg or .png file into a sprite named after the file's stem.
    static std::shared_ptr<Sprite> LoadSpriteFile(const std::filesystem::path& file);
    /// A sprite by resource path ("Sprites/Default/Fruits/1"), .svg before .png,
    /// cached by path. Null (and a log line) when missing.
    static std::shared_ptr<Sprite> LoadSprite(const std::string& path);
    /// Every .svg/.png sprite directly in the resource folder, sorted by name
    /// ("0", "1", "100", ...; numeric names compare as numbers). Empty when missing.
    static std::vector<std::shared_ptr<Sprite>> LoadAllSprites(const std::string& folder);
    /// Drops cached sprites (their textures die with the last user).
    static void ClearCache();
};

/// Shorthand for Images::LoadAllSprites.
std::vector<std::shared_ptr<Sprite>> LoadAllSprites(const std::string& folder);

}  // namespace engine
