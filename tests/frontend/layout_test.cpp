// Every screen the demo visits, drawn as windows of many shapes: 9:16 phones of three sizes, the
// taller phones of today (360x640 to 430x932), a phone with a notch and a home bar, a landscape
// desktop window and a tablet. The painter reports what it notices while it draws: a text that
// does not fit its box or is cut by the screen's edge, a button over a text, two buttons a
// player can reach that overlap, a button drawn from a picture of another size. A phone-shaped
// window is the game's screen from edge to edge, with nothing left blank.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "app/demo.h"
#include "app/driver.h"
#include "app/session.h"
#include "frame_probe.h"
#include "frontend/layout_report.h"
#include "frontend/portrait_fit.h"
#include "frontend/software_frame.h"
#include "game/ui/scrolling_panels.h"

namespace frontend {
namespace {

struct WindowShape {
  int w, h;
  SafeInsets insets{};
};
constexpr WindowShape kShapes[] = {{540, 960},  {1080, 1920}, {720, 1280},
                                   {1280, 720}, {768, 1024},  {360, 640},
                                   {390, 844},  {430, 932},   {390, 844, {47, 0, 34, 0}}};

TEST(PortraitArea, IsThePhonesWholeSafeAreaAndANineBySixteenBoxElsewhere) {
  struct Case {
    int w{}, h{};
    PortraitArea area;
    SafeInsets insets{};
  };
  // Phones (9:16 and taller) are the screen from edge to edge, less their insets; wider windows
  // show the tallest 9:16 box; nothing is taller than 21:9.
  const Case cases[] = {{540, 960, {0, 0, 540, 960}},
                        {1080, 1920, {0, 0, 1080, 1920}},
                        {1280, 720, {437, 0, 405, 720}},
                        {768, 1024, {96, 0, 576, 1024}},
                        {1080, 2340, {0, 0, 1080, 2340}},
                        {390, 844, {0, 0, 390, 844}},
                        {390, 844, {0, 47, 390, 763}, {47, 0, 34, 0}},
                        {844, 390, {318, 0, 208, 369}, {0, 44, 21, 44}},
                        {300, 1000, {0, 150, 300, 700}}};
  for (const Case& c : cases) {
    const PortraitArea a = gameArea(c.w, c.h, c.insets);
    EXPECT_EQ((std::vector<int>{a.x, a.y, a.w, a.h}),
              (std::vector<int>{c.area.x, c.area.y, c.area.w, c.area.h}))
        << c.w << "x" << c.h;
  }
}

// The scene as it would stand had the window had its present size from the start: the camera
// fitted for this screen (its behaviour does it on the next frame).
void fitted(engine::Scene& scene) {
  scene.forEachObject([](engine::GameObject& o) {
    if (auto* camera = o.getComponent<game::CameraScript>()) {
      camera->fit();
    }
  });
}

TEST(Layout, EveryScreenTheDemoVisitsFitsEveryWindowShape) {
  static std::atomic<int> counter{0};
  const auto dir = std::filesystem::temp_directory_path() /
                   ("candyworks-layout-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::vector<std::string> problems;
  std::set<std::string> states;
  {
    app::SessionOptions options;
    options.dataDir = dir / "data";
    options.seed = 3;
    options.simulatedClock = true;
    options.clockStart = 1'700'000'000;
    std::string error;
    const std::unique_ptr<app::Session> opened = app::Session::open(options, &error);
    ASSERT_NE(opened, nullptr) << error;
    app::Session& session = *opened;
    session.startGame();
    std::vector<std::unique_ptr<SoftwareFrame>> frames;
    for (const WindowShape& s : kShapes) {
      frames.push_back(testing::makeFrame(s.w, s.h));
    }
    // Instead of a picture, each screenshot draws the frame in every window shape.
    auto check = [&](const std::string& file, std::string*) {
      const std::string state = std::filesystem::path(file).stem().string();
      states.insert(state);
      engine::Engine& engine = session.engine();
      const int w0 = engine.screenWidth(), h0 = engine.screenHeight();
      for (std::size_t i = 0; i < frames.size(); ++i) {
        SoftwareFrame& frame = *frames[i];
        const SafeInsets insets = kShapes[i].insets;
        const PortraitArea area = gameArea(frame.width(), frame.height(), insets);
        engine.setScreenSize(area.w, area.h);
        fitted(engine.scene());
        LayoutReport report;
        frame.painter().scene().setLayoutReport(&report);
        frame.draw(engine.scene(), {{0, engine.time().timeAsDouble(), insets}, session.ads().onScreen()});
        frame.painter().scene().setLayoutReport(nullptr);
        const std::string where = state + " at " + std::to_string(frame.width()) + "x" +
                                  std::to_string(frame.height()) + (insets.top > 0 ? " (notch)" : "") + ": ";
        for (const std::string& p : report.problems) {
          problems.push_back(where + p);
        }
        // To look at them: CANDYWORKS_LAYOUT_SHOTS=DIR keeps every frame checked as a PNG.
        if (const char* keep = std::getenv("CANDYWORKS_LAYOUT_SHOTS"); keep != nullptr && *keep != '\0') {
          const std::string file = std::string(keep) + "/" + state + "-" + std::to_string(frame.width()) +
                                   "x" + std::to_string(frame.height()) + (insets.top > 0 ? "-notch" : "") +
                                   ".png";
          std::string error;
          EXPECT_TRUE(frame.savePng(file, &error)) << error;
        }
        // Beside the portrait area only the background shows.
        if (area.x > 0) {
          EXPECT_EQ(testing::shareUnlike(frame, 0, 0, area.x - 1, frame.height(), frame.pixel(0, 0)), 0.0)
              << where << "something is drawn left of the game";
        }
        // A phone is the game's screen from top to bottom, but for its insets.
        if (frame.width() * 16 <= frame.height() * 9) {
          EXPECT_EQ(area.y, insets.top) << where;
          EXPECT_EQ(area.y + area.h, frame.height() - insets.bottom) << where;
        }
      }
      engine.setScreenSize(w0, h0);
      fitted(engine.scene());
      return true;
    };
    app::Driver driver(session, check);
    app::DemoSettings settings;
    settings.screenshotDir = (dir / "shots").string();
    settings.candyGameSeconds = 60;
    std::ostringstream out;
    ASSERT_EQ(app::runDemo(session, driver, settings, out), 0) << out.str();

    // Beyond the demo: energy spent, PLAY pressed anyway, the alert up with the countdown lifted
    // over it.
    auto send = [&](const nlohmann::json& command) {
      nlohmann::ordered_json answer = driver.handle(command);
      EXPECT_TRUE(answer.value("ok", false)) << command.dump() << " -> " << answer.dump();
      return answer;
    };
    send({{"cmd", "ads"}, {"fill", false}});
    for (int game = 0; game < 12; ++game) {
      const auto bar = send({{"cmd", "object"}, {"path", "EnergyBar"}});
      if (bar["object"].value("value", 1.0) <= 0) {
        break;
      }
      send({{"cmd", "call"}, {"op", "play"}});
      send({{"cmd", "frames"}, {"n", 1}});
      send({{"cmd", "call"}, {"op", "gameOver"}});
      send({{"cmd", "frames"}, {"n", 3}});
    }
    EXPECT_EQ(send({{"cmd", "object"}, {"path", "EnergyBar"}})["object"].value("value", 1.0), 0.0);
    send({{"cmd", "press"}, {"object", "PlayButton"}});
    send({{"cmd", "frames"}, {"n", 2}});
    EXPECT_EQ(send({{"cmd", "object"}, {"path", "AlertPanel"}})["object"].value("active", false), true);
    send({{"cmd", "screenshot"}, {"file", (dir / "shots" / "energy-alert.png").string()}});

    // The tutorial, stage by stage as a player walks it: every hint, the candy game and the
    // chest under the skip button, and the "+N" of each amount the stages pay (two frames in a
    // row, so the painter shows the change).
    auto shot = [&](const std::string& name) {
      send({{"cmd", "screenshot"}, {"file", (dir / "shots" / (name + ".png")).string()}});
    };
    auto press = [&](const std::string& object) { send({{"cmd", "press"}, {"object", object}}); };
    auto run = [&](int n) { send({{"cmd", "frames"}, {"n", n}}); };
    auto next = [&](int n) { press("TutorialNextButton[" + std::to_string(n) + "]"); };
    driver.handle({{"cmd", "ads"}, {"finish", "close"}});  // an interstitial the games above left up
    send({{"cmd", "load"}, {"scene", "TutorialScene"}});
    send({{"cmd", "idle"}});
    run(1);
    shot("tutorial-0");
    next(0);
    run(1);
    shot("tutorial-1");
    next(1);
    run(300);
    shot("tutorial-2");
    next(2);
    run(60 * 40);
    shot("tutorial-3");
    next(3);
    run(1);
    shot("tutorial-chest");
    press("OpenChestButton");
    run(30);
    shot("tutorial-chest-open");
    press("OpenChestButton");
    run(30);
    for (int stage = 4; stage <= 8; ++stage) {
      shot("tutorial-" + std::to_string(stage));
      next(stage);
      run(1);
      shot("tutorial-" + std::to_string(stage) + "-paid");
      for (int step = 0; step < 4; ++step) {  // the "+N" on its way
        run(10);
        shot("tutorial-" + std::to_string(stage) + "-paid-" + std::to_string(step));
      }
    }
    run(310);
    shot("tutorial-9");
  }
  std::filesystem::remove_all(dir);
  EXPECT_GE(states.size(), 12u);
  EXPECT_TRUE(states.count("energy-alert"));
  std::ostringstream all;
  std::set<std::string> seen;
  for (const std::string& p : problems) {
    if (seen.insert(p).second) {
      all << "\n  " << p;
    }
  }
  EXPECT_TRUE(problems.empty()) << problems.size() << " layout problems:" << all.str();
}

}  // namespace
}  // namespace frontend
