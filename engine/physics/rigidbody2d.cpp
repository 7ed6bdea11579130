/*
 * Keeps a body's settings in component fields and mirrors them into a Box2D body that exists only
 * while the component is enabled. Setters store the value and pass it to the live body if there is
 * one, so changes made while disabled take effect through MakeBodyDef at the next enable.
 * DestroyBody copies velocity and sleep state back, letting a later enable carry on from there.
 * Creating or destroying the body also moves colliders between bodies. Move targets are only
 * stored here and are used up by the world's next step.
 */
#include "engine/physics/rigidbody2d.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/detail/shape.h"
#include "engine/physics/detail/user_data.h"
#include "engine/physics/physics_world.h"

namespace engine {

using physics_detail::FromB2;
using physics_detail::ToB2;

namespace {
// The final return covers a value outside the three cases.
b2BodyType ToB2(RigidbodyType2D type) {
    switch (type) {
        case RigidbodyType2D::Dynamic: return b2_dynamicBody;
        case RigidbodyType2D::Kinematic: return b2_kinematicBody;
        case RigidbodyType2D::Static: return b2_staticBody;
    }
    return b2_dynamicBody;
}
}  // namespace

void Rigidbody2D::InternalEnable() { CreateBody(); }
void Rigidbody2D::InternalDisable() { DestroyBody(); }
void Rigidbody2D::InternalDestroy() { DestroyBody(); }

// Does nothing when a body exists. The fixtures are attached only after the body is made, and the
// mass is settled last.
void Rigidbody2D::CreateBody() {
    if (_body) return;
    _world = PhysicsWorld::Current();
    if (!_world) {
        Log::Error("PHYSICS: body on %s enabled with no application", gameObject().name().c_str());
        return;
    }
    const b2BodyDef def = MakeBodyDef();
    _body = _world->box2dWorld().CreateBody(&def);
    _syncedVersion = transform().version();
    _driveSteps = 0;
    _world->Register(this);

    // Adopt the colliders that now belong to this body: ours, and children's that
    // have no body of their own.
    std::vector<Collider2D*>& colliders = _world->_scratchAdopt;
    // The list belongs to the world and is shared by all bodies, so leftovers from an earlier call
    // must go first.
    colliders.clear();
    gameObject().GetComponentsInChildren<Collider2D>(colliders, true);
    for (Collider2D* c : colliders) {
        // Passes over colliders that are not registered, already sit on this body or answer to
        // another one.
        if (c->_registryIndex < 0 || c->_rigidbody == this || c->FindBody() != this) continue;
        // The old fixture hangs on a different body and has to go before a new one is made here.
        c->DestroyFixture();
        c->CreateFixture(this);
    }
    UpdateMass();
}

// Used by both CreateBody and PhysicsWorld::Rebuild. The pose comes from the transform, the motion
// from the cached fields; the cached angular velocity is in radians, though the public calls use
// degrees.
b2BodyDef Rigidbody2D::MakeBodyDef() const {
    const Transform& t = transform();
    b2BodyDef def;
    def.type = ToB2(_type);
    def.position = physics_detail::ToB2(t.position().xy());
    def.angle = t.rotation() * mathf::kDeg2Rad;
    def.linearVelocity = physics_detail::ToB2(_velocity);
    def.angularVelocity = _angularVelocity;
    def.linearDamping = _linearDamping;
    def.angularDamping = _angularDamping;
    def.allowSleep = _allowSleep;
    def.awake = !_startAsleep;
    def.fixedRotation = _freezeRotation;
    def.bullet = _bullet;
    def.enabled = _simulated;
    def.gravityScale = _gravityScale;
    def.userData.pointer = physics_detail::UserDataOf(this);
    return def;
}

void Rigidbody2D::DestroyBody() {
    if (!_body || !_world) return;
    // Must be read before the body is destroyed; MakeBodyDef starts the next body from these.
    _velocity = FromB2(_body->GetLinearVelocity());
    _angularVelocity = _body->GetAngularVelocity();
    _startAsleep = !_body->IsAwake();
    std::vector<Collider2D*>& orphans = _world->_scratchOrphans;
    orphans.clear();
    for (Collider2D* c : _world->_colliders)
        if (c->_rigidbody == this) orphans.push_back(c);
    // Box2D frees a body's fixtures along with it, so the colliders must let go of theirs first.
    for (Collider2D* c : orphans) c->DestroyFixture();
    _world->box2dWorld().DestroyBody(_body);
    _body = nullptr;
    _world->Unregister(this);
    // Colliders that stay behind fall to the next body up, or to the static ground.
    for (Collider2D* c : orphans)
        if (c->gameObject().activeInHierarchy() && !c->gameObject().IsDestroying()) c->CreateFixture(c->FindBody(this));
}

void Rigidbody2D::UpdateMass() {
    if (!_body) return;
    // Sets the mass from the fixtures' densities; automatic mass stops there. An explicit mass is
    // then applied on top, for dynamic bodies only.
    _body->ResetMassData();
    if (_type != RigidbodyType2D::Dynamic || _useAutoMass) return;
    b2MassData md;
    _body->GetMassData(&md);
    const float target = std::max(_mass, 1e-4f);
    if (md.mass > 0) {
        // Keep the shape's distribution; scale the inertia about the centre of mass.
        const float cc = b2Dot(md.center, md.center);
        // Box2D gives the inertia about the body's origin. With mass 2, inertia 5 and a squared
        // centre distance of 1, the part about the centre is 3; a target mass of 4 makes it 3 * 2
        // + 4 * 1 = 10.
        const float centreInertia = md.I - md.mass * cc;
        md.I = centreInertia * (target / md.mass) + target * cc;
    } else {
        // Shapes without mass leave nothing to scale, and dividing by it would fail. The mass then
        // sits at the origin with no inertia, so torque does not turn the body.
        md.center.SetZero();
        md.I = 0;
    }
    md.mass = target;
    _body->SetMassData(&md);
}

void Rigidbody2D::SetBodyType(RigidbodyType2D type) {
    if (_type == type) return;
    _type = type;
    // A drive planned for the old type is dropped.
    _driveSteps = 0;
    if (_body) {
        // Changing the type makes Box2D recompute the mass from the shapes, so an explicit mass
        // has to be applied again.
        _body->SetType(ToB2(type));
        UpdateMass();
    }
}

// A live static or kinematic body reports 0, whatever mass was set.
float Rigidbody2D::mass() const { return _body ? _body->GetMass() : _mass; }

void Rigidbody2D::SetMass(float mass) {
    // The negated test also rejects NaN.
    if (!(mass > 0)) {
        Log::Warn("PHYSICS: mass %g on %s ignored; it must be positive", mass, gameObject().name().c_str());
        return;
    }
    _mass = mass;
    _useAutoMass = false;
    UpdateMass();
}

// Turning it off brings back the last explicit mass.
void Rigidbody2D::SetUseAutoMass(bool on) {
    _useAutoMass = on;
    UpdateMass();
}

void Rigidbody2D::SetGravityScale(float scale) {
    _gravityScale = scale;
    if (_body) _body->SetGravityScale(scale);
}

Vec2 Rigidbody2D::velocity() const { return _body ? FromB2(_body->GetLinearVelocity()) : _velocity; }

void Rigidbody2D::SetVelocity(Vec2 v) {
    _velocity = v;
    if (_body) {
        _body->SetLinearVelocity(physics_detail::ToB2(v));
        // The next driven step overwrites the body's velocity, so the new value is also kept for
        // when the drive ends.
        if (_driveSteps > 0) _restoreVelocity = v;
    }
}

float Rigidbody2D::angularVelocity() const {
    return (_body ? _body->GetAngularVelocity() : _angularVelocity) * mathf::kRad2Deg;
}

void Rigidbody2D::SetAngularVelocity(float degreesPerSecond) {
    _angularVelocity = degreesPerSecond * mathf::kDeg2Rad;
    if (_body) {
        _body->SetAngularVelocity(_angularVelocity);
        if (_driveSteps > 0) _restoreAngular = _angularVelocity;
    }
}

void Rigidbody2D::SetDrag(float linearDamping) {
    // A negative value becomes 0, as negative damping would add speed.
    _linearDamping = std::max(0.f, linearDamping);
    if (_body) _body->SetLinearDamping(_linearDamping);
}

void Rigidbody2D::SetAngularDrag(float angularDamping) {
    _angularDamping = std::max(0.f, angularDamping);
    if (_body) _body->SetAngularDamping(_angularDamping);
}

void Rigidbody2D::SetFreezeRotation(bool freeze) {
    _freezeRotation = freeze;
    if (_body) {
        _body->SetFixedRotation(freeze);  // recomputes the mass
        UpdateMass();
    }
}

void Rigidbody2D::SetBullet(bool bullet) {
    _bullet = bullet;
    if (_body) _body->SetBullet(bullet);
}

void Rigidbody2D::SetSimulated(bool simulated) {
    _simulated = simulated;
    // Disabling ends the body's contacts, and their end events wait for the next delivery.
    if (_body) _body->SetEnabled(simulated);
}

bool Rigidbody2D::IsSleeping() const { return _body ? !_body->IsAwake() : _startAsleep; }

// Box2D clears a body's velocity when putting it to sleep, and the cached fields are cleared to
// match. The drive is dropped because it would wake the body again.
void Rigidbody2D::Sleep() {
    _startAsleep = true;
    _velocity = {};
    _angularVelocity = 0;
    _driveSteps = 0;
    if (_body) _body->SetAwake(false);
}

void Rigidbody2D::WakeUp() {
    _startAsleep = false;
    if (_body) _body->SetAwake(true);
}

void Rigidbody2D::SetAllowSleep(bool allow) {
    _allowSleep = allow;
    if (_body) _body->SetSleepingAllowed(allow);
}

// Acts throughout the next fixed step and wakes the body; with no body the force is lost.
void Rigidbody2D::AddForce(Vec2 force) {
    if (_body) _body->ApplyForceToCenter(physics_detail::ToB2(force), true);
}

void Rigidbody2D::AddForceAtPosition(Vec2 force, Vec2 worldPoint) {
    if (_body) _body->ApplyForce(physics_detail::ToB2(force), physics_detail::ToB2(worldPoint), true);
}

// Changes the velocity at once: an impulse of 6 on a mass of 2 adds 3.
void Rigidbody2D::AddImpulse(Vec2 impulse) {
    if (_body) _body->ApplyLinearImpulseToCenter(physics_detail::ToB2(impulse), true);
}

void Rigidbody2D::AddTorque(float torque) {
    if (_body) _body->ApplyTorque(torque, true);
}

// Takes effect in the next fixed step; of several calls before it, the last one counts.
void Rigidbody2D::MovePosition(Vec2 position) {
    _moveTarget = position;
    _hasMoveTarget = true;
}

// Moves the body at once instead of at the next step. Recording the version keeps SyncBodies from
// treating the same change as a move, which for a kinematic body would start a drive.
void Rigidbody2D::SnapToTransform() {
    if (!_body) return;
    const Transform& t = transform();
    _body->SetTransform(ToB2(t.position().xy()), t.rotation() * mathf::kDeg2Rad);
    _syncedVersion = t.version();
}

void Rigidbody2D::MoveRotation(float degrees) {
    _rotateTarget = degrees;
    _hasRotateTarget = true;
}

// After a transform change this still gives the body's old place until the next step syncs it.
Vec2 Rigidbody2D::position() const { return _body ? FromB2(_body->GetPosition()) : transform().position().xy(); }

float Rigidbody2D::rotation() const { return _body ? _body->GetAngle() * mathf::kRad2Deg : transform().rotation(); }

// Without a body there is no mass distribution, so the position stands in.
Vec2 Rigidbody2D::worldCenterOfMass() const { return _body ? FromB2(_body->GetWorldCenter()) : position(); }

}  // namespace engine
