/*
 * Runs a Box2D world in fixed steps and carries poses both ways between transforms and bodies. A
 * step pulls transform changes into the bodies, lets the colliders sync, advances Box2D, writes
 * poses back and only then calls contact handlers. While Box2D steps, the listener just queues
 * events holding packed handles, so game code runs after the world is unlocked. Bodies and
 * colliders sit in two registries whose entries know their own index; a serial number given at
 * registration supplies the stable order that Rebuild and the contact sides rely on. The stepping
 * and delivering flags turn away Simulate and Rebuild when called from inside a step or a handler.
 */
#include "engine/physics/physics_world.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <tuple>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/detail/shape.h"
#include "engine/physics/detail/user_data.h"
#include "engine/physics/rigidbody2d.h"

namespace engine {

using physics_detail::FromB2;
using physics_detail::ToB2;
using physics_detail::WrapPi;

namespace {
// The cast is unchecked: it relies on Record packing nothing but collider handles. Deliver reads a
// null result as a collider that is gone.
Collider2D* ResolveCollider(uint64_t packed) {
    return static_cast<Collider2D*>(ObjectRegistry::Lookup(Handle::FromPacked(packed)));
}
}  // namespace

/// Only records: no engine object is touched while the world is locked.
class PhysicsWorld::Listener final : public b2ContactListener {
public:
    explicit Listener(PhysicsWorld& w) : _w(w) {}
    void BeginContact(b2Contact* contact) override { Record(contact, true); }
    void EndContact(b2Contact* contact) override { Record(contact, false); }

private:
    // Box2D also calls this when a touching fixture is destroyed or its body disabled, so events
    // can arrive between steps; they wait for the next Deliver. Points, normal and velocity are
    // filled in for solid begins only and keep their defaults otherwise.
    void Record(b2Contact* contact, bool begin) {
        b2Fixture* fa = contact->GetFixtureA();
        b2Fixture* fb = contact->GetFixtureB();
        ContactEvent e;
        // Handles, not addresses: a collider may be gone by the time the event is delivered.
        const Collider2D* ca = physics_detail::ColliderOf(fa);
        const Collider2D* cb = physics_detail::ColliderOf(fb);
        // Fixtures without a collider have nobody to tell, and two fixtures of one collider are
        // not a pair.
        if (!ca || !cb || ca == cb) return;
        e.a = ca->GetHandle().Packed();
        e.b = cb->GetHandle().Packed();
        e.begin = begin;
        e.trigger = fa->IsSensor() || fb->IsSensor();
        // Arrival order, which Deliver needs to put events back in sequence after sorting them by
        // pair.
        e.seq = _w._eventSeq++;
        if (begin && !e.trigger) {
            b2WorldManifold wm;
            contact->GetWorldManifold(&wm);
            e.pointCount = std::clamp(contact->GetManifold()->pointCount, 0, 2);
            for (int i = 0; i < e.pointCount; ++i) e.points[static_cast<size_t>(i)] = FromB2(wm.points[i]);
            e.normal = FromB2(wm.normal);
            // With no manifold point the velocity is measured at the centre of mass of B's body.
            // The difference is B minus A: A at rest and B moving at (-3, 0) gives (-3, 0).
            const b2Vec2 at = e.pointCount > 0 ? wm.points[0] : fb->GetBody()->GetWorldCenter();
            e.relativeVelocity = FromB2(fb->GetBody()->GetLinearVelocityFromWorldPoint(at) -
                                        fa->GetBody()->GetLinearVelocityFromWorldPoint(at));
        }
        // The older collider is side a: handles come from a process-wide slot table, so
        // their order depends on what else the process made, and would change the game.
        if (cb->_worldSerial < ca->_worldSerial) {
            // Direction depends on which side is a, so a swap negates both vectors: normal (0, 1)
            // becomes (0, -1). The contact points are world positions and stay as they are.
            std::swap(e.a, e.b);
            e.normal = -e.normal;
            e.relativeVelocity = -e.relativeVelocity;
        }
        _w._events.push_back(e);
    }
    PhysicsWorld& _w;
};

/// Layer matrix instead of Box2D's category bits (which only have 16).
class PhysicsWorld::Filter final : public b2ContactFilter {
public:
    explicit Filter(PhysicsWorld& w) : _w(w) {}
    // The group index carries the fixture's layer here and must lie in 0 to 31, since it indexes
    // the matrix. For layers 3 and 5 this tests bit 5 of row 3. Reading one row is enough because
    // IgnoreLayerCollision writes both.
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override {
        const int la = a->GetFilterData().groupIndex, lb = b->GetFilterData().groupIndex;
        return ((_w._collisionMatrix[static_cast<size_t>(la)] >> lb) & 1u) != 0;
    }

private:
    PhysicsWorld& _w;
};

PhysicsWorld::PhysicsWorld(Application& app)
    : Subsystem(app),
      _listener(std::make_unique<Listener>(*this)),
      _filter(std::make_unique<Filter>(*this)) {
    // Needs the listener and filter already built, as the world keeps raw pointers to them.
    MakeBox2dWorld();
    _layerNames[0] = "Default";
    _layerNames[1] = "TransparentFX";
    _layerNames[2] = "Ignore Raycast";
    _layerNames[4] = "Water";
    _layerNames[5] = "UI";
    // All bits set: each layer starts out colliding with every layer, itself included.
    _collisionMatrix.fill(0xffffffffu);
    // Deliver swaps these two buffers, so both get the capacity.
    _events.reserve(64);
    _delivery.reserve(64);
}

// Replacing the world frees the bodies of the old one, so no Rigidbody2D may still point into it;
// Rebuild clears those pointers first. The ground pointer dies with the old world too and is set
// anew here.
void PhysicsWorld::MakeBox2dWorld() {
    if (_world) _world->SetContactListener(nullptr);
    _world = std::make_unique<b2World>(ToB2(_gravity));
    _world->SetContactListener(_listener.get());
    _world->SetContactFilter(_filter.get());
    // Forces last the whole fixed step, over every sub-step; cleared after it.
    _world->SetAutoClearForces(false);
    // A default definition gives a static body at the origin.
    b2BodyDef ground;
    _ground = _world->CreateBody(&ground);
}

// Goes in stages because fixtures must leave before their bodies, and new bodies must exist before
// fixtures can attach to them. Sorting by serial undoes the shuffling that Unregister causes.
void PhysicsWorld::Rebuild() {
    assert(!_stepping && !_delivering && "Rebuild is not for contact handlers");
    // Repeats the assert's condition for builds in which asserts are compiled out.
    if (_stepping || _delivering) return;
    _velocityBoost = 0;
    auto bySerial = [](const auto* a, const auto* b) { return a->_worldSerial < b->_worldSerial; };
    std::sort(_bodies.begin(), _bodies.end(), bySerial);
    std::sort(_colliders.begin(), _colliders.end(), bySerial);
    // The sort moved entries, and Unregister uses the stored index as the position to overwrite.
    for (size_t i = 0; i < _bodies.size(); ++i) _bodies[i]->_registryIndex = static_cast<int>(i);
    for (size_t i = 0; i < _colliders.size(); ++i) _colliders[i]->_registryIndex = static_cast<int>(i);
    // Which colliders had fixtures, then every fixture and body out of the old world.
    std::vector<bool> hadFixtures(_colliders.size());
    // The flags are kept by position, so the registry must hold its order until the fixtures are
    // made again below.
    for (size_t i = 0; i < _colliders.size(); ++i) {
        hadFixtures[i] = !_colliders[i]->_fixtures.empty();
        _colliders[i]->DestroyFixture();
    }
    for (Rigidbody2D* rb : _bodies) {
        if (!rb->_body) continue;
        // Saved into the component because MakeBodyDef reads motion and sleep from there. The pose
        // is taken from the transform instead.
        rb->_velocity = FromB2(rb->_body->GetLinearVelocity());
        rb->_angularVelocity = rb->_body->GetAngularVelocity();
        rb->_startAsleep = !rb->_body->IsAwake();
        _world->DestroyBody(rb->_body);
        rb->_body = nullptr;
    }
    MakeBox2dWorld();
    for (Rigidbody2D* rb : _bodies) {
        const b2BodyDef def = rb->MakeBodyDef();
        rb->_body = _world->CreateBody(&def);
        // The body was just built from this pose, so the next SyncBodies must not see it as a
        // move.
        rb->_syncedVersion = rb->transform().version();
        rb->_driveSteps = 0;
    }
    for (size_t i = 0; i < _colliders.size(); ++i)
        if (hadFixtures[i]) _colliders[i]->CreateFixture(_colliders[i]->FindBody());
    // Runs once the fixtures are back, since the mass is worked out from them.
    for (Rigidbody2D* rb : _bodies) rb->UpdateMass();
    // Removing the fixtures may have queued end events; they are dropped with anything else
    // undelivered. Pairs that still touch begin again in the new world.
    _events.clear();
    _accumulator = 0;
}

PhysicsWorld::~PhysicsWorld() {
    // Components that outlive the world (a scene kept past its application) must not
    // reach into freed Box2D memory.
    for (Collider2D* c : _colliders) {
        // Only forgotten, not destroyed one by one: the world frees its fixtures itself.
        c->_fixtures.clear();
        c->_rigidbody = nullptr;
        c->_world = nullptr;
        c->_registryIndex = -1;
    }
    for (Rigidbody2D* b : _bodies) {
        b->_body = nullptr;
        b->_world = nullptr;
        b->_registryIndex = -1;
    }
    // The world is declared before the listener and so is destroyed after it; detaching keeps it
    // from calling a listener that no longer exists.
    _world->SetContactListener(nullptr);
}

PhysicsWorld* PhysicsWorld::Current() {
    Application* app = Application::Current();
    return app ? &app->Get<PhysicsWorld>() : nullptr;
}

// Sleeping bodies do not feel gravity, so dynamic ones are woken to react to the new value; the
// other types ignore gravity. The stored copy is what MakeBox2dWorld starts from.
void PhysicsWorld::SetGravity(Vec2 gravity) {
    _gravity = gravity;
    _world->SetGravity(ToB2(gravity));
    for (Rigidbody2D* b : _bodies)
        if (b->_body && b->_type == RigidbodyType2D::Dynamic) b->_body->SetAwake(true);
}

void PhysicsWorld::SetIterations(int velocity, int position) {
    _velocityIterations = std::max(1, velocity);
    _positionIterations = std::max(1, position);
}

// FixedStep divides by this count, so it must not reach 0.
void PhysicsWorld::SetSubsteps(int substeps) { _substeps = std::clamp(substeps, 1, 16); }
void PhysicsWorld::SetMaxStepsPerFrame(int steps) { _maxStepsPerFrame = std::max(1, steps); }

// --- registry ---------------------------------------------------------------------

void PhysicsWorld::Register(Rigidbody2D* body) {
    if (body->_registryIndex >= 0) return;
    body->_registryIndex = static_cast<int>(_bodies.size());
    // Serials rise and are not reused, unlike the index, which changes when other bodies leave.
    body->_worldSerial = ++_bodySerial;
    _bodies.push_back(body);
}

// Removes in constant time by moving the last entry into the gap: taking index 1 out of four
// entries puts the one from index 3 there. The order of the registry is not kept.
void PhysicsWorld::Unregister(Rigidbody2D* body) {
    const int i = body->_registryIndex;
    if (i < 0) return;
    _bodies[static_cast<size_t>(i)] = _bodies.back();
    _bodies[static_cast<size_t>(i)]->_registryIndex = i;
    _bodies.pop_back();
    // Must come last: when the body is itself the last entry, the lines above write its old index
    // back.
    body->_registryIndex = -1;
}

void PhysicsWorld::Register(Collider2D* collider) {
    if (collider->_registryIndex >= 0) return;
    collider->_registryIndex = static_cast<int>(_colliders.size());
    // Besides ordering Rebuild, this decides which collider is side a of a contact.
    collider->_worldSerial = ++_colliderSerial;
    _colliders.push_back(collider);
}

void PhysicsWorld::Unregister(Collider2D* collider) {
    const int i = collider->_registryIndex;
    if (i < 0) return;
    _colliders[static_cast<size_t>(i)] = _colliders.back();
    _colliders[static_cast<size_t>(i)]->_registryIndex = i;
    _colliders.pop_back();
    collider->_registryIndex = -1;
}

// --- stepping ---------------------------------------------------------------------

void PhysicsWorld::OnPhysics() {
    const TimeState& time = app().time();
    const double dt = time.fixedDeltaTime;
    _lastFrameSteps = 0;
    // Written as a negation so that NaN is turned away along with zero and negative steps.
    if (!(dt > 0)) return;
    // With a step of 0.02, a frame of 0.05 runs 2 steps and keeps 0.01; a following frame of 0.03
    // makes 0.04 and runs 2 more.
    _accumulator += time.deltaTime;
    // A hair of slack so a frame of exactly one step is not lost to rounding.
    int steps = static_cast<int>(std::floor(_accumulator / dt + 1e-6));
    // Subtracts the uncapped count, which is how the excess gets lost: with 10 steps due and a cap
    // of 5, time for 10 is removed and 5 are run. The slack can round up to a step not quite
    // reached, so the remainder is held at 0 or above.
    _accumulator = std::max(0.0, _accumulator - steps * dt);
    if (steps > _maxStepsPerFrame) steps = _maxStepsPerFrame;  // the excess is dropped
    // The second argument counts the steps left including this one, such as 3, 2, 1, so a
    // kinematic move can be spread over them.
    for (int i = 0; i < steps; ++i) FixedStep(static_cast<float>(dt), steps - i);
    _lastFrameSteps = steps;
}

void PhysicsWorld::ResetAccumulator() { _accumulator = 0; }

// Bypasses the accumulator and the per-frame cap. Passing 1 as the steps left makes a kinematic
// body cover its whole transform move within this step.
void PhysicsWorld::Simulate(float dt) {
    assert(!_stepping && !_delivering && "Simulate is not for contact handlers");
    if (_stepping || _delivering || !(dt > 0)) return;
    FixedStep(dt, 1);
}

void PhysicsWorld::FixedStep(float dt, int stepsLeftThisFrame) {
    SyncBodies(dt, stepsLeftThisFrame);
    // Index loop: a collider re-attaching never adds or removes registry entries,
    // but keep it robust against future hooks.
    for (size_t i = 0; i < _colliders.size(); ++i) _colliders[i]->Sync();

    _stepping = true;
    // A dt of 0.02 with 4 sub-steps gives Box2D steps of 0.005.
    const float sub = dt / static_cast<float>(_substeps);
    for (int s = 0; s < _substeps; ++s) _world->Step(sub, velocityIterationsInUse(), _positionIterations);
    _world->ClearForces();
    _stepping = false;
    ++_stepCount;

    // Poses go out before contacts, so handlers read transforms that match the step that caused
    // the contact.
    WriteBack();
    Deliver();
}

// Turns transform changes and move targets into body motion. A move target is handled after a
// transform change and replaces its drive in the same step.
void PhysicsWorld::SyncBodies(float dt, int stepsLeft) {
    for (Rigidbody2D* rb : _bodies) {
        b2Body* b = rb->_body;
        if (!b) continue;
        if (rb->gameObject().IsDestroying()) {  // out of the world until it is freed
            if (b->IsEnabled()) b->SetEnabled(false);
            continue;
        }
        const Transform& t = rb->transform();
        // WriteBack stores the version after its own writes, so a difference here means someone
        // else changed the transform.
        const bool moved = t.version() != rb->_syncedVersion;
        const b2Vec2 p = b->GetPosition();
        const float angle = b->GetAngle();
        if (moved) {
            rb->_syncedVersion = t.version();
            const Vec2 target = t.position().xy();
            // The wrapped difference turns the short way: a body at 170 degrees with its transform
            // at -170 turns by 20, not by -340.
            const float da = WrapPi(t.rotation() * mathf::kDeg2Rad - angle);
            if (rb->_type == RigidbodyType2D::Kinematic) {
                // Spread the move over this frame's steps: a steady push, not a kick.
                if (rb->_driveSteps == 0) {
                    // Saved only when no drive is running; during one, the body's velocity is the
                    // drive's own and would be restored as if the game had set it.
                    rb->_restoreVelocity = FromB2(b->GetLinearVelocity());
                    rb->_restoreAngular = b->GetAngularVelocity();
                }
                // A move of 0.6 with 3 steps of 0.02 left has a span of 0.06 and a velocity of 10,
                // so each step covers 0.2.
                const float span = dt * static_cast<float>(stepsLeft);
                rb->_driveVelocity = (target - FromB2(p)) / span;
                rb->_driveAngular = da / span;
                rb->_driveSteps = stepsLeft;
                // The transform is already at the target; writing back a halfway pose would drag
                // it backwards.
                rb->_followingTransform = true;
            } else if ((target - FromB2(p)).SqrLength() > 1e-12f || std::fabs(da) > 1e-6f) {
                // Adding the difference to the current angle keeps full turns already made instead
                // of jumping to the wrapped value. The distance test is on the squared length, so
                // shifts up to 1e-6 count as none.
                b->SetTransform(ToB2(target), angle + da);  // teleport; velocity kept
            }
        }
        if (rb->_hasMoveTarget || rb->_hasRotateTarget) {
            if (rb->_driveSteps == 0) {
                rb->_restoreVelocity = FromB2(b->GetLinearVelocity());
                rb->_restoreAngular = b->GetAngularVelocity();
            }
            // The whole distance is covered in one step: 0.1 away at a dt of 0.02 gives a velocity
            // of 5. Whichever of position and rotation has no target keeps the velocity it had.
            rb->_driveVelocity = rb->_hasMoveTarget ? (rb->_moveTarget - FromB2(p)) / dt : rb->_restoreVelocity;
            rb->_driveAngular = rb->_hasRotateTarget ? WrapPi(rb->_rotateTarget * mathf::kDeg2Rad - angle) / dt
                                                     : rb->_restoreAngular;
            rb->_driveSteps = 1;
            rb->_followingTransform = false;
            rb->_hasMoveTarget = rb->_hasRotateTarget = false;
        }
        if (rb->_driveSteps > 0) {
            // Set again on each driven step, so a velocity given by the game in the meantime takes
            // hold only when the drive ends.
            b->SetLinearVelocity(ToB2(rb->_driveVelocity));
            b->SetAngularVelocity(rb->_driveAngular);
            if (rb->_driveVelocity.SqrLength() > 0 || rb->_driveAngular != 0) b->SetAwake(true);
        } else {
            // Cleared one step after the drive ends, not in WriteBack, so the last driven pose is
            // not written over the transform.
            rb->_followingTransform = false;
        }
    }
}

namespace {
/// World z as Transform composes it, without refreshing a pose the last write-back
/// dirtied (that would cost a sin/cos per moving body per step for nothing).
float WorldZ(const Transform& t) {
    const Transform* parent = t.parent();
    if (!parent) return t.localPosition().z;
    // Parent z 10, parent scale 2 and local z 3 give 16. Rotation is a single angle in the plane,
    // so it does not enter into z.
    return parent->position().z + t.localPosition().z * parent->lossyScale().z;
}
}  // namespace

// Bodies that cannot have moved are passed over, which leaves their transforms' versions
// unchanged.
void PhysicsWorld::WriteBack() {
    for (Rigidbody2D* rb : _bodies) {
        b2Body* b = rb->_body;
        if (!b) continue;
        if (b->IsEnabled() && b->IsAwake() && rb->_type != RigidbodyType2D::Static &&
            !rb->_followingTransform &&  // the transform leads, the body follows
            (rb->_type != RigidbodyType2D::Kinematic || b->GetLinearVelocity().LengthSquared() != 0 ||
             b->GetAngularVelocity() != 0)) {
            Transform& t = rb->transform();
            const b2Vec2 p = b->GetPosition();
            t.SetPositionAndRotation(Vec3{p.x, p.y, WorldZ(t)}, b->GetAngle() * mathf::kRad2Deg);
            // Read after the write, or the next SyncBodies would take this pose for a move by the
            // game.
            rb->_syncedVersion = t.version();
        }
        // Only after the write: a kinematic body's last driven step still moved it.
        if (rb->_driveSteps > 0 && --rb->_driveSteps == 0) {
            // A drive of 3 steps counts down to 0 here, then the velocity from before it returns;
            // a kinematic body that was at rest thus stops at its target.
            b->SetLinearVelocity(ToB2(rb->_restoreVelocity));
            b->SetAngularVelocity(rb->_restoreAngular);
        }
    }
}

// --- contact delivery -------------------------------------------------------------

void PhysicsWorld::Deliver() {
    if (_events.empty()) return;
    // Handlers run against this batch; whatever they cause (end-contacts of bodies they
    // remove) is recorded into the emptied buffer and delivered after the next step.
    _delivery.swap(_events);
    _events.clear();
    auto key = [](const ContactEvent& e) { return std::tuple(e.a, e.b, e.begin); };
    // Equal keys end up side by side with the earliest first, and that is the one std::unique
    // keeps. Begins at 4 and 7 and an end at 9 for the same pair leave 4 and 9; the second sort
    // restores arrival order across pairs.
    std::sort(_delivery.begin(), _delivery.end(), [&](const ContactEvent& x, const ContactEvent& y) {
        return key(x) != key(y) ? key(x) < key(y) : x.seq < y.seq;
    });
    _delivery.erase(std::unique(_delivery.begin(), _delivery.end(),
                                [&](const ContactEvent& x, const ContactEvent& y) { return key(x) == key(y); }),
                    _delivery.end());
    std::sort(_delivery.begin(), _delivery.end(),
              [](const ContactEvent& x, const ContactEvent& y) { return x.seq < y.seq; });

    // Makes Simulate and Rebuild refuse to run, as a nested step would swap the batch this loop is
    // walking.
    _delivering = true;
    for (const ContactEvent& e : _delivery) {
        // Resolved now, not when recorded: an earlier handler may have removed either.
        Collider2D* a = ResolveCollider(e.a);
        Collider2D* b = ResolveCollider(e.b);
        if (!a || !b) continue;
        DeliverSide(e, a, b, false);
        DeliverSide(e, b, a, true);
    }
    _delivering = false;
    _delivery.clear();
}

// Tells one side of the pair, with the contact seen from self; flip is set when self is the
// event's side b.
void PhysicsWorld::DeliverSide(const ContactEvent& e, Collider2D* self, Collider2D* other, bool flip) {
    GameObject& mine = self->gameObject();
    GameObject& theirs = other->gameObject();
    // A pair whose objects an earlier handler removed, pooled or is destroying is over.
    auto gone = [](const GameObject& go) { return go.IsDestroying() || !go.activeInHierarchy(); };
    if (gone(mine) || gone(theirs)) return;

    _handlers.clear();
    auto collect = [this](GameObject& go) {
        for (const auto& c : go.components())
            if (auto* h = dynamic_cast<CollisionHandler2D*>(c.get())) _handlers.push_back({c.get(), h});
    };
    collect(mine);
    // A body on a parent object hears about its children's contacts too. The comparison avoids
    // calling handlers twice when body and collider share an object.
    if (Rigidbody2D* rb = self->attachedRigidbody(); rb && &rb->gameObject() != &mine) collect(rb->gameObject());
    if (_handlers.empty()) return;

    Collision2D col;
    col.collider = other;
    col.otherCollider = self;
    col.rigidbody = other->attachedRigidbody();
    col.otherRigidbody = self->attachedRigidbody();
    col.gameObject = &theirs;
    col.contactCount = e.pointCount;
    // Either way the normal points from self to other, and the velocity below is other's relative
    // to self. A stored normal of (0, 1) reaches side b as (0, -1).
    const Vec2 normal = flip ? -e.normal : e.normal;
    for (int i = 0; i < e.pointCount; ++i) col.contacts[static_cast<size_t>(i)] = {e.points[static_cast<size_t>(i)], normal};
    col.relativeVelocity = flip ? -e.relativeVelocity : e.relativeVelocity;

    // Copy: a handler may add components (and so handlers) to these objects.
    const size_t count = _handlers.size();
    for (size_t i = 0; i < count; ++i) {
        auto [component, handler] = _handlers[i];
        // Asked before each call, because the previous handler may have removed either object; the
        // remaining handlers are then skipped.
        if (gone(mine) || gone(theirs)) return;
        if (!component->isActiveAndEnabled()) continue;
        if (e.trigger) {
            if (e.begin) handler->OnTriggerEnter2D(other); else handler->OnTriggerExit2D(other);
        } else {
            // An exit carries no contact points, as Record fills them in for begins only.
            if (e.begin) handler->OnCollisionEnter2D(col); else handler->OnCollisionExit2D(col);
        }
    }
}

// --- layers -----------------------------------------------------------------------

const std::string& PhysicsWorld::LayerToName(int layer) const {
    // Static, so the returned reference stays valid after the call.
    static const std::string empty;
    if (layer < 0 || layer >= kPhysicsLayerCount) return empty;
    return _layerNames[static_cast<size_t>(layer)];
}

int PhysicsWorld::NameToLayer(const std::string& name) const {
    // Unnamed layers hold empty strings, so an empty name would otherwise match the first of them.
    // When two layers share a name, the lower number wins.
    if (name.empty()) return -1;
    for (int i = 0; i < kPhysicsLayerCount; ++i)
        if (_layerNames[static_cast<size_t>(i)] == name) return i;
    return -1;
}

void PhysicsWorld::SetLayerName(int layer, const std::string& name) {
    if (layer < 0 || layer >= kPhysicsLayerCount) {
        Log::Error("PHYSICS: layer %d out of range for name %s", layer, name.c_str());
        return;
    }
    _layerNames[static_cast<size_t>(layer)] = name;
}

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || b < 0 || a >= kPhysicsLayerCount || b >= kPhysicsLayerCount) {
        Log::Error("PHYSICS: layer pair %d/%d out of range", a, b);
        return;
    }
    // Called for both orders to keep the matrix symmetric: layers 3 and 5 change bit 5 of row 3
    // and bit 3 of row 5.
    auto set = [this, ignore](int x, int y) {
        uint32_t& row = _collisionMatrix[static_cast<size_t>(x)];
        row = ignore ? (row & ~(1u << y)) : (row | (1u << y));
    };
    set(a, b);
    set(b, a);
    // Existing contacts between those layers are re-checked at the next step.
    for (Collider2D* c : _colliders)
        for (b2Fixture* f : c->_fixtures) f->Refilter();
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
    // An invalid pair counts as not ignored, and unlike the setter this logs nothing.
    if (a < 0 || b < 0 || a >= kPhysicsLayerCount || b >= kPhysicsLayerCount) return false;
    return ((_collisionMatrix[static_cast<size_t>(a)] >> b) & 1u) == 0;
}

}  // namespace engine
