/*
 * Carries out JSON commands against a running session, so a script can play and inspect the game
 * without a window or a player. A line read from the input is parsed, looked up by its "cmd"
 * string in a table of handlers, run to completion on the calling thread and answered with one
 * JSON line. Handlers report unusable arguments by throwing, and the dispatcher turns the throw
 * into an answer, so the next command still runs. The session is shared and keeps its state
 * between commands, so their order matters: a dump shows what earlier frames, presses and loads
 * left behind. Cloud and sign-in commands block until their callback has reported from another
 * thread or a timeout passes.
 */
#include "app/driver.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/json_line.h"
#include "app/object_json.h"
#include "engine/button.h"
#include "engine/game_object.h"
#include "game/scene_controller.h"

namespace app {
namespace {

using json = nlohmann::json;
using Answer = nlohmann::ordered_json;

// A command whose arguments are unusable; answered as {"ok":false,"error":what()}.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Answers are ordered JSON, so "ok" stays the first key and whatever a handler adds follows in the
// order it was assigned.
Answer ok() {
  return Answer{{"ok", true}};
}

// The fallback covers only an absent key. A key that is present with the wrong type, null
// included, is an error even where a default exists.
double number(const json& c, const char* key, std::optional<double> fallback = std::nullopt) {
  if (!c.contains(key)) {
    if (fallback) {
      return *fallback;
    }
    throw CommandError(std::string("missing \"") + key + "\"");
  }
  const json& v = c.at(key);
  if (!v.is_number()) {
    throw CommandError(std::string("\"") + key + "\" must be a number");
  }
  const double d = v.get<double>();
  // JSON text has no spelling for NaN or infinity, but a json value built in code can hold them.
  // NaN would slip through range checks such as dt < 0 || dt > 3600, because each comparison with
  // it is false.
  if (!std::isfinite(d)) {
    throw CommandError(std::string("\"") + key + "\" must be finite");
  }
  return d;
}

// There is no default here: an absent key and a value of another type give the same error. An
// empty string passes, so callers that look something up by it must handle finding nothing.
std::string text(const json& c, const char* key) {
  if (!c.contains(key) || !c.at(key).is_string()) {
    throw CommandError(std::string("\"") + key + "\" must be a string");
  }
  return c.at(key).get<std::string>();
}

// Waits for a callback that runs on another thread, at most `timeout`.
template <class Result>
class Completion {
 public:
  std::function<void(const Result&)> callback() {
    return [this](const Result& r) {
      std::lock_guard lock(mutex_);
      result_ = r;
      cv_.notify_all();
    };
  }
  // The predicate makes the order of events irrelevant: a result stored before the wait begins is
  // returned at once, and a spurious wake-up goes back to waiting. On timeout the optional comes
  // back empty, which callers must check before reading it.
  std::optional<Result> wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [this] { return result_.has_value(); });
    return result_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Result> result_;
};

// Shared by idle, sign-in and the cloud reads and writes. Their error messages spell out "10 s",
// so change the texts together with this value.
constexpr std::chrono::seconds kIdleTimeout{10};

}  // namespace

Driver::Driver(Session& session, Screenshot screenshot)
    : session_(session), screenshot_(std::move(screenshot)) {
  // Only what happens from now on is reported by the first dump.
  soundCursor_ = session_.engine().audio().events().end();
  logCursor_ = session_.engine().log().lines().end();
}

int Driver::run(std::istream& in, std::ostream& out) {
  std::string line;
  // quit_ is tested before reading, so no line after a quit command is consumed.
  while (!quit_ && std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      continue;
    }
    // Flushed after each answer, so a program at the other end of a pipe can wait for the reply
    // before it sends its next command. Blank lines get no answer, which matters to a caller
    // pairing lines with replies.
    out << toJsonLine(handleLine(line)) << '\n' << std::flush;
  }
  if (!quit_) {
    session_.quit();  // end of input: leave as a player closing the app would
  }
  return 0;
}

