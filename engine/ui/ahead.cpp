#include "engine/ui/ahead.h"

#include "engine/core/application.h"
#include "engine/render/image.h"
#include "engine/render/render_system.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/rich_text.h"

namespace engine::UI {
namespace {

// Numbers are what a screen fills in as it shows (scores, prices, countdowns): a label
// that shows one now, or nothing yet, gets them ready beside its own text.
constexpr std::string_view kNumberGlyphs = "0123456789+-,.:%x";

struct Walk {
    UIDrawContext ctx;
    AheadProgress* progress = nullptr;
    const std::function<void(DrawList&)>* prepare = nullptr;
    int index = 0;
    FrameBudget* budget = nullptr;
    bool stopped = false;
    bool BudgetSpent() const { return budget->Spent(); }
};

bool RasterPending(const Graphic& g) {
    const auto* img = dynamic_cast<const Image*>(&g);
    return img && img->sprite && img->sprite->vector && img->sprite->vector->pendingWidth() > 0;
}

// A big outlined title costs milliseconds in glyphs: a label at a fixed size makes
// them one at a time (markup and non-ASCII left to its drawing), so a step ends on
// time. False when the time ran out first; progress->glyph says where to go on.
bool PrepareGlyphsInSteps(const RichText& label, Walk& w) {
    if (label.enableAutoSizing) return true;  // the size is known only once laid out
    const std::string& text = label.text();
    const bool numbers = text.empty() || text.find_first_of("0123456789") != std::string::npos;
    const size_t total = text.size() + (numbers ? kNumberGlyphs.size() : 0);
    bool inTag = false;
    for (size_t k = 0; k < total; ++k) {
        const char c = k < text.size() ? text[k] : kNumberGlyphs[k - text.size()];
        if (k < text.size()) {
            if (c == '<') inTag = true;
            const bool skip = inTag || static_cast<unsigned char>(c) >= 0x80;
            if (c == '>') inTag = false;
            if (skip) continue;
        }
        if (static_cast<int>(k) < w.progress->glyph) continue;
        label.PrepareGlyphs(std::string_view(&c, 1));
        w.progress->glyph = static_cast<int>(k) + 1;
        if (w.BudgetSpent()) return false;
    }
    return true;
}

// Like the canvas's own walk, but through inactive objects and at full alpha: what
// is hidden now is what will show. Rects are placed on the way down, since the
// canvas's layout passes skip inactive objects.
void Visit(const Transform& t, Walk& w) {
    const GameObject& go = t.gameObject();
    if (const RectTransform* rt = go.GetComponent<RectTransform>()) rt->SyncToTransform();
    for (const auto& owned : go.components()) {
        if (w.stopped) return;
        auto* g = dynamic_cast<Graphic*>(owned.get());
        if (!g || !g->enabled() || w.index++ < w.progress->done) continue;
        if (const auto* label = dynamic_cast<const RichText*>(g); label && !PrepareGlyphsInSteps(*label, w)) {
            w.stopped = true;
            return;
        }
        g->Populate(w.ctx);
        if (w.prepare && *w.prepare) (*w.prepare)(*w.ctx.list);  // uploads count against the time too
        w.progress->done = w.index;
        w.progress->glyph = 0;
        w.progress->waiting = w.progress->waiting || RasterPending(*g);
        if (w.BudgetSpent()) w.stopped = true;
    }
    for (const Transform* child : t.children()) {
        if (w.stopped) return;
        Visit(*child, w);
    }
}

const Canvas* CanvasOf(const GameObject& go) {
    for (const Transform* t = &go.transform(); t; t = t->parent())
        if (const Canvas* c = t->gameObject().GetComponent<Canvas>(); c && c->enabled()) return c->rootCanvas();
    return nullptr;
}

}  // namespace

bool PrepareTree(GameObject& root, DrawList& list, AheadProgress& progress, FrameBudget& budget,
                 const std::function<void(DrawList&)>& prepare) {
    const Canvas* canvas = CanvasOf(root);
    if (!canvas) return true;
    // A root canvas places itself (screen size, scale) only when it lays out.
    const_cast<Canvas*>(canvas)->UpdateLayout();
    Walk w;
    w.ctx.list = &list;
    w.ctx.root = canvas;
    w.progress = &progress;
    w.prepare = &prepare;
    w.budget = &budget;
    if (RectTransform* rt = root.GetComponent<RectTransform>()) rt->SyncChain();
    Visit(root.transform(), w);
    if (w.stopped) return false;
    const bool again = progress.waiting;
    progress = {};
    return !again;
}

void PrepareAhead(GameObject& root) {
    Application* app = Application::Current();
    if (!app) return;
    RenderSystem* render = app->TryGet<RenderSystem>();
    if (!render) return;
    render->QueueAhead([render, ref = ObjectRef<GameObject>(&root), progress = AheadProgress{}](DrawList& list, FrameBudget& budget) mutable {
        GameObject* go = ref.Get();
        return !go || PrepareTree(*go, list, progress, budget, [render](DrawList& l) { render->PrepareRecorded(l); });
    }, root.GetInstanceID());
}

}  // namespace engine::UI
