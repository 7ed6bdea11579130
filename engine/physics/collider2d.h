#pragma once
// 2D colliders. A collider is a fixture of the nearest Rigidbody2D up its hierarchy
// (same object first), or of the world's static ground when there is none. Shapes
// are given in the collider's local units and follow the transform's lossyScale:
// the shape is rebuilt when the scale or the pose relative to the body changes, and
// only then. Disabling the component removes the fixture.
#include <cstdint>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

class b2Fixture;
class b2Shape;

namespace engine {

class PhysicsWorld;
class Rigidbody2D;

namespace physics_detail {
struct ShapeBuffer;
/// Collider-local point -> target frame (world, or the body's frame).
struct Frame {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;  // [a c; b d] * p + t
    Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    /// Largest stretch of the linear part (for circle radii).
    float MaxScale() const;
    bool NearlyEquals(const Frame& o) const;
};
}  // namespace physics_detail

class Collider2D : public Component {
public:
    Vec2 offset() const { return _offset; }
    void SetOffset(Vec2 offset);
    bool isTrigger() const { return _isTrigger; }
    void SetIsTrigger(bool trigger);
    float friction() const { return _friction; }
    void SetFriction(float friction);
    float bounciness() const { return _bounciness; }
    void SetBounciness(float bounciness);
    /// kg/m²; decides the body's mass only when the body uses auto mass.
    float density() const { return _density; }
    void SetDensity(float density);

    /// World-space bounding box of the shape where the transform is now.
    virtual Rect bounds() const;
    /// True when the world point lies inside the shape (edges contain no points).
    bool OverlapPoint(Vec2 worldPoint) const;
    /// The body this collider is a fixture of, null when static (or disabled).
    Rigidbody2D* attachedRigidbody() const { return _rigidbody; }
    bool hasFixture() const { return !_fixtures.empty(); }
    /// The Box2D fixtures (one, or one per segment of an edge chain).
    const std::vector<b2Fixture*>& box2dFixtures() const { return _fixtures; }

protected:
    Collider2D() = default;
    /// Builds the shape with collider-local points mapped through frame.
    virtual void BuildShape(const physics_detail::Frame& frame, physics_detail::ShapeBuffer& out) const = 0;
    /// Subclasses call this when a shape property changed.
    void ShapeChanged();
    mutable bool _warned = false;  // bad shape data is logged once

    void InternalEnable() override;
    void InternalDisable() override;

private:
    friend class PhysicsWorld;
    friend class Rigidbody2D;
    physics_detail::Frame WorldFrame() const;
    physics_detail::Frame BodyFrame(const Rigidbody2D* body) const;
    Rigidbody2D* FindBody(const Rigidbody2D* excluding = nullptr) const;
    void CreateFixture(Rigidbody2D* body);
    void DestroyFixture();
    /// Rebuilds the shape in place when only its size or placement changed.
    void RefreshShape(const physics_detail::Frame& frame);
    /// Per step: notices scale, pose-relative-to-body and layer changes.
    void Sync();

    PhysicsWorld* _world = nullptr;
    std::vector<b2Fixture*> _fixtures;
    Rigidbody2D* _rigidbody = nullptr;
    int _registryIndex = -1;
    uint64_t _worldSerial = 0;  // registration order in the world: orders a contact's two sides
    uint32_t _syncedVersion = 0;
    uint32_t _bodySyncedVersion = 0;
    int _layer = 0;
    physics_detail::Frame _frame;  // the frame the fixture was built with

    Vec2 _offset;
    bool _isTrigger = false;
    float _friction = 0.4f;
    float _bounciness = 0;
    float _density = 1;
};

class CircleCollider2D final : public Collider2D {
public:
    float radius() const { return _radius; }
    void SetRadius(float radius);
    /// Straight from the transform: the danger line asks this of every fruit each frame.
    Rect bounds() const override;

protected:
    void BuildShape(const physics_detail::Frame& frame, physics_detail::ShapeBuffer& out) const override;

private:
    float _radius = 0.5f;
};

class BoxCollider2D final : public Collider2D {
public:
    Vec2 size() const { return _size; }
    void SetSize(Vec2 size);

protected:
    void BuildShape(const physics_detail::Frame& frame, physics_detail::ShapeBuffer& out) const override;

private:
    Vec2 _size{1, 1};
};

/// A convex polygon (the hull of the points, at most 8 corners).
class PolygonCollider2D final : public Collider2D {
public:
    const std::vector<Vec2>& points() const { return _points; }
    void SetPoints(std::vector<Vec2> points);

protected:
    void BuildShape(const physics_detail::Frame& frame, physics_detail::ShapeBuffer& out) const override;

private:
    std::vector<Vec2> _points{{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
};

/// An open chain of segments (walls, floors); collides on both sides, holds no area.
class EdgeCollider2D final : public Collider2D {
public:
    const std::vector<Vec2>& points() const { return _points; }
    void SetPoints(std::vector<Vec2> points);

protected:
    void BuildShape(const physics_detail::Frame& frame, physics_detail::ShapeBuffer& out) const override;

private:
    std::vector<Vec2> _points{{-0.5f, 0}, {0.5f, 0}};
};

}  // namespace engine