Answer Driver::handleLine(const std::string& line) {
  json command;
  try {
    command = json::parse(line);
  } catch (const json::parse_error&) {
    return Answer{{"ok", false}, {"error", "not a JSON line"}};
  }
  return handle(command);
}

Answer Driver::handle(const json& command) {
  using Handler = Answer (Driver::*)(const json&);
  static const std::map<std::string, Handler, std::less<>> kCommands = {
      {"frames", &Driver::frames},   {"load", &Driver::load},       {"idle", &Driver::idle},
      {"call", &Driver::call},       {"buttons", &Driver::buttons}, {"press", &Driver::press},
      {"pointer", &Driver::pointer}, {"dump", &Driver::dump},       {"object", &Driver::object},
      {"kv", &Driver::kv},           {"clock", &Driver::clock},     {"auth", &Driver::auth},
      {"cloud", &Driver::cloud},     {"ads", &Driver::ads},         {"screenshot", &Driver::screenshot},
      {"pause", &Driver::pause},     {"quit", &Driver::quit},       {"tuning", &Driver::tuning},
  };
  // The order of the tests matters: contains must succeed before the const operator[] is used,
  // since indexing a const object with a missing key is undefined.
  if (!command.is_object() || !command.contains("cmd") || !command["cmd"].is_string()) {
    return Answer{{"ok", false}, {"error", "a command is an object with a \"cmd\" string"}};
  }
  const auto it = kCommands.find(command["cmd"].get<std::string>());
  if (it == kCommands.end()) {
    return Answer{{"ok", false}, {"error", "unknown command: " + command["cmd"].get<std::string>()}};
  }
  try {
    // Handlers may assume that the command is an object. CommandError carries their own wording;
    // json::exception comes from the library's typed reads, for example "down":"yes" where a
    // boolean is expected. Other exception types pass through to the caller.
    return (this->*(it->second))(command);
  } catch (const CommandError& e) {
    return Answer{{"ok", false}, {"error", e.what()}};
  } catch (const json::exception& e) {
    return Answer{{"ok", false}, {"error", std::string("bad arguments: ") + e.what()}};
  }
}

Answer Driver::frames(const json& c) {
  const double n = number(c, "n", 1.0);
  const double dt = number(c, "dt", 1.0 / 60.0);
  // Checked while still a double, so the cast to long below is exact: 2.5 and -1 are refused,
  // while 0 runs no frame and still answers ok. With the default dt, an n of 90 plays 1.5 seconds
  // of game time.
  if (n < 0 || n != std::floor(n) || n > 10'000'000) {
    throw CommandError("\"n\" must be a whole number of frames");
  }
  if (dt < 0 || dt > 3600) {
    throw CommandError("\"dt\" must be between 0 and 3600 seconds");
  }
  for (long i = 0; i < static_cast<long>(n); ++i) {
    session_.frame(static_cast<float>(dt));
  }
  return ok();
}

Answer Driver::load(const json& c) {
  const std::string name = text(c, "scene");
  if (!session_.engine().scenes().hasScene(name)) {
    throw CommandError("unknown scene: " + name);
  }
  if (session_.engine().loadSceneNow(name) == nullptr) {
    throw CommandError("the scene could not be loaded");
  }
  return ok();
}

Answer Driver::idle(const json&) {
  // One deadline covers both waits and all rounds. If the cloud takes 4 s to settle, the ads have
  // at most 6 s left. The remaining time can turn negative, hence the clamp to zero in the calls
  // below.
  const auto deadline = std::chrono::steady_clock::now() + kIdleTimeout;
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  // Cloud completions can queue ad work and the other way round, so settle both until neither moves.
  for (;;) {
    const bool cloudIdle = session_.connection().waitIdle(std::max(left(), std::chrono::milliseconds(0)));
    const bool adsIdle = session_.ads().waitUntilIdle(std::max(left(), std::chrono::milliseconds(0)));
    if (cloudIdle && adsIdle && session_.connection().pendingCount() == 0 && session_.ads().inFlight() == 0) {
      return ok();
    }
    if (left() <= std::chrono::milliseconds(0)) {
      return Answer{{"ok", false}, {"error", "still busy after 10 s"}};
    }
    // Writes waiting out a retry delay keep pendingCount above zero; they are not "in flight".
    if (cloudIdle && adsIdle) {
      return ok();
    }
  }
}

