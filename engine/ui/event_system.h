#pragma once
// Pointer input for the UI and the world.
//
// The EventSystem subsystem drains a queue of pointer events (down / move / up in
// logical screen pixels, y down, with a pointer id) during the input phase of the
// frame. The SDL loop feeds it (the mouse acts as finger 0, touches as their own
// fingers); tests feed it through Input::InjectPointer*. Each press goes to the
// top-most raycast target in canvas order (overlay canvases above camera canvases,
// then sorting layer, then sorting order, then hierarchy order); when no UI target
// is hit, to the top-most WorldTouchArea under the point, with the world position.
// Handlers are found on the target or bubbling up its parents. A press can be held
// back (holdSceneInput during a scene change, Canvas::holdsPresses for a popup's first
// moments): the ray still stops on its target, but no handler hears of it, to its
// release.
#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class Canvas;
class GameObject;
class WorldTouchArea;

struct PointerEventData {
    int pointerId = 0;
    Vec2 position;       // logical screen pixels, y down
    Vec2 delta;          // since the previous event of this pointer
    Vec2 pressPosition;  // where the press began
    Vec2 worldPosition;  // position through Camera::main() (or the touch area's camera)
    Vec2 pressWorldPosition;
    bool dragging = false;
    bool eligibleForClick = false;
    int clickCount = 0;
    ObjectRef<GameObject> pointerPress;  // object whose down handler took the press
    ObjectRef<GameObject> pointerDrag;   // object receiving drags
    ObjectRef<GameObject> pointerCurrentRaycast;  // object under the pointer at the press
    bool used = false;
    void Use() { used = true; }
};

struct IPointerDownHandler { virtual ~IPointerDownHandler() = default; virtual void OnPointerDown(PointerEventData& e) = 0; };
struct IPointerUpHandler { virtual ~IPointerUpHandler() = default; virtual void OnPointerUp(PointerEventData& e) = 0; };
struct IPointerClickHandler { virtual ~IPointerClickHandler() = default; virtual void OnPointerClick(PointerEventData& e) = 0; };
struct IInitializePotentialDragHandler {
    virtual ~IInitializePotentialDragHandler() = default;
    virtual void OnInitializePotentialDrag(PointerEventData& e) = 0;
};
struct IBeginDragHandler { virtual ~IBeginDragHandler() = default; virtual void OnBeginDrag(PointerEventData& e) = 0; };
struct IDragHandler { virtual ~IDragHandler() = default; virtual void OnDrag(PointerEventData& e) = 0; };
struct IEndDragHandler { virtual ~IEndDragHandler() = default; virtual void OnEndDrag(PointerEventData& e) = 0; };
struct ISelectHandler { virtual ~ISelectHandler() = default; virtual void OnSelect() = 0; };
struct IDeselectHandler { virtual ~IDeselectHandler() = default; virtual void OnDeselect() = 0; };
/// Receives typed text and editing keys while selected (text fields).
struct ITextInputHandler {
    virtual ~ITextInputHandler() = default;
    virtual void OnTextInput(const std::string& utf8) = 0;
    virtual void OnKey(SDL_Keycode key) = 0;
};

/// The first enabled component implementing H on obj or its parents, or null.
template <class H>
H* FindHandler(GameObject* obj);
template <class H>
GameObject* FindHandlerObject(GameObject* obj);

/// A touchable shape in the world (no graphic): a rectangle or circle around the
/// object's position, in world units, sorted like sprites. Handlers sit on its object.
class WorldTouchArea final : public Component {
public:
    enum class Shape { Rectangle, Circle, FullScreen };
    Shape shape = Shape::Rectangle;
    Vec2 size{1, 1};   // rectangle, world units (scaled by the Transform)
    float radius = 0.5f;
    Vec2 offset{};
    std::string sortingLayerName = "Default";
    int sortingOrder = 0;

    bool Contains(Vec2 world) const;

protected:
    void InternalEnable() override;
    void InternalDisable() override;
};

class EventSystem final : public Subsystem {
public:
    explicit EventSystem(Application& app) : Subsystem(app) {}
    static EventSystem* current();

    enum class PointerPhase { Down, Move, Up, Cancel };
    struct PointerInput {
        PointerPhase phase = PointerPhase::Down;
        int pointerId = 0;
        Vec2 position;
    };
    void Queue(PointerInput input) { _queue.push_back(input); }
    void QueueText(std::string utf8);
    void QueueKey(SDL_Keycode key, bool down);

    /// Pixels a pointer moves before a drag begins.
    float pixelDragThreshold = 10;
    /// Off: input is still polled but no UI or world events go out.
    bool sendEvents = true;
    /// On while a scene change is under way: a press on an object of the active scene
    /// (or a world touch area) stops there and reaches no handler, to its release,
    /// even if the hold ends first. The kept objects (ads, panels, toasts) still take
    /// theirs.
    bool holdSceneInput = false;

