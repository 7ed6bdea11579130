/*
 * Keeps Box2D fixtures in step with collider components. Enabling registers the collider with the
 * current world and attaches it to the nearest body up the hierarchy, or to the ground body. A
 * Frame mapping collider-local points into body or world space goes to the subclass's BuildShape,
 * which fills a ShapeBuffer that becomes fixtures. Geometry setters go through ShapeChanged, while
 * Sync compares transform version, layer and frame with the recorded ones to decide what to redo.
 * The base bounds and OverlapPoint build a throwaway shape in world space, so they need no
 * fixture.
 */
#include "engine/physics/collider2d.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/physics/detail/shape.h"
#include "engine/physics/detail/user_data.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody2d.h"

namespace engine {

using physics_detail::Frame;
using physics_detail::ShapeBuffer;
using physics_detail::ToB2;

namespace physics_detail {

// The columns (a, b) and (c, d) are the images of the unit x and y axes, so their lengths are the
// stretch along each. A frame scaling by 2 and 3 gives 3.
float Frame::MaxScale() const { return std::max(std::sqrt(a * a + b * b), std::sqrt(c * c + d * d)); }

// The tolerance is absolute and applies to each component. It absorbs the rounding noise of
// recomputing a frame, so Sync does not rebuild a shape that has not really changed.
bool Frame::NearlyEquals(const Frame& o) const {
    constexpr float eps = 1e-5f;
    return std::fabs(a - o.a) <= eps && std::fabs(b - o.b) <= eps && std::fabs(c - o.c) <= eps &&
           std::fabs(d - o.d) <= eps && std::fabs(tx - o.tx) <= eps && std::fabs(ty - o.ty) <= eps;
}

namespace {
// Positive when o, p, q turn left, zero when they lie on one line. The hull loops drop the middle
// point on <= 0, so collinear points never become corners.
float Cross(const b2Vec2& o, const b2Vec2& p, const b2Vec2& q) {
    return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x);
}
}  // namespace

// Welds the points, sorts them and builds a counter-clockwise hull. Input order and winding do not
// matter, so a mirrored frame needs no special handling by the callers.
bool BuildPolygon(const b2Vec2* pts, int count, ShapeBuffer& out) {
    out.kind = ShapeBuffer::Kind::Polygon;
    // Weld like Box2D does, then take the hull ourselves so degenerate input never
    // reaches b2PolygonShape::Set (which asserts on it).
    constexpr float weld = (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);
    b2Vec2 ps[32];
    int n = 0;
    b2Vec2 centre{0, 0};
    for (int i = 0; i < count && n < 32; ++i) {
        centre += pts[i];
        bool unique = true;
        for (int j = 0; j < n && unique; ++j) unique = b2DistanceSquared(pts[i], ps[j]) >= weld;
        if (unique) ps[n++] = pts[i];
    }
    if (count > 0) centre *= 1.f / static_cast<float>(count);
    // The chain below needs the points ordered by x, then y.
    std::sort(ps, ps + n, [](const b2Vec2& p, const b2Vec2& q) { return p.x < q.x || (p.x == q.x && p.y < q.y); });
    // Both passes share this array: at most 32 points from the lower one and 31 more from the
    // upper one, so 64 is enough.
    b2Vec2 hull[64];
    int h = 0;
    for (int i = 0; i < n; ++i) {  // monotone chain, lower then upper
        while (h >= 2 && Cross(hull[h - 2], hull[h - 1], ps[i]) <= 0) --h;
        hull[h++] = ps[i];
    }
    // Starting lower at h + 1 protects the last point of the lower chain from being popped. For a
    // unit square the lower pass leaves 3 points, the upper pass brings h to 5 with the start
    // point repeated, and the decrement after the loop leaves 4.
    for (int i = n - 2, lower = h + 1; i >= 0; --i) {
        while (h >= lower && Cross(hull[h - 2], hull[h - 1], ps[i]) <= 0) --h;
        hull[h++] = ps[i];
    }
    if (h > 0) --h;  // last point repeats the first
    // Shoelace sum, twice the hull's area. With Box2D's default slop of 0.005 the limit is
    // 0.00005, so a 0.006 by 0.004 sliver (0.000048) becomes the small box. With h at 0 the loop
    // body, and its modulo, never runs.
    float area2 = 0;
    for (int i = 0; i < h; ++i) area2 += b2Cross(hull[i], hull[(i + 1) % h]);
    if (h < 3 || area2 < 2.f * b2_linearSlop * b2_linearSlop) {
        out.polygon.SetAsBox(b2_linearSlop, b2_linearSlop, centre, 0);
        return true;
    }
    bool kept = true;
    if (h > b2_maxPolygonVertices) {
        b2Vec2 picked[b2_maxPolygonVertices];
        // Takes corners spread evenly round the hull. Twelve corners keep indices 0, 1, 3, 4, 6,
        // 7, 9 and 10.
        for (int i = 0; i < b2_maxPolygonVertices; ++i) picked[i] = hull[i * h / b2_maxPolygonVertices];
        out.polygon.Set(picked, b2_maxPolygonVertices);
        kept = false;
    } else {
        out.polygon.Set(hull, h);
    }
    return kept;
}

}  // namespace physics_detail

