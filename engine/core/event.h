#pragma once
// Multicast callback. Handlers may add or remove subscriptions (their own or others')
// while the event is being raised: a handler added during a raise is first called by
// the next raise; a handler removed during a raise is not called again.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

using SubscriptionId = uint64_t;

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    /// Subscribes a free handler; keep the id to remove it.
    SubscriptionId Add(Handler handler) { return Push(std::move(handler), nullptr, nullptr, 0); }

    /// Subscribes obj->method; removable by the same pair (handler identity).
    template <class C>
    SubscriptionId Add(C* obj, void (C::*method)(Args...)) {
        return Push([obj, method](Args... args) { (obj->*method)(args...); }, obj, &method, sizeof method);
    }

    /// Removes the most recent subscription of obj->method. Returns false if none.
    template <class C>
    bool Remove(C* obj, void (C::*method)(Args...)) {
        for (size_t i = _entries.size(); i-- > 0;) {
            Entry& e = *_entries[i];
            if (e.alive && e.target == obj && e.keySize == sizeof method &&
                std::memcmp(e.key, &method, sizeof method) == 0) {
                Kill(i);
                return true;
            }
        }
        return false;
    }

    bool Remove(SubscriptionId id) {
        for (size_t i = 0; i < _entries.size(); ++i)
            if (_entries[i]->alive && _entries[i]->id == id) { Kill(i); return true; }
        return false;
    }

    /// Removes every subscription whose target is obj (a view going away).
    void RemoveAllOf(const void* obj) {
        for (size_t i = _entries.size(); i-- > 0;)
            if (_entries[i]->alive && _entries[i]->target == obj) Kill(i);
    }

    void Clear() {
        for (size_t i = _entries.size(); i-- > 0;) if (_entries[i]->alive) Kill(i);
    }

    size_t Count() const { return _alive; }
    bool Empty() const { return _alive == 0; }

    void Raise(Args... args) {
        ++_depth;
        const size_t count = _entries.size();  // handlers added during the raise wait
        for (size_t i = 0; i < count; ++i) {
            Entry* e = _entries[i].get();  // entries never move: adding during a raise is safe
            if (e->alive) e->fn(args...);
        }
        if (--_depth == 0 && _dead > 0) Compact();
    }
    void operator()(Args... args) { Raise(args...); }

    Event& operator+=(Handler handler) { Add(std::move(handler)); return *this; }

private:
    struct Entry {
        SubscriptionId id = 0;
        Handler fn;
        const void* target = nullptr;
        unsigned char key[16] = {};
        size_t keySize = 0;
        bool alive = true;
    };

    SubscriptionId Push(Handler fn, const void* target, const void* key, size_t keySize) {
        auto e = std::make_unique<Entry>();
        e->id = ++_nextId;
        e->fn = std::move(fn);
        e->target = target;
        static_assert(sizeof(void (Entry::*)()) <= sizeof e->key);
        if (key) std::memcpy(e->key, key, keySize);
        e->keySize = keySize;
        _entries.push_back(std::move(e));
        ++_alive;
        return _nextId;
    }
    void Kill(size_t i) {
        _entries[i]->alive = false;
        --_alive;
        if (_depth > 0) { ++_dead; return; }
        _entries.erase(_entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
    void Compact() {
        std::erase_if(_entries, [](const std::unique_ptr<Entry>& e) { return !e->alive; });
        _dead = 0;
    }

    // Boxed so a handler keeps its address while others are added during a raise.
    std::vector<std::unique_ptr<Entry>> _entries;
    SubscriptionId _nextId = 0;
    size_t _alive = 0;
    size_t _dead = 0;
    int _depth = 0;
};

}  // namespace engine