Answer Driver::call(const json& c) {
  game::SceneController* controller = game::findController(session_.engine().scene());
  if (controller == nullptr) {
    throw CommandError("this scene has no controller");
  }
  std::string error;
  // An operation without arguments may leave "args" out; it then receives an empty array rather
  // than null.
  const json args = c.contains("args") ? c.at("args") : json::array();
  if (!controller->operations().call(text(c, "op"), args, &error)) {
    throw CommandError(error);
  }
  return ok();
}

Answer Driver::buttons(const json&) {
  Answer list = Answer::array();
  session_.engine().scene().forEachObject([&](engine::GameObject& object) {
    for (engine::Button* button : object.getComponents<engine::Button>()) {
      // Lists only what can be pressed now. An object with several Button components yields one
      // entry for each of them, under the same object name.
      if (!button->pressable()) {
        continue;
      }
      list.push_back(Answer{{"object", object.name()}, {"op", button->op()}, {"args", button->args()}});
    }
  });
  Answer answer = ok();
  answer["buttons"] = std::move(list);
  return answer;
}

Answer Driver::press(const json& c) {
  const std::string name = text(c, "object");
  engine::GameObject* object = session_.engine().scene().find(name);
  if (object == nullptr) {
    throw CommandError("no object named " + name);
  }
  engine::Button* button = object->getComponent<engine::Button>();
  if (button == nullptr) {
    throw CommandError(name + " is not a button");
  }
  // The conditions are tested one at a time so that the answer names the reason. The first failing
  // one wins: a button that is both hidden and disabled is reported as hidden.
  if (!object->activeInHierarchy()) {
    throw CommandError(name + " is hidden");
  }
  if (!button->enabled()) {
    throw CommandError(name + " is disabled");
  }
  if (!button->interactable()) {
    throw CommandError(name + " is not interactable");
  }
  if (!button->press()) {
    throw CommandError(name + " has no operation");
  }
  return ok();
}

Answer Driver::pointer(const json& c) {
  const double x = number(c, "x");
  const double y = number(c, "y");
  // Leaving "down" out means pressed, so lifting the pointer takes an explicit "down":false.
  const bool down = c.value("down", true);
  session_.engine().input().setPointer({static_cast<float>(x), static_cast<float>(y)}, down);
  return ok();
}

Answer Driver::dump(const json&) {
  engine::Engine& engine = session_.engine();
  engine::Scene& scene = engine.scene();
  Answer answer = ok();
  answer["scene"] = scene.name();
  Answer fields = Answer::object();
  // A scene without a controller is no error here, unlike in call; "fields" is then an empty
  // object.
  if (game::SceneController* controller = game::findController(scene)) {
    controller->dumpFields(fields);
  }
  answer["fields"] = std::move(fields);
  Answer objects = Answer::object();
  scene.forEachObject([&](engine::GameObject& object) {
    // Keys are object names, so unnamed objects are left out and, of several sharing a name, only
    // the first one visited appears. The object command looks up by path instead.
    if (!object.name().empty() && !objects.contains(object.name())) {
      objects[object.name()] = objectJson(object);
    }
  });
  answer["objects"] = std::move(objects);
  Answer mixer = Answer::object();
  for (const auto& [name, value] : engine.mixer().parameters()) {
    mixer[name] = value;
  }
  answer["mixer"] = std::move(mixer);
  Answer sounds = Answer::array();
  for (const engine::SoundEvent& e : engine.audio().events().readSince(soundCursor_)) {
    // Stop events share the stream with plays; only clips that were started are listed.
    if (!e.stop) {
      sounds.push_back(e.clip);
    }
  }
  answer["sounds"] = std::move(sounds);
  answer["camera"] = cameraJson(scene.camera());
  Answer log = Answer::array();
  for (const std::string& line : engine.log().lines().readSince(logCursor_)) {
    log.push_back(line);
  }
  answer["log"] = std::move(log);
  Answer urls = Answer::array();
  for (const std::string& url : engine.urls().drain()) {
    urls.push_back(url);
  }
  answer["urls"] = std::move(urls);
  return answer;
}