// --- Collider2D -------------------------------------------------------------------

void Collider2D::SetOffset(Vec2 offset) {
    _offset = offset;
    ShapeChanged();
}

void Collider2D::SetIsTrigger(bool trigger) {
    _isTrigger = trigger;
    for (b2Fixture* f : _fixtures) f->SetSensor(trigger);
}

void Collider2D::SetFriction(float friction) {
    _friction = std::max(0.f, friction);
    // Existing contacts keep their mixed value; refiltering would reset them.
    for (b2Fixture* f : _fixtures) f->SetFriction(_friction);
}

void Collider2D::SetBounciness(float bounciness) {
    _bounciness = mathf::Clamp01(bounciness);
    for (b2Fixture* f : _fixtures) f->SetRestitution(_bounciness);
}

void Collider2D::SetDensity(float density) {
    _density = std::max(0.f, density);
    for (b2Fixture* f : _fixtures) f->SetDensity(_density);
    // Box2D does not recompute a body's mass when a fixture's density changes, so the body has to
    // be told.
    if (_rigidbody) _rigidbody->UpdateMass();
}

// Maps the local origin and the two unit points, and the differences become the columns. At (3,
// 4), turned 90 degrees and scaled by 2, the result is {0, 2, -2, 0, 3, 4}. Probing points this
// way also captures shear from the parent chain.
Frame Collider2D::WorldFrame() const {
    const Transform& t = transform();
    const Vec2 o = t.TransformPoint({0, 0});
    const Vec2 ex = t.TransformPoint({1, 0}) - o;
    const Vec2 ey = t.TransformPoint({0, 1}) - o;
    return {ex.x, ex.y, ey.x, ey.y, o.x, o.y};
}

Frame Collider2D::BodyFrame(const Rigidbody2D* body) const {
    const Transform& t = transform();
    if (&body->transform() == &t) {
        // On the body's own object the frame is only the world scale, unless an
        // ancestor stretches unevenly (that shears it). Exact and trig-free: a moving
        // body passes here every step, and a unit circle stays exactly a unit circle.
        const Transform* parent = t.parent();
        // Only the ancestors are checked. The object's own uneven scale acts along its own axes
        // and so cannot shear the shape.
        bool even = true;
        for (const Transform* p = parent; p && even; p = p->parent()) {
            const Vec3 s = p->localScale();
            even = s.x == s.y;
        }
        if (even) {
            // A parent world scale of 2 and a local scale of (1.5, 1) give {3, 0, 0, 2, 0, 0}.
            Vec3 s = t.localScale();
            if (parent) {  // as Transform composes it, without refreshing this pose
                const Vec3 ps = parent->lossyScale();
                s = {ps.x * s.x, ps.y * s.y, ps.z * s.z};
            }
            return {s.x, 0, 0, s.y, 0, 0};
        }
    }
    // Relative to the body's transform, not to the Box2D pose: a kinematic body is
    // still on its way to the transform when its colliders are rebuilt.
    const Frame w = WorldFrame();
    const Transform& bt = body->transform();
    const Vec2 bp = bt.position().xy();
    // Undoes the body's position and rotation but not its scale, because a Box2D body has none and
    // the shape must carry it. For a body at (1, 0) turned 90 degrees, a collider origin at (1, 2)
    // becomes (2, 0).
    const float rad = -bt.rotation() * mathf::kDeg2Rad;
    const float cs = std::cos(rad), sn = std::sin(rad);
    auto rot = [cs, sn](float x, float y) { return Vec2{cs * x - sn * y, sn * x + cs * y}; };
    const Vec2 ex = rot(w.a, w.b), ey = rot(w.c, w.d), o = rot(w.tx - bp.x, w.ty - bp.y);
    return {ex.x, ex.y, ey.x, ey.y, o.x, o.y};
}

