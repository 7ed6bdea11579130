// The band workers: one thread per band of output rows, the phases each runs, and
// bands of equal estimated cost.
#include "engine/render/detail/software_impl.h"

#include <algorithm>
#include <mutex>

namespace engine {

using namespace soft;

void SoftwareBackend::Impl::ReleaseWorkerTargets(Worker& w, bool all) {
    if (w.dest) pixman_image_unref(w.dest);
    if (w.layer) pixman_image_unref(w.layer);
    w.dest = w.layer = nullptr;
    if (!all) return;
    if (w.solid) pixman_image_unref(w.solid);
    if (w.solidCA) pixman_image_unref(w.solidCA);
    w.solid = w.solidCA = nullptr;
}

void SoftwareBackend::Impl::StartThreads(int wanted) {
    threadCount = std::clamp(wanted > 0 ? wanted : AvailableCores(), 1, kMaxThreads);
    for (int i = 0; i < threadCount; ++i) {
        Worker& w = workers[i];
        w.solid = pixman_image_create_bits(format.pixman, 1, 1, &w.solidPx, 4);
        w.solidCA = pixman_image_create_bits(format.pixman, 1, 1, &w.solidCAPx, 4);
        pixman_image_set_repeat(w.solid, PIXMAN_REPEAT_NORMAL);
        pixman_image_set_repeat(w.solidCA, PIXMAN_REPEAT_NORMAL);
        pixman_image_set_component_alpha(w.solidCA, 1);
    }
    for (int i = 1; i < threadCount; ++i) threads.emplace_back([this, i] { WorkerLoop(i); });
}

void SoftwareBackend::Impl::WorkerLoop(int index) {
    uint64_t seen = 0;
    for (;;) {
        void (*fn)(Impl&, int) = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [&] { return quit || jobGeneration != seen; });
            if (quit) return;
            seen = jobGeneration;
            fn = job;
        }
        fn(*this, index);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (--pending == 0) done.notify_one();
        }
    }
}

/// Runs fn(band) on every thread (this one takes band 0) and waits for all.
void SoftwareBackend::Impl::Run(void (*fn)(Impl&, int)) {
    if (threadCount > 1) {
        std::lock_guard<std::mutex> lock(mutex);
        job = fn;
        pending = threadCount - 1;
        ++jobGeneration;
    }
    if (threadCount > 1) wake.notify_all();
    fn(*this, 0);
    if (threadCount > 1) {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return pending == 0; });
    }
}

// After PhaseRasters on every thread: the layer may draw a group's picture whose
// rows the other bands made this frame (read while they made them, the layer
// kept the half-made picture for as long as it held).
void SoftwareBackend::Impl::PhaseLayer(Impl& self, int thread) {
    Worker& w = self.workers[thread];
    if (w.frameBand.empty()) return;
    if (self.layerStart == LayerStart::Base) CopyRows(self.base.raster.view[thread], w.layer, w.frameBand);
    else if (self.layerStart == LayerStart::Steady) CopyRows(self.steady.raster.view[thread], w.layer, w.frameBand);
    else if (self.layerStart == LayerStart::Clear) self.Background(w.layer, w.frameBand);
    for (size_t i = self.layerFrom; i < self.layer.ops; ++i) self.Draw(self.ops[i], thread, w.layer, w.frameBand);
    // Composed from nothing: this is the screen's base from now on.
    if (self.layerStart == LayerStart::Clear) CopyRows(w.layer, self.base.raster.view[thread], w.frameBand);
    // Composed again after a change: what held still through it.
    if (self.keepSteady) CopyRows(w.layer, self.steady.raster.view[thread], w.frameBand);
}

