/*
 * Runs small scenes through the real engine loop and checks what physics does to object positions
 * and which collision-begin events reach behaviours. Each test builds a fresh world, places a
 * ground, balls or a wall, and advances simulated time in fixed frames before it looks at the
 * outcome. Handlers append strings to one shared list, so contact checks come down to counting
 * exact entries in it. Objects have to be set up before time is advanced, as nothing moves or
 * collides between calls that run frames.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/collider.h"
#include "engine/collision.h"
#include "engine/engine.h"
#include "engine/rigid_body.h"

namespace engine {
namespace {

// Writes every collision-begin it receives as "self<-other(tag)".
class ContactLog : public CloneableBehaviour<ContactLog> {
 public:
  // Must point at a list before the first contact, because the handler dereferences it unchecked.
  // The ground and ball helpers set it right after adding the component.
  std::vector<std::string>* out = nullptr;
  bool destroyOther = false;
  void onCollisionBegin(const Collision& c) override {
    // Logged before any destroy below, so the other object's name is read while that object is
    // still certain to exist.
    out->push_back(gameObject().name() + "<-" + c.gameObject->name() + "(" + c.tag + ")");
    if (destroyOther) {
      scene().destroy(c.gameObject);
    }
  }
};

// Member order matters: the scene reference is initialised from the engine, so the engine has to
// be declared first.
struct World {
  Engine engine;
  Scene& scene = engine.scene();
  std::vector<std::string> contacts;

  GameObject* ground(Vec3 at = {0, 0, 0}, Vec3 size = {20, 1, 20}) {
    GameObject* g = scene.createObject("Ground");
    g->setTag("Ground");
    g->setPosition(at);
    g->addComponent<Collider>(Collider::box(size));
    g->addComponent<ContactLog>().out = &contacts;
    return g;
  }
  // The tag is "Pumpkin" whatever the name, so a ball called "A" shows up in the log as
  // "Ground<-A(Pumpkin)".
  GameObject* ball(std::string name, Vec3 at, float radius = 0.5f) {
    GameObject* b = scene.createObject(std::move(name));
    b->setTag("Pumpkin");
    b->setPosition(at);
    b->addComponent<Collider>(Collider::sphere(radius));
    b->addComponent<RigidBody>(1.0f);
    b->addComponent<ContactLog>().out = &contacts;
    return b;
  }
  void run(float seconds, float dt = 1.0f / 60.0f) {
    // A partial frame is rounded up to a whole one: run(0.02f) at 1/60 makes two frames, since t =
    // 0 and t = 0.0167 are both below 0.02.
    for (float t = 0; t < seconds; t += dt) {
      engine.frame(dt);
    }
  }
  int count(const std::string& entry) const {
    int n = 0;
    for (const auto& c : contacts) {
      n += c == entry ? 1 : 0;
    }
    return n;
  }
};

TEST(Physics, FallingBodyMovesItsObjectAndRestsOnTheGround) {
  World w;
  w.ground();
  GameObject* b = w.ball("Ball", {0, 5, 0});
  w.run(0.5f);
  // Dropping from 5 to below 4 in half a second takes an acceleration above 8, as 0.5 * 8 * 0.5 *
  // 0.5 = 1.
  EXPECT_LT(b->position().y, 4.0f) << "gravity pulls it down";
  w.run(3.0f);
  EXPECT_NEAR(b->position().y, 1.0f, 0.05f) << "radius 0.5 on a ground whose top is at 0.5";
}

TEST(Physics, CollisionBeginOnceForBothObjectsPerNewContact) {
  World w;
  w.ground();
  GameObject* b = w.ball("Ball", {0, 3, 0});
  // With no bounce the ball stays down after landing; a bounce would part the pair and could log a
  // second begin.
  b->getComponent<Collider>()->setRestitution(0.0f);
  w.run(3.0f);
  EXPECT_EQ(w.count("Ball<-Ground(Ground)"), 1) << "resting contact is not new";
  EXPECT_EQ(w.count("Ground<-Ball(Pumpkin)"), 1);

  // Lift it off, let it fall again: a new contact.
  b->setPosition({0, 3, 0});
  b->getComponent<RigidBody>()->setVelocity({});
  w.run(3.0f);
  EXPECT_EQ(w.count("Ball<-Ground(Ground)"), 2);
  EXPECT_EQ(w.count("Ground<-Ball(Pumpkin)"), 2);
}

// The world keeps room for a few hundred touching pairs up front; more than that still collide,
// each reporting its begin once.
TEST(Physics, MoreTouchingPairsThanTheWorldKeepsRoomForAllReportTheirContact) {
  World w;
  w.ground({0, 0, 0}, {60, 1, 60});
  constexpr int kSide = 18;  // 324 balls, each touching the ground and none another
  for (int i = 0; i < kSide * kSide; ++i) {
    // Column is i % 18 and row is i / 18, so centres run from -25 to 26, inside the ground's -30
    // to 30. Spacing of 3 against a diameter of 1 keeps the balls apart, and each starts 0.2 above
    // its resting height of 1.
    w.ball("Ball", {-25.0f + 3.0f * static_cast<float>(i % kSide), 1.2f,
                    -25.0f + 3.0f * static_cast<float>(i / kSide)});
  }
  w.run(0.5f);
  EXPECT_EQ(w.count("Ball<-Ground(Ground)"), kSide * kSide);
  EXPECT_EQ(w.count("Ground<-Ball(Pumpkin)"), kSide * kSide);
}

TEST(Physics, DestroyedAndInactiveObjectsLeaveTheWorld) {
  World w;
  w.ground();
  GameObject* a = w.ball("A", {0, 3, 0});
  GameObject* b = w.ball("B", {3, 3, 0});
  w.run(0.1f);
  // The ground counts too, although it has a collider and no RigidBody.
  EXPECT_EQ(w.scene.physics().bodyCount(), 3u);
  b->setActive(false);
  w.scene.destroy(a);
  w.run(0.1f);
  EXPECT_EQ(w.scene.physics().bodyCount(), 1u);
  const Vec3 frozen = b->position();
  w.run(1.0f);
  EXPECT_EQ(b->position(), frozen) << "an inactive body does not fall";
  b->setActive(true);
  w.run(3.0f);
  EXPECT_EQ(w.count("B<-Ground(Ground)"), 1);
  // A was destroyed after 0.1 s, still far above the ground.
  EXPECT_EQ(w.count("A<-Ground(Ground)"), 0);
}

// A body that leaves the world, or is built afresh because its collider changed, is a new body to
// the world: its contacts with the ground begin again, while pairs that stayed keep quiet. Done
// within a second of landing, before Bullet lets a resting body sleep (a sleeping body meets
// nothing until something wakes it).
TEST(Physics, ContactsBeginAgainAfterTheBodyLeavesOrIsRebuilt) {
  // The lambdas capture nothing, so they convert to plain function pointers. They get the world as
  // well because one of them has to run frames between its two changes.
  const struct {
    const char* what;
    void (*interrupt)(World&, GameObject&);
  } cases[] = {
      {"leaves and comes back",
       [](World& w, GameObject& a) {
         a.setActive(false);
         w.run(0.1f);
         a.setActive(true);
       }},
      {"rebuilt", [](World&, GameObject& a) { a.getComponent<Collider>()->setFriction(0.4f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    w.ground({0, 0, 0}, {40, 1, 40});
    GameObject* a = w.ball("A", {0, 1.5f, 0});
    // B is the control: it is never interrupted, so its count has to stay at 1.
    w.ball("B", {5, 1.5f, 0});
    a->getComponent<Collider>()->setRestitution(0.0f);
    w.run(1.0f);
    ASSERT_EQ(w.count("A<-Ground(Ground)"), 1);
    ASSERT_EQ(w.count("B<-Ground(Ground)"), 1);
    c.interrupt(w, *a);
    w.run(0.3f);
    EXPECT_EQ(w.count("A<-Ground(Ground)"), 2);
    EXPECT_EQ(w.count("Ground<-A(Pumpkin)"), 2);
    EXPECT_EQ(w.count("B<-Ground(Ground)"), 1) << "B rested throughout";
  }
}

TEST(Physics, HandlerDestroyingTheOtherStillLetsTheOtherHear) {
  // The ball removes what it catches; the caught object must still get its own event in that step.
  World w;
  w.scene.physics().setGravity({0, 0, 0});
  GameObject* catcher = w.ball("Player", {0, 0, 0});
  // Replaces the "Pumpkin" tag the helper gave, so the two log entries differ in tag as well as
  // name.
  catcher->setTag("Player");
  catcher->getComponent<RigidBody>()->setKinematic(true);
  catcher->getComponent<ContactLog>()->destroyOther = true;
  GameObject* pumpkin = w.ball("Pumpkin", {0, 2, 0});
  // Centres are 2 apart and the radii add up to 1, so at speed 5 they meet after about 0.2 s, well
  // within the run.
  pumpkin->getComponent<RigidBody>()->setVelocity({0, -5, 0});
  // Taken now because the pointer must not be used once the object is destroyed; the lookup at the
  // end goes by id.
  const std::uint64_t id = pumpkin->id();
  w.run(1.0f);
  EXPECT_EQ(w.count("Player<-Pumpkin(Pumpkin)"), 1);
  EXPECT_EQ(w.count("Pumpkin<-Player(Player)"), 1);
  EXPECT_EQ(w.scene.findById(id), nullptr);
}

TEST(Physics, LockedAxesAndDisabledGravityKeepTheBallInPlane) {
  World w;
  GameObject* b = w.ball("Ball", {0, 0, -1});
  RigidBody& rb = *b->getComponent<RigidBody>();
  rb.setUseGravity(false);
  rb.lockPosition({.z = true});
  rb.freezeRotation(true);
  // The z part is there to be suppressed by the lock; x and y should cover 3 and 4 units in one
  // second. One extra frame would add at most 4/60, about 0.07, which the 0.1 tolerance absorbs.
  rb.setVelocity({3, 4, 5});
  w.run(1.0f);
  EXPECT_NEAR(b->position().x, 3.0f, 0.1f);
  EXPECT_NEAR(b->position().y, 4.0f, 0.1f);
  EXPECT_FLOAT_EQ(b->position().z, -1.0f);
  EXPECT_EQ(rb.velocity().z, 0.0f);
}

TEST(Physics, ContinuousCollisionStopsFastSphereAtThinWall) {
  struct Case {
    const char* what;
    bool ccd;
    bool passesThrough;
  };
  // 300 units/s against a wall 0.1 thick: 5 units per step, far more than ball plus wall.
  for (const Case& c : {Case{"with CCD", true, false}, Case{"without CCD", false, true}}) {
    World w;
    w.scene.physics().setGravity({0, 0, 0});
    GameObject* wall = w.scene.createObject("Wall");
    wall->setPosition({10, 0, 0});
    wall->addComponent<Collider>(Collider::box({0.1f, 10, 10}));
    GameObject* b = w.ball("Ball", {0, 0, 0}, 0.25f);
    RigidBody& rb = *b->getComponent<RigidBody>();
    rb.setUseGravity(false);
    rb.enableContinuousCollision(c.ccd);
    rb.setVelocity({300, 0, 0});
    w.run(0.2f);
    // Unhindered, the ball would travel about 60 units in 0.2 s. Stopped at the near face, its
    // centre stays around 10 - 0.05 - 0.25 = 9.7, so the wall's centre at 10 separates the two
    // outcomes.
    EXPECT_EQ(b->position().x > 10.0f, c.passesThrough) << c.what << " x=" << b->position().x;
  }
}

TEST(Physics, CodeMovingAnObjectTeleportsItsBody) {
  World w;
  w.scene.physics().setGravity({0, 0, 0});
  GameObject* b = w.ball("Ball", {0, 0, 0});
  w.run(0.1f);
  // With no gravity and no velocity, the only way to end up elsewhere is for the simulation to
  // write the body's old place back over this one.
  b->setPosition({-25, -3, -1});
  w.run(0.1f);
  EXPECT_NEAR(b->position().x, -25.0f, 1e-4f);
  EXPECT_NEAR(b->position().y, -3.0f, 1e-4f);
}

TEST(Physics, RaycastFindsTheNearestCollider) {
  World w;
  w.ground();
  w.run(0.02f);
  auto hit = w.scene.physics().raycast({0, 10, 0}, {0, -1, 0}, 100.0f);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->gameObject->name(), "Ground");
  // From y = 10 down to the ground's top face at 0.5.
  EXPECT_NEAR(hit->distance, 9.5f, 1e-3f);
  EXPECT_FALSE(w.scene.physics().raycast({0, 10, 0}, {0, 1, 0}, 100.0f).has_value());
}

}  // namespace
}  // namespace engine
