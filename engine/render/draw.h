#pragma once
// The seam between everything that draws (sprites, canvases, text, particles) and the
// back ends that put pixels somewhere (SDL window, offscreen surface, nothing).
//
// Drawables append textured triangles to a DrawList in logical screen pixels
// (origin top-left, y down, Screen::width() x Screen::height(), 1080 x 1920 by
// default). A back end presents the list scaled to its output with the aspect kept.
// Textures keep their pixels on the CPU (an SDL_Surface); a back end uploads them
// lazily and re-uploads when version() changes, so textures can be made anywhere.
//
// Lifetime: a DrawList refers to textures by plain pointer, so while any list holds
// an unpresented frame, a texture whose last reference goes away is only retired;
// retired textures are freed once every open list has been presented, cleared or
// destroyed. A raster replaced while a frame is being built therefore outlives it.
#include <SDL2/SDL.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/frame_budget.h"

namespace engine {

class Camera;
class VectorImage;

class Texture {
public:
    /// Takes ownership of surface (converted to RGBA32). Null surface -> null.
    static std::shared_ptr<Texture> FromSurface(SDL_Surface* surface, std::string debugName);
    /// A picture with no transparency, kept without an alpha channel: software back
    /// ends blend it at a constant alpha much faster than a per-pixel-alpha one.
    static std::shared_ptr<Texture> FromOpaqueSurface(SDL_Surface* surface, std::string debugName);
    /// A solid white 1x1 texture: untextured shapes use it.
    static const std::shared_ptr<Texture>& White();
    ~Texture();

    int width() const { return _surface ? _surface->w : 0; }
    int height() const { return _surface ? _surface->h : 0; }
    SDL_Surface* surface() const { return _surface; }
    const std::string& debugName() const { return _name; }
    /// Call after writing into surface() (glyph atlases grow).
    void MarkDirty() { ++_version; }
    uint32_t version() const { return _version; }

    // Back end cache: the uploaded copy, how to free it and which version it holds.
    void* backendHandle = nullptr;
    uint32_t backendVersion = 0;
    std::function<void(void*)> releaseBackend;

private:
    friend class DrawList;
    Texture() = default;
    /// The owner's deleter: frees now, or retires while a frame is being built.
    static void Release(Texture* texture);
    SDL_Surface* _surface = nullptr;
    std::string _name;
    uint32_t _version = 1;
};

struct Sprite {
    std::shared_ptr<Texture> texture;
    Rect rect;                   // pixels in the texture, origin top-left
    Vec2 pivot{0.5f, 0.5f};      // 0..1 of rect, origin bottom-left
    float pixelsPerUnit = 100;
    float border[4] = {0, 0, 0, 0};  // left, bottom, right, top in pixels (9-slice)
    std::string name;
    /// Size in world units.
    Vec2 worldSize() const { return {rect.width / pixelsPerUnit, rect.height / pixelsPerUnit}; }

