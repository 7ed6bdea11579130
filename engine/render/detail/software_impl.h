#pragma once
// The software back end's state and its parts, for its own files only:
// software_backend.cpp (the frame: what to keep and compose, the public API),
// software_draw.cpp (draw commands into ops, and drawing one op), software_caches.cpp
// (uploaded textures, kept rasters, groups' pictures), software_damage.cpp (what
// changed since the picture the output holds) and software_bands.cpp (the band
// workers and the phases they run).
#include <SDL2/SDL.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/render/detail/frame_plan.h"
#include "engine/render/detail/software_types.h"
#include "engine/render/software_backend.h"

namespace engine {

struct SoftwareBackend::Impl {
    using Box = soft::Box;
    using Affine = soft::Affine;
    using OutFormat = soft::OutFormat;
    using Raster = soft::Raster;
    using KeptPicture = soft::KeptPicture;
    using OpKind = soft::OpKind;
    using Op = soft::Op;
    using Tri = soft::Tri;
    using Slot = soft::Slot;
    using RotatedEntry = soft::RotatedEntry;
    using Worker = soft::Worker;
    static constexpr int kMaxThreads = soft::kMaxThreads;

    detail::KeepSettings settings;

    // Output.
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;  // window's, or ours for offscreen
    void* surfacePixels = nullptr;
    int outW = 0, outH = 0;
    int pitchWords = 0;
    OutFormat format;
    bool ownSurface = false;

    // Threads.
    int threadCount = 1;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable wake, done;
    uint64_t jobGeneration = 0;
    int pending = 0;
    bool quit = false;
    void (*job)(Impl&, int) = nullptr;
    std::array<Worker, kMaxThreads> workers;

    // Textures.
    // Checking mode's reference: draws with the checked back end's converted textures
    // (the two never draw at the same time).
    Impl* peer = nullptr;
    std::vector<Slot*> slots;
    std::vector<std::unique_ptr<Slot>> transient;
    std::unordered_map<const Texture*, Slot*> transientByTexture;

    // The frame.
    std::vector<Op> ops;
    std::vector<Tri> tris;
    std::vector<uint64_t> prevHashes;
    std::vector<uint64_t> prevSorted;  // last frame's draws, sorted for lookup
    // What changed since the frame the output holds: last frame's draws as drawn (their
    // boxes, and (hash, index) sorted for lookup); this frame's draws that match them in
    // order draw the same pixels, so only the boxes of the others are composed again.
    bool outputHolds = false;  // the output holds the last composed frame, untouched
    uint32_t outputClear = 0;
    Box outputLogical;  // the black bars around the logical screen are no draw's
    std::vector<Box> prevBoxes;
    std::vector<std::pair<uint64_t, uint32_t>> prevIndex;
    std::vector<uint8_t> dirtyTiles;
    int tilesX = 0, tilesY = 0;
    std::vector<Box> regions;  // the parts of the output composed this frame
    std::vector<SDL_Rect> changed;
    int64_t prevComposed = 0;  // pixels the last frame composed
    std::vector<float> rowCost;        // per output row, for BalanceBands
    std::vector<Op> buildOps;          // draws kept composites are built from this frame
    uint32_t group = 0;                // the draw command being turned into ops
    uint32_t groupBase = 0;            // group before this frame's first command
    float scale = 1, offX = 0, offY = 0;
    Box logical;  // the logical screen inside the output
    uint32_t clearPx = 0;
    uint64_t frame = 0;

