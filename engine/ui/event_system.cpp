/*
 * Turns queued pointer, text and key input into handler calls and polled per-frame state. OnInput
 * drains the queues once a frame: Process updates the touches and mouse flags, then drives a press
 * through PressDown, Move and Release, which keep its targets in a per-pointer state between
 * events. Rays try the sorted canvases first and the world touch areas only when no canvas is hit.
 * Text and keys come after the pointers and go to the selected object. The static Input functions
 * at the end feed the same queues and read the same state, and do nothing or return empty values
 * when there is no application.
 */
#include "engine/ui/event_system.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/render/camera.h"
#include "engine/render/draw.h"
#include "engine/ui/canvas.h"

namespace engine {

namespace {

// Calls f on every enabled component of obj implementing H (all of them, like a
// broadcast to the object). Handlers may destroy objects: the list is walked by index.
template <class H, class F>
void Execute(GameObject* obj, F&& f) {
    // A null or dying target is skipped here, so callers pass lookup results straight in without
    // testing them.
    if (!obj || obj->IsDestroying()) return;
    const auto& comps = obj->components();
    for (size_t i = 0; i < comps.size(); ++i)
        if (auto* h = dynamic_cast<H*>(comps[i].get()); h && comps[i]->isActiveAndEnabled()) f(*h);
}

// Orders by what is drawn first: pass, then layer, then order. Depth runs the other way, so at
// equal keys depth 5 comes before depth 2 and the one at 2 ends up on top.
bool KeyLess(const SortKey& a, const SortKey& b) {
    if (a.pass != b.pass) return a.pass < b.pass;
    if (a.sortingLayer != b.sortingLayer) return a.sortingLayer < b.sortingLayer;
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
    return a.depth > b.depth;
}

}  // namespace

// --- WorldTouchArea ----------------------------------------------------------------

bool WorldTouchArea::Contains(Vec2 world) const {
    if (shape == Shape::FullScreen) return true;
    // The test runs in the object's local space, so rotation and scale of the Transform apply to
    // size, radius and offset alike. With size {2, 1} a local point hits up to 1 across and 0.5 up
    // or down, edges included.
    const Vec2 local = transform().InverseTransformPoint(world) - offset;
    if (shape == Shape::Circle) return local.SqrLength() <= radius * radius;
    return std::fabs(local.x) <= size.x * 0.5f && std::fabs(local.y) <= size.y * 0.5f;
}

void WorldTouchArea::InternalEnable() {
    if (Application* app = Application::Current()) app->Get<EventSystem>().AddTouchArea(this);
}

void WorldTouchArea::InternalDisable() {
    // TryGet may give null, in which case there is no list to leave.
    if (Application* app = Application::Current())
        if (EventSystem* es = app->TryGet<EventSystem>()) es->RemoveTouchArea(this);
}

// --- registration ------------------------------------------------------------------

EventSystem* EventSystem::current() {
    Application* app = Application::Current();
    return app ? &app->Get<EventSystem>() : nullptr;
}

void EventSystem::AddCanvas(Canvas* c) {
    // A canvas is listed once however often it is added. The list holds plain pointers, so an
    // entry has to be removed before its canvas is destroyed.
    if (std::find(_canvases.begin(), _canvases.end(), c) == _canvases.end()) _canvases.push_back(c);
}
void EventSystem::RemoveCanvas(Canvas* c) { std::erase(_canvases, c); }
void EventSystem::AddTouchArea(WorldTouchArea* a) {
    if (std::find(_areas.begin(), _areas.end(), a) == _areas.end()) _areas.push_back(a);
}
void EventSystem::RemoveTouchArea(WorldTouchArea* a) { std::erase(_areas, a); }

// Text and keys share one queue, which keeps their relative order: typing "a", then backspace,
// then "b" is replayed just so.
void EventSystem::QueueText(std::string utf8) {
    TextEvent e;
    e.text = std::move(utf8);
    _textQueue.push_back(std::move(e));
}

void EventSystem::QueueKey(SDL_Keycode key, bool down) {
    TextEvent e;
    e.isKey = true;
    e.key = key;
    e.down = down;
    _textQueue.push_back(std::move(e));
}

// True only in the frame whose OnInput took the key press, since the list is emptied at the start
// of each one.
bool EventSystem::keyDown(SDL_Keycode k) const {
    return std::find(_keysDown.begin(), _keysDown.end(), k) != _keysDown.end();
}

// --- rays --------------------------------------------------------------------------

void EventSystem::SortCanvases() const {
    // Rebuilt for every ray, so changes of sorting or enabled state count at once. Nested canvases
    // that don't draw themselves are left out.
    _sorted.clear();
    for (Canvas* c : _canvases)
        if (c->isActiveAndEnabled() && c->drawsItself()) _sorted.push_back(c);
    // Draw order; the last drawn is the top-most.
    std::stable_sort(_sorted.begin(), _sorted.end(),
                     [](const Canvas* a, const Canvas* b) { return KeyLess(a->sortKey(), b->sortKey()); });
}

GameObject* EventSystem::RaycastUI(Vec2 screen) const {
    SortCanvases();
    // Walks from the last drawn to the first and stops at the first hit.
    for (size_t i = _sorted.size(); i-- > 0;)
        if (GameObject* hit = _sorted[i]->Raycast(screen)) return hit;
    return nullptr;
}

WorldTouchArea* EventSystem::RaycastWorld(Vec2 screen) const {
    const Vec2 world = WorldOf(screen);
    WorldTouchArea* best = nullptr;
    SortKey bestKey;
    for (WorldTouchArea* a : _areas) {
        if (!a->isActiveAndEnabled() || !a->Contains(world)) continue;
        SortKey k;
        k.sortingLayer = SortingLayers::IndexOf(a->sortingLayerName);
        k.sortingOrder = a->sortingOrder;
        k.depth = a->transform().position().z;
        // With equal keys the area registered later wins. Otherwise the higher layer or order
        // wins, then the smaller z: an area at z 1 beats one at z 3.
        if (!best || !KeyLess(k, bestKey)) {  // ties: the later one is on top
            best = a;
            bestKey = k;
        }
    }
    return best;
}

// A negative id asks about every pressed pointer. The mouse position is also tested with no button
// down, for id 0 or a negative id; a finger counts only while it is pressed.
bool EventSystem::IsPointerOverGameObject(int pointerId) const {
    for (const PointerState& s : _pointers)
        if (s.pressed && (pointerId < 0 || s.id == pointerId) && RaycastUI(s.data.position)) return true;
    return pointerId <= 0 && RaycastUI(_mousePosition) != nullptr;
}

// Without a main camera the screen position itself serves as the world position.
Vec2 EventSystem::WorldOf(Vec2 screen) const {
    if (const Camera* cam = Camera::main()) return cam->ScreenToWorldPoint(screen);
    return screen;
}

bool EventSystem::HeldByScene(const GameObject* hit) const {
    return holdSceneInput && hit && hit->scene() != &app().scenes().persistentScene();
}

bool EventSystem::HeldByCanvas(const GameObject* hit) {
    // The walk goes on past the nearest canvas, so a hold on an outer canvas also covers the
    // canvases nested in it.
    for (const Transform* t = hit ? &hit->transform() : nullptr; t; t = t->parent())
        if (const Canvas* c = t->gameObject().GetComponent<Canvas>(); c && c->enabled() && c->holdsPresses) return true;
    return false;
}

void EventSystem::SetSelectedGameObject(GameObject* obj) {
    GameObject* old = _selected.Get();
    if (old == obj) return;
    // Stored before the handlers run, so a handler that asks for the selection sees the new
    // object, and one that selects it again returns at the check above. A null obj just clears the
    // selection.
    _selected = obj;
    Execute<IDeselectHandler>(old, [](IDeselectHandler& h) { h.OnDeselect(); });
    Execute<ISelectHandler>(obj, [](ISelectHandler& h) { h.OnSelect(); });
}

// --- pointer flow ------------------------------------------------------------------

EventSystem::PointerState& EventSystem::State(int id) {
    for (PointerState& s : _pointers)
        if (s.id == id) return s;
    PointerState s;
    s.id = id;
    _pointers.push_back(s);
    return _pointers.back();
}

void EventSystem::PressDown(PointerState& s, Vec2 pos) {
    PointerEventData& e = s.data;
    // Starting from blank data matters for the early returns below: a held or missed press leaves
    // no press or drag target, so the later Move and Release find nobody to call.
    e = PointerEventData{};
    e.pointerId = s.id;
    e.position = e.pressPosition = pos;
    e.worldPosition = e.pressWorldPosition = WorldOf(pos);
    // Set even when events are off, so that the matching release is still recognised.
    s.pressed = true;
    if (!sendEvents) return;

    GameObject* hit = RaycastUI(pos);
    if (!hit)
        if (WorldTouchArea* area = RaycastWorld(pos)) hit = &area->gameObject();
    // The ray still stops on the held object: nothing under it takes the press either.
    if (HeldByScene(hit) || HeldByCanvas(hit)) return;
    e.pointerCurrentRaycast = hit;
    // A press on something without a select handler above it, or on nothing at all, clears the
    // selection. This comes before the down handlers, which may then select something else.
    SetSelectedGameObject(FindHandlerObject<ISelectHandler>(hit));
    if (!hit) return;

    GameObject* press = FindHandlerObject<IPointerDownHandler>(hit);
    // The nearest down handler takes the press; a click handler is looked up only when there is
    // none. Release compares this object with the click handler under the pointer, so a click
    // needs both to be the same object.
    if (press)
        Execute<IPointerDownHandler>(press, [&](IPointerDownHandler& h) { h.OnPointerDown(e); });
    else
        press = FindHandlerObject<IPointerClickHandler>(hit);
    e.pointerPress = press;
    e.eligibleForClick = true;
    e.clickCount = 1;

    // Looked up apart from the press, so a button can hold the press while a scroll view above it
    // is the one to drag.
    GameObject* drag = FindHandlerObject<IDragHandler>(hit);
    e.pointerDrag = drag;
    Execute<IInitializePotentialDragHandler>(drag, [&](IInitializePotentialDragHandler& h) {
        h.OnInitializePotentialDrag(e);
    });
}

void EventSystem::Move(PointerState& s, Vec2 pos) {
    PointerEventData& e = s.data;
    e.delta = pos - e.position;
    e.position = pos;
    e.worldPosition = WorldOf(pos);
    if (!sendEvents || !s.pressed) return;
    // With no drag handler the press stays eligible for a click however far the pointer travels.
    GameObject* drag = e.pointerDrag.Get();
    if (!drag) return;
    // Measured from the press point, not from the last event, so slow moves add up. At the default
    // threshold of 10, a press at (100, 100) starts dragging at (106, 108), and that same event
    // sends both the begin and the first drag.
    if (!e.dragging && (pos - e.pressPosition).Length() >= pixelDragThreshold) {
        e.dragging = true;
        Execute<IBeginDragHandler>(drag, [&](IBeginDragHandler& h) { h.OnBeginDrag(e); });
        // A drag taken by another object ends the press of the one below (a button in
        // a scroll view releases and does not click).
        GameObject* press = e.pointerPress.Get();
        if (press && press != drag) {
            Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(e); });
            e.pointerPress.Reset();
        }
        // Applies also when the press and drag object are the same: it still gets its pointer up
        // at the release, but no click.
        e.eligibleForClick = false;
    }
    // The target is read again because the begin or up handlers may have changed it.
    if (e.dragging) Execute<IDragHandler>(e.pointerDrag.Get(), [&](IDragHandler& h) { h.OnDrag(e); });
}