    /// Vector art (SVG) re-rasterised at the size it is drawn; null for bitmaps. rect
    /// and texture then stay in the art's nominal pixels.
    std::shared_ptr<VectorImage> vector;
    /// The texture to draw rect with when it covers outputPixels.x pixels across on the
    /// screen (logical pixels), and rect's uvs in it. Vector art is re-rasterised when
    /// the drawn size outgrows its raster. Never null (white for a sprite without one).
    const Texture* TextureFor(Vec2 outputPixels, Vec2& uvMin, Vec2& uvMax) const;
};

struct Vertex {
    Vec2 position;  // logical screen pixels, y down
    Vec2 uv;        // 0..1 of the texture, origin top-left
    Color color;
};

struct DrawCommand {
    const Texture* texture = nullptr;
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    bool clipped = false;
    Rect clip;  // logical screen pixels
};

/// Draws that make one picture, shown scaled about a point and faded (a popup growing
/// in): its content is the same every frame, so a back end may compose it once at
/// rest and draw that scaled. vertices() and commands() hold the draws as shown, as
/// for any other draw; restVertices() and restCommands() the same draws at rest.
struct DrawGroup {
    uint32_t firstCommand = 0, commandCount = 0;  // in commands()
    uint32_t firstRestCommand = 0;                // in restCommands(), as many
    Vec2 pivot;       // logical screen pixels
    float scale = 1;  // shown = pivot + (rest - pivot) * scale
    float alpha = 1;  // shown alpha = rest alpha * alpha
};

class DrawList {
public:
    DrawList() = default;
    DrawList(const DrawList& other);
    DrawList& operator=(const DrawList& other);
    ~DrawList();
    /// Empties the list; the frame it held is over.
    void Clear();
    /// The frame has been shown: what it refers to may now be freed.
    void MarkPresented();
    /// Whether the list holds a frame not yet presented.
    bool open() const { return _open; }
    /// Textures waiting for open lists to be presented (tests, diagnostics).
    static size_t RetiredTextureCount();
    /// corners in order top-left, top-right, bottom-right, bottom-left.
    void AddQuad(const Texture* texture, const Vec2 corners[4], Vec2 uvMin, Vec2 uvMax, Color color);
    void AddTriangles(const Texture* texture, const Vertex* vertices, size_t vertexCount, const uint32_t* indices,
                      size_t indexCount);
    /// Clips are intersected with the enclosing one.
    void PushClip(Rect clip);
    void PopClip();
    /// Whether a clip applies to what is added now.
    bool clipping() const { return !_clipStack.empty(); }
    /// Draws until the matching EndGroup are given at rest and shown scaled by scale
    /// about pivot and faded by alpha. Groups nest; an inner one is part of the picture
    /// of the outer one, and only outermost groups are listed in groups(). Clips pushed
    /// inside a group are at rest too; begin a group outside any clip.
    void BeginGroup(Vec2 pivot, float scale, float alpha);
    void EndGroup();

