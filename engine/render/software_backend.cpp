/*
 * Draws frames on the CPU into a 32-bit SDL surface, split into horizontal bands of rows that
 * worker threads fill at once. A draw list becomes a row of hashed ops, and the leading ops that
 * match a kept picture are copied from it instead of drawn again. Present binds the surface and
 * runs Compose, which builds the ops, picks the picture to start from and then runs the threads
 * phase by phase. ComposeAhead uses spare time between frames to make such a picture in advance.
 * An optional second back end without caching redraws the frame for comparison, and the window
 * class sends just the changed rectangles to the display.
 */
#include "engine/render/software_backend.h"

#include <SDL2/SDL_image.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/log.h"
#include "engine/platform/cores.h"
#include "engine/render/detail/software_impl.h"

namespace engine {

using namespace soft;

SoftwareBackend::Impl::~Impl() {
    {
        // The flag changes under the mutex so that a thread about to sleep on the condition cannot
        // test it, miss the notify and then wait forever, which would hang the joins below.
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    wake.notify_all();
    for (auto& t : threads) t.join();
    // Textures can outlive this back end. Clearing their handle and release hook keeps them from
    // reaching a deleted slot, and a null handle makes Prepare treat them as not uploaded.
    for (Slot* s : slots) {
        s->texture->backendHandle = nullptr;
        s->texture->backendVersion = 0;
        s->texture->releaseBackend = nullptr;
        delete s;
    }
    for (Worker& w : workers) ReleaseWorkerTargets(w, true);
    // A window's surface belongs to SDL and goes with its window; an offscreen one was handed over
    // through Make.
    if (ownSurface && surface) SDL_FreeSurface(surface);
}

// Points the workers at a surface and rebuilds what depends on its size. The pixel pointer is
// compared as well as the surface, since a new surface may reuse an old address. Null returns
// false and leaves the state as it was. The previous surface is not freed here; ResizeOutput does
// that once this returns.
bool SoftwareBackend::Impl::BindSurface(SDL_Surface* s) {
    if (!s) return false;
    if (s == surface && s->pixels == surfacePixels && s->w == outW && s->h == outH) return true;
    surface = s;
    surfacePixels = s->pixels;
    outW = s->w;
    outH = s->h;
    pitchWords = s->pitch / 4;
    // Rounded up so that the bands cover the last rows: 1080 rows on 7 threads give 155 per band,
    // and the last band has 150. With 3 rows on 8 threads a band is 1 row and the bands from the
    // fourth on are empty.
    const int rows = std::max(1, (outH + threadCount - 1) / threadCount);
    for (int i = 0; i < threadCount; ++i) {
        Worker& w = workers[i];
        ReleaseWorkerTargets(w, false);
        w.band = {0, std::min(outH, i * rows), outW, std::min(outH, (i + 1) * rows)};
        // This wraps the surface's memory without copying it, so the image must be replaced before
        // the surface is freed. It spans the whole output, which lets a worker use output
        // coordinates inside its band.
        w.dest = pixman_image_create_bits(format.pixman, outW, outH, static_cast<uint32_t*>(s->pixels), s->pitch);
    }
    rowCost.assign(static_cast<size_t>(outH) + 1, 0.f);
    // A new size rebuilds the retained layer.
    layer.raster.Reset(format.pixman, outW, outH, threadCount, false);
    // A worker holds its own reference to its view of the layer, which must be dropped and taken
    // again whenever the layer's raster is replaced, as TakeAhead does.
    for (int i = 0; i < threadCount; ++i) {
        workers[i].layer = layer.raster.view[i];
        pixman_image_ref(workers[i].layer);
    }
    layer.valid = false;
    // The new surface does not contain the last frame, so nothing may be left in place as
    // unchanged.
    outputHolds = false;
    // Rounded up, so the last column and row may be partial: a width of 100 with tiles of 32 gives
    // 4 columns, the last one 4 pixels wide.
    tilesX = (outW + settings.tile - 1) / settings.tile;
    tilesY = (outH + settings.tile - 1) / settings.tile;
    dirtyTiles.assign(static_cast<size_t>(tilesX) * tilesY, 0);
    // At most one region per tile: the lists never grow while drawing.
    regions.reserve(dirtyTiles.size());
    changed.reserve(dirtyTiles.size());
    base.raster.Reset(format.pixman, outW, outH, threadCount, false);
    base.valid = false;
    under.raster.Release();
    under.valid = false;
    underRegions.reserve(dirtyTiles.size());
    steady.raster.Reset(format.pixman, outW, outH, threadCount, false);
    steady.valid = false;
    // With no previous hashes, PlanLayer takes the next frame for a first frame and has it drawn
    // from the clear colour.
    prevHashes.clear();
    prevBoxes.clear();
    prevIndex.clear();
    planWindow = {};
    ahead.raster.Release();
    ahead.ops = 0;
    ahead.valid = false;
    // Forgetting the last look means that ComposeAhead needs two more calls before it starts
    // composing at the new size.
    aheadSeen.clear();
    // Groups' pictures sit at output pixels of the old size.
    for (auto& e : rotated)
        if (e->composite) e->valid = false;
    groupsSeenBefore.clear();
    return true;
}

// The still frame just composed is the retained layer from now on.
void SoftwareBackend::Impl::LayerFromOutput() {
    // Runs after the compose phase, when the output is complete. The layer therefore stands for
    // the whole op list, and an identical next frame has nothing left to draw over it.
    Run(&PhaseLayerFromOutput);
    layer.ops = ops.size();
    layer.hashes.clear();
    for (const Op& op : ops) layer.hashes.push_back(op.hash);
    layer.clear = clearPx;
    layer.valid = true;
}

// Composes the start of a coming frame in steps until the deadline, and returns true when there is
// nothing more to do for this list. The first call just records the hashes; a later one takes the
// common start as what holds still. After A B C D, a list A B C E gives three ops to compose. It
// overwrites the ops and the frame's placement, which Compose builds afresh.
bool SoftwareBackend::Impl::ComposeAhead(const DrawList& list, Color clear, std::chrono::steady_clock::time_point until) {
    if (!caching || outW <= 0) return true;  // nothing kept: nothing to do ahead
    BeginFrame(clear);
    BuildOps(list);
    const bool usable = transient.empty();  // another back end's textures last one frame
    transient.clear();
    transientByTexture.clear();
    size_t same = 0;
    const size_t n = std::min(ops.size(), aheadSeen.size());
    while (same < n && ops[same].hash == aheadSeen[same]) ++same;
    aheadSeen.clear();
    for (const Op& op : ops) aheadSeen.push_back(op.hash);
    // What it holds, or was composing, has changed: start again on what held still.
    if (!usable || (ahead.ops > 0 && (same < ahead.ops || clearPx != ahead.clear))) {
        // A change beyond the first ahead.ops ops does not lead here: those later ops are drawn
        // over the picture on their own frame, so the work done so far still holds.
        ahead.ops = 0;
        ahead.valid = false;
    }
    if (!usable) return true;  // drawn whole on its frame anyway
    if (ahead.ops == 0) {
        if (same == 0) return false;  // a first look says nothing about what holds still
        ahead.ops = same;
        ahead.hashes.assign(aheadSeen.begin(), aheadSeen.begin() + static_cast<ptrdiff_t>(same));
        ahead.clear = clearPx;
        // Counts rows from the top of a band, not of the output, since the workers advance through
        // their bands together.
        aheadRow = 0;
        if (!ahead.raster.Holds(outW, outH, threadCount))
            ahead.raster.Reset(format.pixman, outW, outH, threadCount, false);
        aheadUsed = frame;
    }
    // The tallest band decides when the picture is complete. With bands of 155 and 150 rows and
    // steps of 64, the third step reaches 192 and finishes both.
    int bandRows = 0;
    for (int i = 0; i < threadCount; ++i) bandRows = std::max(bandRows, workers[i].band.y1 - workers[i].band.y0);
    // The clock is read between steps, so a step begun just before the deadline still runs to its
    // end. Unfinished work resumes at aheadRow on the next call.
    while (!ahead.valid && std::chrono::steady_clock::now() < until) {
        Run(&PhaseAhead);
        aheadRow += settings.aheadRows;
        ahead.valid = aheadRow >= bandRows;
    }
    return ahead.valid;
}

// The layer composed ahead becomes the retained layer when this frame starts with it.
bool SoftwareBackend::Impl::TakeAhead() {
    // The picture must be finished, match the clear colour and output layout, and contain no more
    // ops than this frame. StartsOf then compares the ops themselves.
    if (!ahead.valid || ahead.ops > ops.size() || clearPx != ahead.clear || !ahead.raster.Holds(outW, outH, threadCount))
        return false;
    if (!ahead.StartsOf(ops)) return false;
    // Swapping avoids copying pixels, and the old layer's raster stays behind as the buffer for
    // the next picture made ahead.
    layer.raster.Swap(ahead.raster);
    // The swap exchanged the views too, so the workers would otherwise go on reading the raster
    // that now belongs to the ahead picture.
    for (int i = 0; i < threadCount; ++i) {
        if (workers[i].layer) pixman_image_unref(workers[i].layer);
        workers[i].layer = layer.raster.view[i];
        pixman_image_ref(workers[i].layer);
    }
    layer.ops = ahead.ops;
    layer.hashes = ahead.hashes;
    layer.clear = ahead.clear;
    layer.valid = true;
    // What the ahead raster now holds is the old layer, so it is marked empty and the next
    // ComposeAhead starts from nothing.
    ahead.ops = 0;
    ahead.valid = false;
    aheadSeen.clear();
    planWindow = {};
    return true;
}

// Settles where the frame starts and sets firstOp, the first op still to be drawn over it. It
// gathers facts about the kept pictures, lets detail::PlanLayer decide, and records the outcome in
// flags that the later phases act on. It has to follow BuildOps and ComposeGroups, because it
// compares their final ops.
void SoftwareBackend::Impl::PlanLayer() {
    firstOp = 0;
    rebuildLayer = false;
    layerFromOutput = false;
    fromBase = false;
    fromSteady = false;
    keepSteady = false;
    layerStart = LayerStart::Clear;
    // A transient texture lasts one frame, so a picture made with it could not be matched later.
    // Such a frame starts at op 0 and the kept pictures are dropped.
    if (!caching || !transient.empty()) {
        layer.valid = false;
        base.valid = false;
        steady.valid = false;
        return;
    }
    // The start of the frame that is the same as last frame's.
    size_t same = 0;
    // Counts the leading ops that did not change: A B C D followed by A B X D gives 2, because the
    // match ends at the first difference even if later ops agree.
    const size_t n = std::min(ops.size(), prevHashes.size());
    while (same < n && ops[same].hash == prevHashes[same]) ++same;
    // The clear colour lies under every op, so a new one spoils a kept picture even when its
    // hashes still match.
    if (clearPx != layer.clear) layer.valid = false;
    if (clearPx != base.clear) base.valid = false;
    if (clearPx != steady.clear) steady.valid = false;
    detail::FrameFacts facts;
    facts.firstFrame = prevHashes.empty();
    facts.draws = ops.size();
    facts.sameAsLast = same;
    facts.layerFits = layer.valid && layer.StartsOf(ops);
    facts.baseFits = base.valid && base.ops > 0 && base.StartsOf(ops);
    // Only when it holds more than the base.
    facts.steadyFits = steady.valid && steady.ops > (facts.baseFits ? base.ops : 0) && steady.StartsOf(ops);
    facts.layerOps = layer.ops;
    facts.baseOps = base.ops;
    facts.steadyOps = steady.ops;
    facts.outputHolds = outputHolds;
    facts.lastComposed = prevComposed;
    facts.outputPixels = int64_t{outW} * outH;
    // Tried before planning and just when the current layer no longer fits: a picture made ahead
    // spares this frame the rebuild that a plan might ask for.
    if (!facts.layerFits && TakeAhead()) {
        firstOp = layer.ops;
        stats.retainedOps = static_cast<int>(firstOp);
        return;
    }
    const detail::LayerPlan plan = detail::PlanLayer(facts, planWindow, settings);
    planWindow = plan.next;
    // The copy is made by LayerFromOutput at the end of Compose, so this frame cannot start from
    // it yet.
    if (plan.copyOutput) {
        layerFromOutput = true;
        ++stats.layerRebuilds;
    }
    // The layer is described and marked valid before its pixels exist. That holds because Compose
    // runs the layer phase before the compose phase whenever rebuildLayer is set.
    if (plan.rebuild) {
        layerStart = plan.start;
        layerFrom = plan.from;
        layer.ops = plan.layerOps;
        layer.hashes.clear();
        for (size_t i = 0; i < layer.ops; ++i) layer.hashes.push_back(ops[i].hash);
        layer.clear = clearPx;
        layer.valid = true;
        rebuildLayer = true;
        ++stats.layerRebuilds;
        // Counts just the ops added to the starting picture: extending one from 40 to 55 ops
        // composes 15.
        stats.layerOpsComposed = static_cast<int>(layer.ops - layerFrom);
        // A layer built from the clear colour also becomes the base, from which later layers can
        // be rebuilt without drawing those ops again.
        if (layerStart == LayerStart::Clear) {
            ++stats.layerWholeRebuilds;
            base.ops = layer.ops;
            base.hashes = layer.hashes;
            base.clear = clearPx;
            base.valid = true;
            steady.valid = false;  // a new screen
        } else if (plan.keepSteady) {
            keepSteady = true;
            steady.ops = layer.ops;
            steady.hashes = layer.hashes;
            steady.clear = clearPx;
            steady.valid = true;
        }
    }
    // On a first frame firstOp stays 0, so the output is drawn whole whatever start the plan
    // chose.
    if (facts.firstFrame) return;
    firstOp = plan.firstOp;
    fromSteady = plan.from0 == detail::FrameStart::Steady;
    fromBase = plan.from0 == detail::FrameStart::Base;
    stats.retainedOps = static_cast<int>(firstOp);
}

// Fits the logical screen into the output at one scale, centred, with whole-pixel offsets. A
// 1280x720 screen on 1000x1000 pixels gets scale 0.78125 and is 562.5 rows high; the top offset is
// floor(218.75) = 218 and the bottom edge rounds to 781.
void SoftwareBackend::Impl::BeginFrame(Color clear) {
    const int lw = Screen::width(), lh = Screen::height();
    scale = std::min(static_cast<float>(outW) / lw, static_cast<float>(outH) / lh);
    offX = std::floor((outW - lw * scale) * 0.5f);
    offY = std::floor((outH - lh * scale) * 0.5f);
    logical = Box{static_cast<int>(offX), static_cast<int>(offY), static_cast<int>(std::lround(offX + lw * scale)),
                  static_cast<int>(std::lround(offY + lh * scale))}
                  .intersect({0, 0, outW, outH});
    // The clear colour replaces what was there, as the GPU path clears.
    clearPx = format.Pack(Byte(clear.r), Byte(clear.g), Byte(clear.b), 255);
}

// Draws one frame into the bound surface. The order matters: ops are built before they are
// planned, planning precedes the threaded phases, and this frame's hashes replace the previous
// ones after the planning that compares them.
void SoftwareBackend::Impl::Compose(const DrawList& list, Color clear) {
    ++frame;
    BeginFrame(clear);
    // These two counts run on from frame to frame, while the other statistics start again from
    // zero.
    const int rebuilds = stats.layerRebuilds, whole = stats.layerWholeRebuilds;
    stats = {};
    stats.layerRebuilds = rebuilds;
    stats.layerWholeRebuilds = whole;
    buildLoad.fill(0);
    entryIndex.clear();
    takenThisFrame.clear();
    for (size_t i = 0; i < rotated.size(); ++i) {
        rotated[i]->builtBy = -1;
        if (rotated[i]->valid) entryIndex.emplace_back(rotated[i]->digest, static_cast<int>(i));
    }
    std::sort(entryIndex.begin(), entryIndex.end());
    buildOps.clear();
    // Textures are trimmed before the ops are built, so that an op of this frame does not refer to
    // a texture let go afterwards.
    if (caching) TrimTextures();
    BuildOps(list);
    groupsAsOne.clear();
    // A checking back end has caching off but has a peer, so it composes groups too, as the back
    // end it is compared with does.
    if (caching || peer) ComposeGroups(list);
    stats.ops = static_cast<int>(ops.size());
    PlanLayer();
    if (caching) FindKeptRasters();
    FindChanges();
    PlanUnder();
    BalanceBands();
    Run(&PhaseRasters);
    if (rebuildLayer) Run(&PhaseLayer);
    Run(&PhaseCompose);
    if (layerFromOutput) LayerFromOutput();
    RememberOutput();
    // The hashes are kept twice: in draw order for finding the unchanged start, and sorted for
    // lookups that do not depend on position.
    prevHashes.clear();
    for (const Op& op : ops) prevHashes.push_back(op.hash);
    prevSorted.assign(prevHashes.begin(), prevHashes.end());
    std::sort(prevSorted.begin(), prevSorted.end());
    // Dropped after the threads have finished drawing from them; PlanLayer also needs to see them
    // earlier in the frame.
    transient.clear();
    transientByTexture.clear();
    std::sort(rotatedSeen.begin(), rotatedSeen.end());
    // Swapping hands this frame's list to the next one and keeps the memory of both lists for
    // reuse.
    rotatedSeenBefore.swap(rotatedSeen);
    rotatedSeen.clear();
    std::sort(groupsSeen.begin(), groupsSeen.end());
    groupsSeenBefore.swap(groupsSeen);
    groupsSeen.clear();
    TrimPictures();
    // Read after trimming, so the figure is what remains kept. The evictions and conversions below
    // are running totals copied back into the zeroed statistics.
    stats.keptRasterBytes = static_cast<int64_t>(rotatedBytes);
    stats.evictions = static_cast<int64_t>(evictions);
    stats.texturesConverted = static_cast<int64_t>(conversions);
}

// --- SoftwareBackend ------------------------------------------------------------

int SoftwareBackend::AvailableCores() { return engine::AvailableCores(); }

namespace {
// SDL's RGB888 and BGR888 are also 32 bits wide, with an unused top byte, so they share a layout
// with the alpha formats. Other formats are refused, since rows are addressed as 4-byte words.
bool WindowFormat(Uint32 sdl, OutFormat& out) {
    switch (sdl) {
        case SDL_PIXELFORMAT_ARGB8888:
        case SDL_PIXELFORMAT_RGB888: out = {PIXMAN_a8r8g8b8, false}; return true;
        case SDL_PIXELFORMAT_ABGR8888:
        case SDL_PIXELFORMAT_BGR888: out = {PIXMAN_a8b8g8r8, true}; return true;
        default: return false;
    }
}
}  // namespace

// The surface must not be null. With ownSurface set it is taken over even on failure: no Impl
// exists yet to free it when the format is refused, so that path frees it itself.
std::unique_ptr<SoftwareBackend> SoftwareBackend::Make(SDL_Window* window, SDL_Surface* surface, bool ownSurface,
                                                       int threads) {
    OutFormat format;
    if (!WindowFormat(surface->format->format, format)) {
        Log::Error("RENDER: pixels are %s, not 32-bit; no software drawing",
                   SDL_GetPixelFormatName(surface->format->format));
        if (ownSurface) SDL_FreeSurface(surface);
        return nullptr;
    }
    std::unique_ptr<SoftwareBackend> b(new SoftwareBackend());
    b->_impl = std::make_unique<Impl>();
    Impl& impl = *b->_impl;
    impl.window = window;
    impl.ownSurface = ownSurface;
    impl.format = format;
    // The threads come before BindSurface, which divides the rows by threadCount and fills in the
    // workers' bands.
    impl.StartThreads(threads);
    // The kept rasters' bookkeeping never grows while drawing.
    impl.rotated.reserve(static_cast<size_t>(impl.settings.rotatedEntries));
    impl.entryIndex.reserve(static_cast<size_t>(impl.settings.rotatedEntries));
    impl.takenThisFrame.reserve(static_cast<size_t>(impl.settings.rotatedEntries));
    impl.buildOps.reserve(1024);
    impl.groupsAsOne.reserve(64);
    impl.BindSurface(surface);
    return b;
}

std::unique_ptr<SoftwareBackend> SoftwareBackend::CreateForWindow(SDL_Window* window, int threads) {
    SDL_Surface* s = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!s) {
        Log::Error("RENDER: no window surface for software drawing: %s", SDL_GetError());
        return nullptr;
    }
    return Make(window, s, false, threads);
}

std::unique_ptr<SoftwareBackend> SoftwareBackend::CreateOffscreen(int width, int height, int threads) {
    // One bad dimension replaces both: asking for 800x0 gives the logical screen's size, not a
    // width of 800.
    if (width <= 0 || height <= 0) {
        width = Screen::width();
        height = Screen::height();
    }
    // RGBA32 bytes are a8b8g8r8 words on little endian: read back without conversion.
    static_assert(SDL_BYTEORDER == SDL_LIL_ENDIAN, "the offscreen layout assumes little endian");
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!s) {
        Log::Error("RENDER: no offscreen surface: %s", SDL_GetError());
        return nullptr;
    }
    return Make(nullptr, s, true, threads);
}