    // Retained layer: ops [0, layer.ops) composed once over the clear colour.
    bool caching = true;
    KeptPicture layer;
    detail::PlanWindow planWindow;  // the frames the layer's plan looks back on
    bool rebuildLayer = false;
    // How this frame's rebuild starts: over the clear colour, on the layer as it is,
    // or from a copy of the base or the steady part; what it starts from holds ops
    // [0, layerFrom), and ops [layerFrom, layer.ops) are composed over it.
    using LayerStart = detail::LayerStart;
    LayerStart layerStart = LayerStart::Clear;
    size_t layerFrom = 0;
    size_t firstOp = 0;  // first op drawn into the frame itself
    // The base: the layer as last composed from the clear colour (the screen's backdrop,
    // before it grew over what then held still). When the grown layer stops fitting,
    // the frame and the next layer start from a copy of it instead of from nothing.
    KeptPicture base;
    bool fromBase = false;  // this frame starts from the base, not the layer
    bool layerFromOutput = false;  // the layer is copied from this frame once composed
    // The steady part: the layer as last composed again after it stopped fitting (what
    // held still through the change). Something that changes now and then near the end
    // of a long layer (a blinking badge over a popup) then costs only what follows it,
    // not everything above the backdrop, each time it changes.
    KeptPicture steady;
    bool fromSteady = false;  // this frame starts from the steady part
    bool keepSteady = false;  // this frame's rebuilt layer becomes the steady part

    // Under a changing cover (a popup's dim fading in over a scene that still moves a
    // little): ops [0, under.ops) composed into `under`, kept up to date part by part
    // against what it holds, so a frame whose cover changes costs one copy of it and the
    // draws above, not the whole scene below again.
    KeptPicture under;
    bool useUnder = false;  // this frame composes through it
    Box underLogical;
    std::vector<Box> underBoxes;  // the draws it holds, as for the output
    std::vector<std::pair<uint64_t, uint32_t>> underIndex;
    std::vector<Box> underRegions;  // the parts of it composed this frame

    // Composed ahead: a scene hidden under a cover, ops [0, ahead.ops) over ahead.clear,
    // a few rows of every band per step; a frame whose start matches takes it as its
    // retained layer, so the first frame after the cover costs what a normal one does.
    KeptPicture ahead;
    std::vector<uint64_t> aheadSeen;    // the hidden ops of the last call
    int aheadRow = 0;  // rows [0, aheadRow) of every band are done; valid once all are

    // Rotated rasters.
    std::vector<std::unique_ptr<RotatedEntry>> rotated;  // entries never move: views point into them
    size_t rotatedBytes = 0;
    std::array<int64_t, kMaxThreads> buildLoad{};  // pixels each thread rebuilds this frame
    std::vector<std::pair<uint64_t, int>> entryIndex;  // digest -> entry, valid ones, sorted
    std::vector<int> takenThisFrame;                    // entries given a new key this frame
    // The rotated sprites' placements (digests) this frame and last frame, sorted: a
    // sprite that moved since last frame is likely still moving, and drawn directly.
    std::vector<uint64_t> rotatedSeen, rotatedSeenBefore;
    // Groups' pictures (digests) this frame and last: one is composed once it held still.
    std::vector<uint64_t> groupsSeen, groupsSeenBefore;
    std::vector<Op> restOps;  // a group's draws at rest, while it is looked at
    std::vector<uint32_t> groupsAsOne;  // this frame's groups drawn as one picture, in order

    SoftwareFrameStats stats;
    std::vector<Slot*> idleSlots;  // TrimTextures' candidates
    uint64_t evictions = 0;        // converted textures and kept rasters let go
    uint64_t conversions = 0;      // textures converted (Convert calls)
    struct Converting {
        const SDL_Surface* surface = nullptr;
        uint32_t* to = nullptr;
    } converting;  // the picture PhaseConvert's bands convert
    uint64_t underUsed = 0, aheadUsed = 0;  // frames that last used them

    // software_backend.cpp: the frame, what to keep of it, composing it ahead
    ~Impl();
    bool BindSurface(SDL_Surface* s);
    void LayerFromOutput();
    bool ComposeAhead(const DrawList& list, Color clear, std::chrono::steady_clock::time_point until);
    bool TakeAhead();
    void PlanLayer();
    void BeginFrame(Color clear);
    void Compose(const DrawList& list, Color clear);

