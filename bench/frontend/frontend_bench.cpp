// Front-end figures (targets in brackets):
//   SoftwareFrame/Economy         one 540x960 software frame of the economy screen       (< 4 ms)
//   SoftwareFrame/CandyGame150    one 540x960 software frame of a candy game, 150 objects  (< 6 ms)
//   SoftwareFrame/EconomyLandscape1280x720  the economy screen in a 1280x720 window
//   StartToFirstMenuFrame         process start to the first drawn menu frame, embedded cloud,
//                                 fresh data folder; the frame is written as a PNG, which the
//                                 figure includes                                         (< 250 ms)
//                                 and the peak resident memory of a run that then plays a
//                                 candy game (counter peak_rss_mb)                         (< 120 MB)

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/session.h"
#include "engine/engine.h"
#include "frontend/bench_field.h"
#include "frontend/portrait_fit.h"
#include "frontend/software_frame.h"
#include "game/scene_controller.h"

namespace {

constexpr int kW = 540, kH = 960;

std::filesystem::path scratch(const char* what) {
  static int counter = 0;
  return std::filesystem::temp_directory_path() /
         ("candyworks-bench-" + std::string(what) + "-" + std::to_string(::getpid()) + "-" +
          std::to_string(counter++));
}

struct GameSession {
  std::filesystem::path dir = scratch("session");
  std::unique_ptr<app::Session> session;
  GameSession() {
    app::SessionOptions options;
    options.dataDir = dir;
    options.simulatedClock = true;
    options.clockStart = 1'700'000'000;  // a real date: energy and offline income behave as in play
    std::string error;
    session = app::Session::open(options, &error);
    if (session == nullptr) {
      std::fprintf(stderr, "the session did not open: %s\n", error.c_str());
      std::exit(1);
    }
    session->startGame();
    // The menu signs the new player in and writes the default record; the game scene reads it.
    settle("readyToPlay");
    session->engine().loadSceneNow("GameScene");
    settle("recordLoaded");
  }
  ~GameSession() {
    session.reset();
    std::filesystem::remove_all(dir);
  }
  // Runs frames until the scene's controller shows `flag` set (the loading cover is up until then).
  void settle(const char* flag) {
    for (int i = 0; i < 50; ++i) {
      nlohmann::ordered_json fields;
      if (auto* c = game::findController(session->engine().scene())) c->dumpFields(fields);
      if (i >= 3 && fields.contains(flag) && fields[flag] == true) break;
      session->connection().waitIdle(std::chrono::seconds(5));
      session->ads().waitUntilIdle(std::chrono::seconds(5));
      for (int f = 0; f < 10; ++f) session->frame(1.0f / 60);
    }
  }
};

void drawLoop(benchmark::State& state, engine::Scene& scene, int w = kW, int h = kH) {
  std::string error;
  const std::unique_ptr<frontend::SoftwareFrame> made = frontend::SoftwareFrame::create(w, h, &error);
  if (!made) {
    state.SkipWithError(error.c_str());
    return;
  }
  frontend::SoftwareFrame& frame = *made;
  frontend::FrameView view;
  for (auto _ : state) {
    view.scene.seconds += 1.0 / 60;
    frame.draw(scene, view);
    benchmark::DoNotOptimize(frame.pixel(w / 2, h / 2));
  }
}

void Economy(benchmark::State& state) {
  GameSession game;
  drawLoop(state, game.session->engine().scene());
}
BENCHMARK(Economy)->Name("SoftwareFrame/Economy")->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A landscape desktop window: the portrait screen in its middle, the backdrop beside it.
void EconomyLandscape(benchmark::State& state) {
  GameSession game;
  const frontend::PortraitArea area = frontend::portraitArea(1280, 720);
  game.session->engine().setScreenSize(area.w, area.h);
  drawLoop(state, game.session->engine().scene(), 1280, 720);
}
BENCHMARK(EconomyLandscape)
    ->Name("SoftwareFrame/EconomyLandscape1280x720")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

void CandyGame150(benchmark::State& state) {
  GameSession game;
  engine::Scene& scene = game.session->engine().scene();
  std::string error;
  auto* controller = game::findController(scene);
  if (controller != nullptr) controller->operations().call("play", nlohmann::json::array(), &error);
  for (int f = 0; f < 10; ++f) game.session->frame(1.0f / 60);
  // Whether the play field is what is drawn, or the economy screen still loading beneath it
  // (1: playing): the figure means little without it.
  nlohmann::ordered_json fields;
  if (controller != nullptr) controller->dumpFields(fields);
  state.counters["playing"] = fields.contains("isPlaying") && fields["isPlaying"] == true ? 1 : 0;
  // Fill the field up to 150 drawn world objects: falling pumpkins and chest cubes, candy pieces.
  const int drawn = frontend::fillBenchField(scene, 150, kW, kH);
  state.counters["world_objects"] = drawn;
  drawLoop(state, scene);
}
BENCHMARK(CandyGame150)->Name("SoftwareFrame/CandyGame150")->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Runs the game binary headless on `script`; answers the seconds until the first answer line that
// follows the first command, and the child's peak resident memory in MB.
bool runGame(const std::string& script, double& firstAnswerSeconds, double& peakMb) {
  const auto dir = scratch("process");
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return false;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    execl(CANDYWORKS_BINARY, CANDYWORKS_BINARY, "--headless", "--data-dir", dir.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (write(in[1], script.data(), script.size()) != static_cast<ssize_t>(script.size())) return false;
  close(in[1]);
  FILE* answers = fdopen(out[0], "r");
  char line[65536];
  bool first = true;
  while (std::fgets(line, sizeof line, answers) != nullptr) {
    if (first) {
      firstAnswerSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      first = false;
    }
  }
  std::fclose(answers);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::filesystem::remove_all(dir);
  return !first && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void StartToFirstMenuFrame(benchmark::State& state) {
  const auto shots = scratch("shots");
  std::filesystem::create_directories(shots);
  const std::string menu = (shots / "menu.png").string();
  const std::string candy = (shots / "candy.png").string();
  const std::string script =
      "{\"cmd\":\"screenshot\",\"file\":\"" + menu + "\"}\n" +
      "{\"cmd\":\"idle\"}\n{\"cmd\":\"load\",\"scene\":\"GameScene\"}\n{\"cmd\":\"idle\"}\n"
      "{\"cmd\":\"frames\",\"n\":30}\n{\"cmd\":\"call\",\"op\":\"play\"}\n"
      "{\"cmd\":\"frames\",\"n\":600}\n{\"cmd\":\"screenshot\",\"file\":\"" +
      candy +
      "\"}\n"
      "{\"cmd\":\"quit\"}\n";
  double peak = 0;
  for (auto _ : state) {
    double seconds = 0, mb = 0;
    if (!runGame(script, seconds, mb)) {
      state.SkipWithError("the game binary did not run the script");
      break;
    }
    state.SetIterationTime(seconds);
    peak = std::max(peak, mb);
  }
  state.counters["peak_rss_mb"] = peak;
  std::filesystem::remove_all(shots);
}
BENCHMARK(StartToFirstMenuFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
