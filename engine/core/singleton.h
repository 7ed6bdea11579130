#pragma once
// Single-instance components.
//
// Singleton<T>: once per scene. Instance() finds an object of type T in the loaded
// scenes when none is registered (and may stay null). A second object destroys
// itself when created; the registration clears when the registered one is destroyed.
//
// SingletonDontDestroy<T>: once for the whole run; the registered object moves to the
// persistent scene. The registration is never cleared (a weak handle: it reads as
// null after the object is gone).
#include "engine/core/application.h"

namespace Utilities {

template <class T>
class Singleton : public engine::Behaviour {
public:
    static T* Instance() {
        if (!s_instance.Get()) {
            if (engine::Application* app = engine::Application::Current())
                s_instance = app->scenes().template FindObjectOfType<T>();
        }
        return s_instance.Get();
    }
    static bool IsNotNull() { return s_instance.Get() != nullptr; }

protected:
    void InternalAwake() override {
        T* self = static_cast<T*>(this);
        if (!s_instance.Get()) {
            s_instance = self;
        } else if (s_instance.Get() != self) {
            engine::GameObject::Destroy(&gameObject());
        }
    }
    void InternalDestroy() override {
        if (s_instance.Get() == static_cast<T*>(this)) s_instance.Reset();
    }

private:
    static inline engine::ObjectRef<T> s_instance;
};

template <class T>
class SingletonDontDestroy : public engine::Behaviour {
public:
    static T* Instance() {
        if (!s_instance.Get()) {
            if (engine::Application* app = engine::Application::Current())
                s_instance = app->scenes().template FindObjectOfType<T>();
        }
        return s_instance.Get();
    }
    static bool IsNull() { return s_instance.Get() == nullptr; }

protected:
    void InternalAwake() override {
        T* self = static_cast<T*>(this);
        if (s_instance.Get() && s_instance.Get() != self) {
            engine::GameObject::Destroy(&gameObject());
            return;
        }
        s_instance = self;
        if (engine::Application* app = engine::Application::Current()) app->scenes().DontDestroyOnLoad(&gameObject());
    }

private:
    static inline engine::ObjectRef<T> s_instance;
};

}  // namespace Utilities
