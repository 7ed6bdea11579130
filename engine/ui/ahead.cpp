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

struct Walk {
    UIDrawContext ctx;
    AheadProgress* progress = nullptr;
    int index = 0;
    std::chrono::steady_clock::time_point until;
    bool stopped = false;
};

// Numbers are what a screen fills in as it shows (scores, prices, countdowns): a label
// that shows one now, or nothing yet, gets the digits ready beside its own text.
void PrepareNumbers(const Graphic& g) {
    const auto* label = dynamic_cast<const RichText*>(&g);
    if (!label) return;
    const std::string& text = label->text();
    if (text.empty() || text.find_first_of("0123456789") != std::string::npos) label->PrepareGlyphs("0123456789+-,.:%x");
}

bool RasterPending(const Graphic& g) {
    const auto* img = dynamic_cast<const Image*>(&g);
    return img && img->sprite && img->sprite->vector && img->sprite->vector->pendingWidth() > 0;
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
        g->Populate(w.ctx);
        PrepareNumbers(*g);
        w.progress->done = w.index;
        w.progress->waiting = w.progress->waiting || RasterPending(*g);
        if (std::chrono::steady_clock::now() >= w.until) w.stopped = true;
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

bool PrepareTree(GameObject& root, DrawList& list, AheadProgress& progress, std::chrono::steady_clock::time_point until) {
    const Canvas* canvas = CanvasOf(root);
    if (!canvas) return true;
    // A root canvas places itself (screen size, scale) only when it lays out.
    const_cast<Canvas*>(canvas)->UpdateLayout();
    Walk w;
    w.ctx.list = &list;
    w.ctx.root = canvas;
    w.progress = &progress;
    w.until = until;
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
    render->QueueAhead([ref = ObjectRef<GameObject>(&root), progress = AheadProgress{}](DrawList& list, auto until) mutable {
        GameObject* go = ref.Get();
        return !go || PrepareTree(*go, list, progress, until);
    });
}

}  // namespace engine::UI