void EventSystem::Release(PointerState& s, Vec2 pos, bool cancelled) {
    PointerEventData& e = s.data;
    e.delta = pos - e.position;
    e.position = pos;
    e.worldPosition = WorldOf(pos);
    s.pressed = false;
    if (!sendEvents) return;
    GameObject* press = e.pointerPress.Get();
    // The order at a release is pointer up, then click, then end of drag. A cancelled press gets
    // the first and last but no click.
    Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(e); });
    // A press from before the hold ends without a click on the scene being left.
    if (!cancelled && press && e.eligibleForClick && !HeldByScene(press)) {
        // A fresh ray decides the click: the pointer may have left the object, or the up handler
        // may have changed what lies under it.
        GameObject* over = RaycastUI(pos);
        if (!over)
            if (WorldTouchArea* area = RaycastWorld(pos)) over = &area->gameObject();
        if (FindHandlerObject<IPointerClickHandler>(over) == press)
            Execute<IPointerClickHandler>(press, [&](IPointerClickHandler& h) { h.OnPointerClick(e); });
    }
    if (e.dragging)
        Execute<IEndDragHandler>(e.pointerDrag.Get(), [&](IEndDragHandler& h) { h.OnEndDrag(e); });
    e.dragging = false;
    e.pointerPress.Reset();
    e.pointerDrag.Reset();
}