void SoftwareBackend::Impl::PhaseCompose(Impl& self, int thread) {
    Worker& w = self.workers[thread];
    if (w.frameBand.empty()) return;
    // Under a changing cover: its changed parts first (this band's rows of it are
    // only this thread's), then the frame from it.
    const size_t end = self.useUnder ? self.under.ops : self.ops.size();
    pixman_image_t* target = self.useUnder ? self.under.raster.view[thread] : w.dest;
    for (const Box& region : self.useUnder ? self.underRegions : self.regions) {
        const Box b = region.intersect(w.frameBand);
        if (b.empty()) continue;
        if (self.firstOp > 0) {
            // The retained layer (or its base): one opaque copy of everything below
            // the first change.
            CopyRows(self.fromSteady ? self.steady.raster.view[thread] : self.fromBase ? self.base.raster.view[thread] : w.layer,
                     target, b);
        } else {
            self.Background(target, b);
        }
        for (size_t i = self.firstOp; i < end; ++i) self.Draw(self.ops[i], thread, target, b);
    }
    if (!self.useUnder) return;
    for (const Box& region : self.regions) {
        const Box b = region.intersect(w.frameBand);
        if (b.empty()) continue;
        CopyRows(self.under.raster.view[thread], w.dest, b);
        for (size_t i = self.under.ops; i < self.ops.size(); ++i) self.Draw(self.ops[i], thread, w.dest, b);
    }
}

void SoftwareBackend::Impl::PhaseLayerFromOutput(Impl& self, int thread) {
    const Worker& w = self.workers[thread];
    if (!w.frameBand.empty()) CopyRows(w.dest, w.layer, w.frameBand);
}

// Bands of equal estimated cost rather than equal height: the tank and its fruits
// sit low on the screen, the HUD's text high. Costs are rough nanoseconds per pixel.
void SoftwareBackend::Impl::BalanceBands() {
    for (int t = 0; t < threadCount; ++t) workers[t].frameBand = workers[t].band;
    if (threadCount == 1 || outH <= 0) return;
    std::fill(rowCost.begin(), rowCost.end(), 0.f);
    auto add = [&](const Box& b, float perRow) {
        rowCost[static_cast<size_t>(b.y0)] += perRow;
        rowCost[static_cast<size_t>(b.y1)] -= perRow;
    };
    auto draws = [&](size_t from, size_t to, const Box& region) {
        for (size_t i = from; i < to; ++i) {
            const Op& op = ops[i];
            const Box b = op.box.intersect(region);
            if (b.empty() || op.kind == OpKind::Folded) continue;
            float perPixel = 0.6f;
            if (op.kind == OpKind::Covered) perPixel = 30.f;
            else if (SolidFill(op)) perPixel = 0.3f;
            else if ((op.kind == OpKind::Direct && (op.transformed || op.colourTint)) || op.kind == OpKind::Group)
                perPixel = 2.5f;
            else if (op.kind == OpKind::Rotated && op.colourTint) perPixel = 2.5f;
            // Each draw's own overhead, about a third of a microsecond, spread over its rows.
            add(b, perPixel * static_cast<float>(b.x1 - b.x0) + 300.f / static_cast<float>(b.y1 - b.y0));
        }
    };
    for (const Box& region : useUnder ? underRegions : regions) {
        add(region, 0.25f * static_cast<float>(region.x1 - region.x0));  // the layer's copy or the clear
        draws(firstOp, useUnder ? under.ops : ops.size(), region);
    }
    if (useUnder)
        for (const Box& region : regions) {
            add(region, 0.25f * static_cast<float>(region.x1 - region.x0));  // the copy of what is under
            draws(under.ops, ops.size(), region);
        }
    // The same bands compose the layer again, over the whole screen.
    if (rebuildLayer) draws(layerFrom, layer.ops, {0, 0, outW, outH});
    float running = 0, total = 0;
    for (int y = 0; y < outH; ++y) {
        running += rowCost[static_cast<size_t>(y)];
        total += running;
    }
    running = 0;
    float done = 0;
    int y = 0;
    for (int t = 0; t < threadCount; ++t) {
        const int from = y;
        const float until = total * static_cast<float>(t + 1) / static_cast<float>(threadCount);
        while (y < outH && (t == threadCount - 1 || done < until)) {
            running += rowCost[static_cast<size_t>(y)];
            done += running;
            ++y;
        }
        workers[t].frameBand = {0, from, outW, y};
    }
}

void SoftwareBackend::Impl::PhaseAhead(Impl& self, int thread) {
    const Worker& w = self.workers[thread];
    const Box b{w.band.x0, w.band.y0 + self.aheadRow, w.band.x1,
                std::min(w.band.y1, w.band.y0 + self.aheadRow + self.settings.aheadRows)};
    if (b.empty()) return;
    pixman_image_t* dest = self.ahead.raster.view[thread];
    self.Background(dest, b);
    for (size_t i = 0; i < self.ahead.ops; ++i) self.Draw(self.ops[i], thread, dest, b);
}

}  // namespace engine
