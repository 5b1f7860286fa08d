#include "app/demo.h"

#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>

#include "engine/button.h"
#include "engine/game_object.h"
#include "frontend/software_frame.h"

namespace app {
namespace {

using json = nlohmann::json;
using Answer = nlohmann::ordered_json;

constexpr float kFrame = 1.0f / 60.0f;

class DemoRun {
 public:
  DemoRun(Session& session, Driver& driver, const DemoSettings& settings, std::ostream& out)
      : session_(session), driver_(driver), settings_(settings), out_(out) {}

  int run();

 private:
  Answer cmd(const json& c) { return driver_.handle(c); }
  void frames(int n) { cmd({{"cmd", "frames"}, {"n", n}, {"dt", kFrame}}); }
  // Lets cloud and ad completions land and the frames after them apply them.
  void settle(int n = 10) {
    for (int i = 0; i < 3; ++i) {
      cmd({{"cmd", "idle"}});
      frames(n);
    }
  }
  std::string scene() { return session_.engine().scene().name(); }
  json fields() {
    Answer d = cmd({{"cmd", "dump"}});
    return d.contains("fields") ? json::parse(d["fields"].dump()) : json::object();
  }
  static std::string number(const json& f, const char* key) {
    if (!f.contains(key)) return "?";
    std::ostringstream s;
    s.precision(6);
    if (f[key].is_number()) s << f[key].get<double>(); else s << f[key].dump();
    return s.str();
  }
  // The pressable button bound to `op` (with `args`, when given), or "".
  std::string buttonFor(const std::string& op, const json& args = nullptr);
  std::string buttonNamed(const std::string& part);
  // Presses the op's button, or calls the op when no button offers it now. Answers how, or "".
  std::string act(const std::string& op, const json& args, std::string& why);
  void shot(const std::string& name);
  void line(const std::string& step, const std::string& summary) {
    out_ << "demo " << ++step_ << " " << step << ": " << summary << '\n' << std::flush;
  }

  void menu();
  void tutorial();
  void economyStep(const std::string& step, const std::string& op, const json& args, const char* what);
  void candyGame();
  void chest();
  void rewardedAd();

