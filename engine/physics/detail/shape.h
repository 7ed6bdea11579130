#pragma once
// Internal: shapes built by colliders, and conversions to and from Box2D.
#include <box2d/box2d.h>

#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine::physics_detail {

inline b2Vec2 ToB2(Vec2 v) { return {v.x, v.y}; }
inline Vec2 FromB2(const b2Vec2& v) { return {v.x, v.y}; }

/// Wraps an angle in radians into [-pi, pi].
inline float WrapPi(float a) { return std::remainder(a, 2.f * mathf::kPi); }

/// A built collider shape: one circle, one convex polygon, or a run of two-sided edges.
struct ShapeBuffer {
    enum class Kind { None, Circle, Polygon, Edges };
    Kind kind = Kind::None;
    b2CircleShape circle;
    b2PolygonShape polygon;
    std::vector<b2EdgeShape> edges;

    int count() const {
        switch (kind) {
            case Kind::Circle:
            case Kind::Polygon: return 1;
            case Kind::Edges: return static_cast<int>(edges.size());
            case Kind::None: break;
        }
        return 0;
    }
    b2Shape* shape(int i) {
        switch (kind) {
            case Kind::Circle: return &circle;
            case Kind::Polygon: return &polygon;
            case Kind::Edges: return &edges[static_cast<size_t>(i)];
            case Kind::None: break;
        }
        return nullptr;
    }
};

/// Sets out.polygon to the convex hull of pts (welded, at most 8 corners kept).
/// Too small or flat input becomes a tiny box at its centre, never a Box2D assert.
/// Returns false when corners had to be dropped.
bool BuildPolygon(const b2Vec2* pts, int count, ShapeBuffer& out);

}  // namespace engine::physics_detail
