// Every screen the demo visits, drawn as windows of five shapes: phones of three sizes, a
// landscape desktop window and a tablet. The painter reports what it notices while it draws:
// a text that does not fit its box or is cut by the screen's edge, a button over a text, two
// buttons a player can reach that overlap, a button drawn from a picture of another size.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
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

namespace frontend {
namespace {

struct WindowShape {
  int w, h;
};
constexpr WindowShape kShapes[] = {{540, 960}, {1080, 1920}, {720, 1280}, {1280, 720}, {768, 1024}};

TEST(PortraitArea, FitsTheNineBySixteenScreenWholeAndCentred) {
  struct Case {
    int w{}, h{};
    PortraitArea area;
  };
  const Case cases[] = {{540, 960, {0, 0, 540, 960}},
                        {1080, 1920, {0, 0, 1080, 1920}},
                        {1280, 720, {437, 0, 405, 720}},
                        {768, 1024, {96, 0, 576, 1024}},
                        {1080, 2340, {0, 210, 1080, 1920}}};
  for (const Case& c : cases) {
    const PortraitArea a = portraitArea(c.w, c.h);
    EXPECT_EQ((std::vector<int>{a.x, a.y, a.w, a.h}),
              (std::vector<int>{c.area.x, c.area.y, c.area.w, c.area.h}))
        << c.w << "x" << c.h;
  }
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
        const PortraitArea area = portraitArea(frame.width(), frame.height());
        engine.setScreenSize(area.w, area.h);
        LayoutReport report;
        frame.painter().scene().setLayoutReport(&report);
        frame.draw(engine.scene(), {{0, engine.time().timeAsDouble()}, session.ads().onScreen()});
        frame.painter().scene().setLayoutReport(nullptr);
        const std::string where =
            state + " at " + std::to_string(frame.width()) + "x" + std::to_string(frame.height()) + ": ";
        for (const std::string& p : report.problems) {
          problems.push_back(where + p);
        }
        // Beside the portrait area only the background shows.
        if (area.x > 0) {
          EXPECT_EQ(testing::shareUnlike(frame, 0, 0, area.x - 1, frame.height(), frame.pixel(0, 0)), 0.0)
              << where << "something is drawn left of the game";
        }
      }
      engine.setScreenSize(w0, h0);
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
