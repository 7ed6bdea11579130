// What changed since the frame the output (or the picture under a cover) holds,
// as regions of tiles to compose again.
#include "engine/render/detail/software_impl.h"

#include <algorithm>

namespace engine {

using namespace soft;

void SoftwareBackend::Impl::MarkChanged(const Box& box) {
    const Box b = box.intersect({0, 0, outW, outH});
    if (b.empty()) return;
    for (int ty = b.y0 / settings.tile; ty <= (b.y1 - 1) / settings.tile; ++ty)
        std::fill_n(dirtyTiles.begin() + static_cast<ptrdiff_t>(ty) * tilesX + b.x0 / settings.tile,
                    (b.x1 - 1) / settings.tile - b.x0 / settings.tile + 1, uint8_t{1});
}

// The parts of the output this frame must compose: where a draw of this frame or
// of the last one has no counterpart in the other, matched in order (a pixel no
// such draw touches is covered by the same draws in the same order as before).
// The whole output when the output does not hold the last frame or most changed.
void SoftwareBackend::Impl::FindChanges() {
    regions.clear();
    const Box whole{0, 0, outW, outH};
    const bool sameBars = logical.x0 == outputLogical.x0 && logical.y0 == outputLogical.y0 &&
                          logical.x1 == outputLogical.x1 && logical.y1 == outputLogical.y1;
    if (!caching || !outputHolds || clearPx != outputClear || !sameBars || !transient.empty()) {
        regions.push_back(whole);
        return;
    }
    std::fill(dirtyTiles.begin(), dirtyTiles.end(), uint8_t{0});
    MarkChangedDraws(0, ops.size(), prevIndex, prevBoxes);
    TileRegions(regions);
}

// Marks the boxes of draws [from, to) of this frame that have no counterpart among
// the draws a picture holds (index: (hash, position) sorted; boxes by position),
// matched in order, and of the held draws left unmatched.
void SoftwareBackend::Impl::MarkChangedDraws(size_t from, size_t to, const std::vector<std::pair<uint64_t, uint32_t>>& index,
                                             const std::vector<Box>& boxes) {
    uint32_t next = 0;  // held draws before this one are matched or changed
    for (size_t i = from; i < to; ++i) {
        const Op& op = ops[i];
        // A sprite drawn directly while it moved sits exactly, its kept raster (made on
        // the first frame it holds still) to a quarter pixel: that frame composes its
        // box again, so no neighbour's change cuts a seam through it later.
        if (op.kind == OpKind::Rotated && rotated[static_cast<size_t>(op.rotated)]->builtBy >= 0) MarkChanged(op.box);
        const auto it = std::lower_bound(index.begin(), index.end(), std::pair{op.hash, next});
        if (it == index.end() || it->first != op.hash) {
            MarkChanged(op.box);
            continue;
        }
        for (uint32_t k = next; k < it->second; ++k) MarkChanged(boxes[k]);
        next = it->second + 1;
    }
    for (size_t k = next; k < boxes.size(); ++k) MarkChanged(boxes[k]);
}

// The marked tiles as regions: runs in a row, stacked onto the run above when they
// line up; the whole output when most of it is marked.
void SoftwareBackend::Impl::TileRegions(std::vector<Box>& out) {
    out.clear();
    const Box whole{0, 0, outW, outH};
    int64_t area = 0;
    for (int ty = 0; ty < tilesY; ++ty) {
        const uint8_t* row = dirtyTiles.data() + static_cast<size_t>(ty) * tilesX;
        for (int tx = 0; tx < tilesX;) {
            if (!row[tx]) {
                ++tx;
                continue;
            }
            const int from = tx;
            while (tx < tilesX && row[tx]) ++tx;
            const Box run = Box{from * settings.tile, ty * settings.tile, tx * settings.tile, (ty + 1) * settings.tile}.intersect(whole);
            area += int64_t{run.x1 - run.x0} * (run.y1 - run.y0);
            auto above = std::find_if(out.begin(), out.end(), [&](const Box& r) {
                return r.x0 == run.x0 && r.x1 == run.x1 && r.y1 == run.y0;
            });
            if (above != out.end()) above->y1 = run.y1;
            else out.push_back(run);
        }
    }
    if (static_cast<float>(area) > settings.mostOfTheScreen * static_cast<float>(outW) * static_cast<float>(outH)) {
        out.clear();
        out.push_back(whole);
    }
}

// When most of the frame changes because a cover over the scene changes (a dim
// fading), the scene under it comes from `under`, brought up to date where its own
// draws changed.
void SoftwareBackend::Impl::PlanUnder() {
    useUnder = false;
    if (!caching || !transient.empty() || regions.size() != 1 || regions[0].x1 - regions[0].x0 < outW ||
        regions[0].y1 - regions[0].y0 < outH)
        return;
    // The last draw over nearly the whole screen in one plain colour, past the layer.
    const int64_t screen = int64_t{logical.x1 - logical.x0} * (logical.y1 - logical.y0);
    size_t cover = 0;
    for (size_t i = ops.size(); i-- > firstOp + 1;) {
        const Box b = ops[i].box.intersect(logical);
        if (SolidFill(ops[i]) && !b.empty() &&
            int64_t{b.x1 - b.x0} * (b.y1 - b.y0) * 10 >= screen * settings.coverTenths) {
            cover = i;
            break;
        }
    }
    if (cover == 0) return;
    useUnder = true;
    under.ops = cover;
    const Box whole{0, 0, outW, outH};
    const bool sameBars = logical.x0 == underLogical.x0 && logical.y0 == underLogical.y0 &&
                          logical.x1 == underLogical.x1 && logical.y1 == underLogical.y1;
    if (!under.raster.Holds(outW, outH, threadCount)) {
        under.raster.Reset(format.pixman, outW, outH, threadCount, false);
        under.valid = false;
    }
    if (!under.valid || under.clear != clearPx || !sameBars) {
        underRegions.clear();
        underRegions.push_back(whole);
    } else {
        std::fill(dirtyTiles.begin(), dirtyTiles.end(), uint8_t{0});
        MarkChangedDraws(0, under.ops, underIndex, underBoxes);
        TileRegions(underRegions);
    }
    under.valid = true;
    under.clear = clearPx;
    underLogical = logical;
    underBoxes.clear();
    underIndex.clear();
    for (size_t i = 0; i < under.ops; ++i) {
        underBoxes.push_back(ops[i].box);
        underIndex.emplace_back(ops[i].hash, static_cast<uint32_t>(i));
    }
    std::sort(underIndex.begin(), underIndex.end());
    for (const Box& r : underRegions) stats.underPixels += int64_t{r.x1 - r.x0} * (r.y1 - r.y0);
}

// After composing: what the output holds, for the next frame's FindChanges.
void SoftwareBackend::Impl::RememberOutput() {
    // Another back end's textures are copied for one frame only: their draws
    // could match a different texture next frame.
    outputHolds = caching && transient.empty();
    outputClear = clearPx;
    outputLogical = logical;
    prevBoxes.clear();
    prevIndex.clear();
    for (size_t i = 0; i < ops.size(); ++i) {
        prevBoxes.push_back(ops[i].box);
        prevIndex.emplace_back(ops[i].hash, static_cast<uint32_t>(i));
    }
    std::sort(prevIndex.begin(), prevIndex.end());
    changed.clear();
    for (const Box& r : regions) changed.push_back({r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0});
    int64_t pixels = 0;
    for (const Box& r : regions) pixels += int64_t{r.x1 - r.x0} * (r.y1 - r.y0);
    stats.composedPixels = pixels;
    prevComposed = pixels;
}

}  // namespace engine
