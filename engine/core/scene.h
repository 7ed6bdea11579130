#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/game_object.h"

namespace engine {

class Application;
class SceneManager;

/// Owns its GameObjects. Behaviours update in creation order.
class Scene {
public:
    explicit Scene(std::string name, SceneManager* manager = nullptr);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return _name; }
    /// The application whose scene manager holds this scene (null for a lone scene).
    Application* application() const;
    /// A new active object at the root (or under parent).
    GameObject* CreateObject(const std::string& name, Transform* parent = nullptr);
    const std::vector<GameObject*>& rootObjects() const { return _roots; }
    size_t objectCount() const { return _objects.size(); }
    /// Lifecycle runs (Awake/OnEnable/...) once the scene is activated.
    bool isActivated() const { return _activated; }

    /// Root by name, or a path "Root/Child/Grandchild".
    GameObject* Find(const std::string& path) const;
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const {
        for (GameObject* root : _roots)
            if (T* t = root->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    void FindObjectsOfType(std::vector<T*>& out, bool includeInactive = false) const {
        for (GameObject* root : _roots) root->GetComponentsInChildren<T>(out, includeInactive);
    }

    // Driven by the application, in frame order.
    void RunStarts();
    void RunUpdates();
    void RunLateUpdates();
    void BroadcastPause(bool paused);
    void BroadcastFocus(bool focused);
    /// Frees everything marked for destruction. Returns true if anything was freed.
    bool FlushDestroyed();
    /// Runs Awake/OnEnable for every object built while the scene was loading.
    void Activate();
    /// Disables and destroys every object now (scene unload).
    void DestroyAll();

private:
    friend class GameObject;
    friend class Transform;
    friend class SceneManager;
    void AddRoot(GameObject* obj);
    void RemoveRoot(GameObject* obj);
    void OnComponentAttached(Component* c);
    void QueueDestroy(GameObject* obj);
    void QueueDestroy(Component* c);
    // Moves obj's subtree (obj is a root) into another scene.
    void MoveTo(GameObject* obj, Scene& target);
    void DestroyNow(GameObject* obj);

    std::string _name;
    SceneManager* _manager = nullptr;
    std::vector<std::unique_ptr<GameObject>> _objects;
    std::vector<GameObject*> _roots;
    std::vector<Behaviour*> _behaviours;
    std::vector<Behaviour*> _pendingStart;  // not yet started, in creation order
    std::vector<GameObject*> _destroyQueue;
    std::vector<Component*> _componentDestroyQueue;
    bool _activated = false;
    bool _hasNullBehaviours = false;
};

/// Progress of an asynchronous scene load.
class AsyncOperation {
public:
    /// 0 .. 0.9 while building, 1 once the new scene is active.
    float progress() const { return _progress; }
    bool isDone() const { return _done; }
    /// Raised once when the new scene is active.
    Event<> completed;

private:
    friend class SceneManager;
    float _progress = 0;
    bool _done = false;
};

using SceneBuildStep = std::function<void(Scene&)>;

class SceneManager {
public:
    explicit SceneManager(Application& app);
    ~SceneManager();
    Application& application() const { return _app; }

    /// A scene built in one step.
    void Register(const std::string& name, SceneBuildStep build);
    /// A scene built over several frames, one step a frame.
    void Register(const std::string& name, std::vector<SceneBuildStep> steps);
    bool IsRegistered(const std::string& name) const;
    /// Every registered name, in the order of registration.
    std::vector<std::string> RegisteredNames() const;

    /// Builds the scene over the next frames, then replaces the active scene with it.
    /// Returns null (and logs) for an unknown name.
    std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& name);
    /// Builds and switches at once when called between frames, else at the end of
    /// the current frame. Returns false for an unknown name.
    bool LoadScene(const std::string& name);

    Scene* activeScene() const { return _active.get(); }
    Scene& persistentScene() { return *_persistent; }
    /// The scene that GameObject::Create without a parent puts objects into.
    Scene& creationScene();
    bool isLoading() const { return _loading != nullptr; }

    /// Moves a root object (its parent is dropped first) to the persistent scene.
    void DontDestroyOnLoad(GameObject* obj);

    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const {
        if (_active)
            if (T* t = _active->FindObjectOfType<T>(includeInactive)) return t;
        return _persistent->FindObjectOfType<T>(includeInactive);
    }
    /// Active scene first, then the persistent one.
    GameObject* Find(const std::string& path) const;

    /// The loaded scenes, persistent first.
    template <class F>
    void ForEachLoadedScene(F&& f) {
        f(*_persistent);
        if (_active) f(*_active);
    }

    Event<Scene&> sceneUnloading;  // before the old scene's objects are destroyed
    Event<Scene&> sceneLoaded;     // after the new scene is active

    /// Advances a running load; called at the end of every frame.
    void AdvanceLoading(bool insideFrame);

private:
    struct Pending {
        std::string name;
        std::vector<SceneBuildStep> steps;
        size_t next = 0;
        std::unique_ptr<Scene> scene;
        std::shared_ptr<AsyncOperation> op;
    };
    void SwitchTo(std::unique_ptr<Scene> scene);

    Application& _app;
    std::vector<std::pair<std::string, std::vector<SceneBuildStep>>> _registry;
    std::unique_ptr<Scene> _persistent;
    std::unique_ptr<Scene> _active;
    std::unique_ptr<Pending> _loading;
    Scene* _building = nullptr;
};

}  // namespace engine
