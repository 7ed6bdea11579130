/*
 * Answers point, circle and ray queries against the current physics world and forwards layer and
 * gravity settings to it. An overlap query runs in two stages: Box2D's broad phase offers fixtures
 * near a small box, then Query filters them by layer mask and an exact shape test. The survivors
 * are reduced to the topmost collider or appended to the caller's list, which is sorted in the
 * same order. Raycast first tries a point query at its origin and casts only if that finds
 * nothing. Without a current world, queries find nothing and setters do nothing.
 */
#include "engine/physics/physics2d.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/detail/shape.h"
#include "engine/physics/detail/user_data.h"
#include "engine/physics/physics_world.h"

namespace engine {

using physics_detail::FromB2;
using physics_detail::ColliderOf;
using physics_detail::ToB2;

namespace {

// The range check comes before the shift, so an invalid layer matches no mask. A mask of 5 accepts
// layers 0 and 2. Objects being destroyed are left out even while their fixtures still exist.
bool OnMask(const Collider2D* c, uint32_t mask) {
    const int layer = c->gameObject().layer();
    return layer >= 0 && layer < kPhysicsLayerCount && ((mask >> layer) & 1u) && !c->gameObject().IsDestroying();
}

// Lowest z first (nearest the camera), then the newest object.
bool Above(const Collider2D* x, const Collider2D* y) {
    const float zx = x->transform().position().z, zy = y->transform().position().z;
    if (zx != zy) return zx < zy;
    return x->GetHandle().generation > y->GetHandle().generation;
}

/// Collects the colliders whose fixtures pass a test, once each.
template <class Test>
class Query final : public b2QueryCallback {
public:
    // A null list selects single-result mode, where only best is kept.
    Query(uint32_t mask, Test test, std::vector<Collider2D*>* all) : _mask(mask), _test(test), _all(all) {}
    bool ReportFixture(b2Fixture* f) override {
        Collider2D* c = ColliderOf(f);
        // Returning true tells Box2D to continue, so a rejected fixture does not end the query.
        // The exact test comes last because it costs the most.
        if (!c || !OnMask(c, _mask) || !_test(f)) return true;
        if (_all) {
            // An edge chain has one fixture per segment, so one collider can be reported several
            // times. The search begins at _start: if the caller's list already held 3 entries,
            // only those from index 3 on count as duplicates.
            if (std::find(_all->begin() + static_cast<std::ptrdiff_t>(_start), _all->end(), c) == _all->end())
                _all->push_back(c);
        } else if (!best || Above(c, best)) {
            best = c;
        }
        return true;
    }
    void SetStart(size_t start) { _start = start; }
    Collider2D* best = nullptr;

private:
    uint32_t _mask;
    Test _test;
    std::vector<Collider2D*>* _all;
    size_t _start = 0;
};

// The return value is meaningful only when all is null; with a list, best is never set and the
// result is null.
template <class Test>
Collider2D* RunQuery(const b2AABB& box, uint32_t mask, Test test, std::vector<Collider2D*>* all) {
    PhysicsWorld* w = PhysicsWorld::Current();
    if (!w) return nullptr;
    Query<Test> q(mask, test, all);
    if (all) q.SetStart(all->size());
    w->box2dWorld().QueryAABB(&q, box);
    return q.best;
}

// The margin only gives the broad phase a box with some area. PointTest still decides on the exact
// point.
b2AABB PointBox(Vec2 p) {
    b2AABB box;
    box.lowerBound = {p.x - 1e-4f, p.y - 1e-4f};
    box.upperBound = {p.x + 1e-4f, p.y + 1e-4f};
    return box;
}

b2AABB CircleBox(Vec2 c, float r) {
    b2AABB box;
    box.lowerBound = {c.x - r, c.y - r};
    box.upperBound = {c.x + r, c.y + r};
    return box;
}

// Edge shapes contain no points, so edge colliders are never found by the point queries.
auto PointTest(Vec2 p) {
    return [p](b2Fixture* f) { return f->TestPoint(ToB2(p)); };
}

// The circle's own centre stays at zero and the transform places it. b2TestOverlap takes the
// shapes' radii into account, so this is a true distance test, not a box test.
auto CircleTest(Vec2 center, float radius) {
    return [center, radius](b2Fixture* f) {
        b2CircleShape circle;
        circle.m_radius = radius;
        b2Transform at;
        at.Set(ToB2(center), 0);
        for (int i = 0; i < f->GetShape()->GetChildCount(); ++i)
            if (b2TestOverlap(&circle, 0, f->GetShape(), i, at, f->GetBody()->GetTransform())) return true;
        return false;
    };
}

}  // namespace

// --- layers -----------------------------------------------------------------------

int PhysicsLayers::NameToLayer(const std::string& name) {
    // With no world the answer is -1, the value GetMask treats as an unknown name.
    PhysicsWorld* w = PhysicsWorld::Current();
    return w ? w->NameToLayer(name) : -1;
}

std::string PhysicsLayers::LayerToName(int layer) {
    PhysicsWorld* w = PhysicsWorld::Current();
    return w ? w->LayerToName(layer) : std::string();
}

void PhysicsLayers::SetLayerName(int layer, const std::string& name) {
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->SetLayerName(layer, name);
}

// Unknown names are logged and skipped, and the rest still count. Names on layers 3 and 5 give 8 +
// 32 = 40.
uint32_t LayerMask::GetMask(std::initializer_list<std::string_view> names) {
    uint32_t mask = 0;
    for (std::string_view name : names) {
        const int layer = PhysicsLayers::NameToLayer(std::string(name));
        if (layer < 0) {
            Log::Warn("PHYSICS: no layer named %.*s", static_cast<int>(name.size()), name.data());
            continue;
        }
        mask |= 1u << layer;
    }
    return mask;
}

// --- queries ----------------------------------------------------------------------

Collider2D* Physics2D::OverlapPoint(Vec2 point, uint32_t layerMask) {
    return RunQuery(PointBox(point), layerMask, PointTest(point), nullptr);
}

int Physics2D::OverlapPointAll(Vec2 point, std::vector<Collider2D*>& out, uint32_t layerMask) {
    const size_t before = out.size();
    RunQuery(PointBox(point), layerMask, PointTest(point), &out);
    // Only the newly appended part is sorted; entries the caller already had keep their places.
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(before), out.end(), Above);
    return static_cast<int>(out.size() - before);
}

