#include "game/persistence/cloud_save.h"

#include <gtest/gtest.h>

#include <string>

namespace game {
namespace {

// A user identifier becomes one path level under "users"; anything that could climb out of it
// or address another record must be refused.
TEST(CloudSave, OnlySinglePathLevelIdentifiersNameARecord) {
  struct Case {
    std::string uid;
    bool usable;
  };
  const Case cases[] = {
      {"uJ3kq9ZxYw2", true},
      {"a.b-c_d", true},
      {"...", true},  // dots are only special alone or in pairs
      {"", false},
      {".", false},
      {"..", false},
      {"alice/../bob", false},
      {"/etc", false},
      {"abc\n", false},
      {std::string("ab\0cd", 5), false},
      {"tab\there", false},
      {"del\x7f", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uid);
    EXPECT_EQ(usableUserId(c.uid), c.usable);
  }
}

}  // namespace
}  // namespace game
