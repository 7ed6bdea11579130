#pragma once
// Layout faults of a shown screen, as a player would see them: a label whose text
// runs out of its box, two labels' texts over each other, a label's text under a
// button it does not belong to, two live buttons over each other (a tap meant for one
// reaches the other), a live button off the screen. What an opaque cover hides, and
// what a scrolling list's viewport cuts off, does not count.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/render/draw.h"
#include "engine/ui/ui.h"

namespace layout_check {

inline std::string PathOf(const engine::GameObject& go) {
    std::string path = go.name();
    for (const engine::Transform* t = go.transform().parent(); t; t = t->parent()) path = t->gameObject().name() + "/" + path;
    return path;
}

inline std::string Describe(engine::Rect r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.0f, %.0f %.0f x %.0f)", r.x, r.y, r.width, r.height);
    return buf;
}

/// Seen at all: drawn with some alpha under every canvas group above it.
inline bool Visible(const engine::Graphic& g) {
    if (!g.enabled() || g.color.a <= 0.01f) return false;
    for (const engine::Transform* t = &g.transform(); t; t = t->parent())
        if (const auto* group = t->gameObject().GetComponent<engine::CanvasGroup>(); group && group->alpha <= 0.01f)
            return false;
    return true;
}

/// How far a label's text reaches past its box (label units, 0 when it fits):
/// wrapped at the box's width when the label wraps.
inline engine::Vec2 Overflow(const engine::RichText& text) {
    const engine::Rect box = text.rectTransform().rect();
    const engine::Vec2 need = text.GetPreferredValues(text.text(), box.width);
    return {std::max(0.f, need.x - box.width), std::max(0.f, need.y - box.height)};
}

/// r cut to every masking viewport above go; false when nothing of it is left.
inline bool ClipToMasks(const engine::GameObject& go, engine::Rect& r) {
    using namespace engine;
    for (const Transform* t = go.transform().parent(); t; t = t->parent()) {
        if (!t->gameObject().GetComponent<RectMask2D>()) continue;
        const auto* rect = t->gameObject().GetComponent<RectTransform>();
        if (!rect) continue;
        const Rect m = rect->screenRect();
        const float x0 = std::max(r.x, m.x), y0 = std::max(r.y, m.y);
        const float x1 = std::min(r.x + r.width, m.x + m.width), y1 = std::min(r.y + r.height, m.y + m.height);
        if (x1 - x0 <= 1 || y1 - y0 <= 1) return false;
        r = {x0, y0, x1 - x0, y1 - y0};
    }
    return true;
}

/// Where a label's text itself shows on screen (its measured size placed in its box
/// by its alignment), as opposed to the box it may fill.
inline engine::Rect TextExtent(const engine::RichText& text) {
    using namespace engine;
    const Rect box = text.rectTransform().rect();
    const Rect screen = text.rectTransform().screenRect();
    Vec2 need = text.GetPreferredValues(text.text(), box.width);
    need.x = std::min(need.x, box.width);
    need.y = std::min(need.y, box.height);
    const int a = static_cast<int>(text.alignment);
    const float fx = a % 3 == 0 ? 0.f : a % 3 == 1 ? 0.5f : 1.f;  // left, centre, right
    const float fy = a / 3 == 0 ? 0.f : a / 3 == 1 ? 0.5f : 1.f;  // top, middle, bottom (screen y down)
    const float sx = box.width > 0 ? screen.width / box.width : 1, sy = box.height > 0 ? screen.height / box.height : 1;
    const float w = need.x * sx, h = need.y * sy;
    return {screen.x + (screen.width - w) * fx, screen.y + (screen.height - h) * fy, w, h};
}

inline float TextExtentLocalHeight(const engine::RichText& text) {
    const engine::Rect box = text.rectTransform().rect();
    return std::min(text.GetPreferredValues(text.text(), box.width).y, box.height);
}

/// An opaque image drawn after `hidden`'s label and before `over` (an ancestor of
/// over, or an earlier sibling of one, below their common ancestor) hides all of it:
/// a cover laid over a button's own label (a video still loading).
inline bool CoveredBy(const engine::RichText& over, const engine::RichText& under, engine::Rect hidden) {
    using namespace engine;
    auto covers = [&](const Transform& t) {
        const auto* img = t.gameObject().GetComponent<Image>();
        if (!img || !t.gameObject().activeInHierarchy() || !Visible(*img) || img->color.a < 0.9f) return false;
        const Rect r = img->rectTransform().screenRect();
        return r.x <= hidden.x + 1 && r.y <= hidden.y + 1 && r.x + r.width >= hidden.x + hidden.width - 1 &&
               r.y + r.height >= hidden.y + hidden.height - 1;
    };
    auto within = [&](const Transform* branch) { return &under.transform() == branch || under.transform().IsChildOf(branch); };
    for (const Transform* t = &over.transform(); t && t->parent() && !within(t); t = t->parent()) {
        if (t != &over.transform() && covers(*t)) return true;
        // Below the common ancestor every earlier sibling draws after under; at it, only
        // those after under's own branch.
        bool after = !within(t->parent());
        for (const Transform* sibling : t->parent()->children()) {
            if (sibling == t) break;
            if (within(sibling)) {
                after = true;
                continue;
            }
            if (after && covers(*sibling)) return true;
        }
    }
    return false;
}

inline float OverlapArea(engine::Rect a, engine::Rect b, float margin = 2) {
    const float w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const float h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > margin && h > margin ? w * h : 0;
}

