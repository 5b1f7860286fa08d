#include "player.h"

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <stdexcept>

#include "app/demo.h"
#include "config.h"
#include "engine/engine.h"
#include "game/catcher/cube_spawner.h"
#include "game/economy/economy_steps.h"
#include "game/economy/game_handler.h"
#include "game/scenes/scenes.h"
#include "game/services.h"
#include "platform/cloud/auth.h"
#include "platform/cloud/connection.h"
#include "platform/cloud/database.h"
#include "platform/cloud/memory_cloud.h"
#include "platform/memory_key_value_store.h"
#include "platform/simulated_wall_clock.h"
#include "simulated_ads.h"
#include "skill.h"

namespace balance {
namespace {

using json = nlohmann::json;
using game::GameHandler;

constexpr float kPhysicsFrame = 1.0f / 60.0f;  // the bot's frames: the engine's fixed physics step
constexpr double kBotGameLimit = 600.0;        // seconds; a bot game never lasts this long
constexpr std::chrono::seconds kCloudWait{10};
constexpr int kMaxBuysPerLook = 64;  // purchases in one look at the screen, a bound for safety

// A real in [-1, 1] from 53 random bits: the same on every platform.
double signedUnit(std::mt19937_64& random) {
  return static_cast<double>(random() >> 11) * 0x1.0p-52 - 1.0;
}

// The driver commands that replay a run. Runs of frames of one step are merged into one command.
class Script {
 public:
  explicit Script(std::ostream* out) : out_(out) {}
  ~Script() { flush(); }
  bool on() const { return out_ != nullptr; }
  void frame(float dt) {
    if (out_ == nullptr) {
      return;
    }
    if (frames_ > 0 && dt == dt_) {
      ++frames_;
      return;
    }
    flush();
    dt_ = dt;
    frames_ = 1;
  }
  void command(const json& c) {
    if (out_ == nullptr) {
      return;
    }
    flush();
    *out_ << c.dump() << '\n';
  }

  void flush() {
    if (out_ == nullptr || frames_ == 0) {
      return;
    }
    *out_ << json{{"cmd", "frames"}, {"n", frames_}, {"dt", static_cast<double>(dt_)}}.dump() << '\n';
    frames_ = 0;
  }