// Starts at the collider's own object, so a body there wins over one on an ancestor. Rigidbodies
// without a live Box2D body are passed over, and null means the ground.
Rigidbody2D* Collider2D::FindBody(const Rigidbody2D* excluding) const {
    for (const Transform* t = &transform(); t; t = t->parent()) {
        Rigidbody2D* rb = t->gameObject().GetComponent<Rigidbody2D>();
        if (rb && rb != excluding && rb->_body) return rb;
    }
    return nullptr;
}

void Collider2D::InternalEnable() {
    _world = PhysicsWorld::Current();
    if (!_world) {
        Log::Error("PHYSICS: collider on %s enabled with no application", gameObject().name().c_str());
        return;
    }
    _world->Register(this);
    CreateFixture(FindBody());
}

void Collider2D::InternalDisable() {
    DestroyFixture();
    if (_world) _world->Unregister(this);
}

// Does nothing while fixtures exist, so callers that want a rebuild must call DestroyFixture
// first. A null body selects the ground, and the shape is then built in world space.
void Collider2D::CreateFixture(Rigidbody2D* body) {
    if (!_world || !_fixtures.empty()) return;
    b2Body* target = body ? body->_body : _world->ground();
    const Frame frame = body ? BodyFrame(body) : WorldFrame();
    ShapeBuffer buf;
    BuildShape(frame, buf);
    // Recorded even when the shape turns out empty. Sync then retries only once the transform
    // version has moved on, not at every step.
    _frame = frame;
    _rigidbody = body;
    _syncedVersion = transform().version();
    _layer = gameObject().layer();
    const int count = buf.count();
    if (count == 0) return;

    b2FixtureDef def;
    def.friction = _friction;
    def.restitution = _bounciness;
    def.density = _density;
    def.isSensor = _isTrigger;
    // The layer rides in groupIndex; our contact filter reads it against the matrix.
    def.filter.groupIndex = static_cast<int16>(std::clamp(_layer, 0, kPhysicsLayerCount - 1));
    def.userData.pointer = physics_detail::UserDataOf(this);
    for (int i = 0; i < count; ++i) {
        def.shape = buf.shape(i);
        _fixtures.push_back(target->CreateFixture(&def));
    }
    // Called once after the loop, so an edge chain with many segments updates the mass a single
    // time.
    if (body) body->UpdateMass();
}

void Collider2D::DestroyFixture() {
    if (_fixtures.empty()) return;
    // All fixtures of a collider sit on the same body, so the first one identifies it.
    b2Body* body = _fixtures.front()->GetBody();
    for (b2Fixture* f : _fixtures) body->DestroyFixture(f);
    _fixtures.clear();
    Rigidbody2D* rb = _rigidbody;
    // Cleared before UpdateMass, so the collider no longer reports itself as attached while the
    // mass is recomputed.
    _rigidbody = nullptr;
    if (rb) rb->UpdateMass();
}

void Collider2D::ShapeChanged() {
    // With no fixture there is nothing to edit; CreateFixture reads the current fields when it
    // runs.
    if (_fixtures.empty()) return;
    RefreshShape(_rigidbody ? BodyFrame(_rigidbody) : WorldFrame());
}

