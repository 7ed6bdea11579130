/*
 * Drives the engine's physics through whole application frames and checks what game code can see
 * of it: transforms, velocities, contact callbacks, queries and sleep. Most cases build objects
 * through components, advance the frame driver, then compare the result with the pose or event
 * count that the geometry predicts. Contact handlers append to logs or counters owned by the test
 * body, so those must outlive the stepping. Destroying and creating objects takes effect across
 * frames, so many cases step once more before they look or start the next round. A last group
 * walks Box2D's own body and fixture lists to check that each entry still leads to its engine
 * component.
 */
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/physics/detail/user_data.h"
#include "engine/physics/physics.h"

using namespace engine;

namespace {

// Member order matters: the driver and the world reference are both initialised from `app`, so it
// has to be declared first, and it is then destroyed last.
struct PhysicsFixture : ::testing::Test {
    Application app;
    FrameDriver driver{app};
    PhysicsWorld& world = app.Get<PhysicsWorld>();

    // With the default radius a ball is 1 m across, so it rests with its centre 0.5 above a floor
    // and touches another ball at a centre distance of 1. The landing heights and contact times in
    // the cases below follow from that.
    GameObject* Ball(const std::string& name, Vec2 at, float radius = 0.5f,
                     RigidbodyType2D type = RigidbodyType2D::Dynamic) {
        GameObject* go = GameObject::Create(name);
        go->transform().SetPosition(at);
        go->AddComponent<Rigidbody2D>()->SetBodyType(type);
        go->AddComponent<CircleCollider2D>()->SetRadius(radius);
        return go;
    }
    // `y` is the top surface, not the centre: the box is 1 high and sits half a metre lower. It
    // has no rigidbody, so its collider hangs on the world's ground body.
    GameObject* Floor(float y = 0) {
        GameObject* go = GameObject::Create("floor");
        go->transform().SetPosition(Vec2{0, y - 0.5f});
        go->AddComponent<BoxCollider2D>()->SetSize({40, 1});
        return go;
    }
};

// Holds names rather than pointers, so an entry can still be compared after its objects are
// destroyed.
struct Event2D {
    std::string self, kind, other;
};

/// Logs every contact callback as "self kind other".
struct Recorder : Behaviour, CollisionHandler2D {
    // Borrowed from the test and shared by several recorders, so one list shows the order and
    // total of both sides' events. It is used without a null check.
    std::vector<Event2D>* log = nullptr;
    // Only enter contacts are kept here, for cases that look at the contact's details. The object
    // pointers inside are good only while those objects live.
    std::vector<Collision2D> collisions;
    explicit Recorder(std::vector<Event2D>* l) : log(l) {}
    // The first name is the object this recorder sits on, the last the object that holds the other
    // collider, which for a child collider is the child and not the body's object.
    void Add(const char* kind, Collider2D* other) { log->push_back({gameObject().name(), kind, other->gameObject().name()}); }
    void OnCollisionEnter2D(const Collision2D& c) override { Add("enter", c.collider); collisions.push_back(c); }
    void OnCollisionExit2D(const Collision2D& c) override { Add("exit", c.collider); }
    void OnTriggerEnter2D(Collider2D* other) override { Add("trigger-enter", other); }
    void OnTriggerExit2D(Collider2D* other) override { Add("trigger-exit", other); }
};

// Each match adds 1, since the comparison converts to an int. Direction counts: "a enter b" does
// not match "b enter a", so cases check both and then the log's size to rule out anything else.
int Count(const std::vector<Event2D>& log, const std::string& self, const std::string& kind, const std::string& other) {
    int n = 0;
    for (const auto& e : log) n += e.self == self && e.kind == kind && e.other == other;
    return n;
}

}  // namespace

// --- stepping ---------------------------------------------------------------------

TEST_F(PhysicsFixture, FallingBodyLandsOnEveryKindOfFloorAndItsTransformFollows) {
    enum class FloorKind { BodylessBox, StaticBody, Edge };
    for (FloorKind kind : {FloorKind::BodylessBox, FloorKind::StaticBody, FloorKind::Edge}) {
        SCOPED_TRACE(static_cast<int>(kind));
        GameObject* floor = GameObject::Create("floor");
        if (kind == FloorKind::Edge) {
            // The edge lies directly at y 0 and needs no offset, unlike the boxes, whose centre
            // goes half their height lower. All three surfaces are therefore at 0 and share one
            // expected height.
            floor->AddComponent<EdgeCollider2D>()->SetPoints({{-20, 0}, {0, 0}, {20, 0}});
        } else {
            floor->transform().SetPosition(Vec2{0, -0.5f});
            if (kind == FloorKind::StaticBody) floor->AddComponent<Rigidbody2D>()->SetBodyType(RigidbodyType2D::Static);
            floor->AddComponent<BoxCollider2D>()->SetSize({40, 1});
        }
        GameObject* ball = Ball("ball", {0.3f, 5});
        // Ball() places in 2D only, so z is set here to a value that physics has no reason to
        // produce by itself.
        ball->transform().SetPosition(Vec3{0.3f, 5, 2.5f});
        driver.StepSeconds(3);
        const Vec3 p = ball->transform().position();
        EXPECT_NEAR(p.y, 0.5f, 0.03f);
        EXPECT_NEAR(p.x, 0.3f, 1e-3f);
        EXPECT_FLOAT_EQ(p.z, 2.5f) << "z is the game's, physics keeps it";
        EXPECT_NEAR(ball->GetComponent<Rigidbody2D>()->velocity().y, 0, 0.05f);
        GameObject::Destroy(ball);
        GameObject::Destroy(floor);
        // Destroy is carried out at the end of a frame. Without this step the old floor would
        // still be there for the next kind, and the counts after the loop would not reach zero.
        driver.Step();
    }
    // The count leaves out the ground body, which stays in the Box2D world for colliders without a
    // rigidbody.
    EXPECT_EQ(world.bodyCount(), 0);
    EXPECT_EQ(world.colliderCount(), 0);
}