inline std::vector<std::string> Faults(engine::GameObject& root) {
    using namespace engine;
    std::vector<std::string> out;
    std::vector<RichText*> texts;
    root.GetComponentsInChildren<RichText>(texts, false);
    for (RichText* t : texts) {
        if (t->text().empty() || !Visible(*t)) continue;
        Canvas::UpdateLayoutOf(t->rectTransform());
        const Vec2 over = Overflow(*t);
        // A line's height carries the font's leading: a sliver over the box shows
        // nothing, a line more (or a word past the edge) does.
        const float slackY = t->currentFontSize() * 0.35f;
        if (over.x > 2 || over.y > slackY)
            out.push_back("text \"" + t->text() + "\" of " + PathOf(t->gameObject()) + " overflows its box " +
                          Describe(t->rectTransform().rect()) + " by " + std::to_string(static_cast<int>(over.x)) +
                          " x " + std::to_string(static_cast<int>(over.y)));
    }

    std::vector<Button*> buttons;
    root.GetComponentsInChildren<Button>(buttons, false);
    buttons.erase(std::remove_if(buttons.begin(), buttons.end(),
                                 [](Button* b) {
                                     if (!b->enabled() || !b->IsInteractable()) return true;
                                     const auto* g = b->gameObject().GetComponent<Graphic>();
                                     return !g || !g->raycastTarget || !Visible(*g);
                                 }),
                  buttons.end());
    const Rect screen{0, 0, static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
    std::vector<Rect> rects;
    std::vector<Button*> shown;
    for (Button* b : buttons) {
        auto* rect = b->gameObject().GetComponent<RectTransform>();
        Canvas::UpdateLayoutOf(*rect);
        Rect r = rect->screenRect();
        // A scrolling list shows (and takes taps on) what lies inside its viewport only.
        if (!ClipToMasks(b->gameObject(), r)) continue;
        shown.push_back(b);
        rects.push_back(r);
        if (r.x < screen.x - 1 || r.y < screen.y - 1 || r.x + r.width > screen.width + 1 || r.y + r.height > screen.height + 1)
            out.push_back("button " + PathOf(b->gameObject()) + " " + Describe(r) + " is not wholly on the screen " +
                          Describe(screen));
    }
    buttons = shown;
    // Two labels' texts over each other read as neither.
    {
        std::vector<std::pair<RichText*, Rect>> inks;
        for (RichText* t : texts) {
            if (t->text().empty() || !Visible(*t)) continue;
            Rect extent = TextExtent(*t);
            if (!ClipToMasks(t->gameObject(), extent)) continue;
            // Leading is no ink: a line's top and bottom fifth may touch the next label's.
            const float trim = std::min(extent.height * 0.2f, 0.2f * t->currentFontSize() * extent.height /
                                                                  std::max(1.f, TextExtentLocalHeight(*t)));
            extent.y += trim;
            extent.height -= 2 * trim;
            inks.emplace_back(t, extent);
        }
        for (size_t i = 0; i < inks.size(); ++i)
            for (size_t j = i + 1; j < inks.size(); ++j)
                if (OverlapArea(inks[i].second, inks[j].second, 4) > 0 && !CoveredBy(*inks[j].first, *inks[i].first, inks[i].second))
                    out.push_back("texts \"" + inks[i].first->text() + "\" of " + PathOf(inks[i].first->gameObject()) + " " +
                                  Describe(inks[i].second) + " and \"" + inks[j].first->text() + "\" of " +
                                  PathOf(inks[j].first->gameObject()) + " " + Describe(inks[j].second) + " overlap");
    }
    // A label's text under a button it does not belong to: covered, or read as the
    // button's own.
    for (RichText* t : texts) {
        if (t->text().empty() || !Visible(*t)) continue;
        Rect extent = TextExtent(*t);
        if (!ClipToMasks(t->gameObject(), extent)) continue;
        // A line's leading is no ink: only a deeper overlap counts.
        const float leading = 0.2f * t->currentFontSize() * (extent.height / std::max(1.f, TextExtentLocalHeight(*t)));
        const Button* own = t->GetComponentInParent<Button>();
        for (size_t i = 0; i < buttons.size(); ++i) {
            const Transform& b = buttons[i]->transform();
            if (t->transform().IsChildOf(&b) || b.IsChildOf(&t->transform())) continue;
            // A cover inside the label's own button (a video still loading) is meant to lie over it.
            if (own && b.IsChildOf(&own->transform())) continue;
            const float w = std::min(extent.x + extent.width, rects[i].x + rects[i].width) - std::max(extent.x, rects[i].x);
            const float h = std::min(extent.y + extent.height, rects[i].y + rects[i].height) - std::max(extent.y, rects[i].y);
            if (w > 4 && h > std::max(4.f, leading))
                out.push_back("text \"" + t->text() + "\" of " + PathOf(t->gameObject()) + " " + Describe(extent) +
                              " lies under button " + PathOf(buttons[i]->gameObject()) + " " + Describe(rects[i]));
        }
    }
    for (size_t i = 0; i < buttons.size(); ++i)
        for (size_t j = i + 1; j < buttons.size(); ++j) {
            const Transform& a = buttons[i]->transform();
            const Transform& b = buttons[j]->transform();
            if (a.IsChildOf(&b) || b.IsChildOf(&a)) continue;
            const Rect& ra = rects[i];
            const Rect& rb = rects[j];
            const float w = std::min(ra.x + ra.width, rb.x + rb.width) - std::max(ra.x, rb.x);
            const float h = std::min(ra.y + ra.height, rb.y + rb.height) - std::max(ra.y, rb.y);
            if (w > 2 && h > 2)
                out.push_back("buttons " + PathOf(buttons[i]->gameObject()) + " " + Describe(ra) + " and " +
                              PathOf(buttons[j]->gameObject()) + " " + Describe(rb) + " overlap");
        }
    return out;
}

}  // namespace layout_check