void Collider2D::RefreshShape(const Frame& frame) {
    ShapeBuffer buf;
    BuildShape(frame, buf);
    _frame = frame;
    // Stays null unless there is exactly one fixture. Edge chains take the rebuild path even with
    // a single segment.
    b2Shape* current = _fixtures.size() == 1 ? _fixtures.front()->GetShape() : nullptr;
    // Circles and polygons are edited in place: the fixture and its contacts live on,
    // so a growing fruit does not leave and re-enter every contact it has.
    if (current && buf.kind == ShapeBuffer::Kind::Circle && current->GetType() == b2Shape::e_circle) {
        *static_cast<b2CircleShape*>(current) = buf.circle;
    } else if (current && buf.kind == ShapeBuffer::Kind::Polygon && current->GetType() == b2Shape::e_polygon) {
        *static_cast<b2PolygonShape*>(current) = buf.polygon;
    } else {
        // Saved first because DestroyFixture clears _rigidbody.
        Rigidbody2D* rb = _rigidbody;
        DestroyFixture();
        CreateFixture(rb);
        return;
    }
    b2Body* body = _fixtures.front()->GetBody();
    // Re-setting the pose refreshes the fixtures' broad-phase boxes; velocities stay.
    body->SetTransform(body->GetPosition(), body->GetAngle());
    // The new shape may have a different area and centre, so the mass is recomputed. A sleeping
    // dynamic body is woken because it may no longer be resting on anything.
    if (_rigidbody) {
        _rigidbody->UpdateMass();
        if (body->GetType() == b2_dynamicBody) body->SetAwake(true);
    }
}

void Collider2D::Sync() {
    GameObject& go = gameObject();
    if (go.IsDestroying()) {  // gone from the world now, freed at the end of the frame
        DestroyFixture();
        return;
    }
    if (_fixtures.empty()) {
        if (_syncedVersion != transform().version()) CreateFixture(FindBody());
        return;
    }
    // Checked before the version test, since a layer change is compared on its own and need not
    // come with a pose change. SetFilterData makes Box2D filter the existing contacts again.
    if (go.layer() != _layer) {
        _layer = go.layer();
        for (b2Fixture* f : _fixtures) {
            b2Filter filter = f->GetFilterData();
            filter.groupIndex = static_cast<int16>(std::clamp(_layer, 0, kPhysicsLayerCount - 1));
            f->SetFilterData(filter);
        }
    }
    const uint32_t v = transform().version();
    if (v == _syncedVersion) return;
    _syncedVersion = v;
    Rigidbody2D* rb = _rigidbody;
    // A body on the collider's own object is the first one FindBody would reach, so the search up
    // the hierarchy runs only for static colliders and those on child objects.
    if (!rb || &rb->gameObject() != &go) {
        if (Rigidbody2D* want = FindBody(); want != rb) {  // re-parented to another body
            DestroyFixture();
            CreateFixture(want);
            return;
        }
    }
    // A moving body changes the version constantly, yet its colliders usually keep the same frame
    // relative to it and stop here. A static collider is compared in world space, so moving it
    // does refresh the shape.
    const Frame frame = rb ? BodyFrame(rb) : WorldFrame();
    if (!frame.NearlyEquals(_frame)) RefreshShape(frame);
}

Rect Collider2D::bounds() const {
    ShapeBuffer buf;
    BuildShape(WorldFrame(), buf);
    const int count = buf.count();
    // A shape with no parts yields a zero-sized rectangle at the transform's position.
    if (count == 0) {
        const Vec2 p = transform().position().xy();
        return {p.x, p.y, 0, 0};
    }
    b2Transform identity;
    identity.SetIdentity();
    b2AABB box;
    buf.shape(0)->ComputeAABB(&box, identity, 0);
    for (int i = 1; i < count; ++i) {
        b2AABB more;
        buf.shape(i)->ComputeAABB(&more, identity, 0);
        box.Combine(more);
    }
    // Box2D pads polygons by their skin radius; bounds are the shape as authored.
    const float skin = buf.kind == ShapeBuffer::Kind::Circle ? 0.f : b2_polygonRadius;
    // A unit box at the origin has a Box2D box of -0.51 to 0.51 with the default skin of 0.01,
    // which gives back -0.5 and a width of 1.
    return {box.lowerBound.x + skin, box.lowerBound.y + skin, box.upperBound.x - box.lowerBound.x - 2 * skin,
            box.upperBound.y - box.lowerBound.y - 2 * skin};
}

bool Collider2D::OverlapPoint(Vec2 worldPoint) const {
    ShapeBuffer buf;
    BuildShape(WorldFrame(), buf);
    b2Transform identity;
    identity.SetIdentity();
    for (int i = 0; i < buf.count(); ++i)
        if (buf.shape(i)->TestPoint(identity, ToB2(worldPoint))) return true;
    return false;
}