// Uses no fixture, since each case needs its own Application: the step count and any time left in
// the accumulator must start from zero.
TEST(PhysicsStepping, AccumulatorTakesExactlyTheStepsThatFitAndNoneAtTimeScaleZero) {
    struct Case {
        const char* name;
        std::vector<float> frames;
        float timeScale;
        // Total fixed steps over all the frames, not per frame.
        uint64_t steps;
    };
    const float f60 = 1.f / 60.f;
    // Expected steps are the scaled time divided by 1/60 s, rounded down. Seven frames of 0.01 s
    // make 0.07 s, which is 4.2 steps, so 4 run and the rest waits. The 0.25 s hitch would be 15
    // steps by itself; a total of 6 with the normal frame after it shows that the excess is not
    // caught up later.
    const std::vector<Case> cases = {
        {"one step a frame", std::vector<float>(10, f60), 1, 10},
        {"two steps a frame", std::vector<float>(5, 1.f / 30.f), 1, 10},
        {"a step every other frame", std::vector<float>(10, 1.f / 120.f), 1, 5},
        {"uneven frames carry the remainder", std::vector<float>(7, 0.01f), 1, 4},
        {"a hitch is capped and its excess dropped", {0.25f, f60}, 1, 6},
        {"half speed", std::vector<float>(10, f60), 0.5f, 5},
        {"paused", std::vector<float>(30, f60), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Application app;
        PhysicsWorld& world = app.Get<PhysicsWorld>();
        GameObject* ball = GameObject::Create("ball");
        ball->transform().SetPosition(Vec2{0, 10});
        ball->AddComponent<Rigidbody2D>();
        ball->AddComponent<CircleCollider2D>();
        Time::SetTimeScale(c.timeScale);
        for (float dt : c.frames) app.RunFrame(dt);
        EXPECT_EQ(world.stepCount(), c.steps);
        // With no step taken the position must be exactly the one set, so the ball also shows that
        // nothing moved it outside the counted steps.
        if (c.steps == 0) EXPECT_FLOAT_EQ(ball->transform().position().y, 10);
        else EXPECT_LT(ball->transform().position().y, 10);
    }
}

// --- contacts ---------------------------------------------------------------------

TEST_F(PhysicsFixture, BeginAndEndContactReachBothSidesOnceWithTheOtherCollider) {
    world.SetGravity({0, 0});
    std::vector<Event2D> log;
    GameObject* a = Ball("a", {-2, 0});
    GameObject* b = Ball("b", {2, 0});
    auto* ra = a->AddComponent<Recorder>(&log);
    b->AddComponent<Recorder>(&log);
    auto* rba = a->GetComponent<Rigidbody2D>();
    auto* rbb = b->GetComponent<Rigidbody2D>();
    // The surfaces are 3 m apart and close at 4 m/s, so they meet after about 0.75 s, or 45 steps,
    // well inside the 120 allowed below.
    rba->SetVelocity({2, 0});
    rbb->SetVelocity({-2, 0});

    ASSERT_TRUE(driver.StepUntil([&] { return !log.empty(); }, 120));
    driver.Step(30);  // they stay in touch: no repeats
    EXPECT_EQ(Count(log, "a", "enter", "b"), 1);
    EXPECT_EQ(Count(log, "b", "enter", "a"), 1);
    EXPECT_EQ(log.size(), 2u);

    ASSERT_EQ(ra->collisions.size(), 1u);
    // Seen from a: the plain fields (gameObject, rigidbody) name the object that was hit, while
    // the fields starting with "other" name a's own side.
    const Collision2D& c = ra->collisions[0];
    EXPECT_EQ(c.gameObject, b);
    EXPECT_EQ(c.rigidbody, rbb);
    EXPECT_EQ(c.otherRigidbody, rba);
    EXPECT_EQ(c.otherCollider, a->GetComponent<Collider2D>());
    ASSERT_GE(c.contactCount, 1);
    EXPECT_GT(c.contacts[0].normal.x, 0.9f) << "normal points from a towards b";
    EXPECT_NEAR(c.contacts[0].point.y, 0, 1e-3f);
    // The other body's velocity minus the own one, -2 - 2 = -4, as it was on approach and not
    // after the solver had stopped both balls.
    EXPECT_NEAR(c.relativeVelocity.x, -4, 0.05f) << "b approaches a at 4 m/s";

    // Cleared so that the size check below counts the exits alone.
    log.clear();
    rba->SetVelocity({-3, 0});
    rbb->SetVelocity({3, 0});
    // Parting at 6 m/s for 10 steps opens a gap of about 1 m, enough to end the contact for
    // certain.
    driver.Step(10);
    EXPECT_EQ(Count(log, "a", "exit", "b"), 1);
    EXPECT_EQ(Count(log, "b", "exit", "a"), 1);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(PhysicsFixture, TriggersReportEnterAndExitWithoutBlocking) {
    std::vector<Event2D> log;
    GameObject* zone = GameObject::Create("zone");
    auto* box = zone->AddComponent<BoxCollider2D>();
    box->SetSize({4, 1});
    box->SetIsTrigger(true);
    zone->AddComponent<Recorder>(&log);
    GameObject* ball = Ball("ball", {0, 3}, 0.25f);
    ball->AddComponent<Recorder>(&log);
    // The zone spans y -0.5 to 0.5, so the ball enters at a centre height of 0.75 and leaves at
    // -0.75. Two seconds of falling take it far past both, so enter and exit are in the log by
    // then.
    driver.StepSeconds(2);
    EXPECT_LT(ball->transform().position().y, -3) << "a trigger does not stop the ball";
    EXPECT_EQ(Count(log, "zone", "trigger-enter", "ball"), 1);
    EXPECT_EQ(Count(log, "ball", "trigger-enter", "zone"), 1);
    EXPECT_EQ(Count(log, "zone", "trigger-exit", "ball"), 1);
    EXPECT_EQ(Count(log, "ball", "trigger-exit", "zone"), 1);
}

namespace {
/// Merges on contact: destroys both and spawns one new body between them. It trusts
/// the engine not to report pairs whose objects are already being destroyed.
struct Merger : Behaviour, CollisionHandler2D {
    // Both pointers are set by the test after AddComponent and must be in place before the first
    // step, as the handler uses them unchecked.
    int* spawned = nullptr;
    // Object references rather than raw pointers, so that a merged object that has gone reads as
    // null instead of dangling.
    std::vector<ObjectRef<GameObject>>* made = nullptr;
    void OnCollisionEnter2D(const Collision2D& c) override {
        const Vec2 mid = (transform().position().xy() + c.gameObject->transform().position().xy()) * 0.5f;
        // Destruction waits for the end of the frame, which is why this handler can destroy its
        // own object and go on using its members below.
        GameObject::Destroy(&gameObject());
        GameObject::Destroy(c.gameObject);
        GameObject* merged = GameObject::Create("merged");
        merged->transform().SetPosition(mid);
        // The new object gets no Merger, so a contact reported to it cannot start another merge.
        merged->AddComponent<Rigidbody2D>();
        merged->AddComponent<CircleCollider2D>()->SetRadius(0.7f);
        ++*spawned;
        made->push_back(merged);
    }
};
}  // namespace

TEST_F(PhysicsFixture, HandlersMayDestroyBothBodiesAndCreateANewOneInTheSameBatch) {
    world.SetGravity({0, 0});
    int spawned = 0;
    std::vector<ObjectRef<GameObject>> made;
    // b is hit by a and c in the same step: the second pair must be skipped, since b
    // is already on its way out.
    GameObject* a = Ball("a", {-1.5f, 0});
    GameObject* b = Ball("b", {0, 0});
    GameObject* c = Ball("c", {1.5f, 0});
    for (GameObject* go : {a, b, c}) {
        auto* m = go->AddComponent<Merger>();
        m->spawned = &spawned;
        m->made = &made;
    }
    // Each outer ball is 0.5 m from touching b and moves at 3 m/s, so both pairs meet in the same
    // step, the tenth or so. Unequal speeds or distances would split them over two steps and no
    // longer test the batch.
    a->GetComponent<Rigidbody2D>()->SetVelocity({3, 0});
    c->GetComponent<Rigidbody2D>()->SetVelocity({-3, 0});
    // From here on the references are what may be asked: the raw pointers to the destroyed balls
    // dangle once the frame of the contact ends.
    ObjectRef<GameObject> ra(a), rb(b), rc(c);

    ASSERT_TRUE(driver.StepUntil([&] { return spawned > 0; }, 60));
    EXPECT_EQ(spawned, 1);
    EXPECT_FALSE(rb) << "destroyed at the end of the frame of the contact";
    // Exactly one of the two is null. Which one depends on the order in which the contacts are
    // reported, so the test does not fix it.
    EXPECT_NE(ra.IsNull(), rc.IsNull()) << "exactly one of a and c merged with b";

    // Gravity is turned on only now, to show that a body created inside a contact handler takes
    // part in later steps. Half a second of fall is about 1.2 m, more than the 0.5 m asked for.
    world.SetGravity({0, -9.81f});
    ASSERT_EQ(made.size(), 1u);
    GameObject* merged = made[0].Get();
    ASSERT_NE(merged, nullptr);
    const float y0 = merged->transform().position().y;
    driver.Step(30);
    EXPECT_LT(merged->transform().position().y, y0 - 0.5f) << "the new body simulates";
    // The merged ball and the survivor. They end about 1.5 m apart, more than their radii of 0.7
    // and 0.5 together, so the survivor's own Merger is not set off.
    EXPECT_EQ(world.bodyCount(), 2);
}

// --- kinematic --------------------------------------------------------------------

TEST_F(PhysicsFixture, KinematicBodyMovedByItsTransformPushesADynamicBody) {
    world.SetGravity({0, 0});
    GameObject* pusher = GameObject::Create("pusher");
    auto* kin = pusher->AddComponent<Rigidbody2D>();
    kin->SetBodyType(RigidbodyType2D::Kinematic);
    pusher->AddComponent<BoxCollider2D>()->SetSize({1, 2});
    GameObject* ball = Ball("ball", {1.5f, 0});

    float maxPushed = 0;
    for (int i = 1; i <= 60; ++i) {
        // The box face touches the ball once the box centre reaches x 0.5, at the tenth step. At
        // the end the box is at 3, its face at 3.5 and the ball's centre at about 4, hence the 3.9
        // below.
        pusher->transform().SetPosition(Vec2{0.05f * i, 0});  // 3 m/s, set by game code
        driver.Step();
        // The peak is what tells a real push from mere overlap correction, which would move the
        // ball without giving it the box's 3 m/s.
        maxPushed = std::max(maxPushed, ball->GetComponent<Rigidbody2D>()->velocity().x);
    }
    const b2Vec2 bodyPos = kin->box2dBody()->GetPosition();
    EXPECT_NEAR(bodyPos.x, 3, 1e-3f) << "the body follows its transform";
    EXPECT_FLOAT_EQ(pusher->transform().position().x, 3) << "the transform leads, never written back";
    EXPECT_GT(ball->transform().position().x, 3.9f) << "the ball is ahead of the box";
    EXPECT_GT(maxPushed, 2.9f) << "pushed with the box's velocity, not shoved out by overlap";

    // Turning: a long bar rotated by its transform sweeps the ball sideways.
    pusher->transform().SetPosition(Vec2{10, 0});
    ball->transform().SetPosition(Vec2{10, 1.6f});
    // Drops the speed left from the push, so that any sideways movement afterwards comes from the
    // bar.
    ball->GetComponent<Rigidbody2D>()->SetVelocity({});
    pusher->GetComponent<BoxCollider2D>()->SetSize({0.2f, 4});
    // Lets the jump to x 10 and the new size reach the body before the turn begins.
    driver.Step();
    for (int i = 1; i <= 30; ++i) {
        // Negative angles turn clockwise, so the bar's upper end, where the ball is, moves towards
        // +x. Thirty steps of 3 degrees make the -90 checked below, in radians on the Box2D side.
        pusher->transform().SetRotation(-3.f * i);
        driver.Step();
    }
    EXPECT_NEAR(kin->box2dBody()->GetAngle(), -90 * mathf::kDeg2Rad, 1e-3f);
    EXPECT_GT(ball->transform().position().x, 10.5f) << "the turning bar swept the ball";
}

// --- queries and layers -----------------------------------------------------------

TEST_F(PhysicsFixture, OverlapPointOnANamedLayerIgnoresOtherLayers) {
    world.SetGravity({0, 0});
    PhysicsLayers::SetLayerName(8, "Fruit");
    ASSERT_EQ(PhysicsLayers::NameToLayer("Fruit"), 8);
    EXPECT_EQ(PhysicsLayers::NameToLayer("Nope"), -1);
    EXPECT_EQ(PhysicsLayers::LayerToName(8), "Fruit");

    GameObject* fruit = Ball("fruit", {0, 0}, 0.5f);
    fruit->SetLayer(8);
    GameObject* cover = Ball("cover", {0.2f, 0}, 0.5f);  // default layer, nearer the camera
    cover->transform().SetPosition(Vec3{0.2f, 0, -1});
    driver.Step();

    const uint32_t fruitMask = LayerMask::GetMask("Fruit");
    EXPECT_EQ(fruitMask, 1u << 8);
    // The point lies inside both circles, so only the mask can pick the fruit. Without a mask the
    // next check gets the cover, whose z of -1 is lower than the fruit's 0.
    EXPECT_EQ(Physics2D::OverlapPoint({0.1f, 0}, fruitMask), fruit->GetComponent<Collider2D>());
    EXPECT_EQ(Physics2D::OverlapPoint({0.1f, 0}), cover->GetComponent<Collider2D>()) << "lowest z on top";
    EXPECT_EQ(Physics2D::OverlapPoint({0.65f, 0}, fruitMask), nullptr) << "only the cover is there";
    // A ray of zero length and no direction works as a point test and must honour the mask too.
    EXPECT_EQ(Physics2D::Raycast({0.1f, 0}, {0, 0}, 0, fruitMask).collider, fruit->GetComponent<Collider2D>());
    std::vector<Collider2D*> all;
    EXPECT_EQ(Physics2D::OverlapPointAll({0.1f, 0}, all, Physics2D::kAllLayers), 2);
    EXPECT_EQ(Physics2D::OverlapCircle({-0.8f, 0}, 0.35f, fruitMask), fruit->GetComponent<Collider2D>());

    // A collider disabled is gone from queries; moving the fruit by code moves its hit area.
    fruit->GetComponent<Collider2D>()->SetEnabled(false);
    // No step in between: disabling a collider shows in queries at once, whereas the move below
    // needs a step to reach the body.
    EXPECT_EQ(Physics2D::OverlapPoint({0.1f, 0}, fruitMask), nullptr);
    fruit->GetComponent<Collider2D>()->SetEnabled(true);
    fruit->transform().SetPosition(Vec2{5, 5});
    driver.Step();
    EXPECT_EQ(Physics2D::OverlapPoint({5.1f, 5}, fruitMask), fruit->GetComponent<Collider2D>());

    // The fruit's left edge is at 5 - 0.5 = 4.5, and the ray starts at x 0, so point and distance
    // agree.
    const RaycastHit2D hit = Physics2D::Raycast({0, 5}, {1, 0}, 10, fruitMask);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit.point.x, 4.5f, 1e-3f);
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
}

TEST_F(PhysicsFixture, LayerCollisionMatrixLetsIgnoredLayersPassThrough) {
    PhysicsLayers::SetLayerName(9, "Ghost");
    Floor();
    GameObject* ghost = Ball("ghost", {-2, 3});
    ghost->SetLayer(9);
    GameObject* solid = Ball("solid", {2, 3});
    // One call covers the pair both ways round, as the check with the arguments swapped shows. The
    // floor is on layer 0, so the ghost falls through it while the solid ball lands.
    Physics2D::IgnoreLayerCollision(0, 9);
    EXPECT_TRUE(Physics2D::GetIgnoreLayerCollision(9, 0));
    driver.StepSeconds(2);
    EXPECT_LT(ghost->transform().position().y, -2);
    EXPECT_NEAR(solid->transform().position().y, 0.5f, 0.03f);
}

// --- colliders --------------------------------------------------------------------

TEST_F(PhysicsFixture, ColliderShapeFollowsAGrowingScaleWithoutLeavingItsContacts) {
    world.SetGravity({0, 0});
    std::vector<Event2D> log;
    for (bool box : {false, true}) {
        SCOPED_TRACE(box ? "box" : "circle");
        log.clear();
        GameObject* grower = GameObject::Create("grower");
        grower->AddComponent<Rigidbody2D>()->SetBodyType(RigidbodyType2D::Kinematic);
        // The cast gives both branches of the conditional a common type; the two collider classes
        // do not convert to each other.
        Collider2D* col = box ? static_cast<Collider2D*>(grower->AddComponent<BoxCollider2D>())
                              : grower->AddComponent<CircleCollider2D>();  // both 1 m across
        grower->AddComponent<Recorder>(&log);
        // Shrunk before the first step, so there is no contact at the start: the neighbour's left
        // edge is at 0.4. At full size the grower reaches 0.5, overlaps by 0.1 and has to push the
        // neighbour to about 1.0.
        grower->transform().SetLocalScale(0.01f);
        GameObject* neighbour = Ball("neighbour", {0.9f, 0}, 0.5f);
        driver.Step();
        EXPECT_NEAR(col->bounds().width, 0.01f, 2e-3f);
        // Read from Box2D itself, to show that the fixture shrank and not just the engine's own
        // bounds. The limit is loose because Box2D adds a thin skin around polygons.
        const b2AABB small = col->box2dFixtures().front()->GetAABB(0);
        EXPECT_LT(small.upperBound.x - small.lowerBound.x, 0.05f);

        for (int i = 1; i <= 12; ++i) {  // grows from nothing in 0.2 s
            grower->transform().SetLocalScale(0.01f + 0.99f * i / 12.f);
            driver.Step();
        }
        EXPECT_NEAR(col->bounds().width, 1.f, 1e-3f);
        const b2AABB big = col->box2dFixtures().front()->GetAABB(0);
        EXPECT_NEAR(big.upperBound.x - big.lowerBound.x, 1.f, 0.05f);
        driver.Step(10);
        EXPECT_GT(neighbour->transform().position().x, 0.99f) << "the grown shape pushed its neighbour out";
        // A fixture destroyed and made again at each new scale would give an exit and another
        // enter for each change, so these counts show that the contact survives the growth.
        EXPECT_EQ(Count(log, "grower", "enter", "neighbour"), 1);
        EXPECT_EQ(Count(log, "grower", "exit", "neighbour"), 0) << "growing edits the shape, it keeps the contact";
        GameObject::Destroy(grower);
        GameObject::Destroy(neighbour);
        driver.Step();
    }
}

// Far from the origin a frame taken from point differences loses bits; the circle
// on its body's own object must keep the radius it was given while the body falls.
TEST_F(PhysicsFixture, CircleOnItsBodyKeepsItsExactRadiusFarFromTheOriginAndUnderScaledParents) {
    world.SetGravity({0, -9.81f});
    struct Case {
        const char* name;
        Vec2 at;
        float rotation;
        Vec3 parentScale;  // no parent when zero
        float parentRotation;
        float localScale;
        float want;  // radius 0.3 through the scales
        // Zero asks for bit-exact equality, not merely a close value.
        float tolerance;
        float spin = 90;  // a body turning under an uneven parent is sheared, so not there
    };
    // The wanted radius is 0.3 times the product of the scales: 3 * 0.5 = 1.5 under the even
    // parent. Under the uneven one, 2 by 1, the larger axis decides, giving 0.3 * 2.
    const Case cases[] = {
        {"root far away", {1023.7f, 2047.3f}, 0, {}, 0, 1, 0.3f, 0},
        {"root rotated and scaled", {-1023.9f, 4095.1f}, 37, {}, 0, 2, 0.3f * 2.f, 0},
        {"under an evenly scaled turned parent", {511.9f, -8191.3f}, 10, {3, 3, 1}, 20, 0.5f, 0.3f * 1.5f, 0},
        {"under an unevenly scaled parent", {3.3f, 7.1f}, 0, {2, 1, 1}, 0, 1, 0.3f * 2.f, 1e-5f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject* parent = nullptr;
        if (c.parentScale.x != 0) {
            parent = GameObject::Create("parent");
            parent->transform().SetLocalScale(c.parentScale);
            parent->transform().SetRotation(c.parentRotation);
        }
        GameObject* go = GameObject::Create("ball", parent ? &parent->transform() : nullptr);
        // Inactive objects have no body, so the pose, scale and radius are all set before any
        // shape is built, and the first fixture already has its final values.
        go->SetActive(false);
        go->transform().SetLocalScale(c.localScale);
        go->transform().SetPosition(c.at);
        go->transform().SetRotation(c.rotation);
        go->AddComponent<Rigidbody2D>()->SetAngularVelocity(c.spin);
        auto* col = go->AddComponent<CircleCollider2D>();
        col->SetRadius(0.3f);
        go->SetActive(true);
        // Checked after each step, since position and angle change every time and a radius derived
        // from them could drift in any of them.
        for (int i = 0; i < 20; ++i) {
            driver.Step();
            // Fetched anew each time, because a rebuild may have replaced the fixture since the
            // last step.
            const b2Shape* shape = col->box2dFixtures().front()->GetShape();
            if (c.tolerance == 0) {
                ASSERT_EQ(shape->m_radius, c.want) << "step " << i;
            } else {
                ASSERT_NEAR(shape->m_radius, c.want, c.tolerance) << "step " << i;
            }
        }
        // Shows that the body really moved during the checks; a ball that stood still would keep
        // its radius trivially. Twenty steps of fall are about half a metre.
        EXPECT_LT(go->transform().position().y, c.at.y - 0.1f) << "it fell";
        GameObject::Destroy(parent ? parent : go);
        driver.Step();
    }
}

TEST_F(PhysicsFixture, DisabledColliderLetsBodiesThroughAndChildCollidersJoinTheParentBody) {
    Floor();
    GameObject* parent = GameObject::Create("parent");
    parent->transform().SetPosition(Vec2{0, 3});
    auto* rb = parent->AddComponent<Rigidbody2D>();
    GameObject* child = GameObject::Create("child", &parent->transform());
    child->transform().SetLocalPosition(Vec3{0, -1, 0});
    auto* childCol = child->AddComponent<CircleCollider2D>();
    // The parent has no collider of its own, so the child's circle is all that can hold its body
    // up. It rests with its centre at 0.5, and the parent, 1 above it, at 1.5.
    EXPECT_EQ(childCol->attachedRigidbody(), rb);
    driver.StepSeconds(2);
    EXPECT_NEAR(parent->transform().position().y, 1.5f, 0.05f) << "the child's circle rests on the floor";

    childCol->SetEnabled(false);
    EXPECT_FALSE(childCol->hasFixture());
    driver.StepSeconds(1);
    EXPECT_LT(parent->transform().position().y, 0) << "no fixture, no floor";
}

// --- sleep ------------------------------------------------------------------------

TEST_F(PhysicsFixture, SleepingBodyHoldsStillFollowsItsMovedParentAndWakesToFall) {
    GameObject* cloud = GameObject::Create("cloud");
    cloud->transform().SetPosition(Vec2{0, 8});
    GameObject* held = Ball("held", {0, 0});
    // `false` keeps the local position rather than the world one, so the ball jumps from the
    // origin to the cloud at y 8.
    held->transform().SetParent(&cloud->transform(), false);
    auto* rb = held->GetComponent<Rigidbody2D>();
    auto* col = held->GetComponent<Collider2D>();
    rb->Sleep();
    col->SetEnabled(false);
    // Long enough for gravity to pull an awake body down by more than a metre.
    driver.Step(30);
    EXPECT_TRUE(rb->IsSleeping());
    EXPECT_FLOAT_EQ(held->transform().position().y, 8);

    cloud->transform().SetPosition(Vec2{2, 8});  // aiming moves the holder
    driver.Step();
    EXPECT_NEAR(rb->position().x, 2, 1e-4f) << "teleported with its transform";
    EXPECT_TRUE(rb->IsSleeping()) << "a teleport does not wake it";

    col->SetEnabled(true);
    rb->WakeUp();
    rb->SetVelocity({0, -15});
    driver.Step(10);
    EXPECT_FALSE(rb->IsSleeping());
    // At 15 m/s ten steps cover 2.5 m before gravity adds anything, so 2 m is a safe lower limit.
    EXPECT_LT(held->transform().position().y, 8 - 2);
}

TEST_F(PhysicsFixture, RestingBodyFallsAsleepAndWakesWhenHit) {
    Floor();
    // Placed exactly at its resting height, so it has nothing to fall or bounce before its sleep
    // timer can run.
    GameObject* rest = Ball("rest", {0, 0.5f});
    auto* rb = rest->GetComponent<Rigidbody2D>();
    ASSERT_TRUE(driver.StepUntil([&] { return rb->IsSleeping(); }, 240)) << "Box2D sleeps after ~0.5 s at rest";
    GameObject* dropped = Ball("dropped", {0.1f, 4});
    (void)dropped;
    // The second ball falls about 2.5 m before it meets the first, some 0.7 s or 43 steps, so 120
    // leave ample room.
    ASSERT_TRUE(driver.StepUntil([&] { return !rb->IsSleeping(); }, 120));
}

TEST_F(PhysicsFixture, MassForcesAndMovePosition) {
    world.SetGravity({0, 0});
    GameObject* go = Ball("b", {0, 0});
    auto* rb = go->GetComponent<Rigidbody2D>();
    rb->SetMass(2);
    EXPECT_FLOAT_EQ(rb->mass(), 2);
    rb->AddForce({120, 0});  // one fixed step: dv = F/m * dt = 1 m/s
    // Several sub-steps are the point here: a force cleared after the first of the three would
    // give only a third of the 1 m/s.
    world.SetSubsteps(3);
    driver.Step();
    EXPECT_NEAR(rb->velocity().x, 1, 1e-3f) << "a force lasts the whole fixed step, over all sub-steps";
    rb->SetVelocity({});
    // Reaching 0.5 m in one step takes 30 m/s, so any of that velocity left over would show
    // clearly in the check below.
    rb->MovePosition({0.5f, 0});
    driver.Step();
    EXPECT_NEAR(go->transform().position().x, rb->position().x, 1e-5f);
    EXPECT_NEAR(rb->velocity().x, 0, 1e-4f) << "MovePosition's velocity lasts one step";
    EXPECT_NEAR(rb->position().x, 0.5f, 1e-3f);

    rb->SetBodyType(RigidbodyType2D::Kinematic);
    // Here the body leads and the transform follows, the reverse of a kinematic body moved by its
    // transform. The engine has to tell the two apart.
    rb->MovePosition({2, 1});
    rb->MoveRotation(30);
    driver.Step();
    EXPECT_NEAR(go->transform().position().x, 2, 1e-3f) << "a moved kinematic body writes its pose back";
    EXPECT_NEAR(go->transform().position().y, 1, 1e-3f);
    EXPECT_NEAR(go->transform().rotation(), 30, 1e-2f);
    EXPECT_NEAR(rb->velocity().x, 0, 1e-4f);
    // Extra steps catch a leftover velocity, and also a written-back pose taken for a new move by
    // game code.
    driver.Step(5);
    EXPECT_NEAR(go->transform().position().x, 2, 1e-3f) << "and stays there";
}

TEST_F(PhysicsFixture, ContactsWithSeveralFixturesOfOneColliderInOneStepAreReportedOnce) {
    std::vector<Event2D> log;
    GameObject* floor = GameObject::Create("floor");
    floor->AddComponent<EdgeCollider2D>()->SetPoints({{-5, 0}, {0, 0}, {5, 0}});  // two segments meet under the ball
    floor->AddComponent<Recorder>(&log);
    GameObject* ball = Ball("ball", {0, 2});
    ball->AddComponent<Recorder>(&log);
    // The ball comes down on the point shared by both segments and can touch two fixtures of the
    // same collider. Events are counted per pair of colliders, so each side still sees one enter.
    driver.StepSeconds(1.5f);
    EXPECT_NEAR(ball->transform().position().y, 0.5f, 0.03f);
    EXPECT_EQ(Count(log, "floor", "enter", "ball"), 1);
    EXPECT_EQ(Count(log, "ball", "enter", "floor"), 1);
    EXPECT_EQ(log.size(), 2u);
}

namespace {
/// Returns both fruits to a pool (deactivates them) on their first contact.
struct Pooler : Behaviour, CollisionHandler2D {
    int* calls = nullptr;
    void OnCollisionEnter2D(const Collision2D& c) override {
        ++*calls;
        // Sleep comes before deactivation so that the state is carried through the pool: the
        // reused object is expected to come back asleep. Only this object's body is put to sleep,
        // the other one is just deactivated.
        GetComponent<Rigidbody2D>()->Sleep();
        gameObject().SetActive(false);
        c.gameObject->SetActive(false);
    }
};
}  // namespace

TEST_F(PhysicsFixture, ObjectsPooledByAHandlerAreNotReportedAgainAndSimulateWhenReused) {
    world.SetGravity({0, 0});
    int calls = 0;
    GameObject* a = Ball("a", {-1, 0});
    GameObject* b = Ball("b", {1, 0});
    a->AddComponent<Pooler>()->calls = &calls;
    b->AddComponent<Pooler>()->calls = &calls;
    a->GetComponent<Rigidbody2D>()->SetVelocity({2, 0});
    // The gap of 1 m closes at 2 m/s in about 30 steps, half the limit.
    ASSERT_TRUE(driver.StepUntil([&] { return calls > 0; }, 60));
    driver.Step(5);
    EXPECT_EQ(calls, 1) << "the second side's object was already inactive";
    // Both objects still exist, but deactivating them removed their bodies from the world.
    EXPECT_EQ(world.bodyCount(), 0);

    // Reuse one from the pool somewhere else: it comes back asleep and falls once woken.
    world.SetGravity({0, -9.81f});
    // Moved while inactive, so the body has to be placed from the transform when the object is
    // activated; the position check below runs before any step.
    a->transform().SetPosition(Vec2{5, 5});
    a->SetActive(true);
    auto* rb = a->GetComponent<Rigidbody2D>();
    EXPECT_TRUE(rb->IsSleeping());
    EXPECT_NEAR(rb->position().x, 5, 1e-5f);
    rb->WakeUp();
    driver.Step(20);
    EXPECT_LT(a->transform().position().y, 4.5f);
    // Finds the ball where it has fallen to, so its fixture is back as well and moves with the
    // body.
    EXPECT_EQ(Physics2D::OverlapPoint(a->transform().position().xy()), a->GetComponent<Collider2D>());
}

TEST(PhysicsTunnelling, FastSmallBodiesStopAtThinWallsAndAtEachOtherAtEverySubstepCount) {
    for (int substeps : {1, 2, 4}) {
        SCOPED_TRACE(substeps);
        // A new world for each sub-step count, so that no body or setting from the previous round
        // remains.
        Application app;
        FrameDriver driver(app);
        PhysicsWorld& world = app.Get<PhysicsWorld>();
        world.SetGravity({0, 0});
        world.SetSubsteps(substeps);
        GameObject* wall = GameObject::Create("wall");
        wall->transform().SetPosition(Vec2{5, 0});
        wall->AddComponent<BoxCollider2D>()->SetSize({0.1f, 4});
        auto ball = [](const char* name, Vec2 at, Vec2 v) {
            GameObject* go = GameObject::Create(name);
            go->transform().SetPosition(at);
            auto* rb = go->AddComponent<Rigidbody2D>();
            go->AddComponent<CircleCollider2D>()->SetRadius(0.3f);
            rb->SetVelocity(v);
            return go;
        };
        // 60 m/s is a metre a step: only continuous collision keeps it out of the wall.
        GameObject* shot = ball("shot", {0, 0}, {60, 0});
        // Two small fruits meeting at the game's drop speed.
        GameObject* resting = ball("resting", {0, 10}, {0, 0});
        // At 15 m/s it moves 0.25 m a step and meets the resting ball after about 10 of the 30
        // steps.
        GameObject* falling = ball("falling", {0, 13}, {0, -15});
        driver.Step(30);
        // The wall's near face is at 4.95 and the radius is 0.3, so the centre should stop at
        // 4.65; using 0.29 leaves a centimetre of contact slop.
        EXPECT_LT(shot->transform().position().x, 5 - 0.05f - 0.29f);
        // The radii add up to 0.6, so 0.55 allows a little overlap. Had the balls passed through
        // each other, the falling one would be below.
        EXPECT_GT(falling->transform().position().y, resting->transform().position().y + 0.55f);
    }
}

// --- Box2D user data ----------------------------------------------------------------

namespace {
/// Every fixture in the world must lead back to the live collider that owns it, and every
/// body but the ground to its rigidbody. A handle packed into the user data breaks this
/// on 32-bit targets, where the user data is only 32 bits wide.
void ExpectEveryFixtureLeadsToItsOwner(PhysicsWorld& world) {
    b2World& w = world.box2dWorld();
    int fixtures = 0, ownerless = 0;
    // Starts from Box2D's lists and not from the engine's components, so a fixture or body left
    // behind by a destroyed owner is found too.
    for (b2Body* b = w.GetBodyList(); b; b = b->GetNext()) {
        if (Rigidbody2D* rb = physics_detail::RigidbodyOf(b)) {
            // The lookup by handle must give back this very pointer, which fails for an object
            // that is gone or whose slot now belongs to another.
            EXPECT_EQ(ObjectRegistry::Lookup(rb->GetHandle()), rb) << "a body leads to a live rigidbody";
            EXPECT_EQ(rb->box2dBody(), b);
        } else {
            ++ownerless;
        }
        for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
            ++fixtures;
            Collider2D* c = physics_detail::ColliderOf(f);
            // Fatal, as the pointer is used right below. It leaves only this helper, so the
            // calling test goes on with its next case.
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(ObjectRegistry::Lookup(c->GetHandle()), c) << "a fixture leads to a live collider";
            const auto& own = c->box2dFixtures();
            // The link is checked in the other direction as well: the collider must list this
            // fixture, or it would not update or remove it.
            EXPECT_NE(std::find(own.begin(), own.end(), f), own.end()) << c->gameObject().name() << " owns the fixture";
        }
    }
    EXPECT_EQ(ownerless, 1) << "only the ground, which holds the colliders without a body";
    // Keeps the walk from passing on a world that holds no fixtures at all.
    EXPECT_GT(fixtures, 0);
}
}  // namespace

TEST_F(PhysicsFixture, EveryFixtureAndBodyLeadsBackToItsOwnerAcrossRebuilds) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; they reach the
        // helpers and the driver through the fixture passed in.
        void (*make)(PhysicsFixture&);
    };
    const Case cases[] = {
        {"ball on its own body", [](PhysicsFixture& f) { f.Ball("ball", {0, 2}); }},
        {"bodyless floor and edges",
         [](PhysicsFixture& f) {
             f.Floor();
             GameObject::Create("edges")->AddComponent<EdgeCollider2D>()->SetPoints({{-2, 4}, {0, 3}, {2, 4}});
         }},
        {"child collider adopted by its parent's body",
         [](PhysicsFixture&) {
             GameObject* parent = GameObject::Create("parent");
             parent->AddComponent<Rigidbody2D>();
             GameObject* child = GameObject::Create("child", &parent->transform());
             child->AddComponent<CircleCollider2D>();
         }},
        {"collider rebuilt by a growing scale",
         [](PhysicsFixture& f) {
             GameObject* go = f.Ball("grown", {0, 2});
             // The fixture has to exist at the old size first, otherwise the scale would simply be
             // part of its first build.
             f.driver.Step();
             go->transform().SetLocalScale(Vec3{3, 3, 1});
         }},
        {"slot of a destroyed collider reused in the same frame",
         [](PhysicsFixture& f) {
             GameObject::Destroy(f.Ball("old", {0, 2}));
             // This step carries out the destruction, so the new ball can take up what the old one
             // freed.
             f.driver.Step();
             f.Ball("new", {0, 2});
         }},
    };
    // Objects are not removed between cases, so the world grows and each check also covers the
    // bodies and fixtures of the cases before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(*this);
        driver.Step(3);
        ExpectEveryFixtureLeadsToItsOwner(world);
    }
}
