#pragma once
// Position x/y/z, rotation about z (degrees, counter-clockwise) and scale x/y/z,
// local to the parent. World values compose through the parent chain (translate,
// rotate, scale), cached until something above changes.
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class Transform final : public Component {
public:
    Transform* parent() const { return _parent; }
    /// worldPositionStays keeps the world pose; otherwise the local values are kept.
    void SetParent(Transform* newParent, bool worldPositionStays = true);
    const std::vector<Transform*>& children() const { return _children; }
    int childCount() const { return static_cast<int>(_children.size()); }
    Transform* GetChild(int i) const { return _children.at(static_cast<size_t>(i)); }
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsLastSibling();
    void SetAsFirstSibling();
    Transform* Find(const std::string& childName) const;  // direct child by name
    bool IsChildOf(const Transform* other) const;
    Transform* root();

    Vec3 localPosition() const { return _localPosition; }
    void SetLocalPosition(Vec3 p);
    float localRotation() const { return _localRotation; }
    void SetLocalRotation(float degrees);
    Vec3 localScale() const { return _localScale; }
    void SetLocalScale(Vec3 s);
    void SetLocalScale(float uniform) { SetLocalScale(Vec3{uniform, uniform, uniform}); }

    Vec3 position() const;
    void SetPosition(Vec3 p);
    void SetPosition(Vec2 p) { SetPosition(Vec3{p, position().z}); }
    float rotation() const;  // world rotation about z, degrees
    void SetRotation(float degrees);
    Vec3 lossyScale() const;
    /// Sets position and rotation together (one cache invalidation).
    void SetPositionAndRotation(Vec3 p, float degrees);

    Vec2 TransformPoint(Vec2 local) const;
    Vec2 InverseTransformPoint(Vec2 world) const;
    Vec2 TransformDirection(Vec2 local) const;  // rotation only
    Vec2 right() const;  // world x axis
    Vec2 up() const;     // world y axis

    void Translate(Vec3 delta) { SetPosition(position() + delta); }

    /// Bumped on every change of this transform's world pose (renderers and bodies
    /// compare it to skip work).
    uint32_t version() const { return _version; }

private:
    friend class GameObject;
    friend class Scene;
    struct Affine {  // world = m * local + t
        float a = 1, b = 0, c = 0, d = 1;  // column major 2x2: [a c; b d]
        float tx = 0, ty = 0;
        Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    };
    const Affine& World() const;
    void MarkDirty();
    void DetachFromParent();

    Transform* _parent = nullptr;
    std::vector<Transform*> _children;
    Vec3 _localPosition{};
    float _localRotation = 0;
    Vec3 _localScale{1, 1, 1};

    mutable Affine _world;
    mutable float _worldZ = 0;
    mutable float _worldRotation = 0;
    mutable Vec3 _worldScale{1, 1, 1};
    mutable bool _dirty = true;
    uint32_t _version = 0;
};

}  // namespace engine