// Defined here because deleting the Impl needs its full type.
SoftwareBackend::~SoftwareBackend() = default;

// Converts textures before the frame that draws them, so that Present does not have to.
void SoftwareBackend::Prepare(const DrawList& list) {
    Impl& impl = *_impl;
    if (impl.outW <= 0) return;  // the output's pixel order is not known before its first frame
    // Textures no back end holds yet, and ours that were let go (idle past the memory
    // budget) or changed since: a copy of another's would last one frame.
    for (const DrawCommand& c : list.commands()) {
        const Texture* t = c.texture;
        if (!t) continue;
        // The handle may belong to another kind of back end, so HeldBySoftware is asked before it
        // is read as a slot. A slot owned by another software back end is then put aside as well.
        const Slot* ours = t->backendHandle && Impl::HeldBySoftware(t) ? static_cast<const Slot*>(t->backendHandle) : nullptr;
        if (ours && ours->owner != &impl) ours = nullptr;
        // A texture at version 4 whose slot was converted at version 3 is uploaded again, while
        // one held by another back end is left alone.
        if (!t->backendHandle || (ours && (!ours->converted || ours->version != t->version()))) impl.Upload(t);
    }
    impl.stats.texturesConverted = static_cast<int64_t>(impl.conversions);
}

void SoftwareBackend::Present(const DrawList& list, Color clear) {
    Impl& impl = *_impl;
    if (impl.window) {
        // Fetched anew for each frame, because SDL invalidates a window's surface when the window
        // is resized. If there is none, the frame is skipped.
        SDL_Surface* s = SDL_GetWindowSurface(impl.window);
        if (!impl.BindSurface(s)) return;
        const int lw = Screen::width(), lh = Screen::height();
        Screen::SetOutputScale(std::min(static_cast<float>(impl.outW) / lw, static_cast<float>(impl.outH) / lh));
    }
    if (SDL_MUSTLOCK(impl.surface)) SDL_LockSurface(impl.surface);
    impl.Compose(list, clear);
    // Done while the surface is still locked, since the check reads its pixels.
    if (_reference) CheckFrame(list, clear);
    if (SDL_MUSTLOCK(impl.surface)) SDL_UnlockSurface(impl.surface);
}