void EventSystem::Process(const PointerInput& in) {
    PointerState& s = State(in.pointerId);
    // Finds the polled touch of this pointer or adds one at the event's position with zero delta.
    auto touchOf = [&]() -> Touch& {
        for (Touch& t : _touches)
            if (t.fingerId == in.pointerId) return t;
        _touches.push_back(Touch{in.pointerId, in.position, {}, PointerPhase::Down});
        return _touches.back();
    };
    if (in.pointerId == 0) _mousePosition = in.position;
    switch (in.phase) {
        case PointerPhase::Down: {
            // A second down without an up ends the first press as cancelled at its last position,
            // so its handlers still get their pointer up.
            if (s.pressed) Release(s, s.data.position, true);
            Touch& t = touchOf();
            t.phase = PointerPhase::Down;
            t.position = in.position;
            if (in.pointerId == 0) { _mouseDownFrame = true; _mouseHeld = true; }
            PressDown(s, in.position);
            break;
        }
        case PointerPhase::Move:
            // Moves without a press make no touch entry, but still update the pointer's position.
            if (s.pressed) {
                Touch& t = touchOf();
                // Adds up all moves of one frame: from x 100 to 104 to 110 gives a delta of 10,
                // not 6.
                t.deltaPosition = t.deltaPosition + (in.position - t.position);
                t.position = in.position;
            }
            Move(s, in.position);
            break;
        case PointerPhase::Up:
        case PointerPhase::Cancel:
            // An up without a press is dropped whole, so it sets no mouse flag either.
            if (!s.pressed) break;
            {
                Touch& t = touchOf();
                t.position = in.position;
                // A cancel is polled as an up as well. The entry stays readable until the next
                // OnInput removes it.
                t.phase = PointerPhase::Up;
            }
            if (in.pointerId == 0) { _mouseUpFrame = true; _mouseHeld = false; }
            // When the pointer lifts somewhere new, the last stretch is first handled as a move,
            // so it can still start a drag or feed one before the release.
            if (!(in.position == s.data.position)) Move(s, in.position);
            Release(s, in.position, in.phase == PointerPhase::Cancel);
            break;
    }
}

