#pragma once
// A pool of reusable scene objects. Copies are made from the pool's template (a
// builder) and never destroyed before the scene unloads.
#include <functional>
#include <vector>

#include "engine/core/core.h"

class PoolableObject : public engine::Behaviour {
public:
    virtual void OnSpawn() = 0;
    virtual void OnDeSpawn() = 0;
};

template <class T>
class PoolBase : public engine::Behaviour {
    static_assert(std::is_base_of_v<PoolableObject, T>);

public:
    /// Makes one copy of the template under the given parent.
    using Template = std::function<T*(engine::Transform* parent)>;

    Template poolTemplate;
    engine::ObjectRef<engine::Transform> parent;  // made by whoever sets up the pool
    int preCount = 1;

    void Awake() override {
        _pool.clear();
        _usingList.clear();
        for (int i = 0; i < preCount; ++i)
            if (T* copy = MakeCopy({})) {
                copy->gameObject().SetActive(false);
                _pool.push_back(engine::ObjectRef<T>(copy));
            }
    }

    T* Spawn() {
        T* obj = TakeIdle();
        if (!obj) obj = MakeCopy({});
        if (!obj) return nullptr;
        return Hand(obj);
    }

    T* Spawn(engine::Vec3 position, float scale) {
        T* obj = TakeIdle();
        if (obj) {
            obj->transform().SetPosition(position);
        } else if (!(obj = MakeCopy(position))) {
            return nullptr;
        }
        obj->transform().SetLocalScale(scale);
        return Hand(obj);
    }

    void DeSpawn(T* obj) {
        if (!obj) return;
        obj->OnDeSpawn();
        std::erase_if(_usingList, [obj](const engine::ObjectRef<T>& r) { return r.Get() == obj; });
        _pool.push_back(engine::ObjectRef<T>(obj));
    }

    size_t idleCount() const { return _pool.size() - _head; }
    size_t usingCount() const { return _usingList.size(); }
    const std::vector<engine::ObjectRef<T>>& usingList() const { return _usingList; }

private:
    T* TakeIdle() {
        // A copy destroyed from outside reads as null: skip it. The queue is a vector
        // with a moving head, compacted in place, so a warm pool never allocates.
        while (_head < _pool.size()) {
            T* obj = _pool[_head++].Get();
            if (_head * 2 >= _pool.size()) {
                _pool.erase(_pool.begin(), _pool.begin() + static_cast<std::ptrdiff_t>(_head));
                _head = 0;
            }
            if (obj && !obj->gameObject().IsDestroying()) return obj;
        }
        return nullptr;
    }
    T* MakeCopy(engine::Vec3 position) {
        if (!poolTemplate) {
            engine::Log::Error("POOL: %s has no template", gameObject().name().c_str());
            return nullptr;
        }
        T* copy = poolTemplate(parent ? parent.Get() : &transform());
        if (!copy) return nullptr;
        copy->transform().SetPosition(position);
        copy->transform().SetRotation(0);
        return copy;
    }
    T* Hand(T* obj) {
        _usingList.push_back(engine::ObjectRef<T>(obj));
        obj->OnSpawn();
        return obj;
    }

    std::vector<engine::ObjectRef<T>> _pool;  // idle copies from _head on, oldest first
    size_t _head = 0;
    std::vector<engine::ObjectRef<T>> _usingList;
};