// Works just for an owned offscreen surface; a window's size is followed in Present. On failure
// the old surface stays bound.
bool SoftwareBackend::ResizeOutput(int width, int height) {
    Impl& impl = *_impl;
    if (!impl.ownSurface || width <= 0 || height <= 0) return false;
    if (width == impl.outW && height == impl.outH) return true;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, impl.surface->format->format);
    if (!s) {
        Log::Error("RENDER: no offscreen surface of %dx%d: %s", width, height, SDL_GetError());
        return false;
    }
    SDL_Surface* old = impl.surface;
    // Binding first moves the workers' images off the old pixels, so freeing the old surface
    // leaves none of them pointing into it.
    impl.BindSurface(s);
    SDL_FreeSurface(old);
    return true;
}

// The path is stored even when the switch does not change. Turning checking on starts the counters
// again, and if no reference can be made it stays off.
void SoftwareBackend::SetCheckDrawing(bool on, const std::string& picturesAt) {
    _picturesAt = picturesAt;
    if (on == checkDrawing()) return;
    if (!on) {
        _reference.reset();
        return;
    }
    Impl& impl = *_impl;
    if (!impl.surface) return;
    // The output's own pixel order: the reference draws with this back end's textures.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, std::max(1, impl.outW), std::max(1, impl.outH), 32,
                                                    impl.surface->format->format);
    if (!s) {
        Log::Error("RENDER: no surface to check drawing on: %s", SDL_GetError());
        return;
    }
    _reference = Make(nullptr, s, true, impl.threadCount);
    if (!_reference) return;
    _reference->_impl->peer = &impl;
    // Without kept pictures the reference draws each frame from the clear colour, which is what
    // makes it a yardstick for them.
    _reference->SetCaching(false);
    _framesChecked = 0;
    _mismatches = 0;
    _lastMismatch = {0, 0, 0, 0};
    _checkFrame = 0;
}