 private:
  std::ostream* out_;
  float dt_ = 0;
  long frames_ = 0;
};

// A private scratch folder for the player's sign-in file, removed with the player.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "candyworks-balance-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a scratch folder");
    }
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct RunStopped : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Player {
 public:
  explicit Player(const PlayerSettings& settings)
      : settings_(settings),
        config_(settings.config != nullptr ? *settings.config : defaults()),
        strategy_(config_.strategy),
        table_(settings.table != nullptr ? *settings.table : builtInTable(strategy_.skill)),
        improvedTable_(settings.table != nullptr      ? *settings.table
                       : strategy_.improvesTo.empty() ? table_
                                                      : builtInTable(strategy_.improvesTo)),
        clock_(settings.startClock),
        ads_(strategy_.adFillRate, settings.seed ^ 0xad5eedULL),
        random_(settings.seed),
        script_(settings.script) {
    platform::cloud::RetrySettings retry;
    retry.jitter = 0;
    connection_ = std::make_unique<platform::cloud::Connection>(cloud_.transport(), retry);
    auth_ = std::make_unique<platform::cloud::Auth>(*connection_, scratch_.path());
    database_ = std::make_unique<platform::cloud::Database>(*connection_, *auth_);
    engine_ = std::make_unique<engine::Engine>(settings.seed);
    services_ = std::make_unique<game::Services>(game::Services{
        store_, clock_, *auth_, *database_, ads_, [this] { return engine_->time().timeAsDouble(); }});
    // The game scene's economy follows the run's tuning; its own code reads nothing else.
    game::registerScenes(engine_->scenes(), *services_, config_.tuning);
    // The game's class-wide fields live once per thread; a thread that ran another player before
    // must look like a fresh process to this one.
    GameHandler::crushedCandies = 0;
    GameHandler::chestDropped = false;
    GameHandler::candyCrushed = false;
    GameHandler::isGameOver = false;
    game::CubeSpawner::resetClassState();
    result_.seed = settings.seed;
    result_.unlockHours.fill(std::nan(""));
    result_.unlockPlayedHours.fill(std::nan(""));
    result_.unlockHours[0] = 0;
    result_.unlockPlayedHours[0] = 0;
  }

  ~Player() {
    // The scene's controller holds references into everything below.
    engine_.reset();
    if (connection_) {
      connection_->flush(std::chrono::milliseconds(0));
    }
  }

  PlayerResult run() {
    try {
      signIn();
      playSessions();
    } catch (const RunStopped& e) {
      result_.problem = e.what();
    }
    script_.flush();
    if (handler_ != nullptr) {
      result_.final = state();
    }
    result_.totals = totals_;
    return std::move(result_);
  }

 private:
  static const Config& defaults() {
    static const Config config;
    return config;
  }

  // --- Sessions ------------------------------------------------------------------------------------

  void signIn() {
    std::promise<platform::cloud::SignInResult> done;
    auth_->signInAnonymously([&done](const platform::cloud::SignInResult& r) { done.set_value(r); });
    const platform::cloud::SignInResult result = done.get_future().get();
    if (!result.completed()) {
      throw RunStopped("sign-in failed: " + result.message);
    }
    script_.command({{"cmd", "auth"}, {"signin", true}});
    if (strategy_.adFillRate >= 1.0 || strategy_.adFillRate <= 0.0) {
      script_.command({{"cmd", "ads"}, {"fill", strategy_.adFillRate >= 1.0}});
    }
  }

  // The moments (clock seconds) each session of day `day` starts and ends.
  std::vector<std::pair<std::int64_t, std::int64_t>> daySessions(int day) {
    const std::int64_t midnight =
        settings_.startClock - settings_.startClock % 86400 + std::int64_t{day} * 86400;
    const double slot = (strategy_.dayEndHour - strategy_.dayStartHour) * 3600.0 / strategy_.sessionsPerDay;
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (int k = 0; k < strategy_.sessionsPerDay; ++k) {
      double length = strategy_.sessionMinutes * 60.0 * (1.0 + strategy_.jitter * signedUnit(random_));
      length = std::min(std::max(length, 30.0), slot - 60.0);
      const double centre = strategy_.dayStartHour * 3600.0 + (k + 0.5) * slot;
      const double start =
          centre - length / 2 + strategy_.jitter * (slot - length - 60.0) / 2 * signedUnit(random_);
      const auto from = midnight + static_cast<std::int64_t>(start);
      out.emplace_back(from, from + static_cast<std::int64_t>(length));
    }
    return out;
  }

  void playSessions() {
    const int dayCount = static_cast<int>(std::ceil(settings_.days)) + 1;
    std::optional<std::int64_t> origin;
    for (int day = 0; day < dayCount; ++day) {
      int index = 0;
      for (const auto& [from, to] : daySessions(day)) {
        if (from < clock_.nowSeconds()) {
          continue;  // the calendar's first day starts at midnight
        }
        if (!origin) {
          origin = from;
        }
        origin_ = *origin;
        if (static_cast<double>(from - origin_) >= settings_.days * 86400.0) {
          return;
        }
        // Away until the session starts: the clock alone moves.
        const std::int64_t away = from - clock_.nowSeconds();
        clock_.advance(static_cast<double>(away));
        script_.command({{"cmd", "clock"}, {"advance", away}});
        playSession(to);
        SessionRow row;
        row.day = day;
        row.session = index++;
        row.hours = hoursNow();
        row.state = state();
        row.totals = totals_;
        result_.sessions.push_back(row);
        if (botGamesDone()) {
          return;
        }
      }
    }
  }

  void playSession(std::int64_t until) {
    startScene();
    while (clock_.nowSeconds() < until && !botGamesDone()) {
      look();
      pass(strategy_.thinkSeconds);
    }
    // Leaving: the controller's pause routine saves, and the write lands before the next start.
    engine_->applicationPause(true);
    script_.command({{"cmd", "pause"}, {"paused", true}});
    settleCloud();
  }

  // The app starts on the game scene: start-up asks the cloud for the record, and the next frame
  // applies it (the catch-up for the time away included).
  void startScene() {
    engine_->loadSceneNow(game::kGameScene);
    script_.command({{"cmd", "load"}, {"scene", game::kGameScene}});
    handler_ = dynamic_cast<GameHandler*>(game::findController(engine_->scene()));
    if (handler_ == nullptr) {
      throw RunStopped("the game scene has no GameHandler");
    }
    settleCloud();
    frame(shortestFrame());
    if (!handler_->recordLoaded()) {
      throw RunStopped("the player's record did not load");
    }
  }

  void settleCloud() {
    if (!connection_->waitIdle(kCloudWait)) {
      throw RunStopped("the in-memory cloud did not settle");
    }
    settleAds();
  }

  // Every ad event caused so far is raised (the driver's "idle").
  void settleAds() {
    ads_.deliver();
    script_.command({{"cmd", "idle"}});
  }

  // --- Frames and accounting -----------------------------------------------------------------------

  // The frame of the modelled frame rate (or the fixed step without one).
  float shortestFrame() const {
    return settings_.frameRate > 0 ? 1.0f / static_cast<float>(settings_.frameRate) : settings_.frameSeconds;
  }

  // Lets `seconds` of play pass in frames (whole frames of the modelled rate, at least one).
  void pass(double seconds) {
    if (settings_.frameRate <= 0) {
      const long count = std::max(1L, std::lround(seconds / settings_.frameSeconds));
      for (long i = 0; i < count; ++i) {
        frame(settings_.frameSeconds);
      }
      return;
    }
    // The frame as the game holds it, in single precision: 1/60 s is a hair more as a float, so
    // at 60 frames a second a 5 s countdown runs out on its 300th frame, not its 301st.
    const float fine = shortestFrame();
    const long longest = std::max(1L, std::lround(settings_.frameSeconds / fine));
    for (long left = std::max(1L, std::lround(seconds / fine)); left > 0;) {
      const FrameCut cut = nextFrame(std::min(left, longest), fine);
      frame(cut.seconds);
      left -= cut.frames;
    }
  }

  struct FrameCut {
    long frames;    // of the modelled rate
    float seconds;  // their length
  };

  // The next frame: up to `most` frames of the modelled rate, ending on the one in which the first
  // of the game's countdowns runs out (takes it below zero). That countdown then acts in it with
  // the overshoot a frame of the modelled rate leaves, and the others pass alike.
  FrameCut nextFrame(long most, float fine) const {
    const GameHandler& h = *handler_;
    // The running countdowns; a trip already below zero waits for the economy screen, not the clock.
    std::array<float, 3 + game::kLevelCount> running{};
    std::size_t count = 0;
    running[count++] = h.incomeTimer;
    if (!h.isFreeGemAd) {
      running[count++] = h.freeGemAdTimer;
    }
    if (h.isEnergyRegen) {
      running[count++] = h.energyRegenTimer;
    }
    for (std::size_t i = 0; i < h.isTransportRegen.size(); ++i) {
      if (h.isTransportRegen[i]) {
        running[count++] = h.transportRegenTimers[i];
      }
    }
    // The frame of the modelled rate in which a countdown `left` seconds from zero goes below it.
    auto runsOutIn = [fine](float left) {
      return left < 0 ? std::numeric_limits<long>::max()
                      : static_cast<long>(std::floor(left / static_cast<double>(fine))) + 1;
    };
    long frames = most;
    for (std::size_t k = 0; k < count; ++k) {
      frames = std::min(frames, runsOutIn(running[k]));
    }
    // The length in single precision, kept on the right side of every countdown: past the ones
    // that run out in this frame, short of (or at) the ones that do not.
    auto seconds = static_cast<float>(static_cast<double>(frames) * fine);
    for (std::size_t k = 0; k < count; ++k) {
      const float left = running[k];
      const long out = runsOutIn(left);
      if (out == frames && !(left - seconds < 0)) {
        seconds = std::nextafter(left, std::numeric_limits<float>::infinity());
      } else if (out > frames && left >= 0 && left - seconds < 0) {
        seconds = left;
      }
    }
    return {frames, seconds};
  }

  enum class RewardKind { None, FreeGem, Chest, Offline };

  void frame(float dt, RewardKind reward = RewardKind::None) {
    ads_.deliver();
    const GameHandler& h = *handler_;
    const double coin = h.coin, candy = h.candy, gem = h.gem, sold = h.candiesSold;
    const float incomeTimer = h.incomeTimer;
    const bool rebuild = h.startPending();
    const bool playing = h.isPlaying;
    engine_->frame(dt);
    clock_.advance(dt);
    script_.frame(dt);
    totals_.playedSeconds += dt;
    if (strategy_.playCandyGames && !playing && h.energy < 1) {
      totals_.energyWaitSeconds += dt;
    }

    if (rebuild) {
      // The record arrived: the amounts jumped from the new scene's zeros to the saved ones, and
      // only the catch-up for the time away is new.
      totals_.offlineCoins += h.offlineIncome;
      return;
    }
    double coins = h.coin - coin;
    const double soldNow = h.candiesSold - sold;
    if (dt > 0 && h.incomeTimer > incomeTimer) {
      totals_.passiveCoins += h.income;
      coins -= h.income;
    }
    if (h.gem > gem) {
      totals_.adGems += h.gem - gem;
    }
    switch (reward) {
      case RewardKind::Offline:
        totals_.adCoins += coins;
        coins = 0;
        break;
      case RewardKind::Chest:
        totals_.adCandy += h.candy - candy + soldNow;
        break;
      default:
        break;
    }
    totals_.boosterCoins += coins;
    if (playing && !h.isPlaying) {
      totals_.gameCandy += h.candy - candy + soldNow;
    }
  }

  // --- Acting --------------------------------------------------------------------------------------

  // An operation of the controller by its name, as the driver's "call" does. The player acts on a
  // settled game: every ad event caused so far has been raised (an ad that finished loading is
  // loaded), as after the driver's "idle". The candy game's reports need no such wait.
  void call(const std::string& op, const json& args = json::array()) {
    if (op != "playerScore" && op != "gameOver") {
      settleAds();
    }
    std::string error;
    if (!handler_->operations().call(op, args, &error)) {
      throw RunStopped("calling " + op + ": " + error);
    }
    script_.command({{"cmd", "call"}, {"op", op}, {"args", args}});
  }

  // What came on screen after the last call: a rewarded video is watched to its end and its reward
  // lands in a frame of no time, so the grant alone moves the totals; an interstitial is closed.
  void finishAds(RewardKind kind) {
    for (const SimulatedAdNetwork::Shown shown : ads_.takeShown()) {
      const bool rewarded = shown == SimulatedAdNetwork::Shown::Rewarded;
      script_.command({{"cmd", "idle"}});
      script_.command({{"cmd", "ads"}, {"finish", rewarded ? "reward" : "close"}});
      settleAds();
      if (!rewarded) {
        ++totals_.interstitials;
        continue;
      }
      switch (kind) {
        case RewardKind::FreeGem:
          ++totals_.freeGemAds;
          break;
        case RewardKind::Chest:
          ++totals_.chestAds;
          break;
        case RewardKind::Offline:
          ++totals_.offlineAds;
          break;
        case RewardKind::None:
          break;
      }
      frame(0.0f, kind);
    }
  }

  static bool shown(const engine::GameObject* object) {
    return object != nullptr && object->activeInHierarchy();
  }
  static bool buttonOn(const engine::GameObject* object) {
    if (!shown(object)) {
      return false;
    }
    const auto* button = object->getComponent<engine::Button>();
    return button != nullptr && button->pressable();
  }

  // One look at the screen: whatever is up is answered, then sales, purchases and a candy game.
  void look() {
    GameHandler& h = *handler_;
    if (h.isPlaying) {
      return;
    }
    settleAds();
    if (shown(h.AlertPanel)) {
      call("closeAlert");
    }
    if (shown(h.OfflineIncomeAdPanel)) {
      if (strategy_.watchOfflineAd) {
        call("offlineIncomeAdButtonPressed");
        finishAds(RewardKind::Offline);
      } else {
        call("offlineIncomeAdButtonClose");
      }
    }
    if (shown(h.ChestPanel)) {
      openChest();
    }
    if (!shown(h.GamePanel)) {
      return;
    }
    if (strategy_.watchFreeGem && h.isFreeGemAd && buttonOn(h.VideoAdButton)) {
      call("toVideo");
      finishAds(RewardKind::FreeGem);
    }
    sell();
    spend();
    if (strategy_.boost) {
      boost();
    }
    if (strategy_.playCandyGames && h.energy > 0) {
      playCandyGame();
    }
  }

  int unlocked() const { return std::clamp(static_cast<int>(handler_->level), 0, game::kLevelCount); }

  void sell() {
    GameHandler& h = *handler_;
    // Biggest loads first.
    for (int i = unlocked() - 1; i >= 0; --i) {
      if (h.candy <= 0) {
        return;
      }
      if (h.isTransportRegen[i]) {
        continue;
      }
      const double coin = h.coin;
      call("transport", {i});
      totals_.saleCoins += h.coin - coin;
    }
  }

  void spend() {
    GameHandler& h = *handler_;
    for (int buys = 0; buys < kMaxBuysPerLook; ++buys) {
      const int level = unlocked();
      const bool canUnlock = level < game::kLevelCount;
      const double unlockPrice = canUnlock ? h.levelPrices[level] : 0;
      int cheapest = -1;
      double cheapestPrice = 0;
      for (int i = 0; i < level; ++i) {
        const double price = game::upgradePrice(h.tuning(), h.levelPrices[i], i, h.levelUpgrades[i]);
        if (cheapest < 0 || price < cheapestPrice) {
          cheapest = i;
          cheapestPrice = price;
        }
      }
      bool unlockNow = false;
      if (strategy_.spend == "save-for-unlock") {
        unlockNow = canUnlock && h.coin >= unlockPrice;
        if (!unlockNow && canUnlock && cheapestPrice > strategy_.upgradeShare * unlockPrice) {
          return;
        }
      } else {
        unlockNow = canUnlock && (cheapest < 0 || unlockPrice <= cheapestPrice) && h.coin >= unlockPrice;
        if (!unlockNow && canUnlock && cheapest >= 0 && unlockPrice <= cheapestPrice) {
          return;
        }
      }
      if (unlockNow) {
        call("unlockLevel", {level});
        if (unlocked() > level) {
          result_.unlockHours[level] = hoursNow();
          result_.unlockPlayedHours[level] = totals_.playedSeconds / 3600.0;
        }
        continue;
      }
      if (cheapest < 0 || h.coin < cheapestPrice) {
        return;
      }
      call("upgrade", {cheapest});
    }
  }

  void boost() {
    GameHandler& h = *handler_;
    for (int i = unlocked() - 1; i >= 0; --i) {
      if (!h.levelBoosters[i] && h.gem >= h.boosterPrices[i]) {
        call("boost", {i});
      }
    }
  }

  void openChest() {
    GameHandler& h = *handler_;
    if (!h.isOpen) {
      const double candy = h.candy;
      call("openChest");
      totals_.chestCandy += h.candy - candy;
      ++totals_.chests;
    }
    if (strategy_.watchChestAd && shown(h.ChestAdButton)) {
      call("chestAdButtonPressed");
      finishAds(RewardKind::Chest);
    }
    if (h.isOpen) {
      call("openChest");  // closes it
    }
  }

  // --- Candy games ---------------------------------------------------------------------------------

  void playCandyGame() {
    GameHandler& h = *handler_;
    call("play");
    if (!h.isPlaying) {
      return;
    }
    ++totals_.candyGames;
    if (settings_.candyGames == CandyGameMode::Bot) {
      playWithBot();
    } else {
      playSampled();
    }
  }

  // The catches of a recorded game, reported as the collision handlers report them; the game's
  // length then passes in frames (the first of which ends the game).
  void playSampled() {
    const CandyGameSample& game = (improved() ? improvedTable_ : table_).draw(random_);
    for (int i = 0; i < game.pumpkins; ++i) {
      call("playerScore", {"Score"});
    }
    if (game.chest) {
      call("playerScore", {"SpecialScore"});
    }
    call("gameOver");
    settleAds();
    frame(shortestFrame());
    finishAds(RewardKind::None);  // the interstitial the end may show
    pass(game.seconds - shortestFrame());
  }

  // Whether this game is played at the skill the player grows into (never without one).
  bool improved() {
    if (strategy_.improvesTo.empty()) {
      return false;
    }
    const double share =
        std::min(1.0, static_cast<double>(totals_.candyGames - 1) / strategy_.gamesToImprove);
    return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < share;
  }

  // The demo's bot with a player's limits (skill.h): it steers toward where things were a
  // reaction time ago, and its aim wanders off by a drifting error.
  void playWithBot() {
    GameHandler& h = *handler_;
    engine::Input& input = engine_->input();
    const SkillProfile& skill = *findSkill(improved() ? strategy_.improvesTo : strategy_.skill);
    const auto delay = static_cast<std::size_t>(std::lround(skill.reactionSeconds / kPhysicsFrame));
    const double keep = std::exp(-double{kPhysicsFrame} / skill.noiseSeconds);
    const double width = engine_->screenWidth();
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::deque<std::optional<engine::Vec2>> seen;
    double error = skill.aimNoise * width * gauss(random_);
    int frames = 0;
    while (h.isPlaying && static_cast<double>(frames) * kPhysicsFrame < kBotGameLimit) {
      seen.push_back(app::botAim(engine_->scene()));
      std::optional<engine::Vec2> aim = seen.front();
      if (seen.size() > delay) {
        seen.pop_front();
      }
      error = keep * error + std::sqrt(1 - keep * keep) * skill.aimNoise * width * gauss(random_);
      if (aim) {
        aim->x += static_cast<float>(error);
      }
      const engine::Vec2 at = aim.value_or(engine::Vec2{0, 0});
      input.setPointer(at, aim.has_value());
      script_.command({{"cmd", "pointer"}, {"x", at.x}, {"y", at.y}, {"down", aim.has_value()}});
      frame(kPhysicsFrame);
      ++frames;
    }
    input.setPointer({0, 0}, false);
    script_.command({{"cmd", "pointer"}, {"x", 0}, {"y", 0}, {"down", false}});
    finishAds(RewardKind::None);
    const bool chest = GameHandler::chestDropped;
    const double units = GameHandler::crushedCandies;
    result_.botGames.push_back(
        {static_cast<int>(std::lround(units - (chest ? 50.0 : 0.0))), chest, frames * double{kPhysicsFrame}});
  }

  bool botGamesDone() const {
    return settings_.stopAfterBotGames > 0 &&
           static_cast<int>(result_.botGames.size()) >= settings_.stopAfterBotGames;
  }

  // --- Reading the game ----------------------------------------------------------------------------

  double hoursNow() const { return static_cast<double>(clock_.nowSeconds() - origin_) / 3600.0; }

  GameState state() const {
    const GameHandler& h = *handler_;
    GameState s;
    s.coin = h.coin;
    s.candy = h.candy;
    s.gem = h.gem;
    s.income = h.income;
    s.level = h.level;
    s.energy = h.energy;
    s.upgrades = h.levelUpgrades;
    s.candiesSold = h.candiesSold;
    s.coinsSpent = h.coinsSpent;
    s.gemsSpent = h.gemsSpent;
    s.gamesPlayed = h.gamesPlayed;
    s.highScore = h.highScore;
    return s;
  }

  const PlayerSettings& settings_;
  const Config& config_;
  const Strategy& strategy_;
  const CandyGameTable& table_;
  const CandyGameTable& improvedTable_;
  ScratchFolder scratch_;
  platform::cloud::MemoryCloud cloud_;
  platform::MemoryKeyValueStore store_;
  platform::SimulatedWallClock clock_;
  SimulatedAdNetwork ads_;
  std::unique_ptr<platform::cloud::Connection> connection_;
  std::unique_ptr<platform::cloud::Auth> auth_;
  std::unique_ptr<platform::cloud::Database> database_;
  std::unique_ptr<engine::Engine> engine_;
  std::unique_ptr<game::Services> services_;
  std::mt19937_64 random_;  // the schedule and the drawn candy games; the game has its own
  Script script_;
  GameHandler* handler_ = nullptr;
  std::int64_t origin_ = 0;
  Totals totals_;
  PlayerResult result_;
};

}  // namespace

PlayerResult simulatePlayer(const PlayerSettings& settings) {
  try {
    Player player(settings);
    return player.run();
  } catch (const std::exception& e) {
    PlayerResult failed;
    failed.seed = settings.seed;
    failed.problem = e.what();
    return failed;
  }
}

}  // namespace balance
