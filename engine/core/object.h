#pragma once
// Object identity and weak references.
//
// Every GameObject and Component registers in a process-wide slot table and gets a
// Handle {index, generation}. An ObjectRef<T> stores only the handle, so it reads as
// null once the object is destroyed, however long the reference lives.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct Handle {
    uint32_t index = 0;  // 0 is null
    uint32_t generation = 0;
    constexpr bool IsNull() const { return index == 0; }
    constexpr bool operator==(const Handle&) const = default;
    constexpr uint64_t Packed() const { return (uint64_t(generation) << 32) | index; }
    static constexpr Handle FromPacked(uint64_t v) { return {uint32_t(v & 0xffffffffu), uint32_t(v >> 32)}; }
};

class Object;

/// Slot table behind every handle. Generations never repeat, so a stale handle from an
/// earlier application (tests make many) never resolves to a newer object.
class ObjectRegistry {
public:
    static Handle Register(Object* obj);
    static void Unregister(Handle h);
    static Object* Lookup(Handle h);
    static size_t LiveCount();
};

class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    Handle GetHandle() const { return _handle; }
    /// Unique per object for the process lifetime (like an instance id).
    uint64_t GetInstanceID() const { return _handle.Packed(); }

protected:
    Object();

private:
    Handle _handle;
};

template <class T>
class ObjectRef {
public:
    ObjectRef() = default;
    ObjectRef(std::nullptr_t) {}
    ObjectRef(T* obj) : _handle(obj ? static_cast<const Object*>(obj)->GetHandle() : Handle{}) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ObjectRef(const ObjectRef<U>& other) : ObjectRef(static_cast<T*>(other.Get())) {}

    T* Get() const { return _handle.IsNull() ? nullptr : static_cast<T*>(ObjectRegistry::Lookup(_handle)); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool IsNull() const { return Get() == nullptr; }
    void Reset() { _handle = {}; }
    Handle GetHandle() const { return _handle; }
    bool operator==(const ObjectRef& o) const { return Get() == o.Get(); }
    bool operator==(const T* p) const { return Get() == p; }

private:
    Handle _handle;
};

}  // namespace engine
