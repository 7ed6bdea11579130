/*
 * Creates game objects, attaches components to them, switches them on and off and queues them for
 * destruction. Creation goes through a scene, which owns the object; the constructor here only
 * adds the Transform. Hooks such as Awake run only once the scene is activated: before that, flag
 * changes are merely recorded, and ActivateSubtree runs the hooks later, parents first. Destroy
 * marks and queues, and the scene frees the object when it flushes, so pointers stay usable until
 * then.
 */
#include "engine/core/game_object.h"

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"

namespace engine {

GameObject* GameObject::Create(const std::string& name, Transform* parent) {
    // A parent decides the scene, even while another scene is being built or is active.
    if (parent) return parent->gameObject().scene()->CreateObject(name, parent);
    Application* app = Application::Current();
    if (!app) {
        Log::Error("CORE: GameObject::Create(%s) with no application", name.c_str());
        return nullptr;
    }
    return app->scenes().creationScene().CreateObject(name);
}

GameObject::GameObject(Scene* scene, std::string name) : _name(std::move(name)), _scene(scene) {
    auto transform = std::make_unique<Transform>();
    _transform = transform.get();
    transform->_gameObject = this;
    _components.push_back(std::move(transform));
}

GameObject::~GameObject() {
    // Components go before the object's own handle, in reverse order of adding.
    while (!_components.empty()) _components.pop_back();
}

void GameObject::Destroy(GameObject* obj) {
    if (!obj || obj->_destroyPending) return;
    // The whole subtree is marked but only its top is queued; a later Destroy on a marked child
    // returns above.
    obj->MarkDestroy();
    obj->_scene->QueueDestroy(obj);
}

void GameObject::Destroy(Component* component) {
    if (!component) return;
    if (dynamic_cast<Transform*>(component)) {
        Log::Error("CORE: a Transform cannot be destroyed on its own (%s)", component->gameObject().name().c_str());
        return;
    }
    component->gameObject()._scene->QueueDestroy(component);
}

void GameObject::MarkDestroy() {
    _destroyPending = true;
    for (Transform* child : _transform->children()) child->gameObject().MarkDestroy();
}

void GameObject::Attach(std::unique_ptr<Component> component) {
    Component* raw = component.get();
    raw->_gameObject = this;
    _components.push_back(std::move(component));
    // Registration comes before the hooks, so a Behaviour already waits for Start when its Awake
    // runs.
    _scene->OnComponentAttached(raw);
    if (_scene->isActivated() && _activeInHierarchy && !_destroyPending) {
        raw->RunAwake();
        raw->RunEnable();
    }
}

void GameObject::SetActive(bool active) {
    if (_activeSelf == active) return;
    _activeSelf = active;
    PropagateActivation();
}

void GameObject::PropagateActivation() {
    Transform* parent = _transform->parent();
    // A root has no parent to switch it off, so its own flag alone decides.
    ApplyActivation(parent ? parent->gameObject()._activeInHierarchy : true);
}

void GameObject::ApplyActivation(bool parentActive) {
    const bool now = parentActive && _activeSelf;
    if (now == _activeInHierarchy) return;  // the subtree below did not change either
    _activeInHierarchy = now;
    // Without a live scene only the cached flags change, here and in the children below.
    const bool live = _scene && _scene->isActivated() && !_destroyPending;
    if (live) {
        // Index loops: hooks may add components.
        for (size_t i = 0; i < _components.size(); ++i) {
            Component* c = _components[i].get();
            if (now) {
                c->RunAwake();
                c->RunEnable();
            } else {
                c->RunDisable();
            }
            if (_activeInHierarchy != now) return;  // a hook flipped us back; it propagated itself
        }
    }
    const auto& kids = _transform->children();
    for (size_t i = 0; i < kids.size(); ++i) kids[i]->gameObject().ApplyActivation(now);
}

void GameObject::ActivateSubtree() {
    // Inactive branches stop here; ApplyActivation runs their hooks once they are switched on.
    if (!_activeInHierarchy || _destroyPending) return;
    for (size_t i = 0; i < _components.size(); ++i) {
        _components[i]->RunAwake();
        _components[i]->RunEnable();
    }
    const auto& kids = _transform->children();
    for (size_t i = 0; i < kids.size(); ++i) kids[i]->gameObject().ActivateSubtree();
}

}  // namespace engine
