#pragma once
// The reference side of the benchmarks: a fruit as a bare Box2D circle with the mass
// our layer gives it (inertia scaled with the mass, as Rigidbody2D does).
#include <box2d/box2d.h>

struct RawCircleDef {
    b2Vec2 position{0, 0};
    float angle = 0;  // radians
    b2Vec2 velocity{0, 0};
    float radius = 0.5f;
    float mass = 1;
    float friction = 0.4f;
    float restitution = 0;
    float linearDamping = 0;
    float angularDamping = 0.05f;
};

inline b2Body* AddRawCircle(b2World& world, const RawCircleDef& d) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position = d.position;
    def.angle = d.angle;
    def.linearVelocity = d.velocity;
    def.linearDamping = d.linearDamping;
    def.angularDamping = d.angularDamping;
    b2Body* body = world.CreateBody(&def);
    b2CircleShape circle;
    circle.m_radius = d.radius;
    b2FixtureDef fd;
    fd.shape = &circle;
    fd.density = 1;
    fd.friction = d.friction;
    fd.restitution = d.restitution;
    body->CreateFixture(&fd);
    b2MassData md;
    body->GetMassData(&md);
    md.I *= d.mass / md.mass;  // centred circle: inertia scales with the mass
    md.mass = d.mass;
    body->SetMassData(&md);
    return body;
}
