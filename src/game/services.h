#pragma once
// The platform services a scene's controller works with, handed in when the scene is built.
// The app owns them; tests hand in in-memory stores, simulated clocks and fake networks.

#include <functional>

namespace platform {
class KeyValueStore;
class WallClock;
}  // namespace platform
namespace platform::cloud {
class Auth;
class Database;
}  // namespace platform::cloud
namespace platform::ads {
class AdNetwork;
}  // namespace platform::ads

namespace game {

struct Services {
  platform::KeyValueStore& store;
  platform::WallClock& clock;   // calendar time: save stamps and time away
  platform::cloud::Auth& auth;  // the sign-in service's default instance
  platform::cloud::Database& database;
  platform::ads::AdNetwork& ads;
  // Monotonic seconds that pace the ad retries; empty means the steady clock. The headless
  // driver passes game time so runs don't depend on how fast the machine is.
  std::function<double()> adClock;
};

}  // namespace game