void EventSystem::OnInput() {
    // Only the one-frame flags are reset; _mouseHeld carries over until the up. A down and up in
    // one batch leave both flags set and _mouseHeld false.
    _mouseDownFrame = _mouseUpFrame = false;
    _keysDown.clear();
    _inputString.clear();
    // Lifted touches have to go before the loop below, which would otherwise turn them back into
    // held ones.
    std::erase_if(_touches, [](const Touch& t) { return t.phase == PointerPhase::Up; });
    for (Touch& t : _touches) {
        t.phase = PointerPhase::Move;
        t.deltaPosition = {};
    }
    // Handlers may queue more input; it waits for the next frame.
    _processing.swap(_queue);
    for (const PointerInput& in : _processing) Process(in);
    _processing.clear();

    // Runs after the pointers, so text queued in the same frame as a tap on a field reaches the
    // field that tap selected.
    _textProcessing.swap(_textQueue);
    for (const TextEvent& t : _textProcessing) {
        // The polled keys and text are gathered even when sendEvents is off.
        if (t.isKey && t.down) _keysDown.push_back(t.key);
        if (!t.isKey) _inputString += t.text;
        if (!sendEvents) continue;
        // The selection is read for each event, so if a key handler moves it, the rest of the
        // batch goes to the new object. Key releases reach no handler.
        Execute<ITextInputHandler>(_selected.Get(), [&](ITextInputHandler& h) {
            if (t.isKey) {
                if (t.down) h.OnKey(t.key);
            } else {
                h.OnTextInput(t.text);
            }
        });
    }
    _textProcessing.clear();
}

// --- Input -------------------------------------------------------------------------

EventSystem* Input::System() { return EventSystem::current(); }

