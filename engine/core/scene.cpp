/*
 * Runs the life of game objects in a scene and the switch from one scene to the next. A Scene owns
 * its objects and keeps raw pointer lists beside them for roots, updates, pending starts and
 * queued destruction. Destruction is queued first and carried out in FlushDestroyed, which must
 * clear those lists before it frees anything. SceneManager holds a persistent scene and an active
 * one, builds a requested scene on the side through its steps, and swaps it in once the steps are
 * done.
 */
#include "engine/core/scene.h"

#include <algorithm>
#include <unordered_set>

#include "engine/core/application.h"
#include "engine/core/log.h"

namespace engine {

Scene::Scene(std::string name, SceneManager* manager) : _name(std::move(name)), _manager(manager) {}

Application* Scene::application() const { return _manager ? &_manager->application() : nullptr; }

Scene::~Scene() { DestroyAll(); }

GameObject* Scene::CreateObject(const std::string& name, Transform* parent) {
    // An object lives in the same scene as its parent, so the parent's scene does the creating.
    if (parent && parent->gameObject().scene() != this) return parent->gameObject().scene()->CreateObject(name, parent);
    auto owned = std::unique_ptr<GameObject>(new GameObject(this, name));
    GameObject* obj = owned.get();
    _objects.push_back(std::move(owned));
    if (parent) {
        obj->_transform->_parent = parent;
        parent->_children.push_back(obj->_transform);
        obj->_activeInHierarchy = parent->gameObject().activeInHierarchy();
        // A child added under a dying parent is marked too, so it does not outlive the parent.
        if (parent->gameObject().IsDestroying()) obj->MarkDestroy();
    } else {
        AddRoot(obj);
    }
    return obj;
}

GameObject* Scene::Find(const std::string& path) const {
    size_t slash = path.find('/');
    std::string head = path.substr(0, slash);
    for (GameObject* root : _roots) {
        if (root->name() != head) continue;
        if (slash == std::string::npos) return root;
        // For "Root/Child/Grandchild" the walk starts at index 5, looks up "Child", then continues
        // at 11 with "Grandchild". A missing step makes t null, and the next root of the same name
        // is tried.
        Transform* t = root->_transform;
        size_t start = slash + 1;
        while (t && start <= path.size()) {
            size_t next = path.find('/', start);
            t = t->Find(path.substr(start, next == std::string::npos ? std::string::npos : next - start));
            if (next == std::string::npos) break;
            start = next + 1;
        }
        if (t) return &t->gameObject();
    }
    return nullptr;
}

void Scene::AddRoot(GameObject* obj) { _roots.push_back(obj); }
void Scene::RemoveRoot(GameObject* obj) { std::erase(_roots, obj); }

void Scene::OnComponentAttached(Component* c) {
    if (auto* b = dynamic_cast<Behaviour*>(c)) {
        // Appending here fixes the creation order in which updates and starts run.
        _behaviours.push_back(b);
        _pendingStart.push_back(b);
    }
}

void Scene::RunStarts() {
    // Only the behaviours that have not started are looked at. Index loop: a Start
    // may create objects, and those start in the same pass. Inactive ones wait.
    if (_pendingStart.empty()) return;
    // Compacts the list in place: kept never passes i, so no unread entry is overwritten. With A
    // startable, B inactive and C startable, only B remains, at index 0.
    size_t kept = 0;
    for (size_t i = 0; i < _pendingStart.size(); ++i) {
        Behaviour* b = _pendingStart[i];
        if (b->_destroyed) continue;
        if (!b->_started && b->isActiveAndEnabled()) {
            // Set before the call, so a Start that moves its object to another scene is not queued
            // there for a second Start.
            b->_started = true;
            b->Start();
        }
        if (!b->_started) _pendingStart[kept++] = b;
    }
    _pendingStart.resize(kept);
}

void Scene::RunUpdates() {
    const size_t count = _behaviours.size();  // created during Update: first frame next time
    for (size_t i = 0; i < count; ++i) {
        Behaviour* b = _behaviours[i];
        if (b->_started && b->isActiveAndEnabled()) b->Update();
    }
}

void Scene::RunLateUpdates() {
    const size_t count = _behaviours.size();
    for (size_t i = 0; i < count; ++i) {
        Behaviour* b = _behaviours[i];
        // A behaviour created during Update is within count here, but _started holds it back until
        // RunStarts has reached it.
        if (b->_started && b->isActiveAndEnabled()) b->LateUpdate();
    }
}

void Scene::BroadcastPause(bool paused) {
    // The size is read again on each pass, so behaviours added by a callback are called too.
    // Unlike the updates, this does not wait for Start.
    for (size_t i = 0; i < _behaviours.size(); ++i)
        if (_behaviours[i]->isActiveAndEnabled()) _behaviours[i]->OnApplicationPause(paused);
}

void Scene::BroadcastFocus(bool focused) {
    for (size_t i = 0; i < _behaviours.size(); ++i)
        if (_behaviours[i]->isActiveAndEnabled()) _behaviours[i]->OnApplicationFocus(focused);
}

void Scene::QueueDestroy(GameObject* obj) { _destroyQueue.push_back(obj); }
void Scene::QueueDestroy(Component* c) {
    // A component queued twice would get RunDestroy twice in one flush.
    if (std::find(_componentDestroyQueue.begin(), _componentDestroyQueue.end(), c) == _componentDestroyQueue.end())
        _componentDestroyQueue.push_back(c);
}

namespace {
void CollectSubtree(GameObject* obj, std::vector<GameObject*>& out) {
    // The parent goes in before its children, which gives FlushDestroyed its callback order.
    out.push_back(obj);
    for (Transform* child : obj->transform().children()) CollectSubtree(&child->gameObject(), out);
}
}  // namespace

bool Scene::FlushDestroyed() {
    bool any = false;
    // OnDestroy may destroy more; keep going until nothing is queued.
    for (int round = 0; round < 64 && (!_destroyQueue.empty() || !_componentDestroyQueue.empty()); ++round) {
        any = true;
        // The queues are emptied before any callback runs, so whatever a callback queues is left
        // for the next round.
        std::vector<GameObject*> objects = std::move(_destroyQueue);
        std::vector<Component*> components = std::move(_componentDestroyQueue);
        _destroyQueue.clear();
        _componentDestroyQueue.clear();

        // 1. Callbacks, parents before children, while everything is still alive.
        std::vector<GameObject*> subtree;
        for (GameObject* obj : objects) CollectSubtree(obj, subtree);
        for (GameObject* obj : subtree)
            for (size_t i = 0; i < obj->_components.size(); ++i) obj->_components[i]->RunDestroy();
        for (Component* c : components) c->RunDestroy();

        // 2. Unlink, so no list holds a pointer to what is freed next.
        std::erase_if(_behaviours, [](Behaviour* b) { return b->_destroyed; });
        // This reads _destroyed through the pointers, so it has to happen before the objects are
        // freed.
        std::erase_if(_pendingStart, [](Behaviour* b) { return b->_destroyed; });
        for (GameObject* obj : objects) obj->_transform->DetachFromParent();
        std::unordered_set<GameObject*> dying(subtree.begin(), subtree.end());
        for (Component* c : components) {
            // Components of a dying object are freed with it in step 3; only those taken off a
            // surviving object are freed here.
            if (dying.count(&c->gameObject())) continue;
            auto& list = c->gameObject()._components;
            std::erase_if(list, [c](const std::unique_ptr<Component>& p) { return p.get() == c; });
        }
        // 3. Free.
        std::erase_if(_objects, [&dying](const std::unique_ptr<GameObject>& p) { return dying.count(p.get()) > 0; });
    }
    return any;
}

void Scene::Activate() {
    _activated = true;
    for (size_t i = 0; i < _roots.size(); ++i) _roots[i]->ActivateSubtree();
}

void Scene::DestroyAll() {
    for (int round = 0; round < 64 && !_objects.empty(); ++round) {
        // An OnDestroy that creates objects leaves new roots behind, and the next round destroys
        // those. The round limit ends a chain that keeps creating.
        std::vector<GameObject*> roots = _roots;
        for (GameObject* root : roots) GameObject::Destroy(root);
        FlushDestroyed();
    }
    if (!_objects.empty()) Log::Error("CORE: scene %s kept %zu objects at unload", _name.c_str(), _objects.size());
}

void Scene::MoveTo(GameObject* obj, Scene& target) {
    std::vector<GameObject*> subtree;
    CollectSubtree(obj, subtree);
    std::unordered_set<GameObject*> moving(subtree.begin(), subtree.end());
    // target must be a different scene, because the loop appends to target._objects while walking
    // _objects. Moved entries stay behind as null pointers until the walk is over.
    for (auto& owned : _objects) {
        if (owned && moving.count(owned.get())) {
            owned->_scene = &target;
            for (auto& c : owned->_components)
                if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
                    std::erase(_behaviours, b);
                    // Moved behaviours join the end of the list and update after those already in
                    // the target.
                    target._behaviours.push_back(b);
                    if (!b->_started) {
                        std::erase(_pendingStart, b);
                        target._pendingStart.push_back(b);
                    }
                }
            target._objects.push_back(std::move(owned));
        }
    }
    std::erase_if(_objects, [](const std::unique_ptr<GameObject>& p) { return !p; });
    // A queued destroy follows its object.
    for (auto it = _destroyQueue.begin(); it != _destroyQueue.end();)
        if (moving.count(*it)) { target._destroyQueue.push_back(*it); it = _destroyQueue.erase(it); } else ++it;
    // Leaving a scene still being built means its Activate will no longer reach obj, so the
    // subtree is activated here. Objects from an activated scene are not activated again.
    if (target._activated && !_activated) obj->ActivateSubtree();
}

