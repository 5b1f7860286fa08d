/*
 * Plays the game from the menu to quitting by giving JSON commands to the driver, printing one
 * numbered line a step and saving pictures when a folder is set. runDemo makes a DemoRun whose
 * run() calls the steps in a fixed order, and later steps lean on what earlier ones left behind:
 * whether the game scene was reached, how many candy games were played and whether a chest is on
 * offer. A step compares the controller's fields before and after its action to report what
 * changed. playCandyGame moves the pointer frame by frame to where botAim says, and
 * softwareScreenshots makes the callback the driver saves pictures with.
 */
#include "app/demo.h"

#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "engine/audio.h"
#include "engine/button.h"
#include "engine/game_object.h"
#include "engine/text.h"
#include "frontend/software_frame.h"
#include "game/scene_controller.h"

namespace app {
namespace {

using json = nlohmann::json;
using Answer = nlohmann::ordered_json;

// Sixty of these make a second of game time. The frame counts below, and the maxSeconds * 60 in
// playCandyGame, rely on it.
constexpr float kFrame = 1.0f / 60.0f;
constexpr int kMaxCandyGames = 4;  // games played at most while waiting for one that drops a chest

// One of the scene controller's fields, as the driver dumps it; nothing when the scene has no
// controller or the controller no such field.
std::optional<nlohmann::ordered_json> controllerField(Session& session, std::string_view name) {
  if (const game::SceneController* c = game::findController(session.engine().scene())) {
    return c->field(name);
  }
  return std::nullopt;
}

// The driver lists only buttons that can be pressed at this moment, so a hidden or disabled one
// counts as absent. The first match wins and its arguments are not compared.
std::string pressableButtonFor(Driver& driver, const std::string& op) {
  const Answer list = driver.handle({{"cmd", "buttons"}});
  for (const auto& b : list["buttons"]) {
    if (b["op"] == op) {
      return b["object"].get<std::string>();
    }
  }
  return "";
}

// Keeps references only, so the session, the driver, the settings and the stream must outlive it.
// It is good for one run, since the counters are not reset.
class DemoRun {
 public:
  DemoRun(Session& session, Driver& driver, const DemoSettings& settings, std::ostream& out)
      : session_(session), driver_(driver), settings_(settings), out_(out) {}

  int run();

 private:
  // A refused command comes back as {"ok":false,"error":...} instead of an exception, so a step
  // may ignore the answer or print the reason.
  Answer cmd(const json& c) { return driver_.handle(c); }
  void frames(int n) { cmd({{"cmd", "frames"}, {"n", n}, {"dt", kFrame}}); }
  // Lets cloud and ad completions land and the frames after them apply them.
  void settle(int n = 10) {
    // Frames can start new cloud or ad work, and finished work needs frames to be applied, hence
    // several rounds. With n = 20 this plays 60 frames, one second.
    for (int i = 0; i < 3; ++i) {
      cmd({{"cmd", "idle"}});
      frames(n);
    }
  }
  std::string scene() { return session_.engine().scene().name(); }
  // Goes through text because the driver answers with ordered JSON while the steps compare and
  // read plain json. Each dump also drains the opened urls, so a later dump will not show them
  // again.
  json fields() {
    Answer d = cmd({{"cmd", "dump"}});
    return d.contains("fields") ? json::parse(d["fields"].dump()) : json::object();
  }
  // Six significant digits keep big amounts short: 1234567 prints as 1.23457e+06. A field that is
  // not a number prints as its JSON text, and a missing one as "?", so a summary line can be built
  // for any scene.
  static std::string number(const json& f, const char* key) {
    if (!f.contains(key)) {
      return "?";
    }
    std::ostringstream s;
    s.precision(6);
    if (f[key].is_number()) {
      s << f[key].get<double>();
    } else {
      s << f[key].dump();
    }
    return s.str();
  }
  // The pressable button bound to `op` (with `args`, when given), or "".
  std::string buttonFor(const std::string& op, const json& args = nullptr);
  std::string buttonNamed(const std::string& part);
  // Presses the op's button, or calls the op when no button offers it now. Answers how, or "".
  std::string act(const std::string& op, const json& args, std::string& why);
  void shot(const std::string& name);
  // The counter goes up as the line is printed, so a picture taken before its line has to use
  // step_ + 1 to share its number.
  void line(const std::string& step, const std::string& summary) {
    out_ << "demo " << ++step_ << " " << step << ": " << summary << '\n' << std::flush;
  }

