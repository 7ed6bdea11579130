/*
 * Keeps the parent/child links and the world pose that follows from them. Local setters store a
 * value and call MarkDirty, which flags the whole subtree; nothing is computed until a reader
 * reaches World(), which refreshes the parent first and then caches its own result. World-space
 * setters run the other way: they turn the wanted pose into local values through the parent and
 * finish in the local setters. SetParent joins both halves, since it relinks the child and root
 * lists and then restores or drops the world pose.
 */
#include "engine/core/transform.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"

namespace engine {

int Transform::GetSiblingIndex() const {
    if (!_parent) return 0;
    const auto& s = _parent->_children;
    return static_cast<int>(std::find(s.begin(), s.end(), this) - s.begin());
}

// The index counts among the other siblings, because this one is taken out first: in [A, B, C],
// moving A to 1 gives [B, A, C]. Out-of-range values clamp to the ends; a root is left as it is.
void Transform::SetSiblingIndex(int index) {
    if (!_parent) return;
    auto& s = _parent->_children;
    s.erase(std::find(s.begin(), s.end(), this));
    index = std::clamp(index, 0, static_cast<int>(s.size()));
    s.insert(s.begin() + index, this);
}

void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }
void Transform::SetAsFirstSibling() { SetSiblingIndex(0); }

Transform* Transform::Find(const std::string& childName) const {
    for (Transform* c : _children)
        if (c->gameObject().name() == childName) return c;
    return nullptr;
}

// A transform counts as a child of itself, which is how SetParent also refuses to parent an object
// to itself.
bool Transform::IsChildOf(const Transform* other) const {
    for (const Transform* t = this; t; t = t->_parent)
        if (t == other) return true;
    return false;
}

Transform* Transform::root() {
    Transform* t = this;
    while (t->_parent) t = t->_parent;
    return t;
}

void Transform::DetachFromParent() {
    if (_parent) {
        auto& s = _parent->_children;
        s.erase(std::remove(s.begin(), s.end(), this), s.end());
        _parent = nullptr;
    } else if (Scene* scene = gameObject().scene()) {
        scene->RemoveRoot(&gameObject());
    }
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    if (newParent == _parent) return;
    if (newParent && newParent->IsChildOf(this)) {
        Log::Error("CORE: cannot parent %s under its own descendant", gameObject().name().c_str());
        return;
    }
    // Read while the old parent is still linked; after the detach these would describe a different
    // pose.
    const Vec3 worldPos = position();
    const float worldRot = rotation();
    const Vec3 worldScale = lossyScale();

    DetachFromParent();
    Scene* from = gameObject().scene();
    Scene* to = newParent ? newParent->gameObject().scene() : from;
    if (from && to && from != to) from->MoveTo(&gameObject(), *to);
    _parent = newParent;
    if (newParent)
        newParent->_children.push_back(this);
    else if (to)
        to->AddRoot(&gameObject());

    // Rotation is subtracted and scale divided per axis: world scale 2 under a parent of scale 4
    // becomes local 0.5. A parent axis of zero scale gives local 0 instead of a division by zero.
    if (worldPositionStays) {
        _localRotation = newParent ? worldRot - newParent->rotation() : worldRot;
        Vec3 ps = newParent ? newParent->lossyScale() : Vec3::One();
        _localScale = {ps.x != 0 ? worldScale.x / ps.x : 0, ps.y != 0 ? worldScale.y / ps.y : 0,
                       ps.z != 0 ? worldScale.z / ps.z : 0};
        MarkDirty();
        SetPosition(worldPos);
    } else {
        MarkDirty();
    }
    gameObject().PropagateActivation();
}

void Transform::SetLocalPosition(Vec3 p) { _localPosition = p; MarkDirty(); }
void Transform::SetLocalRotation(float degrees) { _localRotation = degrees; MarkDirty(); }
void Transform::SetLocalScale(Vec3 s) { _localScale = s; MarkDirty(); }

// Does not stop at children that are already dirty: their version must still rise on each change,
// even when nobody read the pose in between.
void Transform::MarkDirty() {
    _dirty = true;
    ++_version;
    for (Transform* c : _children) c->MarkDirty();
}