// --- kinds ------------------------------------------------------------------------

void CircleCollider2D::SetRadius(float radius) {
    _radius = std::max(0.f, radius);
    ShapeChanged();
}

// A circle cannot become an ellipse, so uneven scale uses the larger stretch: radius 0.5 under
// scales 2 and 3 becomes 1.5.
void CircleCollider2D::BuildShape(const Frame& frame, ShapeBuffer& out) const {
    out.kind = ShapeBuffer::Kind::Circle;
    out.circle.m_p = ToB2(frame.Apply(offset()));
    // A shape growing from nothing starts as a speck, never a zero radius.
    out.circle.m_radius = std::max(_radius * frame.MaxScale(), b2_linearSlop);
}

void BoxCollider2D::SetSize(Vec2 size) {
    _size = {std::max(0.f, size.x), std::max(0.f, size.y)};
    ShapeChanged();
}

// Mapping the corners one by one lets a sheared frame produce a true parallelogram.
void BoxCollider2D::BuildShape(const Frame& frame, ShapeBuffer& out) const {
    const Vec2 h = _size * 0.5f, o = offset();
    const b2Vec2 corners[4] = {ToB2(frame.Apply(o + Vec2{-h.x, -h.y})), ToB2(frame.Apply(o + Vec2{h.x, -h.y})),
                               ToB2(frame.Apply(o + Vec2{h.x, h.y})), ToB2(frame.Apply(o + Vec2{-h.x, h.y}))};
    physics_detail::BuildPolygon(corners, 4, out);
}

void PolygonCollider2D::SetPoints(std::vector<Vec2> points) {
    _points = std::move(points);
    ShapeChanged();
}

void PolygonCollider2D::BuildShape(const Frame& frame, ShapeBuffer& out) const {
    b2Vec2 pts[32];
    // Points past the 32nd are ignored, which matches the capacity inside BuildPolygon.
    const int n = static_cast<int>(std::min<size_t>(_points.size(), 32));
    for (int i = 0; i < n; ++i) pts[i] = ToB2(frame.Apply(_points[static_cast<size_t>(i)] + offset()));
    const bool kept = physics_detail::BuildPolygon(pts, n, out);
    if ((!kept || n < 3 || _points.size() > 32) && !_warned) {
        _warned = true;
        Log::Warn("PHYSICS: polygon on %s has %zu points; using a convex hull of at most %d corners",
                  gameObject().name().c_str(), _points.size(), b2_maxPolygonVertices);
    }
}

void EdgeCollider2D::SetPoints(std::vector<Vec2> points) {
    _points = std::move(points);
    ShapeChanged();
}

void EdgeCollider2D::BuildShape(const Frame& frame, ShapeBuffer& out) const {
    out.kind = ShapeBuffer::Kind::Edges;
    out.edges.clear();
    bool havePrev = false;
    b2Vec2 prev{0, 0};
    for (const Vec2& p : _points) {
        const b2Vec2 v = ToB2(frame.Apply(p + offset()));
        // prev stays put when a point is skipped, so short steps add up. With a slop of 0.005,
        // points at x = 0, 0.004 and 0.008 give one edge from 0 to 0.008.
        if (havePrev && b2DistanceSquared(prev, v) <= b2_linearSlop * b2_linearSlop) continue;  // too short
        if (havePrev) {
            b2EdgeShape edge;
            edge.SetTwoSided(prev, v);
            out.edges.push_back(edge);
        }
        prev = v;
        havePrev = true;
    }
    if (out.edges.empty() && !_warned) {
        _warned = true;
        Log::Warn("PHYSICS: edge collider on %s needs two distinct points", gameObject().name().c_str());
    }
}

}  // namespace engine

namespace engine {

// Skips BuildShape and its minimum radius, so a radius of 0 gives an empty rectangle. The absolute
// values handle mirrored scales: radius 0.5 with scale (2, -3) gives a 3 by 3 square.
Rect CircleCollider2D::bounds() const {
    const Transform& t = transform();
    const Vec2 c = t.TransformPoint(offset());
    const Vec3 sc = t.lossyScale();
    const float r = _radius * std::max(std::fabs(sc.x), std::fabs(sc.y));
    return {c.x - r, c.y - r, 2 * r, 2 * r};
}

}  // namespace engine