  // Closes the alert when one is up, as a player taps its button; answers its message ("" if none).
  std::string closeAlert();
  // Has an effect besides the text: it closes the alert and runs frames. Call it after the step's
  // picture is taken, or the alert will be missing from it.
  std::string alertNote() {
    const std::string message = closeAlert();
    return message.empty() ? "" : " (alert \"" + message + "\" closed)";
  }

  // Opens a panel with the button `open`, takes its picture, closes it with `close`.
  void panel(const std::string& open, const std::string& close, const std::string& name);
  void menu();
  void tutorial();
  void panels();
  void offlineIncome();
  void economyStep(const std::string& step, const std::string& op, const json& args, const char* what);
  void candyGames();
  void chest();
  void waitForCoins();
  void rewardedAd();

  Session& session_;
  Driver& driver_;
  const DemoSettings& settings_;
  std::ostream& out_;
  // Lines printed so far; shot() builds its file names from it.
  int step_ = 0;
  // Set at the end of tutorial(), from the scene that is then loaded. panels(), candyGames() and
  // offlineIncome() do nothing much without it.
  bool inGame_ = false;
  // Counts only games that really started, as it divides the pumpkin total in the closing line.
  int games_ = 0;
  int pumpkins_ = 0;
  // From the latest game; once true it ends the replays in candyGames().
  bool chestOffered_ = false;
};

// Walks the visible part of the alert depth first. The first non-empty text that is not a button's
// label becomes the message, and the first button met is the one pressed.
std::string DemoRun::closeAlert() {
  engine::Scene& scene = session_.engine().scene();
  engine::GameObject* alert = scene.find("AlertPanel");
  if (alert == nullptr || !alert->activeInHierarchy()) {
    return "";
  }
  std::string message = "?", button;
  std::vector<engine::GameObject*> stack{alert};
  while (!stack.empty()) {
    engine::GameObject* o = stack.back();
    stack.pop_back();
    // Skips the whole subtree, since the children have not been pushed yet. Texts and buttons the
    // player cannot see are thus never picked.
    if (!o->activeInHierarchy()) {
      continue;
    }
    // "?" doubles as the mark for "nothing found yet". A text on a button, or directly under one,
    // is a label and not the message.
    if (const auto* t = o->getComponent<engine::Text>();
        t != nullptr && message == "?" && !t->text.empty() && o->getComponent<engine::Button>() == nullptr &&
        (o->parent() == nullptr || o->parent()->getComponent<engine::Button>() == nullptr)) {
      message = t->text;
    }
    if (o->getComponent<engine::Button>() != nullptr && button.empty()) {
      button = o->name();
    }
    // Pushed last to first so that they are popped in child order. The test comes before the
    // decrement, so three children give 2, 1, 0 and none gives no round, without the unsigned
    // index wrapping.
    for (std::size_t i = o->childCount(); i-- > 0;) {
      stack.push_back(o->child(i));
    }
  }
  if (!button.empty()) {
    cmd({{"cmd", "press"}, {"object", button}});
  }
  // Also reached when the press was refused or did not hide the panel. Left up, the alert would be
  // in the way of the following steps.
  if (alert->activeInHierarchy()) {
    alert->setActive(false);  // an alert with no button of its own
  }
  frames(3);
  return message;
}

// Null args match any button of the op. Otherwise they must be equal: "transport" with [0] passes
// over a button bound to [1].
std::string DemoRun::buttonFor(const std::string& op, const json& args) {
  const Answer list = cmd({{"cmd", "buttons"}});
  for (const auto& b : list["buttons"]) {
    if (b["op"] != op) {
      continue;
    }
    // Parsed again into plain json so that both sides have the same type and the order of object
    // keys does not matter.
    if (!args.is_null() && json::parse(b["args"].dump()) != args) {
      continue;
    }
    return b["object"].get<std::string>();
  }
  return "";
}

// Matches part of the name, with case, and takes the first hit in the list: "Play" finds
// "PlayButton".
std::string DemoRun::buttonNamed(const std::string& part) {
  const Answer list = cmd({{"cmd", "buttons"}});
  for (const auto& b : list["buttons"]) {
    std::string name = b["object"].get<std::string>();
    if (name.find(part) != std::string::npos) {
      return name;
    }
  }
  return "";
}

// The direct call is tried only when no button offers the op. If a button is there but its press
// is refused, the step fails with that reason, because calling the op anyway would do what a
// player could not. `why` is written on failure only.
std::string DemoRun::act(const std::string& op, const json& args, std::string& why) {
  if (const std::string b = buttonFor(op, args); !b.empty()) {
    const Answer a = cmd({{"cmd", "press"}, {"object", b}});
    if (a["ok"] == true) {
      return "pressed " + b;
    }
    why = a["error"].get<std::string>();
    return "";
  }
  const Answer a = cmd({{"cmd", "call"}, {"op", op}, {"args", args}});
  if (a["ok"] == true) {
    return "called " + op;
  }
  why = a["error"].get<std::string>();
  return "";
}

// Does nothing without a folder, so the steps can ask for pictures unconditionally.
void DemoRun::shot(const std::string& name) {
  if (!settings_.screenshotDir) {
    return;
  }
  char prefix[16];
  // The number of the line still to come. Before the first line step_ is 0 and the menu gives
  // "01-menu.png"; the settings picture taken after that line is "02-menu-settings.png".
  std::snprintf(prefix, sizeof prefix, "%02d-", step_ + 1);
  const std::string file =
      (std::filesystem::path(*settings_.screenshotDir) / (prefix + name + ".png")).string();
  const Answer a = cmd({{"cmd", "screenshot"}, {"file", file}});
  // A picture that fails is reported without a step number, and the demo goes on.
  if (a["ok"] != true) {
    out_ << "demo: screenshot " << file << " failed: " << a["error"].get<std::string>() << '\n';
  }
}

// When the open button is missing or refuses, the panel is passed over without a line. The close
// press is not checked.
void DemoRun::panel(const std::string& open, const std::string& close, const std::string& name) {
  if (cmd({{"cmd", "press"}, {"object", open}})["ok"] != true) {
    return;
  }
  // Gives the scene a few frames to show the panel before the picture.
  frames(3);
  shot(name);
  cmd({{"cmd", "press"}, {"object", close}});
  frames(3);
}

// The first step, so it settles longer, for a second of game time, before listing what can be
// pressed.
void DemoRun::menu() {
  settle(20);
  const Answer list = cmd({{"cmd", "buttons"}});
  std::string names;
  for (const auto& b : list["buttons"]) {
    names += (names.empty() ? "" : ", ") + b["object"].get<std::string>();
  }
  shot("menu");
  line("menu", scene() + " with " + std::to_string(list["buttons"].size()) + " buttons" +
                   (names.empty() ? "" : " (" + names + ")"));
  panel("SettingsButton", "CloseSettingsButton", "menu-settings");
}

// Prints no line of its own, so these pictures carry the number of the step that follows.
void DemoRun::panels() {
  if (!inGame_) {
    return;
  }
  panel("SettingsButton", "CloseSettingsButton", "settings");
  panel("StoreButton", "CloseStoreButton", "store");
  panel("StatsButton", "CloseStatsButton", "stats");
}

void DemoRun::offlineIncome() {
  if (!inGame_) {
    return;
  }
  // Back after three hours away: the scene starts again and offers the income earned meanwhile.
  cmd({{"cmd", "clock"}, {"advance", 3 * 3600}});
  // The clock has to move first: the scene that starts here is the one that sees the three hours
  // as passed.
  cmd({{"cmd", "load"}, {"scene", "GameScene"}});
  settle();
  // Looked up only now, after the load, since the object has to come from the newly started scene.
  engine::GameObject* offer = session_.engine().scene().find("OfflineIncomeAdPanel");
  const bool shown = offer != nullptr && offer->activeInHierarchy();
  if (shown) {
    shot("offline-income");
  }
  line("offline income", shown ? "three hours away: the offer is up" : "three hours away: no offer");
  // Turns the offer down with its close button, so no ad is left running when the demo quits.
  if (shown) {
    cmd({{"cmd", "press"}, {"object", "OfflineIncomeCloseButton"}});
  }
  settle(3);
}

// Tries the player's way first: play button, a look at the tutorial, then skip. If that does not
// end in GameScene, it marks the tutorial as completed in the store and loads the scene directly.
// `how` collects what was done for the summary line.
void DemoRun::tutorial() {
  std::string play = buttonFor("onPlayButtonPressed");
  // Falls back to the name when no pressable button is bound to the op.
  if (play.empty()) {
    play = buttonNamed("Play");
  }
  std::string how;
  if (!play.empty()) {
    cmd({{"cmd", "press"}, {"object", play}});
    frames(3);
    how = "pressed " + play + ", ";
  }
  if (scene() == "TutorialScene") {
    settle(3);
    shot("tutorial");
    // The next hint points at the play button.
    if (cmd({{"cmd", "press"}, {"object", "TutorialNextButton[0]"}})["ok"] == true) {
      frames(3);
      shot("tutorial-hint");
    }
    // The full name is preferred; any pressable button with "Skip" in its name will do otherwise.
    std::string skip = buttonNamed("SkipTutorialButton");
    if (skip.empty()) {
      skip = buttonNamed("Skip");
    }
    if (!skip.empty()) {
      cmd({{"cmd", "press"}, {"object", skip}});
      frames(3);
      how += "pressed " + skip;
    } else {
      how += "no skip button in TutorialScene yet";
    }
  }
  if (scene() != "GameScene") {
    // Straight to the game, as a player who finished the tutorial would be.
    cmd({{"cmd", "kv"}, {"set", {{"tutorialCompleted", 1}}}});
    cmd({{"cmd", "load"}, {"scene", "GameScene"}});
    // `how` still ends in ", " when play was pressed but no tutorial came, giving "pressed
    // PlayButton, loaded GameScene". After a skip attempt the parts are joined with "; " instead.
    how += (how.empty() || how.ends_with(", ") ? "" : "; ") + std::string("loaded GameScene");
  }
  settle();
  // Decided after settling, so it reflects the scene that actually stayed loaded.
  inGame_ = scene() == "GameScene";
  shot("game");
  line("skip tutorial", how + " -> " + scene());
}

// Runs one operation and reports the field `what` before and after it, next to the coin and candy
// now held. A refused operation prints "skipped" with the reason and the message of an alert, if
// one came up.
void DemoRun::economyStep(const std::string& step, const std::string& op, const json& args,
                          const char* what) {
  const json before = fields();
  std::string why;
  const std::string how = act(op, args, why);
  if (how.empty()) {
    line(step, "skipped: " + why + alertNote());
    return;
  }
  settle(3);
  const json after = fields();
  // Taken before alertNote() below closes an alert, so the picture still shows it.
  shot(step);
  line(step, how + "; " + what + " " + number(before, what) + " -> " + number(after, what) + ", coin " +
                 number(after, "coin") + ", candy " + number(after, "candy") + alertNote());
}

void DemoRun::candyGames() {
  if (!inGame_) {
    line("candy game", "skipped: not in GameScene");
    return;
  }
  // A chest drops only now and then: play again, up to a bound, so that the chest step has one.
  for (int game = 0; game < kMaxCandyGames && !chestOffered_; ++game) {
    // An alert or unfinished work left from the previous game could keep the play button from
    // working.
    closeAlert();
    settle(2);
    const bool firstGame = games_ == 0;
    const BotGame g = playCandyGame(session_, driver_, settings_.candyGameSeconds, [&](int frame) {
      // Frame 300 is five seconds in, when a game is well under way. Only the first game gets a
      // picture.
      if (firstGame && frame == 300) {
        shot("candy-game");
      }
    });
    if (!g.started) {
      line("candy game", "skipped: " + g.how + alertNote());
      // A game that cannot start ends the step; trying again would meet the same scene.
      return;
    }
    ++games_;
    pumpkins_ += g.pumpkins;
    chestOffered_ = g.chestOffered;
    // For a game over before the callback reached frame 300. The end is looked for at frames 299
    // and 314: the first gives 4.98 s and a picture here, the second comes after the callback
    // already took one.
    if (firstGame && g.seconds < 5.0) {
      shot("candy-game");
    }
    const json f = fields();
    line("candy game", g.how + "; bot played " + std::to_string(static_cast<int>(g.seconds)) + " s" +
                           (g.ended ? "" : " (stopped)") + ", caught " + std::to_string(g.pumpkins) +
                           " pumpkins and " + std::to_string(g.chestCubes) + " chest cubes, " +
                           (g.chestOffered ? "a chest to open" : "no chest") + "; candy " +
                           number(f, "candy"));
  }
}

// Looks for the button itself instead of trusting chestOffered_, so it works from what is on
// screen now.
void DemoRun::chest() {
  const std::string open = buttonFor("openChest");
  if (open.empty()) {
    line("chest", "skipped: no chest in " + std::to_string(games_) + " candy games" + alertNote());
    return;
  }
  shot("chest-waiting");
  cmd({{"cmd", "press"}, {"object", open}});
  frames(90);  // the lid's clip
  // Read before the chest is closed, while the type and income are those of the chest just opened.
  // The candy total is read afresh at the end.
  const json f = fields();
  shot("chest");
  // Closed with whatever the chest screen now offers to take the candy and go back.
  std::string close;
  // Tried in this order, and the first op with a pressable button is used.
  for (const char* op : {"closeChest", "chestCloseButtonPressed", "openChest"}) {
    close = buttonFor(op);
    if (!close.empty()) {
      break;
    }
  }
  if (!close.empty()) {
    cmd({{"cmd", "press"}, {"object", close}});
    frames(60);
  }
  settle(2);
  line("chest", "pressed " + open + "; " + number(f, "chestType") + " chest with " +
                    number(f, "chestIncome") + " candy" +
                    (close.empty() ? ", no button to close it" : ", closed with " + close) + "; candy now " +
                    number(fields(), "candy") + alertNote());
}

void DemoRun::waitForCoins() {
  const json before = fields();
  // Level 1's vehicle is back every five seconds of game time; a player keeps sending it out
  // while the income ticks. A minute of that pays for the first upgrade.
  int trips = 0;
  // Twelve rounds of 300 frames are 3600 frames, the 60 s of the summary; the few frames around
  // each press come on top.
  for (int i = 0; i < 12; ++i) {
    frames(300);
    closeAlert();
    const Answer answer = cmd({{"cmd", "press"}, {"object", "Vehicles[0]"}});
    // A press refused because the vehicle cannot be sent yet is no delivery and is not counted.
    if (answer.value("ok", false)) {
      ++trips;
    }
    // One frame lets the delivery take effect, so that an alert it raises can be closed before the
    // next round.
    frames(1);
    closeAlert();
  }
  const json after = fields();
  shot("coins");
  line("wait for coins", "60 s of play, " + std::to_string(trips) + " more deliveries; coin " +
                             number(before, "coin") + " -> " + number(after, "coin"));
}

void DemoRun::rewardedAd() {
  closeAlert();
  // Filling must be on before settling, so that the ad work has a chance to finish and the ad
  // buttons to appear.
  cmd({{"cmd", "ads"}, {"fill", true}});
  settle();
  const json before = fields();
  std::string button;
  // The chest's ad comes first, then the video button, then the offline income one; the first that
  // can be pressed is taken.
  for (const char* op : {"chestAdButtonPressed", "toVideo", "offlineIncomeAdButtonPressed"}) {
    button = buttonFor(op);
    if (!button.empty()) {
      break;
    }
  }
  if (button.empty()) {
    line("rewarded ad", "skipped: no rewarded ad button on screen");
    return;
  }
  cmd({{"cmd", "press"}, {"object", button}});
  settle(2);
  // A press alone does not prove that an ad was shown, so the ad network is asked.
  const auto ad = session_.ads().onScreen();
  if (!ad) {
    line("rewarded ad", "pressed " + button + "; no ad came on screen");
    return;
  }
  frames(60);
  shot("rewarded-ad");
  cmd({{"cmd", "ads"}, {"finish", "reward"}});
  // The reward arrives as a completion; without settling, the amounts read next could still be the
  // old ones.
  settle();
  const json after = fields();
  line("rewarded ad", "pressed " + button + ", watched \"" + ad->title + "\"; gem " + number(before, "gem") +
                          " -> " + number(after, "gem") + ", candy " + number(before, "candy") + " -> " +
                          number(after, "candy"));
}

// Skipped steps do not change the exit code: it is 2 when the picture folder cannot be made,
// before anything is played, and 0 otherwise.
int DemoRun::run() {
  if (settings_.screenshotDir) {
    std::error_code ec;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(*settings_.screenshotDir, ec);
    if (ec) {
      out_ << "demo: cannot make " << *settings_.screenshotDir << ": " << ec.message() << '\n';
      return 2;
    }
  }
  menu();
  tutorial();
  panels();
  candyGames();
  chest();
  // The order matters: the sale and the minute of play earn the coins that the upgrade and then
  // the unlock spend. The ones that cannot be paid are reported as skipped.
  economyStep("sell", "transport", json::array({0}), "coin");
  waitForCoins();
  economyStep("upgrade", "upgrade", json::array({0}), "coin");
  economyStep("unlock", "unlockLevel", json::array({1}), "level");
  rewardedAd();
  // Kept near the end because it moves the clock and loads the scene anew, which would change the
  // ground under any step after it.
  offlineIncome();
  cmd({{"cmd", "quit"}});
  line("quit", "saved and closed");
  // The average is a whole number, rounded down: 25 pumpkins in 2 games print as 12. With no games
  // it is left out, which also avoids dividing by zero.
  out_ << "demo: the bot caught " << pumpkins_ << " pumpkins in " << games_ << " candy games"
       << (games_ > 0 ? " (" + std::to_string(pumpkins_ / games_) + " a game)" : std::string()) << '\n';
  return 0;
}

}  // namespace

std::optional<engine::Vec2> botAim(const engine::Scene& scene) {
  // One walk over the scene every frame: the ball, and what may be caught (pumpkins, then chest
  // cubes, each in the scene's order).
  const engine::GameObject* ball = nullptr;
  std::vector<const engine::GameObject*> pumpkins;
  std::vector<const engine::GameObject*> chests;
  scene.forEachObject([&](const engine::GameObject& o) {
    // The first object tagged "Player" is the ball, even if inactive; the check after the walk
    // then gives no aim at all.
    if (ball == nullptr && o.tag() == "Player") {
      ball = &o;
    } else if (o.tag() == "Pumpkin" || o.tag() == "Chest") {
      if (o.activeInHierarchy() && !o.isDestroyed()) {
        (o.tag() == "Pumpkin" ? pumpkins : chests).push_back(&o);
      }
    }
  });
  if (ball == nullptr || !ball->activeInHierarchy()) {
    return std::nullopt;
  }
  const engine::GameObject* lowest = nullptr;
  // Starts at infinity so that the first candidate is taken whatever its height.
  float lowestY = std::numeric_limits<float>::infinity();
  for (const auto* candidates : {&pumpkins, &chests}) {
    for (const engine::GameObject* o : *candidates) {
      // Only what is still above the ball can be caught.
      if (o->position().y < ball->position().y) {
        continue;
      }
      // Strictly lower, so on equal heights the earlier one stays, and a pumpkin wins over a chest
      // cube.
      if (o->position().y < lowestY) {
        lowestY = o->position().y;
        lowest = o;
      }
    }
  }
  if (lowest == nullptr) {
    return std::nullopt;
  }
  const engine::Camera& camera = scene.camera();
  // Both points go through the camera because the pointer works in screen pixels while the heights
  // above were compared in world units.
  const engine::Vec3 target = camera.worldToScreen(lowest->position());
  const engine::Vec3 self = camera.worldToScreen(ball->position());
  return engine::Vec2{target.x, self.y};
}

// Waits for the record, presses play, steers until the end or the time limit, then lets go and
// looks for a chest. If no game starts, `started` stays false and `how` says why.
BotGame playCandyGame(Session& session, Driver& driver, double maxSeconds,
                      const std::function<void(int frame)>& everyFrame) {
  BotGame game;
  auto frame = [&] { driver.handle({{"cmd", "frames"}, {"n", 1}, {"dt", kFrame}}); };
  // The player's record comes from the cloud first (the loading cover is up until then); give it
  // a bounded while, as a player would wait for the cover to go.
  for (int i = 0; i < 50; ++i) {
    // A scene without this field does not wait at all. Otherwise there are at most 50 rounds of 6
    // frames, five seconds of game time, and then play is tried regardless.
    const auto loaded = controllerField(session, "recordLoaded");
    if (!loaded || *loaded == true) {
      break;
    }
    driver.handle({{"cmd", "idle"}});
    driver.handle({{"cmd", "frames"}, {"n", 6}, {"dt", kFrame}});
  }
  std::string button = pressableButtonFor(driver, "play");
  if (button.empty()) {
    game.how = "no pressable play button";
    return game;
  }
  const Answer pressed = driver.handle({{"cmd", "press"}, {"object", button}});
  if (pressed["ok"] != true) {
    game.how = pressed["error"].get<std::string>();
    return game;
  }
  frame();
  frame();
  // Checked after two frames, which give the press time to act. A scene that has no such field is
  // taken as started.
  if (const auto playing = controllerField(session, "isPlaying"); playing && *playing != true) {
    game.how = "pressed " + button + ", but no game started";
    return game;
  }
  game.started = true;
  game.how = "pressed " + button;
  // The catches: a frame with one plays a score sound; the caught units then tell pumpkins (one
  // each) from chest cubes (fifty each).
  std::uint64_t cursor = session.engine().audio().events().end();
  double counted = 0;
  // Turns the growth of the unit counter since the last call into catches. A growth of 101 gives
  // two chest cubes and one pumpkin; the split holds while fewer than 50 pumpkins are caught
  // between two calls.
  auto count = [&] {
    const auto crushed = controllerField(session, "GameHandler.crushedCandies");
    if (!crushed) {
      return;
    }
    const double units = crushed->get<double>();
    const int delta = static_cast<int>(std::lround(units - counted));
    // Updated before the early return, so that after a drop of the counter the next growth is
    // measured from the new value.
    counted = units;
    if (delta <= 0) {
      return;
    }
    game.chestCubes += delta / 50;
    game.pumpkins += delta % 50;
  };
  const int maxFrames = static_cast<int>(maxSeconds * 60);
  int n = 0;
  for (; n < maxFrames; ++n) {
    // The pointer is set before the frame runs, so that frame already sees it; with nothing to
    // chase it is released.
    if (const auto aim = botAim(session.engine().scene())) {
      driver.handle({{"cmd", "pointer"}, {"x", aim->x}, {"y", aim->y}, {"down", true}});
    } else {
      driver.handle({{"cmd", "pointer"}, {"x", 0}, {"y", 0}, {"down", false}});
    }
    frame();
    for (const engine::SoundEvent& e : session.engine().audio().events().readSince(cursor)) {
      // One call covers everything caught in this frame, since count() works on the difference, so
      // the remaining sounds need no look.
      if (!e.stop && (e.object == "ScoreSound" || e.object == "SpecialScoreSound")) {
        count();
        break;
      }
    }
    if (everyFrame) {
      everyFrame(n);
    }
    // Looks for the end once every 15 frames, a quarter of a second, so the reported time can run
    // over by about that much.
    if (n % 15 == 14) {
      const auto playing = controllerField(session, "isPlaying");
      // Without an isPlaying field, the game counts as over when the object tagged "Player" is
      // gone.
      if (playing ? *playing == false : session.engine().scene().findWithTag("Player") == nullptr) {
        game.ended = true;
        break;
      }
    }
  }
  // Picks up units whose score sound was not seen in the loop.
  count();
  game.seconds = n / 60.0;
  // Released so that the pointer does not stay down in the screens after the game; the ten frames
  // give a chest offer time to appear.
  driver.handle({{"cmd", "pointer"}, {"x", 0}, {"y", 0}, {"down", false}});
  for (int i = 0; i < 10; ++i) {
    frame();
  }
  game.chestOffered = !pressableButtonFor(driver, "openChest").empty();
  return game;
}

Driver::Screenshot softwareScreenshots(Session& session, int windowWidth, int windowHeight) {
  // Shared, so that copies of the callback use one renderer; a unique_ptr captured directly would
  // make the lambda impossible to copy. The session is held by reference and must outlive the
  // callback.
  auto frame = std::make_shared<std::unique_ptr<frontend::SoftwareFrame>>();
  return [&session, frame, windowWidth, windowHeight](const std::string& file, std::string* error) {
    engine::Engine& engine = session.engine();
    // Both sizes must be positive: 640 by 0 falls back to the engine's own screen size.
    const bool window = windowWidth > 0 && windowHeight > 0;
    const int w = window ? windowWidth : engine.screenWidth();
    const int h = window ? windowHeight : engine.screenHeight();
    // The renderer is kept between pictures and made again only when the size changes. If making
    // it fails, the pointer stays empty and the next picture tries again.
    if (!*frame || (*frame)->width() != w || (*frame)->height() != h) {
      *frame = frontend::SoftwareFrame::create(w, h, error);
      if (!*frame) {
        return false;
      }
    }
    frontend::FrameView view;
    view.scene.seconds = engine.time().timeAsDouble();
    view.ad = session.ads().onScreen();
    (*frame)->draw(engine.scene(), view);
    return (*frame)->savePng(file, error);
  };
}

int runDemo(Session& session, Driver& driver, const DemoSettings& settings, std::ostream& out) {
  return DemoRun(session, driver, settings, out).run();
}

}  // namespace app