// Drawn whole, the same frame must show what the kept pictures showed: a tile of the
// output where many pixels are far apart is a stale or missing picture (kept rotated
// rasters and groups' pictures sit a fraction of a pixel off: their edges differ only).
void SoftwareBackend::CheckFrame(const DrawList& list, Color clear) {
    Impl& impl = *_impl;
    Impl& ref = *_reference->_impl;
    ++_checkFrame;
    // The comparison below uses the same coordinates in both outputs, so their sizes must agree
    // first.
    if (!_reference->ResizeOutput(impl.outW, impl.outH)) return;
    ref.Compose(list, clear);
    ++_framesChecked;
    constexpr int kTileSide = 32;
    constexpr int kFar = 48;
    const auto* a = static_cast<const uint32_t*>(impl.surface->pixels);
    const auto* b = static_cast<const uint32_t*>(ref.surface->pixels);
    const int pa = impl.pitchWords, pb = ref.pitchWords;
    // Compares the four bytes separately, which works for either channel order as both surfaces
    // share one format. Bytes 0x40 and 0x80 differ by 64 and count as far; 0x40 and 0x60 differ by
    // 32 and do not.
    auto far = [](uint32_t x, uint32_t y) {
        for (int shift = 0; shift < 32; shift += 8) {
            const int d = static_cast<int>((x >> shift) & 0xff) - static_cast<int>((y >> shift) & 0xff);
            if (d > kFar || d < -kFar) return true;
        }
        return false;
    };
    // Starts inside out, so the first differing tile sets all four edges and the box stays empty
    // if there is none.
    Box differs{impl.outW, impl.outH, 0, 0};
    for (int ty = 0; ty < impl.outH; ty += kTileSide)
        for (int tx = 0; tx < impl.outW; tx += kTileSide) {
            const int x1 = std::min(impl.outW, tx + kTileSide), y1 = std::min(impl.outH, ty + kTileSide);
            int count = 0;
            for (int y = ty; y < y1; ++y)
                for (int x = tx; x < x1; ++x) count += far(a[static_cast<size_t>(y) * pa + x], b[static_cast<size_t>(y) * pb + x]);
            // More than a quarter of the tile must be far off: 257 of the 1024 pixels in a full
            // tile, or 65 of 256 in an 8x32 tile at the edge.
            if (count * 4 <= (x1 - tx) * (y1 - ty)) continue;
            differs = {std::min(differs.x0, tx), std::min(differs.y0, ty), std::max(differs.x1, x1), std::max(differs.y1, y1)};
        }
    if (differs.empty()) return;
    ++_mismatches;
    _lastMismatch = {differs.x0, differs.y0, differs.x1 - differs.x0, differs.y1 - differs.y0};
    // Which kept pictures the frame came from, to tell which one was stale.
    const char* start = impl.fromSteady ? "steady" : impl.fromBase ? "base" : impl.firstOp > 0 ? "layer" : "clear";
    Log::Warn("RENDER: frame %llu drawn from kept pictures differs from drawing it whole in %d,%d %dx%d "
              "(%d draws: %zu from the %s, %zu under a cover%s, %d groups as one, %d kept rasters)",
              static_cast<unsigned long long>(_checkFrame), _lastMismatch.x, _lastMismatch.y, _lastMismatch.w,
              _lastMismatch.h, impl.stats.ops, impl.firstOp, start, impl.useUnder ? impl.under.ops : size_t{0},
              impl.useUnder ? "" : " (none)", impl.stats.groupsDrawn, impl.stats.rotatedCacheHits);
    // Just the first mismatch is saved, so later ones do not overwrite it. The path is a plain
    // prefix: a directory needs its trailing separator.
    if (_mismatches == 1 && !_picturesAt.empty()) {
        SavePNG(_picturesAt + "kept.png");
        _reference->SavePNG(_picturesAt + "whole.png");
    }
}

