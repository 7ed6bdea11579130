#pragma once
// What the software back end keeps and what it composes again, decided from what the
// last frames did. Every number that tunes it is in KeepSettings; the layer's plan is a
// pure function of one frame's facts and the window of frames before it.
#include <cstddef>
#include <cstdint>

namespace engine::detail {

struct KeepSettings {
    // Changed parts of the output are tracked on tiles this many pixels a side: small
    // enough that a moving fruit marks little around it, big enough that a frame's
    // regions stay few (one per tile at most).
    int tile = 32;
    // Past this share of the output changed, the frame is composed whole: the regions'
    // bookkeeping and seams then cost more than they save.
    float mostOfTheScreen = 0.6f;
    // A group's picture is composed at most this many pixels a frame (its pieces are
    // drawn meanwhile), so making it never makes a frame slow.
    int64_t groupPixelsPerFrame = 256 * 1024;
    // Draws smaller than this many pixels are not composed into a kept raster: a copy
    // of it would cost as much as drawing them.
    int64_t keptMinPixels = 256;
    // A plain-colour draw over this many tenths of the logical screen or more is a cover
    // (a popup's dim): the scene under it is kept apart while the cover changes.
    int coverTenths = 9;
    // A layer that stopped fitting is composed again once the new start held this many
    // frames: one frame of change says nothing, two say a new screen has settled.
    int settleFrames = 2;
    // A longer unchanged start must hold through this many frames before the layer
    // grows over it: half a second of a still popup, not a pause between two moves.
    int growFrames = 30;
    // Growing waits while the last frame composed less than 1/growWaitShare of the
    // output: inside small changes a longer layer saves little, and growing costs a
    // whole frame's composition.
    int growWaitShare = 4;
    // A scene composed ahead is made this many rows of every band a step: a step stays
    // well under a millisecond at a phone's width.
    int aheadRows = 24;
    // Kept rotated rasters: enough for a full tank of fruits and their faces.
    int rotatedEntries = 1024;
    // A kept rotated raster is reused while the sprite's rim moves less than this many
    // output pixels: below what the eye tells from resampling.
    float visiblePixels = 0.35f;
    // Memory for the kept rasters (turned sprites, groups' and labels' composites):
    // past it the least recently drawn go first. A full tank at 1080 x 1920 with its
    // HUD and a popup's picture keeps about 50 MB; less than the busiest frame needs
    // makes every frame let rasters go and make them again.
    size_t keptRasterBytes = size_t{96} << 20;
    // Memory for textures converted to the output's pixel order: past it the ones not
    // drawn for idleFrames go, least recently drawn first, and convert again when next
    // drawn. What one screen draws stays whatever it weighs; the budget bounds what
    // other screens left behind.
    size_t textureBytes = size_t{48} << 20;
    // What was not drawn for this many frames (two seconds at 60 Hz) is idle: a popup
    // closed and opened again at once still finds its pictures.
    int idleFrames = 120;
    // The textures are weighed this often, not every frame.
    int trimEveryFrames = 30;
};

// Where a frame starts: from the clear colour, or from a copy of a kept picture that
// holds its first draws.
enum class FrameStart : uint8_t { Clear, Layer, Steady, Base };
// How a rebuilt layer starts: over the clear colour, on the layer as it is, or on a
// copy of the base or the steady part.
enum class LayerStart : uint8_t { Clear, Grow, Base, Steady };

// One frame as the plan sees it; draw counts are of this frame's draws.
struct FrameFacts {
    bool firstFrame = false;  // no last frame to compare with
    size_t draws = 0;
    size_t sameAsLast = 0;  // leading draws equal to last frame's, in order
    // The kept pictures that hold this frame's first draws (fits), and how many they
    // hold whether or not they fit.
    bool layerFits = false, steadyFits = false, baseFits = false;
    size_t layerOps = 0, steadyOps = 0, baseOps = 0;
    bool outputHolds = false;    // the output still holds the last frame
    int64_t lastComposed = 0;    // output pixels the last frame composed
    int64_t outputPixels = 0;
};

// The frames since the window opened: the shortest unchanged start they had.
struct PlanWindow {
    size_t shortestSame = SIZE_MAX;
    int frames = 0;
    bool operator==(const PlanWindow&) const = default;
};

struct LayerPlan {
    // Compose the layer again this frame: draws [from, layerOps) over what `start` holds.
    bool rebuild = false;
    LayerStart start = LayerStart::Clear;
    size_t from = 0;
    size_t layerOps = 0;
    // The rebuilt layer is also the steady part from now on.
    bool keepSteady = false;
    // The whole frame held still: the layer becomes a copy of the composed output.
    bool copyOutput = false;
    // The frame draws [0, firstOp) from this picture and the rest itself.
    FrameStart from0 = FrameStart::Clear;
    size_t firstOp = 0;
    PlanWindow next;  // the window the next frame plans with
};

LayerPlan PlanLayer(const FrameFacts& frame, const PlanWindow& window, const KeepSettings& settings);

}  // namespace engine::detail
