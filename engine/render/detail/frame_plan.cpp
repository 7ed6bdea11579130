#include "engine/render/detail/frame_plan.h"

#include <algorithm>

namespace engine::detail {

LayerPlan PlanLayer(const FrameFacts& f, const PlanWindow& window, const KeepSettings& settings) {
    LayerPlan plan;
    plan.next = window;
    // Until the layer fits again, the frame starts from the steady part or the base
    // where it can.
    auto start = [&](bool layerFits, size_t layerOps) {
        if (layerFits) {
            plan.from0 = FrameStart::Layer;
            plan.firstOp = layerOps;
        } else if (f.steadyFits) {
            plan.from0 = FrameStart::Steady;
            plan.firstOp = f.steadyOps;
        } else if (f.baseFits) {
            plan.from0 = FrameStart::Base;
            plan.firstOp = f.baseOps;
        }
    };
    if (f.firstFrame) return plan;  // a first frame says nothing about what holds still
    // Nothing in common with the last frame (a new screen): what held before says
    // nothing either; the window starts again, so the new screen's layer comes soon.
    if (f.sameAsLast == 0) {
        plan.next = {};
        start(f.layerFits, f.layerOps);
        return plan;
    }
    // The candidate is the shortest unchanged start over a window of frames: compose
    // the layer again once a mismatching layer has waited settleFrames, or grow it when
    // a longer start has held for growFrames.
    const size_t candidate = std::min(window.shortestSame, f.sameAsLast);
    const int frames = window.frames + 1;
    plan.next = {candidate, frames};
    const bool due = candidate > 0 && ((!f.layerFits && frames >= settings.settleFrames) ||
                                       (f.layerFits && frames >= settings.growFrames && candidate > f.layerOps));
    // The whole frame held still: the output will hold every draw of it once composed,
    // so the layer becomes one copy of it instead of a composition.
    plan.copyOutput = due && candidate == f.draws;
    // While only small parts change, growing the layer saves little (only inside them)
    // and would cost a whole frame's composition: it waits for a frame that changes more.
    const bool postpone = due && f.layerFits && !plan.copyOutput && f.outputHolds &&
                          f.lastComposed * settings.growWaitShare < f.outputPixels;
    plan.rebuild = due && !plan.copyOutput && !postpone;
    bool layerFits = f.layerFits;
    size_t layerOps = f.layerOps;
    if (plan.rebuild) {
        // Grow on what the layer holds, or start from the steady part or the base,
        // rather than compose the whole start again.
        if (f.layerFits && candidate > f.layerOps) {
            plan.start = LayerStart::Grow;
            plan.from = f.layerOps;
        } else if (f.steadyFits && candidate >= f.steadyOps) {
            plan.start = LayerStart::Steady;
            plan.from = f.steadyOps;
        } else if (f.baseFits && candidate >= f.baseOps) {
            plan.start = LayerStart::Base;
            plan.from = f.baseOps;
        }
        plan.layerOps = candidate;
        // Composed again after a change on the base or the steady part: what held still
        // through it, unless it is no more than the base or the steady part already.
        plan.keepSteady = plan.start != LayerStart::Clear && plan.start != LayerStart::Grow &&
                          candidate > f.baseOps && !(plan.start == LayerStart::Steady && candidate == f.steadyOps);
        layerFits = true;
        layerOps = candidate;
    }
    if (due || frames >= settings.growFrames) plan.next = {};
    start(layerFits, layerOps);
    return plan;
}

}  // namespace engine::detail
