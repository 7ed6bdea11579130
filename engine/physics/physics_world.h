#pragma once
#include <algorithm>
// The physics subsystem: one Box2D world per application, stepped at a fixed rate.
//
// Each frame (Subsystem::OnPhysics) the scaled frame time is added to an accumulator
// and the world takes as many fixed steps (Time::fixedDeltaTime) as fit, at most
// maxStepsPerFrame; time beyond that is dropped, so a long hitch never snowballs.
// A time scale of 0 adds nothing and the world stands still. One fixed step:
//   1 bodies follow their transforms (kinematic: velocity; others: teleport if moved)
//   2 colliders notice scale / placement / layer changes and rebuild their shapes
//   3 `substeps` Box2D steps of dt / substeps
//   4 moving bodies write their pose into their transforms
//   5 contact events collected during 3 are deduplicated and delivered
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/object.h"
#include "engine/physics/collision2d.h"

class b2World;
class b2Body;

namespace engine {

class Rigidbody2D;
class Collider2D;

inline constexpr int kPhysicsLayerCount = 32;

class PhysicsWorld final : public Subsystem {
public:
    explicit PhysicsWorld(Application& app);
    ~PhysicsWorld() override;

    /// The current application's world (created on first use); null without one.
    static PhysicsWorld* Current();

    Vec2 gravity() const { return _gravity; }
    void SetGravity(Vec2 gravity);
    int velocityIterations() const { return _velocityIterations; }
    int positionIterations() const { return _positionIterations; }
    void SetIterations(int velocity, int position);
    /// Velocity iterations raised for a while (a turning tank), never below the set ones;
    /// 0 ends it. Rebuild ends it too, so one game's boost never reaches the next.
    void SetVelocityIterationsBoost(int velocity) { _velocityBoost = velocity; }
    int velocityIterationsInUse() const { return std::max(_velocityIterations, _velocityBoost); }
    /// Box2D steps per fixed step (each of dt / substeps). More sub-steps make fast
    /// small bodies and tall stacks stiffer, at about linear cost.
    int substeps() const { return _substeps; }
    void SetSubsteps(int substeps);
    int maxStepsPerFrame() const { return _maxStepsPerFrame; }
    void SetMaxStepsPerFrame(int steps);

    /// Takes one fixed step of dt now (tools and tests); not from contact handlers.
    void Simulate(float dt);

    /// Forgets the part of a step carried over from earlier frames: a game that starts
    /// here steps on the same frames however the frames before it ran.
    void ResetAccumulator();
    /// Makes the Box2D world again from the bodies and colliders there now, in the order
    /// they were registered, each as it is (pose, velocity, sleep): what the world did
    /// before (bodies made and removed, the order of its lists and tree) no longer
    /// shapes what it does next. Also resets the accumulator. Not from contact handlers.
    void Rebuild();
    /// Fixed steps taken since the world was made, and in the last frame.
    uint64_t stepCount() const { return _stepCount; }
    int lastFrameSteps() const { return _lastFrameSteps; }
    int bodyCount() const { return static_cast<int>(_bodies.size()); }
    int colliderCount() const { return static_cast<int>(_colliders.size()); }

    // Named layers (0..31) and which pairs of layers collide.
    const std::string& LayerToName(int layer) const;
    int NameToLayer(const std::string& name) const;  // -1 when unknown
    void SetLayerName(int layer, const std::string& name);
    void IgnoreLayerCollision(int a, int b, bool ignore = true);
    bool GetIgnoreLayerCollision(int a, int b) const;

    b2World& box2dWorld() { return *_world; }

    void OnPhysics() override;

private:
    friend class Rigidbody2D;
    friend class Collider2D;
    friend class Physics2D;
    class Listener;
    class Filter;

    struct ContactEvent {
        uint64_t a = 0, b = 0;  // packed collider handles, a < b after normalising
        uint32_t seq = 0;
        bool begin = true;
        bool trigger = false;
        int pointCount = 0;
        std::array<Vec2, 2> points{};
        Vec2 normal;            // from a to b
        Vec2 relativeVelocity;  // b's velocity relative to a's
    };

    void MakeBox2dWorld();
    void Register(Rigidbody2D* body);
    void Unregister(Rigidbody2D* body);
    void Register(Collider2D* collider);
    void Unregister(Collider2D* collider);
    b2Body* ground() const { return _ground; }

    void FixedStep(float dt, int stepsLeftThisFrame);
    void SyncBodies(float dt, int stepsLeftThisFrame);
    void WriteBack();
    void Deliver();
    void DeliverSide(const ContactEvent& e, Collider2D* self, Collider2D* other, bool flip);

    std::unique_ptr<b2World> _world;
    std::unique_ptr<Listener> _listener;
    std::unique_ptr<Filter> _filter;
    b2Body* _ground = nullptr;

    Vec2 _gravity{0, -9.81f};
    int _velocityIterations = 8;
    int _positionIterations = 3;
    int _velocityBoost = 0;
    int _substeps = 1;
    int _maxStepsPerFrame = 5;
    double _accumulator = 0;
    uint64_t _stepCount = 0;
    int _lastFrameSteps = 0;
    bool _stepping = false;
    bool _delivering = false;

    std::vector<Rigidbody2D*> _bodies;
    std::vector<Collider2D*> _colliders;
    // Reused lists for body creation and removal (pooled objects come and go often).
    std::vector<Collider2D*> _scratchAdopt;
    std::vector<Collider2D*> _scratchOrphans;
    std::vector<ContactEvent> _events;      // filled by the listener
    std::vector<ContactEvent> _delivery;    // the batch being delivered
    std::vector<std::pair<Component*, CollisionHandler2D*>> _handlers;  // scratch
    uint32_t _eventSeq = 0;
    uint64_t _colliderSerial = 0;
    uint64_t _bodySerial = 0;

    std::array<std::string, kPhysicsLayerCount> _layerNames;
    std::array<uint32_t, kPhysicsLayerCount> _collisionMatrix;
};

}  // namespace engine
