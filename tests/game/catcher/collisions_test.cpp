// The ball's and the ground's contact rules, tag by tag: what is removed and what is reported.
#include "game/catcher/collisions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"

namespace game {
namespace {

struct Reports {
  static inline std::vector<std::string> scores;
  static inline int losses = 0;
  static void score(const std::string& type) { scores.push_back(type); }
  static void lost() { ++losses; }
};

struct ContactCase {
  bool ground;        // the ground's rule, else the ball's
  const char* tag;    // of the object touched
  bool removed;       // the touched object is destroyed
  const char* score;  // the report of the ball's rule, "" for none
  bool lost;          // the ground's rule ends the game
};

TEST(ContactRules, EachTagIsRemovedAndReportedAsItsRuleSays) {
  const ContactCase cases[] = {
      {false, "Pumpkin", true, "Score", false},
      {false, "Chest", true, "SpecialScore", false},
      {false, "Candy", false, "", false},
      {false, "Ground", false, "", false},
      {false, "pumpkin", false, "", false},
      {true, "Pumpkin", true, "", true},
      {true, "Chest", true, "", true},
      {true, "Candy", true, "", false},
      {true, "Player", false, "", false},
      {true, "Wall", false, "", false},
      {true, "", false, "", false},
  };
  for (const ContactCase& c : cases) {
    SCOPED_TRACE(std::string(c.ground ? "ground / " : "ball / ") + c.tag);
    engine::Engine engine{7};
    engine::Scene& scene = engine.scene();
    engine::GameObject* other = scene.createObject("Other");
    other->setTag(c.tag);
    engine::Collision contact;
    contact.gameObject = other;
    contact.tag = c.tag;
    Reports::scores.clear();
    Reports::losses = 0;
    if (c.ground) {
      handleGroundContact(scene, contact, &Reports::lost);
    } else {
      handleBallContact(scene, contact, &Reports::score);
    }
    EXPECT_EQ(other->isDestroyed(), c.removed);
    const std::vector<std::string> scores =
        std::string(c.score).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.score};
    EXPECT_EQ(Reports::scores, scores);
    EXPECT_EQ(Reports::losses, c.lost ? 1 : 0);
  }
}

}  // namespace
}  // namespace game