Answer Driver::object(const json& c) {
  const std::string path = text(c, "path");
  engine::GameObject* found = session_.engine().scene().findPath(path);
  if (found == nullptr) {
    throw CommandError("no object at " + path);
  }
  Answer answer = ok();
  answer["object"] = objectJson(*found);
  return answer;
}

Answer Driver::kv(const json& c) {
  platform::KeyValueStore& store = session_.store();
  // "set" is looked at first, so a command holding both keys writes and never reads.
  if (c.contains("set")) {
    const json& entries = c.at("set");
    if (!entries.is_object()) {
      throw CommandError("\"set\" must be an object of keys to values");
    }
    // Check everything first so a bad entry writes nothing.
    for (const auto& [key, value] : entries.items()) {
      // Fractions and booleans are refused: {"a":1,"b":1.5} fails on b, and a is not written
      // either.
      if (!value.is_string() && !value.is_number_integer()) {
        throw CommandError("\"" + key + "\" must be an integer or a string");
      }
    }
    for (const auto& [key, value] : entries.items()) {
      if (value.is_string()) {
        store.setString(key, value.get<std::string>());
      } else {
        store.setInt(key, value.get<std::int64_t>());
      }
    }
    return ok();
  }
  if (c.contains("get")) {
    const std::string key = text(c, "get");
    Answer answer = ok();
    const auto entry = store.get(key);
    // An absent key is a successful read whose value is null, so a caller can tell it from a
    // stored empty string or 0.
    if (!entry) {
      answer["value"] = nullptr;
    } else if (const auto* i = std::get_if<std::int64_t>(&*entry)) {
      answer["value"] = *i;
    } else {
      answer["value"] = std::get<std::string>(*entry);
    }
    return answer;
  }
  throw CommandError("kv takes \"set\" or \"get\"");
}

Answer Driver::clock(const json& c) {
  platform::SimulatedWallClock* clock = session_.simulatedClock();
  if (clock == nullptr) {
    throw CommandError("the clock is real in this run");
  }
  if (c.contains("set")) {
    const double t = number(c, "set");
    // The limit lies just under 2^53 (about 9.007e15), up to which a double holds each whole
    // number exactly, so the cast to 64 bits loses nothing.
    if (t != std::floor(t) || std::fabs(t) > 9.0e15) {
      throw CommandError("\"set\" must be whole seconds");
    }
    clock->set(static_cast<std::int64_t>(t));
  } else if (c.contains("advance")) {
    // Unlike "set", this takes fractions and negative amounts. With neither key the command only
    // reports the current time.
    clock->advance(number(c, "advance"));
  }
  Answer answer = ok();
  answer["now"] = clock->nowSeconds();
  return answer;
}

// The session's tuning: null until the game scene fixed it for a signed-in player.
Answer Driver::tuning(const json&) {
  return Answer{{"ok", true}, {"tuning", session_.liveTuning().describe()}};
}

