#pragma once
// The menu scene's controller. At scene start it starts the ad slots, applies the stored audio
// settings, makes sure the player is signed in (anonymously on the first run) and has a cloud
// record, then shows the coin total and lets the play button through to the game scene, or to the
// tutorial scene until the tutorial has been completed.
//
// Threads. Everything here runs on the engine's main thread except the completions of the
// sign-in, the record's read and the default record's write (the cloud client's worker) and the ad
// events (the ad network's thread). None of them touches this object: they post onto the
// controller's one EventQueue, which the frame routine drains first thing, so `user`, `coin` and
// `readyToPlay` change on the main thread at the start of the frame after the completion, and the
// same frame shows them. A completion that starts more cloud work (the default record's write) does
// so on the worker, from a copy of the "users" reference, so that work does not wait for a frame.
// The queue is closed when the controller goes: a completion that arrives later posts nothing. A
// failed sign-in or read is tried again from the frame routine with the cloud client's backoff,
// while the loading cover says it waits for the connection.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "game/ads/ad_slots.h"
#include "game/event_queue.h"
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
}  // namespace platform::cloud

namespace game {

class MainHandler final : public SceneController {
  // Declared first: the ad slots below post onto it.
  std::shared_ptr<EventQueue> events_ = std::make_shared<EventQueue>();

 public:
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
  // Their events arrive through the controller's queue.
  AdSlots adSlots;

  // The sign-in or the record's read has completed and its answer has been taken in at the start
  // of a frame: play may go on. `coin` is the record's total from then on; `user` is set by a
  // sign-in made here (a player signed in on an earlier run keeps none).
  bool readyToPlay() const { return readyToPlay_; }
  double coin() const { return coin_; }
  const std::optional<platform::cloud::User>& user() const { return user_; }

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

  // What the completions hand over, run from the queue on the main thread.
  void signedIn(const platform::cloud::User& signedInUser);
  void signInFailed(const std::optional<platform::cloud::AuthError>& error);
  void recordRead(const std::string& rawJson);
  void readFailed();
  void becomeReady(double coinTotal);

  // Writes the default record to `users` / uid from any thread; its end is posted as becomeReady(0)
  // (ready whether or not the write landed: the client keeps retrying a write that failed, and the
  // game scene's read waits for it). `menu` is only touched by the posted task.
  static void writeDefaultRecord(const std::shared_ptr<EventQueue>& events,
                                 const platform::cloud::DatabaseReference& users, const std::string& uid,
                                 MainHandler* menu);

  Services& services_;
  std::string storePageUrl_;
  // "users"; the completions keep copies, which outlive the Database.
  const platform::cloud::DatabaseReference users_;
  std::optional<platform::cloud::User> user_;
  double coin_ = 0;
  bool readyToPlay_ = false;
  // The sign-in and the record's read are tried again until the menu is ready.
  CloudRetry cloudRetry_;
};

}  // namespace game