void Input::InjectPointerDown(Vec2 screen, int id) {
    if (EventSystem* es = System()) es->Queue({EventSystem::PointerPhase::Down, id, screen});
}
void Input::InjectPointerMove(Vec2 screen, int id) {
    if (EventSystem* es = System()) es->Queue({EventSystem::PointerPhase::Move, id, screen});
}
void Input::InjectPointerUp(Vec2 screen, int id) {
    if (EventSystem* es = System()) es->Queue({EventSystem::PointerPhase::Up, id, screen});
}
// Both events wait in the queue until the next OnInput.
void Input::Tap(Vec2 screen, int id) {
    InjectPointerDown(screen, id);
    InjectPointerUp(screen, id);
}
void Input::InjectText(const std::string& utf8) {
    if (EventSystem* es = System()) es->QueueText(utf8);
}
void Input::InjectKey(SDL_Keycode key) {
    if (EventSystem* es = System()) es->QueueKey(key, true);
}

Vec2 Input::WindowToScreen(Vec2 window, Vec2 windowSize) {
    const float W = static_cast<float>(Screen::width()), H = static_cast<float>(Screen::height());
    // A window without a size would give a zero or negative scale to divide by, so the point is
    // returned as it is.
    if (windowSize.x <= 0 || windowSize.y <= 0) return window;
    // The smaller ratio makes the whole screen fit, and the rest becomes equal bars. For a
    // 1080x1920 screen in a 540x1200 window, scale is 0.5 and origin (0, 120), so window point
    // (270, 600) maps to (540, 960). Points in the bars fall outside the screen range and are not
    // clamped.
    const float scale = std::min(windowSize.x / W, windowSize.y / H);
    const Vec2 origin{(windowSize.x - W * scale) * 0.5f, (windowSize.y - H * scale) * 0.5f};
    return (window - origin) / scale;
}

bool Input::FeedSdlEvent(const SDL_Event& ev, Vec2 windowSize) {
    EventSystem* es = System();
    if (!es) return false;
    using P = EventSystem::PointerPhase;
    switch (ev.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // SDL can also report touches as mouse events under this id; taking them too would
            // handle each touch twice.
            if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) return false;
            es->Queue({ev.type == SDL_MOUSEBUTTONDOWN ? P::Down : P::Up, 0,
                       WindowToScreen({static_cast<float>(ev.button.x), static_cast<float>(ev.button.y)}, windowSize)});
            return true;
        case SDL_MOUSEMOTION:
            if (ev.motion.which == SDL_TOUCH_MOUSEID) return false;
            es->Queue({P::Move, 0,
                       WindowToScreen({static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y)}, windowSize)});
            return true;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            const P phase = ev.type == SDL_FINGERDOWN ? P::Down : ev.type == SDL_FINGERUP ? P::Up : P::Move;
            // Finger ids are large; fold them into small pointer ids above the mouse's 0.
            const int id = 1 + static_cast<int>(static_cast<uint64_t>(ev.tfinger.fingerId) % 1000u);
            // SDL gives finger positions as fractions of the window, so they are scaled to window
            // units first.
            es->Queue({phase, id, WindowToScreen({ev.tfinger.x * windowSize.x, ev.tfinger.y * windowSize.y}, windowSize)});
            return true;
        }
        case SDL_TEXTINPUT:
            es->QueueText(ev.text.text);
            return true;
        case SDL_KEYDOWN:
            es->QueueKey(ev.key.keysym.sym, true);
            return true;
        default:
            return false;
    }
}

bool Input::GetMouseButtonDown(int b) { EventSystem* es = System(); return es && es->mouseDown(b); }
bool Input::GetMouseButton(int b) { EventSystem* es = System(); return es && es->mouseHeld(b); }
bool Input::GetMouseButtonUp(int b) { EventSystem* es = System(); return es && es->mouseUp(b); }
Vec2 Input::mousePosition() { EventSystem* es = System(); return es ? es->mousePosition() : Vec2{}; }
int Input::touchCount() { EventSystem* es = System(); return es ? static_cast<int>(es->touches().size()) : 0; }
EventSystem::Touch Input::GetTouch(int i) {
    EventSystem* es = System();
    // An index out of range yields a default Touch, whose phase reads as Down, so callers should
    // stay below touchCount.
    if (!es || i < 0 || i >= static_cast<int>(es->touches().size())) return {};
    return es->touches()[static_cast<size_t>(i)];
}
bool Input::GetKeyDown(SDL_Keycode key) { EventSystem* es = System(); return es && es->keyDown(key); }
std::string Input::inputString() { EventSystem* es = System(); return es ? es->inputString() : std::string{}; }

}  // namespace engine