bool SoftwareBackend::SaveReferencePNG(const std::string& path) const { return _reference && _reference->SavePNG(path); }

std::shared_ptr<Texture> SoftwareBackend::CaptureFrame() { return _impl->CaptureFrame(); }

bool SoftwareBackend::ComposeAhead(const DrawList& list, Color clear, std::chrono::steady_clock::time_point until) {
    return _impl->ComposeAhead(list, clear, until);
}

// Copies the output into tightly packed RGBA bytes. Source rows advance by the surface's pitch and
// target rows by the width, so at width 10 the pixel at x 2, y 1 lands at byte 48.
bool SoftwareBackend::ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) {
    Impl& impl = *_impl;
    if (!impl.surface) return false;
    width = impl.outW;
    height = impl.outH;
    rgba.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const auto* row = static_cast<const uint32_t*>(impl.surface->pixels) + static_cast<size_t>(y) * impl.pitchWords;
        uint8_t* out = rgba.data() + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            uint8_t r, g, b, a;
            impl.format.Unpack(row[x], r, g, b, a);
            out[x * 4 + 0] = r;
            out[x * 4 + 1] = g;
            out[x * 4 + 2] = b;
            // The output counts as opaque, and in formats without alpha the top byte has no
            // meaning, so the unpacked alpha is dropped.
            out[x * 4 + 3] = 255;
        }
    }
    return true;
}

