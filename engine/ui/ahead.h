#pragma once
// Screens made ready before they first show. A popup or a full-screen ad sits
// inactive until it is needed; the first frame that draws it would lay its text out,
// rasterise its glyphs (big outlined titles cost milliseconds) and its art at the
// drawn size, and convert all of it for the back end. PrepareAhead does that work in
// the spare time of the frames before, a graphic at a time:
//
//   UI::PrepareAhead(popup->gameObject());   // after building it, or after filling it
#include <functional>

#include "engine/core/game_object.h"
#include "engine/render/draw.h"
#include "engine/render/frame_budget.h"

namespace engine::UI {

/// Queues root's tree (inactive objects included, as laid out and scaled now) to be
/// made ready in spare frame time through the render system. Safe to call again after
/// the texts change: the new call takes the place of the queued one, and only what is
/// new costs anything. Nothing happens without a running application or when root
/// is destroyed before its turn.
void PrepareAhead(GameObject& root);

/// How far a tree has been made ready.
struct AheadProgress {
    int done = 0;          // graphics made ready in this pass
    int glyph = 0;         // of the next one's text, characters made so far
    bool waiting = false;  // one drew from a smaller raster while its own is being made
};

/// Makes root's tree ready now, going on from progress until budget is spent (at
/// least one glyph or graphic a call); what each graphic recorded into list goes to
/// prepare (the back end's uploads) at once. True once every graphic is done and no
/// raster it asked for is still on its way; a pass that met one starts again from the
/// first graphic, so that the raster it will show with is prepared too.
bool PrepareTree(GameObject& root, DrawList& list, AheadProgress& progress, FrameBudget& budget,
                 const std::function<void(DrawList&)>& prepare = {});

}  // namespace engine::UI