const Transform::Affine& Transform::World() const {
    if (!_dirty) return _world;
    const float rad = _localRotation * mathf::kDeg2Rad;
    const float cs = std::cos(rad), sn = std::sin(rad);
    Affine local{cs * _localScale.x, sn * _localScale.x, -sn * _localScale.y, cs * _localScale.y,
                 _localPosition.x, _localPosition.y};
    if (_parent) {
        // This call also brings the parent's scale, rotation and z up to date, so the fields read
        // directly below are current. Example: a parent at (10, 0), turned 90 degrees with scale
        // 2, puts a child at local (1, 0) at world (10, 2).
        const Affine& p = _parent->World();
        _world.a = p.a * local.a + p.c * local.b;
        _world.b = p.b * local.a + p.d * local.b;
        _world.c = p.a * local.c + p.c * local.d;
        _world.d = p.b * local.c + p.d * local.d;
        Vec2 t = p.Apply({local.tx, local.ty});
        _world.tx = t.x;
        _world.ty = t.y;
        const Vec3 ps = _parent->_worldScale;
        _worldScale = {ps.x * _localScale.x, ps.y * _localScale.y, ps.z * _localScale.z};
        _worldRotation = _parent->_worldRotation + _localRotation;
        _worldZ = _parent->_worldZ + _localPosition.z * ps.z;
    } else {
        _world = local;
        _worldScale = _localScale;
        _worldRotation = _localRotation;
        _worldZ = _localPosition.z;
    }
    _dirty = false;
    return _world;
}

Vec3 Transform::position() const {
    const Affine& w = World();
    return {w.tx, w.ty, _worldZ};
}

void Transform::SetPosition(Vec3 p) {
    if (!_parent) {
        SetLocalPosition(p);
        return;
    }
    // Inverts the parent's 2x2 matrix: under an unrotated parent at (10, 0) with scale 2, world
    // (14, 6) becomes local (2, 3). A zero determinant has no inverse, so x and y fall back to 0.
    const Affine& w = _parent->World();
    const float det = w.a * w.d - w.b * w.c;
    const float px = p.x - w.tx, py = p.y - w.ty;
    Vec2 local = det != 0 ? Vec2{(w.d * px - w.c * py) / det, (-w.b * px + w.a * py) / det} : Vec2{};
    const float pz = _parent->lossyScale().z;
    SetLocalPosition({local.x, local.y, pz != 0 ? (p.z - _parent->_worldZ) / pz : 0});
}

float Transform::rotation() const {
    World();
    return _worldRotation;
}

void Transform::SetRotation(float degrees) { SetLocalRotation(_parent ? degrees - _parent->rotation() : degrees); }

void Transform::SetPositionAndRotation(Vec3 p, float degrees) {
    if (!_parent) {
        _localPosition = p;
        _localRotation = degrees;
        MarkDirty();
        return;
    }
    SetRotation(degrees);
    SetPosition(p);
}

Vec3 Transform::lossyScale() const {
    World();
    return _worldScale;
}

Vec2 Transform::TransformPoint(Vec2 local) const { return World().Apply(local); }

Vec2 Transform::InverseTransformPoint(Vec2 world) const {
    const Affine& w = World();
    const float det = w.a * w.d - w.b * w.c;
    // With an axis scaled to zero many local points share one world point, so the origin is
    // returned.
    if (det == 0) return {};
    const float px = world.x - w.tx, py = world.y - w.ty;
    return {(w.d * px - w.c * py) / det, (-w.b * px + w.a * py) / det};
}

// Ignores scale and position, so the vector keeps its length.
Vec2 Transform::TransformDirection(Vec2 local) const {
    const float rad = rotation() * mathf::kDeg2Rad;
    const float cs = std::cos(rad), sn = std::sin(rad);
    return {cs * local.x - sn * local.y, sn * local.x + cs * local.y};
}

Vec2 Transform::right() const { return TransformDirection({1, 0}); }
Vec2 Transform::up() const { return TransformDirection({0, 1}); }

}  // namespace engine
