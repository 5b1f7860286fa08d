/*
 * Imitates an ad network through a queue of events. Loading or showing an ad changes its state at
 * once but posts the callbacks, and deliver() runs them later in the order posted. An ad goes from
 * Idle through Loading to Loaded, then OnScreen and back to Idle, so it must be loaded again
 * before each showing. The ads share the network's random draws and its single screen flag, and
 * hold it by plain reference, so it must outlive them.
 */
#include "simulated_ads.h"

#include <utility>

namespace balance {
namespace {

using platform::ads::AdError;
using platform::ads::AdErrorCode;
using platform::ads::AdRequest;

enum class State { Idle, Loading, Loaded, OnScreen };

const AdError kNoFill{AdErrorCode::NoFill, "no fill"};
const AdError kNotLoaded{AdErrorCode::NotLoaded, "not loaded"};

class SimInterstitial final : public platform::ads::InterstitialAd,
                              public std::enable_shared_from_this<SimInterstitial> {
 public:
  SimInterstitial(std::string unitId, SimulatedAdNetwork& network)
      : InterstitialAd(std::move(unitId)), network_(network) {}

  void load(const AdRequest&) override {
    if (destroyed_ || state_ != State::Idle) {
      return;
    }
    state_ = State::Loading;
    // The captured shared pointer keeps the ad alive until the event has run, even if the game
    // drops its own.
    network_.post([self = shared_from_this()] {
      if (self->destroyed_ || self->state_ != State::Loading) {
        return;  // abandoned
      }
      if (self->network_.fills()) {
        self->state_ = State::Loaded;
        self->raiseLoaded();
      } else {
        self->state_ = State::Idle;
        self->raiseFailedToLoad(kNoFill);
      }
    });
  }
  bool isLoaded() const override { return !destroyed_ && state_ == State::Loaded; }
  void show() override {
    // A refused interstitial raises nothing, whereas a refused rewarded ad reports a failure to
    // show.
    if (!isLoaded() || network_.screenTaken()) {
      return;
    }
    state_ = State::OnScreen;
    network_.setScreenTaken(true);
    network_.noteShown(SimulatedAdNetwork::Shown::Interstitial);
    network_.post([self = shared_from_this()] { self->raiseOpening(); });
    // The player closes it straight away.
    network_.post([self = shared_from_this()] {
      // Runs even if the ad was destroyed while showing; otherwise the screen flag would stay set
      // and block every later ad. The state is reset before raiseClosed() so that a handler can
      // load again at once.
      self->state_ = State::Idle;
      self->network_.setScreenTaken(false);
      self->raiseClosed();
    });
  }
  void destroy() override { destroyed_ = true; }

 private:
  SimulatedAdNetwork& network_;
  State state_ = State::Idle;
  bool destroyed_ = false;
};

class SimRewarded final : public platform::ads::RewardedAd, public std::enable_shared_from_this<SimRewarded> {
 public:
  SimRewarded(std::string unitId, SimulatedAdNetwork& network)
      : RewardedAd(std::move(unitId)), network_(network) {}

  void load(const AdRequest&) override {
    if (state_ != State::Idle) {
      return;
    }
    state_ = State::Loading;
    network_.post([self = shared_from_this()] {
      if (self->state_ != State::Loading) {
        return;
      }
      if (self->network_.fills()) {
        self->state_ = State::Loaded;
        self->raiseLoaded();
      } else {
        self->state_ = State::Idle;
        self->raiseFailedToLoad(kNoFill);
      }
    });
  }
  bool isLoaded() const override { return state_ == State::Loaded; }
  void show() override {
    if (!isLoaded() || network_.screenTaken()) {
      // The same error covers an ad that is not loaded and a screen already taken; in the second
      // case the ad stays Loaded and can be shown later.
      network_.post([self = shared_from_this()] { self->raiseFailedToShow(kNotLoaded); });
      return;
    }
    state_ = State::OnScreen;
    network_.setScreenTaken(true);
    network_.noteShown(SimulatedAdNetwork::Shown::Rewarded);
    network_.post([self = shared_from_this()] { self->raiseOpening(); });
    // Watched to the end: the reward, then the close.
    network_.post([self = shared_from_this()] { self->raiseUserEarnedReward({"coins", 10.0}); });
    network_.post([self = shared_from_this()] {
      self->state_ = State::Idle;
      self->network_.setScreenTaken(false);
      self->raiseClosed();
    });
  }

 private:
  SimulatedAdNetwork& network_;
  State state_ = State::Idle;
};

}  // namespace

SimulatedAdNetwork::SimulatedAdNetwork(double fillRate, std::uint64_t seed)
    : fillRate_(fillRate), random_(seed) {}

SimulatedAdNetwork::~SimulatedAdNetwork() = default;

void SimulatedAdNetwork::initialize(const std::string&) {}

std::shared_ptr<platform::ads::InterstitialAd> SimulatedAdNetwork::createInterstitial(
    const std::string& unitId) {
  return std::make_shared<SimInterstitial>(unitId, *this);
}

std::shared_ptr<platform::ads::RewardedAd> SimulatedAdNetwork::createRewarded(const std::string& unitId) {
  return std::make_shared<SimRewarded>(unitId, *this);
}

void SimulatedAdNetwork::deliver() {
  std::vector<std::function<void()>> due;
  // Handlers may post while the loop runs. Swapping the queue out first keeps those additions from
  // invalidating the iteration.
  due.swap(events_);
  for (auto& event : due) {
    event();
  }
}

std::vector<SimulatedAdNetwork::Shown> SimulatedAdNetwork::takeShown() {
  std::vector<Shown> out;
  out.swap(shown_);
  return out;
}

bool SimulatedAdNetwork::fills() {
  // Rates at either end return without drawing, so they leave the random sequence where it was.
  if (fillRate_ >= 1.0) {
    return true;
  }
  if (fillRate_ <= 0.0) {
    return false;
  }
  // 53 random bits as a real in [0, 1): the same on every platform, unlike the standard distributions.
  const double u = static_cast<double>(random_() >> 11) * 0x1.0p-53;
  // At a rate of 0.9, a draw of 0.89 fills and one of 0.9 does not.
  return u < fillRate_;
}

}  // namespace balance
