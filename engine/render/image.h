#pragma once
// Pictures from files: PNG bitmaps and SVG vector art, both through SDL2_image.
//
// A sprite file "<path>.svg" or "<path>.png" becomes one Sprite covering the whole
// picture (pivot centre, 100 pixels per unit). SVG art keeps its source text and is
// rasterised again, in power-of-two buckets, whenever it is drawn larger than its
// current raster, so it stays crisp at any window size. The size the file declares
// sets the sprite's size; rasters are made only as large as the art is drawn (the
// nominal one at most kNominalRaster across, every one at most kMaxRaster a side).
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/draw.h"

namespace engine {

class VectorImage {
public:
    /// Parses svg text; null (and a log line) when it is not drawable.
    static std::shared_ptr<VectorImage> FromText(std::string svg, std::string debugName);

    /// The declared size, in pixels (the sprite's rect); not the size of any raster.
    int nominalWidth() const { return _nominalWidth; }
    int nominalHeight() const { return _nominalHeight; }
    /// The first raster, at most kNominalRaster across (what Sprite::texture holds).
    const std::shared_ptr<Texture>& nominal() const { return _nominal; }
    /// A raster at least pixelsWide across (rounded up to a power of two, at most
    /// kMaxRaster). Grows only: a smaller request returns the largest raster so far.
    const Texture* RasterFor(float pixelsWide);
    /// Width of the largest raster made so far.
    int rasterWidth() const;

    static constexpr int kMaxRaster = 4096;
    static constexpr int kNominalRaster = 1024;
    /// Larger declared sizes are refused: no picture of ours is drawn from one.
    static constexpr double kMaxDeclared = 1e7;


private:
    std::string _svg;
    std::string _name;
    int _nominalWidth = 0;
    int _nominalHeight = 0;
    std::shared_ptr<Texture> _nominal;
    std::shared_ptr<Texture> _raster;  // the largest bucket, when above nominal
    int _failedWidth = 0;              // a bucket that could not be made
};

/// The size an svg document declares (width/height, else its viewBox), in pixels.
/// False when it declares none that can be drawn.
bool ReadSvgSize(std::string_view svg, double& width, double& height);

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