Answer Driver::auth(const json& c) {
  platform::cloud::Auth& auth = session_.auth();
  // Sign-out wins if both flags are true. With neither, the command changes nothing and just
  // reports the uid, which is null when nobody is signed in.
  if (c.value("signout", false)) {
    auth.signOut();
  } else if (c.value("signin", false)) {
    Completion<platform::cloud::SignInResult> done;
    auth.signInAnonymously(done.callback());
    const auto result = done.wait(kIdleTimeout);
    if (!result) {
      throw CommandError("sign-in did not complete within 10 s");
    }
    if (!result->completed()) {
      throw CommandError("sign-in failed: " + (result->error
                                                   ? std::string(platform::cloud::name(*result->error))
                                                   : result->message));
    }
  }
  Answer answer = ok();
  const auto user = auth.currentUser();
  answer["uid"] = user ? Answer(user->userId()) : Answer(nullptr);
  return answer;
}

Answer Driver::cloud(const json& c) {
  platform::cloud::Database& database = session_.database();
  if (c.contains("mode")) {
    const std::string mode = text(c, "mode");
    if (mode != "online" && mode != "offline") {
      throw CommandError("\"mode\" is \"online\" or \"offline\"");
    }
    session_.connection().setOffline(mode == "offline");
    return ok();
  }
  if (c.contains("get")) {
    Completion<platform::cloud::ReadResult> done;
    database.reference(text(c, "get")).getValueAsync(done.callback());
    const auto result = done.wait(kIdleTimeout);
    if (!result) {
      throw CommandError("the read did not complete within 10 s");
    }
    if (!result->completed()) {
      throw CommandError("the read failed: " + result->message);
    }
    Answer answer = ok();
    // The stored JSON is returned as a string, not parsed into the answer, so the caller sees the
    // text as it was read. Null means that the read completed without a value.
    answer["json"] = result->rawJson ? Answer(*result->rawJson) : Answer(nullptr);
    return answer;
  }
  if (c.contains("put")) {
    Completion<platform::cloud::WriteResult> done;
    // "json" must be a string containing JSON, as in "json":"{\"n\":1}"; a nested object is
    // refused by text() before any write starts.
    database.reference(text(c, "put")).setRawJsonValueAsync(text(c, "json"), done.callback());
    const auto result = done.wait(kIdleTimeout);
    if (!result) {
      throw CommandError("the write did not complete within 10 s");
    }
    if (!result->completed()) {
      throw CommandError("the write failed: " + result->message);
    }
    return ok();
  }
  throw CommandError("cloud takes \"get\", \"put\" or \"mode\"");
}

Answer Driver::ads(const json& c) {
  platform::ads::HouseAdNetwork& ads = session_.ads();
  if (c.contains("fill")) {
    if (!c.at("fill").is_boolean()) {
      throw CommandError("\"fill\" must be true or false");
    }
    ads.setFill(c.at("fill").get<bool>());
    return ok();
  }
  if (c.contains("finish")) {
    const std::string how = text(c, "finish");
    if (how != "reward" && how != "close") {
      throw CommandError("\"finish\" is \"reward\" or \"close\"");
    }
    // Passes true for "reward" and false for "close". A false result means there was nothing to
    // finish, which is answered as an error so a script notices that its ad never appeared.
    if (!ads.finishOnScreen(how == "reward")) {
      throw CommandError("no ad is on screen");
    }
    return ok();
  }
  throw CommandError("ads takes \"fill\" or \"finish\"");
}

Answer Driver::screenshot(const json& c) {
  // The screenshot function is optional: a Driver built with an empty one still handles the other
  // commands.
  if (!screenshot_) {
    throw CommandError("screenshots are not available in this build");
  }
  std::string error;
  if (!screenshot_(text(c, "file"), &error)) {
    throw CommandError(error);
  }
  return ok();
}

Answer Driver::pause(const json& c) {
  // There is no default, so a command that forgets "paused" cannot change the state by accident.
  if (!c.contains("paused") || !c.at("paused").is_boolean()) {
    throw CommandError("\"paused\" must be true or false");
  }
  session_.engine().applicationPause(c.at("paused").get<bool>());
  return ok();
}

Answer Driver::quit(const json&) {
  session_.quit();
  // Ends the loop in run after this answer has been written, and keeps run from quitting the
  // session a second time.
  quit_ = true;
  return ok();
}

}  // namespace app
