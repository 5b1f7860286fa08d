#pragma once
// The menu scene's controller. At scene start it starts the ad slots, applies the stored audio
// settings, makes sure the player is signed in (anonymously on the first run) and has a cloud
// record, then shows the coin total and lets the play button through to the game scene, or to the
// tutorial scene until the tutorial has been completed.
//
// Threads: the sign-in, the record's read and the default record's write complete on the cloud
// client's worker. Their handlers touch nothing of the scene: they work on a CloudState shared
// with the controller (so a completion that arrives after the scene has gone finds live memory),
// store `user` and `coin` there, and then publish `readyToPlay` with release ordering. The frame
// routine loads `readyToPlay` with acquire ordering before it reads `coin`, and does all the label
// and panel work on the main thread. A failed sign-in or read is tried again from the frame
// routine with the cloud client's backoff, while the loading cover says it waits for the
// connection.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "game/ads/ad_slots.h"
#include "game/persistence/cloud_retry.h"
#include "game/scene_controller.h"
#include "game/services.h"
#include "platform/cloud/auth_error.h"
#include "platform/cloud/database_reference.h"
#include "platform/cloud/user.h"

namespace engine {
class AudioMixer;
class GameObject;
class Text;
}  // namespace engine
namespace platform::cloud {
class Auth;
struct SignInResult;
}  // namespace platform::cloud

namespace game {

class MainHandler final : public SceneController {
 public:
  // What the cloud completions may touch. Values are stored before the flag that announces them.
  struct CloudState {
    explicit CloudState(platform::cloud::DatabaseReference usersRef) : users(std::move(usersRef)) {}

    const platform::cloud::DatabaseReference users;  // "users"; a copy, so it outlives the Database
    std::optional<platform::cloud::User> user;       // set by the sign-in completion
    double coin = 0;
    std::atomic<bool> readyToPlay{false};
    // A failed sign-in's error, handed to the main thread for the log (the log is not thread-safe).
    std::optional<platform::cloud::AuthError> signInError;
    std::atomic<bool> signInFailed{false};
    // The record's read failed; the frame routine tries it again.
    std::atomic<bool> readFailed{false};
  };

  // `storePackageId` names the app's store page ("market://details?id=" + id).
  explicit MainHandler(Services& services, const std::string& storePackageId = defaultStorePackageId());
  ~MainHandler() override;

  // Scene references, set by the scene content. Any of them may be missing (nullptr).
  engine::AudioMixer* Mixer = nullptr;
  engine::GameObject* StorePanel = nullptr;
  engine::GameObject* SettingsPanel = nullptr;
  engine::GameObject* RateUsPanel = nullptr;
  engine::GameObject* MusicTick = nullptr;
  engine::GameObject* SoundTick = nullptr;
  engine::GameObject* LoadingPanel = nullptr;  // active when the scene opens
  engine::Text* CoinText = nullptr;

  bool musicEnabled = false;
  bool soundEnabled = false;
  platform::cloud::Auth* auth = nullptr;  // the sign-in service's default instance, from scene start
  bool tutorialCompleted = false;         // the local key "tutorialCompleted" held 1

  // Interstitial and rewarded slots: requested at scene start and reloaded, never shown here.
  AdSlots adSlots;

  // The main thread's view of the shared fields: `readyToPlay` with acquire ordering, and `coin`
  // and `user` as published with it (their defaults until then).
  bool readyToPlay() const;
  double coin() const;
  std::optional<platform::cloud::User> user() const;

  void start() override;
  void update() override;

  // Buttons.
  void onPlayButtonPressed();
  void onStoreButtonPressed();
  void onScoreboardButtonPressed();
  void onSettingsButtonPressed();
  void onRateUsButtonPressed();
  void toStoreRating();
  void closeStoreButton();
  void closeSettingsButton();
  void closeRateUsButton();
  void onMusicButtonPressed();
  void onSoundButtonPressed();

  // Reads "users" / uid; a missing record gets a default one written.
  void loadData(const std::string& uid);
  // Writes a default record to "users" / uid.
  void saveDataJSON(const std::string& uid);

  const std::string& storePageUrl() const { return storePageUrl_; }

  const char* controllerName() const override { return "MainHandler"; }
  const char* typeName() const override { return "MainHandler"; }

 private:
  void registerFields();
  static std::string defaultStorePackageId();

  // Writes the sign-in error's name as the game's log line; nothing is shown to the player.
  void getErrorMessage(platform::cloud::AuthError errorCode);
  void signIn();

  // The completion handlers. Static and on the shared state only: they run on the cloud worker
  // and may outlive the controller.
  static void onSignedIn(const std::shared_ptr<CloudState>& state,
                         const platform::cloud::SignInResult& result);
  static void onRecordRead(const std::shared_ptr<CloudState>& state, const std::string& uid,
                           const platform::cloud::ReadResult& result);
  static void writeDefaultRecord(const std::shared_ptr<CloudState>& state, const std::string& uid);

  Services& services_;
  std::string storePageUrl_;
  std::shared_ptr<CloudState> cloud_;
  // The sign-in and the record's read are tried again until the menu is ready.
  CloudRetry cloudRetry_;
};

}  // namespace game