// ---------------------------------------------------------------------------------

SceneManager::SceneManager(Application& app)
    : _app(app),
      _persistent(std::make_unique<Scene>("DontDestroyOnLoad", this)),
      _active(std::make_unique<Scene>("Untitled", this)) {
    // Both scenes are still empty, so setting the flag is enough and Activate has nothing to walk.
    _persistent->_activated = true;
    _active->_activated = true;
}

SceneManager::~SceneManager() {
    // The persistent scene goes last because Find uses it without a null check, and OnDestroy code
    // in the other scenes may call Find.
    _loading.reset();
    _active.reset();
    _persistent.reset();
}

void SceneManager::Register(const std::string& name, SceneBuildStep build) {
    Register(name, std::vector<SceneBuildStep>{std::move(build)});
}

void SceneManager::Register(const std::string& name, std::vector<SceneBuildStep> steps) {
    // Registering a name again replaces its steps but keeps its place in the order.
    for (auto& entry : _registry)
        if (entry.first == name) { entry.second = std::move(steps); return; }
    _registry.emplace_back(name, std::move(steps));
}

bool SceneManager::IsRegistered(const std::string& name) const {
    return std::any_of(_registry.begin(), _registry.end(), [&](const auto& e) { return e.first == name; });
}

std::vector<std::string> SceneManager::RegisteredNames() const {
    std::vector<std::string> names;
    names.reserve(_registry.size());
    for (const auto& entry : _registry) names.push_back(entry.first);
    return names;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(const std::string& name) {
    auto it = std::find_if(_registry.begin(), _registry.end(), [&](const auto& e) { return e.first == name; });
    if (it == _registry.end()) {
        Log::Error("CORE: no scene named %s", name.c_str());
        return nullptr;
    }
    if (_loading) Log::Warn("CORE: load of %s replaces the load of %s", name.c_str(), _loading->name.c_str());
    _loading = std::make_unique<Pending>();
    _loading->name = name;
    // Copied, so registering the name again does not change a load already running.
    _loading->steps = it->second;
    _loading->scene = std::make_unique<Scene>(name, this);
    _loading->op = std::make_shared<AsyncOperation>();
    return _loading->op;
}

bool SceneManager::LoadScene(const std::string& name) {
    if (!LoadSceneAsync(name)) return false;
    Pending& p = *_loading;
    // While this is set, creationScene returns the scene being built instead of the active one.
    _building = p.scene.get();
    while (p.next < p.steps.size()) p.steps[p.next++](*p.scene);
    _building = nullptr;
    p.op->_progress = 0.9f;
    // Inside a frame the switch waits for the end of the frame, since it destroys the active
    // scene. All steps have run by now, so AdvanceLoading goes straight to the switch.
    if (!_app.insideFrame()) AdvanceLoading(false);
    return true;
}

Scene& SceneManager::creationScene() { return _building ? *_building : *_active; }

void SceneManager::AdvanceLoading(bool /*insideFrame*/) {
    if (!_loading) return;
    Pending& p = *_loading;
    if (p.next < p.steps.size()) {
        _building = p.scene.get();
        p.steps[p.next++](*p.scene);
        _building = nullptr;
        // Three steps report 0.3, 0.6 and 0.9; the switch comes with the call after the last step.
        p.op->_progress = 0.9f * static_cast<float>(p.next) / static_cast<float>(p.steps.size());
        return;
    }
    // Taken out first, so a callback during the switch can request another load without replacing
    // the one being finished.
    std::unique_ptr<Pending> done = std::move(_loading);
    SwitchTo(std::move(done->scene));
    done->op->_progress = 1.f;
    done->op->_done = true;
    done->op->completed.Raise();
}

void SceneManager::SwitchTo(std::unique_ptr<Scene> scene) {
    if (_active) {
        sceneUnloading.Raise(*_active);
        _app.NotifySceneUnloading(*_active);
        // The old scene is still _active while its objects are destroyed, and the new one is
        // _active before its objects wake.
        _active->DestroyAll();
    }
    _active = std::move(scene);
    _active->Activate();
    sceneLoaded.Raise(*_active);
}

void SceneManager::DontDestroyOnLoad(GameObject* obj) {
    if (!obj) return;
    if (obj->transform().parent()) obj->transform().SetParent(nullptr, true);
    Scene* from = obj->scene();
    if (from == _persistent.get()) return;
    // MoveTo transfers ownership but leaves both root lists alone, so they are updated around it.
    from->RemoveRoot(obj);
    from->MoveTo(obj, *_persistent);
    _persistent->AddRoot(obj);
}

GameObject* SceneManager::Find(const std::string& path) const {
    if (_active)
        if (GameObject* g = _active->Find(path)) return g;
    return _persistent->Find(path);
}

}  // namespace engine