    /// Top-most UI object under screen (raycast target), or null.
    GameObject* RaycastUI(Vec2 screen) const;
    /// Top-most world touch area under screen, or null.
    WorldTouchArea* RaycastWorld(Vec2 screen) const;
    /// Any pointer currently over a UI raycast target.
    bool IsPointerOverGameObject(int pointerId = -1) const;

    GameObject* currentSelectedGameObject() const { return _selected.Get(); }
    void SetSelectedGameObject(GameObject* obj);

    // Polled state of this frame.
    struct Touch {
        int fingerId = 0;
        Vec2 position;
        Vec2 deltaPosition;
        PointerPhase phase = PointerPhase::Down;  // Down = began this frame, Move = held
    };
    const std::vector<Touch>& touches() const { return _touches; }
    bool mouseDown(int b) const { return b == 0 && _mouseDownFrame; }
    bool mouseHeld(int b) const { return b == 0 && _mouseHeld; }
    bool mouseUp(int b) const { return b == 0 && _mouseUpFrame; }
    Vec2 mousePosition() const { return _mousePosition; }
    bool keyDown(SDL_Keycode k) const;
    const std::string& inputString() const { return _inputString; }

    // Subsystem
    void OnInput() override;

    // Canvases and touch areas register while enabled.
    void AddCanvas(Canvas* c);
    void RemoveCanvas(Canvas* c);
    void AddTouchArea(WorldTouchArea* a);
    void RemoveTouchArea(WorldTouchArea* a);

private:
    struct PointerState {
        int id = 0;
        bool pressed = false;
        PointerEventData data;
        ObjectRef<GameObject> dragStartCandidate;
        bool fromWorld = false;  // the press went to a world touch area
        ObjectRef<GameObject> worldTarget;
    };
    struct TextEvent {
        bool isKey = false;
        SDL_Keycode key = 0;
        bool down = false;
        std::string text;
    };
    PointerState& State(int id);
    void Process(const PointerInput& in);
    void PressDown(PointerState& s, Vec2 pos);
    void Move(PointerState& s, Vec2 pos);
    void Release(PointerState& s, Vec2 pos, bool cancelled);
    Vec2 WorldOf(Vec2 screen) const;
    void SortCanvases() const;
    bool HeldByScene(const GameObject* hit) const;
    static bool HeldByCanvas(const GameObject* hit);

    std::vector<PointerInput> _queue;
    std::vector<PointerInput> _processing;
    std::vector<TextEvent> _textQueue;
    std::vector<TextEvent> _textProcessing;
    std::vector<PointerState> _pointers;
    std::vector<Canvas*> _canvases;
    mutable std::vector<Canvas*> _sorted;
    std::vector<WorldTouchArea*> _areas;
    ObjectRef<GameObject> _selected;

    std::vector<Touch> _touches;
    std::vector<SDL_Keycode> _keysDown;
    std::string _inputString;
    bool _mouseDownFrame = false, _mouseUpFrame = false, _mouseHeld = false;
    Vec2 _mousePosition;
};

/// Static view of the current application's input (polled and injected).
class Input {
public:
    static void InjectPointerDown(Vec2 screen, int pointerId = 0);
    static void InjectPointerMove(Vec2 screen, int pointerId = 0);
    static void InjectPointerUp(Vec2 screen, int pointerId = 0);
    /// Down and up at one point (handled in the same frame).
    static void Tap(Vec2 screen, int pointerId = 0);
    static void InjectText(const std::string& utf8);
    static void InjectKey(SDL_Keycode key);

    /// Feeds one SDL event; windowSize is the window's size in the units of the event's
    /// mouse coordinates. The logical screen is fitted into the window with its aspect
    /// kept (as the back ends present it). Returns true if the event was input.
    static bool FeedSdlEvent(const SDL_Event& e, Vec2 windowSize);
    /// Window coordinates to logical screen pixels (letterboxed fit).
    static Vec2 WindowToScreen(Vec2 window, Vec2 windowSize);

    static bool GetMouseButtonDown(int button);
    static bool GetMouseButton(int button);
    static bool GetMouseButtonUp(int button);
    static Vec2 mousePosition();
    static int touchCount();
    static EventSystem::Touch GetTouch(int index);
    static bool GetKeyDown(SDL_Keycode key);
    static std::string inputString();

private:
    static EventSystem* System();
};

// --- templates -------------------------------------------------------------------

}  // namespace engine

#include "engine/core/game_object.h"

namespace engine {

template <class H>
H* FindHandler(GameObject* obj) {
    for (Transform* t = obj ? &obj->transform() : nullptr; t; t = t->parent())
        for (const auto& owned : t->gameObject().components())
            if (auto* h = dynamic_cast<H*>(owned.get()); h && owned->isActiveAndEnabled()) return h;
    return nullptr;
}

template <class H>
GameObject* FindHandlerObject(GameObject* obj) {
    for (Transform* t = obj ? &obj->transform() : nullptr; t; t = t->parent())
        for (const auto& owned : t->gameObject().components())
            if (dynamic_cast<H*>(owned.get()) && owned->isActiveAndEnabled()) return &t->gameObject();
    return nullptr;
}

}  // namespace engine
