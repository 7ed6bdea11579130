#pragma once
// Components and behaviours, and the lifecycle the engine guarantees them:
//
//   created (Awake) -> enabled (OnEnable) -> first frame (Start, before its first
//   Update) -> every frame Update -> after all per-frame work LateUpdate ->
//   disabled (OnDisable) -> destroyed (OnDestroy, deferred to the end of the frame).
//
// Awake runs once, when the object is first active in the hierarchy (at once for an
// object created active in a loaded scene; at activation for a scene being built).
// OnEnable/OnDisable pair up whenever the component's own flag or any parent's
// active flag changes. Objects waiting for destruction get no further calls but
// OnDisable/OnDestroy. Engine base classes hook in through the Internal* functions,
// which run before the user's hook, so no derived class has to call its base.
#include <cstdint>
#include <string>

#include "engine/core/object.h"

namespace engine {

class GameObject;
class Transform;
class Scene;
class Application;

class Component : public Object {
public:
    GameObject& gameObject() const { return *_gameObject; }
    Transform& transform() const;
    /// The application whose scene holds this object (the live one for a lone scene).
    Application* application() const;

    bool enabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    /// Own flag on, object active in hierarchy, not waiting for destruction.
    bool isActiveAndEnabled() const;
    /// Bumped by every OnDisable, so a module can tell that a disable happened even
    /// when the component was enabled again before it looked (routines stop on it).
    uint32_t disableCount() const { return _disableCount; }

    template <class T> T* GetComponent() const;
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T> T* GetComponentInParent() const;

    // Lifecycle hooks, in the order above.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

protected:
    Component() = default;
    // Engine bases (singletons, physics bodies, renderers) dispatch here first.
    virtual void InternalAwake() {}
    virtual void InternalEnable() {}
    virtual void InternalDisable() {}
    virtual void InternalDestroy() {}

private:
    friend class GameObject;
    friend class Scene;
    void RunAwake();
    void RunEnable();
    void RunDisable();
    void RunDestroy();

    GameObject* _gameObject = nullptr;
    bool _enabled = true;
    bool _awoken = false;
    bool _enabledState = false;  // OnEnable called and OnDisable not yet
    bool _destroyed = false;
    uint32_t _disableCount = 0;
};

/// A component that takes part in the frame: Start, Update, LateUpdate, app events.
class Behaviour : public Component {
public:
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focused*/) {}

    bool HasStarted() const { return _started; }

private:
    friend class Scene;
    bool _started = false;
};

}  // namespace engine