bool SoftwareBackend::SavePNG(const std::string& path) const {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!const_cast<SoftwareBackend*>(this)->ReadPixels(rgba, w, h)) return false;
    // The surface borrows the vector's memory, so the vector has to live until the surface is
    // freed.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    if (!s) return false;
    const bool ok = IMG_SavePNG(s, path.c_str()) == 0;
    if (!ok) Log::Error("RENDER: cannot write %s: %s", path.c_str(), IMG_GetError());
    SDL_FreeSurface(s);
    return ok;
}

int SoftwareBackend::threads() const { return _impl->threadCount; }
int SoftwareBackend::outputWidth() const { return _impl->outW; }
int SoftwareBackend::outputHeight() const { return _impl->outH; }
// The retained layers are dropped when turning caching on as well as off, so the next frame does
// not start from pictures kept under the other setting.
void SoftwareBackend::SetCaching(bool on) {
    _impl->caching = on;
    _impl->layer.valid = false;
    _impl->under.valid = false;
    _impl->base.valid = false;
    _impl->outputHolds = false;
    _impl->steady.valid = false;
    if (!on)
        for (auto& e : _impl->rotated) e->valid = false;
}
void SoftwareBackend::SetMemoryBudget(size_t textureBytes, size_t keptRasterBytes, int idleFrames) {
    detail::KeepSettings& s = _impl->settings;
    s.textureBytes = textureBytes;
    s.keptRasterBytes = keptRasterBytes;
    s.idleFrames = std::max(0, idleFrames);
    // Trimming runs at least as often as the idle limit but no less often than the default. If the
    // default were 30, a limit of 10 would trim every 10 frames, 0 every frame and 100 every 30.
    s.trimEveryFrames = std::clamp(idleFrames, 1, detail::KeepSettings{}.trimEveryFrames);
}
const SoftwareFrameStats& SoftwareBackend::stats() const { return _impl->stats; }
const std::vector<SDL_Rect>& SoftwareBackend::changedRects() const { return _impl->changed; }
void SoftwareBackend::ForgetOutput() { _impl->outputHolds = false; }

