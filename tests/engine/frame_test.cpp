#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/animator.h"
#include "engine/engine.h"

namespace engine {
namespace {

// Records every engine call into a shared journal, so tests can check order.
class Probe : public CloneableBehaviour<Probe> {
 public:
  std::vector<std::string>* journal = nullptr;
  std::string label;
  void start() override { journal->push_back(label + ".start"); }
  void update() override { journal->push_back(label + ".update"); }
};

Probe& addProbe(GameObject& o, std::vector<std::string>& journal, std::string label) {
  Probe& p = o.addComponent<Probe>();
  p.journal = &journal;
  p.label = std::move(label);
  return p;
}

TEST(Frame, StartsComeBeforeUpdatesAndUpdatesFollowTreeOrder) {
  Engine e;
  std::vector<std::string> journal;
  Scene& s = e.scene();
  GameObject* a = s.createObject("A");
  GameObject* b = s.createObject("B");
  GameObject* a1 = s.createObject("A1", a);
  addProbe(*b, journal, "B");
  addProbe(*a1, journal, "A1");
  addProbe(*a, journal, "A");
  e.frame(0.016f);
  e.frame(0.016f);
  const std::vector<std::string> expected = {"A.start",  "A1.start", "B.start",   "A.update", "A1.update",
                                             "B.update", "A.update", "A1.update", "B.update"};
  EXPECT_EQ(journal, expected);
}

TEST(Frame, InactiveBehavioursStartWhenFirstActive) {
  Engine e;
  std::vector<std::string> journal;
  GameObject* panel = e.scene().createObject("Panel");
  addProbe(*e.scene().createObject("Child", panel), journal, "C");
  panel->setActive(false);
  e.frame(0.1f);
  EXPECT_TRUE(journal.empty());
  panel->setActive(true);
  e.frame(0.1f);
  EXPECT_EQ(journal, (std::vector<std::string>{"C.start", "C.update"}));
}

// Counts the fixed steps it sees and the physics steps taken by then.
class StepCounter : public CloneableBehaviour<StepCounter> {
 public:
  int fixedUpdates = 0;
  void fixedUpdate() override { ++fixedUpdates; }
};

// Every physics step has the same length and a fixed-step call before it; a frame holds as many
// as its time allows, up to the cap, and a stall beyond the cap drops the rest of its time.
TEST(Frame, FixedUpdatesComeBeforeEachFixedStepUpToTheCap) {
  struct Case {
    float dt;
    int steps;
  };
  for (const Case c : {Case{1.0f / 60.0f, 1}, Case{0.1f, 6}, Case{0.25f, 15}, Case{3.0f, 15}}) {
    SCOPED_TRACE(c.dt);
    Engine e;
    StepCounter& counter = e.scene().createObject("Counter")->addComponent<StepCounter>();
    e.frame(0.0f);  // started, so the fixed steps reach it from the next frame on
    const std::size_t before = e.scene().physics().stepCount();
    e.frame(c.dt);
    EXPECT_EQ(e.scene().physics().stepCount() - before, static_cast<std::size_t>(c.steps));
    EXPECT_EQ(counter.fixedUpdates, c.steps);
  }
}

// Destroys a target during its update, then checks the target still exists for the rest of the frame.
class Destroyer : public CloneableBehaviour<Destroyer> {
 public:
  GameObject* target = nullptr;
  bool sawTargetAfterDestroy = false;
  void update() override {
    if (!target) {
      return;
    }
    scene().destroy(target);
    sawTargetAfterDestroy = scene().find("Target") == target && target->isDestroyed();
    target = nullptr;
  }
};

TEST(Destroy, HappensAtTheEndOfTheFrameWithChildren) {
  Engine e;
  Scene& s = e.scene();
  GameObject* target = s.createObject("Target");
  const std::uint64_t childId = s.createObject("Child", target)->id();
  Destroyer& d = s.createObject("Destroyer")->addComponent<Destroyer>();
  d.target = target;
  const std::uint64_t targetId = target->id();
  e.frame(0.1f);
  EXPECT_TRUE(d.sawTargetAfterDestroy);
  EXPECT_EQ(s.findById(targetId), nullptr);
  EXPECT_EQ(s.findById(childId), nullptr);
  EXPECT_EQ(s.find("Target"), nullptr);
  EXPECT_EQ(s.roots().size(), 1u);
}

TEST(Destroy, DelayedByGameTime) {
  struct Case {
    float delay;
    float dt;
    int framesAlive;  // frames after which the object still exists
  };
  const std::vector<Case> cases = {
      {1.0f, 1.0f / 60.0f, 59},                                    // gone at the end of the 60th frame
      {1.0f, 0.25f, 3},         {0.5f, 0.3f, 1}, {0.0f, 0.1f, 0},  // no delay: this frame
      {-1.0f, 0.1f, 0},
  };
  for (const Case& c : cases) {
    Engine e;
    Scene& s = e.scene();
    GameObject* o = s.createObject("Burst");
    const std::uint64_t id = o->id();
    s.destroy(o, c.delay);
    int alive = 0;
    for (int i = 0; i < 1000; ++i) {
      e.frame(c.dt);
      if (!s.findById(id)) {
        break;
      }
      ++alive;
    }
    EXPECT_EQ(alive, c.framesAlive) << "delay " << c.delay << " dt " << c.dt;
  }
}

class Waiter : public CloneableBehaviour<Waiter> {
 public:
  float seconds = 0.0f;
  std::vector<std::uint64_t>* resumedAtFrame = nullptr;  // outlives the behaviour
  void start() override { startCoroutine(run()); }
  Routine run() {
    co_await WaitForSeconds{seconds};
    resumedAtFrame->push_back(time().frameCount());
    co_await WaitForNextFrame{};
    resumedAtFrame->push_back(time().frameCount());
  }
};

TEST(Coroutine, WaitsCountGameTimeAndResumeAfterUpdates) {
  struct Case {
    float seconds;
    float dt;
    std::uint64_t frame;  // frame of the first resumption (the coroutine starts in frame 1)
  };
  const std::vector<Case> cases = {
      {5.0f, 1.0f / 60.0f, 301},
      {5.0f, 1.0f, 6},
      {1.0f, 0.3f, 5},  // 0.3 * 4 = 1.2 >= 1 at frame 1 + 4
      {0.0f, 0.5f, 2},  // never in the frame that started the wait
  };
  for (const Case& c : cases) {
    Engine e;
    std::vector<std::uint64_t> resumed;
    Waiter& w = e.scene().createObject("Tutorial")->addComponent<Waiter>();
    w.seconds = c.seconds;
    w.resumedAtFrame = &resumed;
    for (int i = 0; i < 400 && resumed.size() < 2; ++i) {
      e.frame(c.dt);
    }
    ASSERT_EQ(resumed.size(), 2u) << c.seconds;
    EXPECT_EQ(resumed[0], c.frame) << "seconds " << c.seconds << " dt " << c.dt;
    EXPECT_EQ(resumed[1], c.frame + 1);
  }
}

TEST(Coroutine, HeldWhileInactiveAndDroppedWithItsObject) {
  Engine e;
  Scene& s = e.scene();
  GameObject* o = s.createObject("Tutorial");
  std::vector<std::uint64_t> resumed;
  Waiter& w = o->addComponent<Waiter>();
  w.seconds = 0.5f;
  w.resumedAtFrame = &resumed;
  e.frame(0.1f);
  o->setActive(false);
  for (int i = 0; i < 10; ++i) {
    e.frame(0.1f);
  }
  EXPECT_TRUE(resumed.empty());
  o->setActive(true);
  e.frame(0.1f);
  EXPECT_EQ(resumed.size(), 1u);
  s.destroy(o);
  e.frame(0.1f);
  e.frame(0.1f);  // would resume here if it outlived its object (ASan would notice)
  EXPECT_EQ(resumed.size(), 1u);
}

class Thrower : public CloneableBehaviour<Thrower> {
 public:
  int updates = 0;
  void update() override {
    ++updates;
    throw std::runtime_error("boom");
  }
};

TEST(Frame, ExceptionIsLoggedAndTheFrameGoesOn) {
  Engine e;
  std::vector<std::string> journal;
  Thrower& t = e.scene().createObject("Bad")->addComponent<Thrower>();
  addProbe(*e.scene().createObject("Good"), journal, "G");
  e.frame(0.1f);
  EXPECT_EQ(t.updates, 1);
  EXPECT_EQ(journal.back(), "G.update");
  const auto lines = e.log().drain();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("boom"), std::string::npos);
}

// Asks for a scene switch during its update and records what it sees afterwards.
class Loader : public CloneableBehaviour<Loader> {
 public:
  std::string target;
  bool requested = false;
  void update() override {
    if (requested) {
      return;
    }
    requested = engine().loadScene(target);
  }
};

TEST(SceneSwitch, HappensAtTheEndOfTheRequestingFrame) {
  Engine e;
  std::vector<std::string> journal;
  std::vector<std::string> became;
  e.scenes().addObserver([&](Scene& s) { became.push_back(s.name()); });
  e.scenes().registerScene("MenuScene", [&](Scene& s) {
    s.createObject("Menu")->addComponent<Loader>().target = "GameScene";
    addProbe(*s.createObject("Late"), journal, "Menu");
  });
  e.scenes().registerScene("GameScene",
                           [&](Scene& s) { addProbe(*s.createObject("Controller"), journal, "Game"); });

  ASSERT_NE(e.loadSceneNow("MenuScene"), nullptr);
  EXPECT_EQ(journal, (std::vector<std::string>{"Menu.start"})) << "start-up runs at load";
  e.frame(0.1f);
  // The old scene's later objects still updated in the frame that asked; the new scene started
  // at its end, before any update of it.
  EXPECT_EQ(journal, (std::vector<std::string>{"Menu.start", "Menu.update", "Game.start"}));
  EXPECT_EQ(e.scene().name(), "GameScene");
  EXPECT_EQ(e.scene().find("Menu"), nullptr);
  e.frame(0.1f);
  EXPECT_EQ(journal.back(), "Game.update");
  EXPECT_EQ(became, (std::vector<std::string>{"MenuScene", "GameScene"}));
}

TEST(SceneSwitch, UnknownNameIsRefusedAndLogged) {
  Engine e;
  EXPECT_FALSE(e.loadScene("Nowhere"));
  EXPECT_EQ(e.loadSceneNow("Nowhere"), nullptr);
  EXPECT_EQ(e.log().drain().size(), 2u);
  e.frame(0.1f);
  EXPECT_EQ(e.scene().name(), "");
}

TEST(Animator, PlaysNamedClipOverGameTime) {
  Engine e;
  GameObject* chest = e.scene().createObject("Chest");
  GameObject* lid = e.scene().createObject("Lid", chest);
  Animator& anim = chest->addComponent<Animator>();
  anim.addClip(
      {"OpenChest", {{"Lid", AnimatedProperty::LocalEulerAngles, {{0, {0, 0, 0}}, {1, {-100, 0, 0}}}}}});
  anim.play("Ride");  // a state without a clip is still recorded
  EXPECT_EQ(anim.currentState(), "Ride");
  EXPECT_FALSE(anim.isPlaying());
  anim.play("OpenChest");
  for (int i = 0; i < 5; ++i) {
    e.frame(0.1f);
  }
  EXPECT_NEAR(angleBetween(lid->localRotation(), Quat::fromEuler(-50, 0, 0)), 0.0f, 0.1f);
  EXPECT_TRUE(anim.isPlaying());
  for (int i = 0; i < 10; ++i) {
    e.frame(0.1f);
  }
  EXPECT_NEAR(angleBetween(lid->localRotation(), Quat::fromEuler(-100, 0, 0)), 0.0f, 0.1f);
  EXPECT_FALSE(anim.isPlaying());
  EXPECT_EQ(anim.currentState(), "OpenChest");
}

}  // namespace
}  // namespace engine
