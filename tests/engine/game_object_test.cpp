/*
 * Exercises the object tree: inherited activity, lookup, re-parenting, rotation order and copying
 * from templates. Most tests build a small hierarchy in a fresh Engine and read results straight
 * back, because tree and transform changes take effect at once. Only the behaviour-copy test runs
 * frames, since start and update calls come from the frame loop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/renderer.h"
#include "engine/text.h"

namespace engine {
namespace {

void expectNear(Vec3 a, Vec3 b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Same rotation, whichever sign the quaternion came out with.
void expectSameRotation(Quat a, Quat b) {
  EXPECT_LT(angleBetween(a, b), 0.01f);
}

// An object's own flag stays as set whatever its ancestors do, while its effective activity needs
// its own flag and those of all its ancestors. For example, {true, false, true} leaves the leaf's
// own flag true but makes it inactive in the hierarchy.
TEST(InheritedActivity, OwnFlagAndAncestorsDecide) {
  struct Case {
    bool root, middle, leaf;
    bool leafInHierarchy;
  };
  const std::vector<Case> cases = {
      {true, true, true, true},   {false, true, true, false},  {true, false, true, false},
      {true, true, false, false}, {false, false, true, false},
  };
  for (const Case& c : cases) {
    Engine e;
    GameObject* root = e.scene().createObject("Root");
    GameObject* middle = e.scene().createObject("Middle", root);
    GameObject* leaf = e.scene().createObject("Leaf", middle);
    root->setActive(c.root);
    middle->setActive(c.middle);
    leaf->setActive(c.leaf);
    EXPECT_EQ(leaf->activeSelf(), c.leaf);
    EXPECT_EQ(leaf->activeInHierarchy(), c.leafInHierarchy)
        << "root " << c.root << " middle " << c.middle << " leaf " << c.leaf;
  }
}

TEST(Hierarchy, ChildrenByIndexNameAndPath) {
  Engine e;
  Scene& s = e.scene();
  GameObject* alert = s.createObject("AlertPanel");
  GameObject* box = s.createObject("Box", alert);
  s.createObject("Close", alert);
  GameObject* label = s.createObject("Message", box);
  EXPECT_EQ(alert->childCount(), 2u);
  EXPECT_EQ(alert->child(0), box);
  // Valid indices here are 0 and 1; one past the end yields null rather than an error.
  EXPECT_EQ(alert->child(2), nullptr);
  EXPECT_EQ(alert->findChild("Close"), alert->child(1));
  // After the root's name, each path segment may be a child index or a child name, so "0/0" and
  // "Box/Message" lead to the same object.
  EXPECT_EQ(s.findPath("AlertPanel/0/0"), label);
  EXPECT_EQ(s.findPath("AlertPanel/Box/Message"), label);
  EXPECT_EQ(s.findPath("AlertPanel/5"), nullptr);
  EXPECT_EQ(s.findPath("Nothing/0"), nullptr);
  EXPECT_EQ(s.find("Message"), label);
  EXPECT_EQ(label->path(), "AlertPanel/Box/Message");
}

TEST(Hierarchy, SetParentKeepsWorldPoseOrLocalValues) {
  struct Case {
    const char* what;
    bool keepWorld;
  };
  for (const Case& c : {Case{"keep world", true}, Case{"keep local", false}}) {
    Engine e;
    Scene& s = e.scene();
    GameObject* parent = s.createObject("Parent");
    parent->setLocalPosition({10, -2, 3});
    parent->setLocalRotation(Quat::fromEuler(0, 90, 0));
    parent->setLocalScale({2, 2, 2});
    GameObject* obj = s.createObject("Obj");
    obj->setLocalPosition({1, 2, 3});
    obj->setLocalRotation(Quat::fromEuler(30, 0, 0));
    // The world pose is recorded while the object is still a root, before setParent can alter its
    // local values.
    const Vec3 worldBefore = obj->position();
    const Quat rotBefore = obj->rotation();
    ASSERT_TRUE(obj->setParent(parent, c.keepWorld)) << c.what;
    EXPECT_EQ(obj->parent(), parent);
    if (c.keepWorld) {
      expectNear(obj->position(), worldBefore);
      expectSameRotation(obj->rotation(), rotBefore);
      // The parent scales by 2, so keeping the world size at 1 means the local scale has to become
      // 0.5.
      expectNear(obj->lossyScale(), {1, 1, 1});
    } else {
      expectNear(obj->localPosition(), {1, 2, 3});
      // (1,2,3) scaled by 2 and turned 90 degrees about y: x' = z, z' = -x.
      expectNear(obj->position(), Vec3{10, -2, 3} + Vec3{6, 4, -2});
    }
  }
}

// Attaching an object to its own descendant or to itself would cut it off from the roots in a
// loop. Such calls return false and leave the tree unchanged, which the check on B's parent
// confirms.
TEST(Hierarchy, SetParentRefusesCycles) {
  Engine e;
  GameObject* a = e.scene().createObject("A");
  GameObject* b = e.scene().createObject("B", a);
  EXPECT_FALSE(a->setParent(b));
  EXPECT_FALSE(a->setParent(a));
  EXPECT_EQ(b->parent(), a);
  // A null parent turns B into a root beside A, hence two roots.
  EXPECT_TRUE(b->setParent(nullptr));
  EXPECT_EQ(e.scene().roots().size(), 2u);
}

TEST(EulerConvention, DegreesZThenXThenY) {
  struct Case {
    Vec3 euler;
    Vec3 input;
    Vec3 expected;
  };
  const std::vector<Case> cases = {
      {{0, 90, 0}, {1, 0, 0}, {0, 0, -1}},  // y turns +x towards -z (left-handed, like the world)
      {{90, 0, 0}, {0, 0, 1}, {0, -1, 0}},  // x turns forward down
      {{0, 0, 90}, {1, 0, 0}, {0, 1, 0}},   // z turns right to up
      // z first, then x: +x -> +y (z 90) -> +z (x 90)
      {{90, 0, 90}, {1, 0, 0}, {0, 0, 1}},
      // then y: +z -> +x (y 90)
      {{90, 90, 90}, {1, 0, 0}, {1, 0, 0}},
      {{270, 180, 0}, {0, 0, 1}, {0, 1, 0}},  // the chest cube's fixed rotation points forward up
  };
  for (const Case& c : cases) {
    expectNear(Quat::fromEuler(c.euler) * c.input, c.expected);
  }
}

TEST(EulerConvention, ToEulerRoundTripsAndMultipliesLeftToRight) {
  const std::vector<Vec3> angles = {{0, 0, 0}, {10, 20, 30}, {300, 45, 359}, {270, 180, 0}, {89, 200, 10}};
  for (Vec3 a : angles) {
    const Quat q = Quat::fromEuler(a);
    // Rotations are compared instead of angles because several Euler triples describe one
    // rotation. At x = 270 the y and z turns even share an axis, so toEuler() cannot recover them
    // separately.
    expectSameRotation(Quat::fromEuler(q.toEuler()), q);
  }
  const Quat spawner = Quat::fromEuler(0, 90, 0);
  const Quat local = Quat::fromEuler(90, 0, 0);
  const Vec3 v{0, 0, 1};
  // In a product the right-hand rotation acts first, so a child's local rotation goes on the right
  // of its parent's.
  expectNear((spawner * local) * v, spawner * (local * v));
  const Vec3 e = Quat::fromEuler(-90, 0, 0).toEuler();
  // An x angle of -90 is read back as 270, the equivalent non-negative value.
  EXPECT_NEAR(e.x, 270.0f, 1e-3f);
}

TEST(Instantiate, DeepCopiesComponentsChildrenAndMaterials) {
  Engine e;
  Scene& s = e.scene();
  GameObject* tmpl = s.createTemplate("Candies");
  tmpl->setTag("Candy");
  for (int i = 0; i < 3; ++i) {
    // The pieces are created as templates too, with the template root as parent, so the whole
    // subtree stays outside the live scene.
    GameObject* piece = s.createTemplate("Piece" + std::to_string(i), tmpl);
    piece->setLocalPosition({static_cast<float>(i), 0, 0});
    piece->addComponent<Renderer>(Shape::box(ShapeKind::CandyPiece, {0.2f, 0.2f, 0.2f}), Color(1, 0, 0));
  }
  tmpl->child(2)->setActive(false);
  tmpl->addComponent<Text>("hello");
  EXPECT_EQ(s.find("Candies"), nullptr) << "templates are not part of the live tree";

  GameObject* a = s.instantiate(*tmpl, {5, 6, 7}, Quat::identity());
  GameObject* b = s.instantiate(*tmpl, {-5, 0, 0}, Quat::fromEuler(0, 90, 0));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a->activeInHierarchy());
  EXPECT_EQ(a->tag(), "Candy");
  ASSERT_EQ(a->childCount(), 3u);
  // The inactive piece is still copied and counted, and it keeps its own inactive flag.
  EXPECT_FALSE(a->child(2)->activeSelf());
  EXPECT_EQ(a->getComponent<Text>()->text, "hello");
  expectNear(a->position(), {5, 6, 7});
  expectNear(a->child(1)->position(), {6, 6, 7});
  // The copy is turned 90 degrees about y, which takes the piece's local (1, 0, 0) to (0, 0, -1);
  // added to (-5, 0, 0), that gives (-5, 0, -1).
  expectNear(b->child(1)->position(), {-5, 0, -1});

  // Recolouring one copy shows that materials are not shared: neither the sibling copy nor the
  // template may change.
  a->child(0)->getComponent<Renderer>()->material().color = Color(0, 1, 0);
  EXPECT_EQ(b->child(0)->getComponent<Renderer>()->material().color, Color(1, 0, 0));
  EXPECT_EQ(tmpl->child(0)->getComponent<Renderer>()->material().color, Color(1, 0, 0));
  EXPECT_NE(a->child(0), tmpl->child(0));
}

// Separates per-instance state from shared state: updates belongs to each copy, while starts
// points at a counter owned by the test, which copies made from one template increment together.
class Counter : public CloneableBehaviour<Counter> {
 public:
  int updates = 0;
  int* starts = nullptr;
  void start() override {
    if (starts) {
      ++*starts;
    }
  }
  void update() override { ++updates; }
};

TEST(Instantiate, CopiesGetTheirOwnBehaviourInstances) {
  Engine e;
  Scene& s = e.scene();
  int starts = 0;
  GameObject* tmpl = s.createTemplate("Spawner");
  // The pointer is set before instantiating, so both copies carry it and one start each brings the
  // shared total to 2.
  tmpl->addComponent<Counter>().starts = &starts;
  GameObject* a = s.instantiate(*tmpl);
  GameObject* b = s.instantiate(*tmpl);
  e.frame(0.1f);
  e.frame(0.1f);
  Counter* ca = a->getComponent<Counter>();
  Counter* cb = b->getComponent<Counter>();
  ASSERT_NE(ca, nullptr);
  EXPECT_NE(ca, cb);
  EXPECT_NE(ca, tmpl->getComponent<Counter>());
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(ca->updates, 2);
  EXPECT_EQ(tmpl->getComponent<Counter>()->updates, 0) << "templates never run";
}

}  // namespace
}  // namespace engine