  Session& session_;
  Driver& driver_;
  const DemoSettings& settings_;
  std::ostream& out_;
  int step_ = 0;
  bool inGame_ = false;
};

std::string DemoRun::buttonFor(const std::string& op, const json& args) {
  const Answer list = cmd({{"cmd", "buttons"}});
  for (const auto& b : list["buttons"]) {
    if (b["op"] != op) continue;
    if (!args.is_null() && json::parse(b["args"].dump()) != args) continue;
    return b["object"].get<std::string>();
  }
  return "";
}

std::string DemoRun::buttonNamed(const std::string& part) {
  const Answer list = cmd({{"cmd", "buttons"}});
  for (const auto& b : list["buttons"]) {
    const std::string name = b["object"].get<std::string>();
    if (name.find(part) != std::string::npos) return name;
  }
  return "";
}

std::string DemoRun::act(const std::string& op, const json& args, std::string& why) {
  if (const std::string b = buttonFor(op, args); !b.empty()) {
    const Answer a = cmd({{"cmd", "press"}, {"object", b}});
    if (a["ok"] == true) return "pressed " + b;
    why = a["error"].get<std::string>();
    return "";
  }
  const Answer a = cmd({{"cmd", "call"}, {"op", op}, {"args", args}});
  if (a["ok"] == true) return "called " + op;
  why = a["error"].get<std::string>();
  return "";
}

void DemoRun::shot(const std::string& name) {
  if (!settings_.screenshotDir) return;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%02d-", step_ + 1);
  const std::string file = (std::filesystem::path(*settings_.screenshotDir) / (prefix + name + ".png")).string();
  const Answer a = cmd({{"cmd", "screenshot"}, {"file", file}});
  if (a["ok"] != true) out_ << "demo: screenshot " << file << " failed: " << a["error"].get<std::string>() << '\n';
}

void DemoRun::menu() {
  settle(20);
  const Answer list = cmd({{"cmd", "buttons"}});
  std::string names;
  for (const auto& b : list["buttons"]) names += (names.empty() ? "" : ", ") + b["object"].get<std::string>();
  shot("menu");
  line("menu", scene() + " with " + std::to_string(list["buttons"].size()) + " buttons" +
                   (names.empty() ? "" : " (" + names + ")"));
}

void DemoRun::tutorial() {
  std::string play = buttonFor("onPlayButtonPressed");
  if (play.empty()) play = buttonNamed("Play");
  std::string how;
  if (!play.empty()) {
    cmd({{"cmd", "press"}, {"object", play}});
    frames(3);
    how = "pressed " + play + ", ";
  }
  if (scene() == "TutorialScene") {
    std::string skip = buttonNamed("Skip");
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
    how += (how.empty() || how.ends_with(", ") ? "" : "; ") + std::string("loaded GameScene");
  }
  settle();
  inGame_ = scene() == "GameScene";
  shot("game");
  line("skip tutorial", how + " -> " + scene());
}

void DemoRun::economyStep(const std::string& step, const std::string& op, const json& args, const char* what) {
  const json before = fields();
  std::string why;
  const std::string how = act(op, args, why);
  if (how.empty()) {
    line(step, "skipped: " + why);
    return;
  }
  settle(3);
  const json after = fields();
  shot(step);
  line(step, how + "; " + what + " " + number(before, what) + " -> " + number(after, what) + ", coin " +
                 number(after, "coin") + ", candy " + number(after, "candy"));
}

std::optional<engine::Vec2> botAim(const engine::Scene& scene) {
  const engine::GameObject* ball = scene.findWithTag("Player");
  if (ball == nullptr || !ball->activeInHierarchy()) return std::nullopt;
  const engine::GameObject* lowest = nullptr;
  float lowestY = std::numeric_limits<float>::infinity();
  for (const char* tag : {"Pumpkin", "Chest"}) {
    for (const engine::GameObject* o : scene.findAllWithTag(tag)) {
      if (!o->activeInHierarchy() || o->isDestroyed()) continue;
      // Only what is still above the ball can be caught.
      if (o->position().y < ball->position().y) continue;
      if (o->position().y < lowestY) {
        lowestY = o->position().y;
        lowest = o;
      }
    }
  }
  if (lowest == nullptr) return std::nullopt;
  const engine::Camera& camera = scene.camera();
  const engine::Vec3 target = camera.worldToScreen(lowest->position());
  const engine::Vec3 self = camera.worldToScreen(ball->position());
  return engine::Vec2{target.x, self.y};
}

void DemoRun::candyGame() {
  if (!inGame_) {
    line("candy game", "skipped: not in GameScene");
    return;
  }
  std::string why;
  const std::string how = act("play", json::array(), why);
  if (how.empty()) {
    line("candy game", "skipped: " + why);
    return;
  }
  frames(2);
  const int maxFrames = static_cast<int>(settings_.candyGameSeconds * 60);
  int frame = 0;
  bool shotTaken = false;
  for (; frame < maxFrames; ++frame) {
    const auto aim = botAim(session_.engine().scene());
    if (aim) {
      cmd({{"cmd", "pointer"}, {"x", aim->x}, {"y", aim->y}, {"down", true}});
    } else {
      cmd({{"cmd", "pointer"}, {"x", 0}, {"y", 0}, {"down", false}});
    }
    frames(1);
    if (!shotTaken && frame == 300) {
      shot("candy-game");
      shotTaken = true;
    }
    if (frame % 15 == 14) {
      const json f = fields();
      if (f.contains("isPlaying") && f["isPlaying"] == false) break;
      if (!f.contains("isPlaying") && session_.engine().scene().findWithTag("Player") == nullptr) break;
    }
  }
  cmd({{"cmd", "pointer"}, {"x", 0}, {"y", 0}, {"down", false}});
  frames(2);
  if (!shotTaken) shot("candy-game");
  const json f = fields();
  line("candy game", how + "; bot played " + std::to_string(frame / 60) + " s, caught " +
                         number(f, "GameHandler.crushedCandies") + " units, high score " + number(f, "highScore") +
                         ", candy " + number(f, "candy"));
}

void DemoRun::chest() {
  const std::string open = buttonFor("openChest");
  if (open.empty()) {
    line("chest", "skipped: no chest to open after this candy game");
    return;
  }
  cmd({{"cmd", "press"}, {"object", open}});
  frames(90);  // the lid's clip
  const json f = fields();
  shot("chest");
  if (const std::string close = buttonFor("openChest"); !close.empty()) {
    cmd({{"cmd", "press"}, {"object", close}});
    frames(30);
  }
  line("chest", "pressed " + open + "; " + number(f, "chestType") + " chest with " + number(f, "chestIncome") +
                    " candy, candy now " + number(fields(), "candy"));
}

void DemoRun::rewardedAd() {
  cmd({{"cmd", "ads"}, {"fill", true}});
  settle();
  const json before = fields();
  std::string button;
  for (const char* op : {"chestAdButtonPressed", "toVideo", "offlineIncomeAdButtonPressed"}) {
    button = buttonFor(op);
    if (!button.empty()) break;
  }
  if (button.empty()) {
    line("rewarded ad", "skipped: no rewarded ad button on screen");
    return;
  }
  cmd({{"cmd", "press"}, {"object", button}});
  settle(2);
  const auto ad = session_.ads().onScreen();
  if (!ad) {
    line("rewarded ad", "pressed " + button + "; no ad came on screen");
    return;
  }
  frames(60);
  shot("rewarded-ad");
  cmd({{"cmd", "ads"}, {"finish", "reward"}});
  settle();
  const json after = fields();
  line("rewarded ad", "pressed " + button + ", watched \"" + ad->title + "\"; gem " + number(before, "gem") + " -> " +
                          number(after, "gem") + ", candy " + number(before, "candy") + " -> " + number(after, "candy"));
}

int DemoRun::run() {
  if (settings_.screenshotDir) {
    std::error_code ec;
    std::filesystem::create_directories(*settings_.screenshotDir, ec);
    if (ec) {
      out_ << "demo: cannot make " << *settings_.screenshotDir << ": " << ec.message() << '\n';
      return 2;
    }
  }
  menu();
  tutorial();
  economyStep("sell", "transport", json::array({0}), "coin");
  economyStep("upgrade", "upgrade", json::array({0}), "coin");
  economyStep("unlock", "unlockLevel", json::array({1}), "level");
  candyGame();
  chest();
  rewardedAd();
  cmd({{"cmd", "quit"}});
  line("quit", "saved and closed");
  return 0;
}

}  // namespace

Driver::Screenshot softwareScreenshots(Session& session) {
  auto frame = std::make_shared<std::unique_ptr<frontend::SoftwareFrame>>();
  return [&session, frame](const std::string& file, std::string& error) {
    engine::Engine& engine = session.engine();
    try {
      if (!*frame || (*frame)->width() != engine.screenWidth() || (*frame)->height() != engine.screenHeight()) {
        *frame = std::make_unique<frontend::SoftwareFrame>(engine.screenWidth(), engine.screenHeight());
      }
    } catch (const std::exception& e) {
      error = e.what();
      return false;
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
