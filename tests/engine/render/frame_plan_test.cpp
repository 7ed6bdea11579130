#include "engine/render/detail/frame_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine::detail;

namespace {

constexpr int64_t kOutput = 1080 * 1920;

// A frame of `draws` draws whose first `same` are last frame's; the kept pictures
// that hold its start, by how many draws they hold (0: none fits).
FrameFacts Frame(size_t draws, size_t same, size_t layer = 0, size_t steady = 0, size_t base = 0) {
    FrameFacts f;
    f.draws = draws;
    f.sameAsLast = same;
    f.layerFits = layer > 0;
    f.layerOps = layer;
    f.steadyFits = steady > 0;
    f.steadyOps = steady;
    f.baseFits = base > 0;
    f.baseOps = base;
    f.outputHolds = true;
    f.outputPixels = kOutput;
    f.lastComposed = kOutput;  // the last frame changed much
    return f;
}
FrameFacts First(size_t draws) {
    FrameFacts f = Frame(draws, 0);
    f.firstFrame = true;
    f.outputHolds = false;
    return f;
}
// The last frame changed only a small part of the output (a fruit's box).
FrameFacts SmallChange(FrameFacts f) {
    f.lastComposed = kOutput / 50;
    return f;
}
std::vector<FrameFacts> Times(int n, const FrameFacts& f) { return std::vector<FrameFacts>(static_cast<size_t>(n), f); }
std::vector<FrameFacts> Then(std::vector<FrameFacts> a, const std::vector<FrameFacts>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One letter a frame: '.' composes no layer, 'C' copies the frame into the layer,
// R / G / S / B compose it again over the clear colour / on itself / on the steady
// part / on the base.
char Letter(const LayerPlan& p) {
    if (p.copyOutput) return 'C';
    if (!p.rebuild) return '.';
    switch (p.start) {
        case LayerStart::Clear: return 'R';
        case LayerStart::Grow: return 'G';
        case LayerStart::Steady: return 'S';
        case LayerStart::Base: return 'B';
    }
    return '?';
}

struct History {
    const char* what;
    std::vector<FrameFacts> frames;
    std::string plans;  // Letter of each frame's plan
    // The last frame's plan.
    FrameStart from0;
    size_t firstOp;
    size_t layerOps = 0;  // of a rebuild
    bool keepSteady = false;
};

struct Replayed {
    std::string letters;
    LayerPlan last;
};

Replayed Replay(const std::vector<FrameFacts>& frames, const KeepSettings& settings = {}) {
    Replayed r;
    PlanWindow window;
    for (const FrameFacts& f : frames) {
        r.last = PlanLayer(f, window, settings);
        window = r.last.next;
        r.letters += Letter(r.last);
    }
    return r;
}

TEST(FramePlan, RecordedHistoriesGiveTheirPlans) {
    const std::vector<History> histories = {
        {"a first frame keeps nothing, even a layer that would fit", {First(12)}, ".", FrameStart::Clear, 0},
        {"a new screen settles: its layer is composed over the clear colour on the second frame that "
         "shares its start",
         {First(12), Frame(12, 0), Frame(12, 10), Frame(12, 10)}, "...R", FrameStart::Layer, 10, 10},
        {"a screen held wholly still becomes a copy of the output, not a composition",
         {First(12), Frame(12, 12), Frame(12, 12)}, "..C", FrameStart::Clear, 0},
        {"the candidate is the shortest start over the window: one frame that changed more shortens it",
         {First(12), Frame(12, 10), Frame(12, 4), Frame(12, 10, 4)}, "..R.", FrameStart::Layer, 4},
        {"a layer that fits grows once a longer start has held for the whole window",
         Then({First(20)}, Times(30, Frame(20, 15, 10))), std::string(30, '.') + "G", FrameStart::Layer, 15, 15},
        {"growing waits while only small parts change, and the window starts again",
         Then({First(20)}, Times(31, SmallChange(Frame(20, 15, 10)))), std::string(32, '.'), FrameStart::Layer, 10},
        {"a layer that fits and holds as much as the start does not grow",
         Then({First(20)}, Times(40, Frame(20, 10, 10))), std::string(41, '.'), FrameStart::Layer, 10},
        {"a new screen resets the window: the count to two starts again",
         {First(12), Frame(12, 10), Frame(12, 0), Frame(12, 10), Frame(12, 10)}, "....R", FrameStart::Layer, 10, 10},
        {"while the layer does not fit the frame starts from the steady part, then the layer is composed "
         "on it and is the steady part from then on",
         {First(20), Frame(20, 12, 0, 8, 5), Frame(20, 12, 0, 8, 5)}, "..S", FrameStart::Layer, 12, 12, true},
        {"composed again on the steady part to the same length, it is not kept as the steady part again",
         {First(20), Frame(20, 8, 0, 8, 5), Frame(20, 8, 0, 8, 5)}, "..S", FrameStart::Layer, 8, 8, false},
        {"with only the base fitting the frame starts from it and the layer is composed on it",
         {First(20), Frame(20, 9, 0, 0, 5), Frame(20, 9, 0, 0, 5)}, "..B", FrameStart::Layer, 9, 9, true},
        {"a start shorter than the steady part and the base is composed over the clear colour",
         {First(20), Frame(20, 3, 0, 8, 5), Frame(20, 3, 0, 8, 5)}, "..R", FrameStart::Layer, 3, 3, false},
        {"while waiting, a frame whose layer does not fit starts from the base",
         {First(20), Frame(20, 9, 0, 0, 5)}, "..", FrameStart::Base, 5},
    };
    for (const History& h : histories) {
        SCOPED_TRACE(h.what);
        const Replayed r = Replay(h.frames);
        EXPECT_EQ(r.letters, h.plans);
        EXPECT_EQ(r.last.from0, h.from0);
        EXPECT_EQ(r.last.firstOp, h.firstOp);
        if (r.last.rebuild) {
            EXPECT_EQ(r.last.layerOps, h.layerOps);
            EXPECT_EQ(r.last.keepSteady, h.keepSteady);
        }
    }
}

TEST(FramePlan, AGrowthComposesOnlyWhatTheLayerLacks) {
    const Replayed r = Replay(Then({First(20)}, Times(30, Frame(20, 15, 10))));
    ASSERT_TRUE(r.last.rebuild);
    EXPECT_EQ(r.last.start, LayerStart::Grow);
    EXPECT_EQ(r.last.from, 10u);
    EXPECT_EQ(r.last.layerOps, 15u);
    EXPECT_EQ(r.last.next, PlanWindow{});  // a new window after a rebuild
}

TEST(FramePlan, TheWaitsComeFromTheSettings) {
    KeepSettings quick;
    quick.settleFrames = 1;
    quick.growFrames = 3;
    // Settling after one frame, growing after three.
    EXPECT_EQ(Replay({First(12), Frame(12, 10)}, quick).letters, ".R");
    EXPECT_EQ(Replay({First(20), Frame(20, 15, 10), Frame(20, 15, 10), Frame(20, 15, 10)}, quick).letters, "...G");
    // Waiting only for changes under a fiftieth of the output, a fiftieth grows it.
    KeepSettings eager;
    eager.growWaitShare = 50;
    EXPECT_EQ(Replay(Then({First(20)}, Times(30, SmallChange(Frame(20, 15, 10)))), eager).letters.back(), 'G');
}

}  // namespace