// --- SoftwareWindowBackend --------------------------------------------------------

std::unique_ptr<SoftwareWindowBackend> SoftwareWindowBackend::Create(int width, int height, const std::string& title) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Log::Error("RENDER: no video: %s", SDL_GetError());
        return nullptr;
    }
    std::unique_ptr<SoftwareWindowBackend> b(new SoftwareWindowBackend());
    b->_window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, std::max(1, width),
                                  std::max(1, height), SDL_WINDOW_RESIZABLE);
    if (!b->_window) {
        Log::Error("RENDER: cannot open a window: %s", SDL_GetError());
        // The destructor skips its cleanup when there is no window, so the video subsystem's count
        // is balanced here.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // SDL would otherwise put the window's surface on an OpenGL texture, which on a
    // GPU-less machine is llvmpipe again; the plain X11/Wayland framebuffer is the point.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The watch keeps a raw pointer. It stays good when the unique_ptr is returned, as the object
    // itself does not move, and the destructor removes the watch.
    SDL_AddEventWatch(&WatchWindow, b.get());
    // The hint above must already be set, because SDL chooses how to back the window when its
    // surface is first requested here.
    b->_canvas = SoftwareBackend::CreateForWindow(b->_window);
    if (!b->_canvas) return nullptr;  // the destructor closes the window
    return b;
}