    // software_draw.cpp: draw commands into ops; one op drawn
    Vec2 Out(Vec2 p) const { return {p.x * scale + offX, p.y * scale + offY}; }
    Box ClipBox(const DrawCommand& cmd) const;
    void SetTint(Op& op, const Color& c);
    static bool Solve(const Vec2 p[3], const Vec2 s[3], Affine& m);
    static Box Bounds(const Vec2* p, int n);
    void AddQuad(Slot* slot, const Vertex* v, const Box& clip);
    void AddMesh(Slot* slot, const Affine& m, const Color& color, uint32_t firstTri, uint32_t count, const Box& clip);
    void Push(Op& op);
    static bool IsQuadAt(const std::vector<uint32_t>& idx, uint32_t i, uint32_t end);
    void BuildOps(const DrawList& list);
    void BuildCommands(const std::vector<Vertex>& verts, const std::vector<uint32_t>& idx, const DrawCommand* commands,
                       size_t count);
    void MeshRun(Slot* slot, const std::vector<Vertex>& verts, const std::vector<uint32_t>& idx, uint32_t& i,
                 uint32_t end, const Box& clip);
    static void Fill(pixman_image_t* img, const OutFormat& f, uint32_t px, const Box& b);
    void Background(pixman_image_t* img, const Box& band) const;
    static void TriangleTraps(const Tri& t, int ox, int oy, pixman_image_t* mask);
    void EnsureCoverage(Worker& w, int width, int height);
    static void Over(Worker& w, const Op& op, pixman_image_t* src, pixman_image_t* coverage, pixman_image_t* dest,
                     int sx, int sy, const Box& b);
    static void Resampled(const detail::PixelRows& src, const Affine& m, bool clampEdges, uint32_t tint,
                          pixman_image_t* dest, const Box& b, const Slot* content = nullptr);
    void Draw(const Op& op, int thread, pixman_image_t* dest, const Box& band);
    static void CopyRows(pixman_image_t* from, pixman_image_t* to, const Box& b);

    // software_caches.cpp: textures, kept rasters, groups' pictures
    void Convert(const Texture* texture, Slot& slot);
    void ConvertRows(const SDL_Surface* s, uint32_t* to, int y0, int y1) const;
    static void PhaseConvert(Impl& self, int thread);
    void ConvertOpaque(const Texture* texture, Slot& slot);
    static void ReleaseSlot(void* handle);
    static bool HeldBySoftware(const Texture* texture);
    Slot* Upload(const Texture* constTexture);
    Slot* Own(Texture* texture, Slot* slot);
    std::shared_ptr<Texture> CaptureFrame();
    void Forget(Slot* s);
    void ComposeGroups(const DrawList& list);
    Op GroupOp(const DrawGroup& g, int index, uint64_t digest, Slot* slot, uint32_t id) const;
    static uint64_t Digest(const int64_t (&key)[8], const Slot* slot, int w, int h);
    int Find(const int64_t (&key)[8], Slot* slot, int w, int h, uint64_t digest);
    int Acquire(const int64_t (&key)[8], Slot* slot, int w, int h, bool& fresh);
    void FindKept(size_t first, size_t end);
    static bool SolidFill(const Op& op);
    bool Keepable(const Op& op) const;
    void FindKeptRasters();
    void FindRotated(Op& op);
    static void BuildRotated(Impl& self, int thread);
    void TrimTextures();
    static void GiveBackMemory();
    // The kept pictures not used for a while go (under a cover, composed ahead).
    void TrimPictures();

    // software_damage.cpp: what changed since the picture the output holds
    void MarkChanged(const Box& box);
    void FindChanges();
    void MarkChangedDraws(size_t from, size_t to, const std::vector<std::pair<uint64_t, uint32_t>>& index,
                          const std::vector<Box>& boxes);
    void TileRegions(std::vector<Box>& out);
    void PlanUnder();
    void RememberOutput();

    // software_bands.cpp: the band workers and their phases
    static void PhaseRasters(Impl& self, int thread) { BuildRotated(self, thread); }
    static void ReleaseWorkerTargets(Worker& w, bool all);
    void StartThreads(int wanted);
    void WorkerLoop(int index);
    void Run(void (*fn)(Impl&, int));
    static void PhaseLayer(Impl& self, int thread);
    static void PhaseCompose(Impl& self, int thread);
    static void PhaseLayerFromOutput(Impl& self, int thread);
    void BalanceBands();
    static void PhaseAhead(Impl& self, int thread);
};

}  // namespace engine
