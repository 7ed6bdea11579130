#pragma once
// Pictures from files: PNG bitmaps and SVG vector art, both through SDL2_image.
//
// A sprite file "<path>.svg" or "<path>.png" becomes one Sprite covering the whole
// picture (pivot centre, 100 pixels per unit). SVG art keeps its source text and is
// rasterised again, in power-of-two buckets, whenever it is drawn larger than its
// current raster, so it stays crisp at any window size. The size the file declares
// sets the sprite's size; rasters are made only as large as the art is drawn (the
// nominal one at most kNominalRaster across, every one at most kMaxRaster a side).
// While drawing in a window, a larger raster is made on a background thread and the
// current one is drawn until it is ready (a frame never waits for a rasteriser).
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/draw.h"

namespace engine {
namespace detail {
class RasterJob;
}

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
    /// kMaxRaster), made now. Grows only: a smaller request returns the largest so far.
    const Texture* RasterFor(float pixelsWide);
    /// The same for drawing: with Images::SetRastersInBackground on, a larger raster is
    /// asked of the background thread and the largest one ready is returned meanwhile.
    const Texture* RasterForDrawing(float pixelsWide);
    /// Width of the largest raster made so far.
    int rasterWidth() const;
    /// Width of a raster being made in the background; 0 when none is.
    int pendingWidth() const;

    static constexpr int kMaxRaster = 4096;
    static constexpr int kNominalRaster = 1024;
    /// Larger declared sizes are refused: no picture of ours is drawn from one.
    static constexpr double kMaxDeclared = 1e7;


private:
    const Texture* Raster(float pixelsWide, bool now);
    void TakeFinished();

    std::shared_ptr<const std::string> _svg;  // shared with the background thread
    std::string _name;
    int _nominalWidth = 0;
    int _nominalHeight = 0;
    std::shared_ptr<Texture> _nominal;
    std::shared_ptr<Texture> _raster;  // the largest bucket, when above nominal
    int _failedWidth = 0;              // a bucket that could not be made
    std::shared_ptr<detail::RasterJob> _pending;  // a larger raster on its way
    int _pendingBucket = 0;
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
    /// Off (the default): drawing art larger than its raster rasterises it at once.
    /// On (a window's frames): on a background thread, drawn from the smaller one meanwhile.
    static void SetRastersInBackground(bool on);
    static bool rastersInBackground();
    /// Blocks until every raster asked of the background thread is made; the next
    /// draw of each picture takes its own.
    static void FinishBackgroundRasters();
};

/// Shorthand for Images::LoadAllSprites.
std::vector<std::shared_ptr<Sprite>> LoadAllSprites(const std::string& folder);

}  // namespace engine