Collider2D* Physics2D::OverlapCircle(Vec2 center, float radius, uint32_t layerMask) {
    return RunQuery(CircleBox(center, radius), layerMask, CircleTest(center, radius), nullptr);
}

int Physics2D::OverlapCircleAll(Vec2 center, float radius, std::vector<Collider2D*>& out, uint32_t layerMask) {
    const size_t before = out.size();
    RunQuery(CircleBox(center, radius), layerMask, CircleTest(center, radius), &out);
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(before), out.end(), Above);
    return static_cast<int>(out.size() - before);
}

RaycastHit2D Physics2D::Raycast(Vec2 origin, Vec2 direction, float distance, uint32_t layerMask) {
    RaycastHit2D hit;
    // Starting inside counts as a hit at the origin (Box2D's ray cast ignores those).
    if (Collider2D* inside = OverlapPoint(origin, layerMask)) {
        hit.collider = inside;
        hit.point = origin;
        // There is no surface to take a normal from, so it faces back along the ray.
        hit.normal = -direction.Normalized();
        return hit;
    }
    const Vec2 dir = direction.Normalized();
    PhysicsWorld* w = PhysicsWorld::Current();
    // The check comes after the overlap test, so a ray of zero length can still report a collider
    // at its origin.
    if (!w || distance <= 0 || dir.SqrLength() == 0) return hit;

    struct Closest final : b2RayCastCallback {
        uint32_t mask = 0;
        RaycastHit2D* out = nullptr;
        // Box2D does not report fixtures in order of distance. Because each accepted hit shortens
        // the ray, a later one can only be as near or nearer, so the last one written is the
        // closest.
        float ReportFixture(b2Fixture* f, const b2Vec2& point, const b2Vec2& normal, float fraction) override {
            Collider2D* c = ColliderOf(f);
            if (!c || !OnMask(c, mask)) return -1;  // ignore, keep going
            out->collider = c;
            out->point = FromB2(point);
            out->normal = FromB2(normal);
            out->fraction = fraction;
            return fraction;  // clip the ray to this hit
        }
    } cb;
    cb.mask = layerMask;
    cb.out = &hit;
    w->box2dWorld().RayCast(&cb, ToB2(origin), ToB2(origin + dir * distance));
    // The fraction refers to the full ray: 0.25 of a distance of 8 gives 2.
    if (hit.collider) hit.distance = hit.fraction * distance;
    return hit;
}

Vec2 Physics2D::gravity() {
    PhysicsWorld* w = PhysicsWorld::Current();
    // Without a world, callers get a default downward gravity instead of zero.
    return w ? w->gravity() : Vec2{0, -9.81f};
}

void Physics2D::SetGravity(Vec2 gravity) {
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->SetGravity(gravity);
}

void Physics2D::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->IgnoreLayerCollision(a, b, ignore);
}

bool Physics2D::GetIgnoreLayerCollision(int a, int b) {
    PhysicsWorld* w = PhysicsWorld::Current();
    return w && w->GetIgnoreLayerCollision(a, b);
}

}  // namespace engine