SoftwareWindowBackend::~SoftwareWindowBackend() {
    // The watch goes first, so no event reaches a half-destroyed object; then the canvas, which
    // draws on the window's surface; then the window.
    if (_window) SDL_DelEventWatch(&WatchWindow, this);
    _canvas.reset();
    if (_window) {
        SDL_DestroyWindow(_window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

void SoftwareWindowBackend::Prepare(const DrawList& list) { _canvas->Prepare(list); }
std::shared_ptr<Texture> SoftwareWindowBackend::CaptureFrame() { return _canvas->CaptureFrame(); }
bool SoftwareWindowBackend::ComposeAhead(const DrawList& list, Color clear, std::chrono::steady_clock::time_point until) {
    return _canvas->ComposeAhead(list, clear, until);
}

// SDL calls this as events are queued, possibly on another thread, so it does no drawing and just
// raises a flag for the next Present.
int SoftwareWindowBackend::WatchWindow(void* self, SDL_Event* e) {
    auto* b = static_cast<SoftwareWindowBackend*>(self);
    // What the display showed of the window may be gone: show all of it next time.
    if (e->type == SDL_WINDOWEVENT && e->window.windowID == SDL_GetWindowID(b->_window) &&
        (e->window.event == SDL_WINDOWEVENT_EXPOSED || e->window.event == SDL_WINDOWEVENT_SHOWN ||
         e->window.event == SDL_WINDOWEVENT_RESTORED || e->window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
        b->_showWhole = true;
    // SDL ignores what a watch returns; the event still reaches the queue.
    return 1;
}

void SoftwareWindowBackend::Present(const DrawList& list, Color clear) {
    // After an expose or a new size the surface may have been made anew: compose and
    // show all of it.
    const bool whole = _showWhole.exchange(false);
    if (whole) _canvas->ForgetOutput();
    _canvas->Present(list, clear);
    // Only what changed goes to the display (the X server copies less, and we wait less).
    const std::vector<SDL_Rect>& changed = _canvas->changedRects();
    int result = 0;
    // A whole update sends the full surface whatever changed. Otherwise an empty list of changes
    // sends nothing, and the display keeps the last frame.
    if (whole) result = SDL_UpdateWindowSurface(_window);
    else if (!changed.empty()) result = SDL_UpdateWindowSurfaceRects(_window, changed.data(), static_cast<int>(changed.size()));
    if (result != 0) {
        // Logged once for the life of the process, so a display that keeps failing does not fill
        // the log with a line per frame.
        static bool logged = false;
        if (!logged) Log::Error("RENDER: cannot show the frame: %s", SDL_GetError());
        logged = true;
    }
}

}  // namespace engine
