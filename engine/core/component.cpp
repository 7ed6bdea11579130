/*
 * Turns changes of a component's flags into its lifecycle hooks. Each Run function checks and sets
 * its flag before calling out, so repeated or nested calls do not run a hook twice. SetEnabled
 * runs them only in an activated scene.
 */
#include "engine/core/component.h"

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"

namespace engine {

Transform& Component::transform() const { return _gameObject->transform(); }

Application* Component::application() const {
    Application* app = _gameObject->scene() ? _gameObject->scene()->application() : nullptr;
    return app ? app : Application::Current();
}

bool Component::isActiveAndEnabled() const {
    return _enabled && !_destroyed && _gameObject->activeInHierarchy() && !_gameObject->IsDestroying();
}

void Component::SetEnabled(bool enabled) {
    if (_enabled == enabled) return;
    _enabled = enabled;
    Scene* scene = _gameObject->scene();
    // Before activation only the flag is stored.
    if (!scene || !scene->isActivated() || _destroyed) return;
    if (enabled) {
        if (_gameObject->activeInHierarchy()) {
            RunAwake();
            RunEnable();
        }
    } else {
        RunDisable();
    }
}

// Base hooks run first on the way up (awake, enable) and last on the way down
// (disable, destroy), like constructors and destructors.
void Component::RunAwake() {
    if (_awoken || _destroyed) return;
    _awoken = true;
    InternalAwake();
    // InternalAwake may have marked the object for destruction, in which case the user's Awake is
    // skipped.
    if (!_gameObject->IsDestroying()) Awake();
}

void Component::RunEnable() {
    if (_enabledState || !_enabled || !_awoken || _destroyed || _gameObject->IsDestroying()) return;
    _enabledState = true;
    InternalEnable();
    OnEnable();
}

void Component::RunDisable() {
    // Keeps the pair matched: no OnDisable without an earlier OnEnable.
    if (!_enabledState) return;
    _enabledState = false;
    ++_disableCount;
    OnDisable();
    InternalDisable();
}

void Component::RunDestroy() {
    if (_destroyed) return;
    RunDisable();
    _destroyed = true;
    // A component that never awoke is marked destroyed without any destroy hook.
    if (_awoken) {
        OnDestroy();
        InternalDestroy();
    }
}

}  // namespace engine
