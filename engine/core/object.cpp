/*
 * Gives each object a handle while it is being constructed and turns that handle back into a
 * pointer until the object is destroyed. Freed slots are reused through a free list, so the
 * generation, not the index, tells a new object from an old one in the same slot.
 */
#include "engine/core/object.h"

#include <cassert>

namespace engine {
namespace {
struct Slot {
    Object* obj = nullptr;
    uint32_t generation = 0;
};
struct Registry {
    std::vector<Slot> slots{Slot{}};  // slot 0 stays null
    std::vector<uint32_t> freeList;
    uint32_t nextGeneration = 1;
    size_t live = 0;
};
// Process-wide on purpose: one handle space, so a handle kept by one application never
// names an object of another.
Registry& Reg() {
    static Registry registry;
    return registry;
}
}  // namespace

Handle ObjectRegistry::Register(Object* obj) {
    Registry& r = Reg();
    uint32_t index;
    if (!r.freeList.empty()) {
        index = r.freeList.back();
        r.freeList.pop_back();
    } else {
        index = static_cast<uint32_t>(r.slots.size());
        r.slots.emplace_back();
    }
    r.slots[index] = {obj, r.nextGeneration++};
    ++r.live;
    return {index, r.slots[index].generation};
}

void ObjectRegistry::Unregister(Handle h) {
    Registry& r = Reg();
    if (h.index == 0 || h.index >= r.slots.size() || r.slots[h.index].generation != h.generation) return;
    // Clearing sets the generation to 0, while numbering starts at 1. After {3, 5} is
    // unregistered, Lookup compares 0 with 5 and returns null.
    r.slots[h.index] = {};
    r.freeList.push_back(h.index);
    --r.live;
}

Object* ObjectRegistry::Lookup(Handle h) {
    Registry& r = Reg();
    if (h.index >= r.slots.size()) return nullptr;
    const Slot& s = r.slots[h.index];
    return s.generation == h.generation ? s.obj : nullptr;
}

size_t ObjectRegistry::LiveCount() { return Reg().live; }

Object::Object() : _handle(ObjectRegistry::Register(this)) {}
Object::~Object() { ObjectRegistry::Unregister(_handle); }

}  // namespace engine