    const std::vector<Vertex>& vertices() const { return _vertices; }
    const std::vector<uint32_t>& indices() const { return _indices; }
    const std::vector<DrawCommand>& commands() const { return _commands; }
    const std::vector<DrawGroup>& groups() const { return _groups; }
    /// Indexed as vertices(); only the vertices of groups' draws are meaningful.
    const std::vector<Vertex>& restVertices() const { return _restVertices; }
    const std::vector<DrawCommand>& restCommands() const { return _restCommands; }

private:
    DrawCommand& CommandFor(const Texture* texture);
    void Open();
    void Close();
    bool _open = false;
    std::vector<Vertex> _vertices;
    std::vector<uint32_t> _indices;
    std::vector<DrawCommand> _commands;
    std::vector<Rect> _clipStack;
    // Groups being drawn, innermost last: where each began, and how it is shown.
    struct OpenGroup {
        size_t firstCommand = 0, firstVertex = 0;
        Vec2 pivot;
        float scale = 1, alpha = 1;
    };
    std::vector<OpenGroup> _groupStack;
    bool _breakCommand = false;  // the next draw starts a command of its own
    std::vector<DrawGroup> _groups;
    std::vector<Vertex> _restVertices;
    std::vector<DrawCommand> _restCommands;
};

/// Named sorting layers, drawn in registration order; "Default" is always there.
class SortingLayers {
public:
    static int IndexOf(const std::string& name);  // registers unknown names at the end
    static void Define(const std::vector<std::string>& namesInOrder);
};

struct SortKey {
    int sortingLayer = 0;  // index from SortingLayers
    int sortingOrder = 0;
    float depth = 0;        // tie-break: larger z drawn first
    int pass = 0;           // 0 world and camera canvases, 1 overlay canvases (always on top)
};

/// Anything that draws itself. Register while enabled; the render system sorts all
/// registered drawables by SortKey each frame and calls Render in that order.
class Renderable {
public:
    virtual ~Renderable() = default;
    virtual SortKey sortKey() const = 0;
    virtual void Render(DrawList& list, const Camera& camera) = 0;
};

/// What the render system asks of a drawable that can stand for a whole screen (a
/// root canvas), registered beside it: whether it hides what sorts below, and how to
/// record ahead, a part at a time, what it would draw.
class ScreenDrawable {
public:
    virtual ~ScreenDrawable() = default;
    /// True while it draws an opaque full-screen picture: nothing sorted below it is
    /// drawn (a loading cover hides the scenes behind it at no cost).
    virtual bool CoversScreen() const = 0;
    /// Records what drawing it would need made ready (rasters, text, uploads), a part
    /// at a time: true once all of it has been recorded since the last call that
    /// returned true; false when the budget ran out, to go on from there next time.
    virtual bool RenderAhead(DrawList& list, const Camera& camera, FrameBudget& budget) = 0;
};

/// screen, when given, is what the render system asks of r as a screen; it is let go
/// with r. Registering again replaces it.
void RegisterRenderable(Renderable* r, ScreenDrawable* screen = nullptr);
void UnregisterRenderable(Renderable* r);
/// In registration order; the render system sorts a copy.
const std::vector<Renderable*>& RegisteredRenderables();
/// The screen registered with r, or null (a drawable that is drawn whole, always).
ScreenDrawable* ScreenOf(const Renderable* r);
/// Registered drawables that are screens, in registration order.
const std::vector<std::pair<Renderable*, ScreenDrawable*>>& RegisteredScreens();

/// The logical screen the game sees (not the window).
class Screen {
public:
    static int width();
    static int height();
    static void SetResolution(int width, int height);
    /// The layout every screen is authored for.
    static constexpr int kReferenceWidth = 1080;
    static constexpr int kReferenceHeight = 1920;
    /// Fits the logical screen to an output of outputWidth x outputHeight pixels (a
    /// window, a screenshot): the reference layout grown along one axis to the
    /// output's shape, so it fills the output without bars and never shrinks below
    /// the reference. Remembers the output size.
    static void FitToOutput(int outputWidth, int outputHeight);
    /// The output last fitted to (the reference size until then).
    static int outputWidth();
    static int outputHeight();
    /// Output pixels per logical pixel (the window back end sets it as the window is
    /// resized); vector art is rasterised for the larger of this and 1.
    static float outputScale();
    static void SetOutputScale(float scale);
};

/// A presenter of finished frames.
class RenderBackend {
public:
    virtual ~RenderBackend() = default;
    virtual void Present(const DrawList& list, Color clear) = 0;
    /// Makes ready what drawing list would need (uploads), without drawing it.
    virtual void Prepare(const DrawList& list) { (void)list; }
    /// The last presented frame as a texture ready to draw (a still of the screen),
    /// or null where the back end cannot read its frame back cheaply.
    virtual std::shared_ptr<Texture> CaptureFrame() { return nullptr; }
    /// Composes list, a scene hidden under a cover that is about to go, ahead of its
    /// first frame, as much as fits before until; the frame that shows it starts from
    /// that work. True once it is composed (a back end that draws fast enough anyway
    /// has nothing to do).
    virtual bool ComposeAhead(const DrawList& list, Color clear, std::chrono::steady_clock::time_point until) {
        (void)list;
        (void)clear;
        (void)until;
        return true;
    }
    /// Whether presenting waits for the display's refresh (real vsync).
    virtual bool vsync() const { return false; }
    /// An offscreen output takes a new size, as a window's resize gives it one (tests
    /// of resizing). False where the size is not the back end's to set.
    virtual bool ResizeOutput(int width, int height) {
        (void)width;
        (void)height;
        return false;
    }
    /// The last presented frame at logical size, RGBA8; false if the back end keeps none.
    virtual bool ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) {
        (void)rgba; (void)width; (void)height;
        return false;
    }
};

}  // namespace engine
