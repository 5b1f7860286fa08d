/*
 * Exercises buttons, sliders, layout, sound and URL opening mostly through a fresh engine for each
 * test or case, so no state carries over. Components are attached to scene objects and then
 * changed directly. Where an object is destroyed, a frame is run before the consequences are
 * checked. The event tests depend on read order, because reading moves a cursor forward.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/button.h"
#include "engine/engine.h"
#include "engine/rect_transform.h"
#include "engine/slider.h"
#include "engine/text.h"

namespace engine {
namespace {

TEST(Button, PressRefusedUnlessActiveEnabledAndInteractable) {
  struct Case {
    const char* what;
    bool panelActive, enabled, interactable, bound;
    bool pressed;
  };
  // Each refused case turns off exactly one condition, so a failure names the condition that was
  // ignored.
  const std::vector<Case> cases = {
      {"pressable", true, true, true, true, true},       {"hidden panel", false, true, true, true, false},
      {"disabled", true, false, true, true, false},      {"not interactable", true, true, false, true, false},
      {"nothing bound", true, true, true, false, false},
  };
  for (const Case& c : cases) {
    Engine e;
    GameObject* panel = e.scene().createObject("GamePanel");
    // The button is a child of the panel, so hiding the panel tests activity inherited from a
    // parent.
    Button& b = e.scene().createObject("TransportButton[3]", panel)->addComponent<Button>();
    int calls = 0;
    if (c.bound) {
      b.bind("transport", {3}, [&] { ++calls; });
    }
    panel->setActive(c.panelActive);
    b.setEnabled(c.enabled);
    b.setInteractable(c.interactable);
    EXPECT_EQ(b.pressable(), c.pressed) << c.what;
    // The return value and the call count must agree: a refused press returns false and leaves the
    // bound action unrun.
    EXPECT_EQ(b.press(), c.pressed) << c.what;
    EXPECT_EQ(calls, c.pressed ? 1 : 0) << c.what;
  }
}

TEST(Button, DescribesItsOperation) {
  Engine e;
  Button& b = e.scene().createObject("UnlockButton[2]")->addComponent<Button>();
  // A bare 2 is stored as the one-element array [2], so readers of args can rely on an array.
  b.bind("unlock", 2, [] {});
  EXPECT_EQ(b.op(), "unlock");
  EXPECT_EQ(b.args(), nlohmann::json::array({2}));
}

TEST(Slider, ClampsToItsRange) {
  struct Case {
    float in, out;
  };
  Slider s(0, 1, 0.5f);
  // NaN needs its own case because comparisons with it are false, so a plain min/max clamp could
  // let it through. It must end at the minimum.
  for (const Case c : {Case{0.3f, 0.3f}, Case{1.2f, 1.0f}, Case{-0.1f, 0.0f}, Case{NAN, 0.0f}}) {
    s.setValue(c.in);
    EXPECT_EQ(s.value(), c.out) << c.in;
  }
}

TEST(Slider, CountsWholeUnitsOfItsRange) {
  struct Case {
    float value;
    int units, shown;
  };
  // Energy as the game keeps it: whole units over the cap, a float that is not exact.
  const Case cases[] = {
      {0.0f / 10, 10, 0}, {7.0f / 10, 10, 7}, {10.0f / 10, 10, 10}, {3.0f / 10, 10, 3}, {0.7f, 0, 0}};
  for (const Case& c : cases) {
    Slider s(0, 1, c.value);
    s.units = c.units;
    // 0.7f is slightly below 0.7, so ten units of it come to about 6.9999999. Truncating would
    // show 6 where 7 is expected. With units at 0 the count is 0 whatever the value.
    EXPECT_EQ(s.unitsShown(), c.shown) << c.value << " of " << c.units;
  }
  Slider wide(-5, 5, 0);
  wide.units = 4;
  // The share is measured from the minimum: (0 - -5) / 10 = 0.5, and half of 4 units is 2.
  EXPECT_EQ(wide.unitsShown(), 2);  // half the range
}

// PLAY and the energy bar: the button names the slider it spends, and wants while it is empty;
// it stays pressable. Once the slider's object is gone, the button needs nothing.
TEST(Button, WantsWhileTheSliderItNeedsIsAtItsMinimum) {
  Engine e;
  GameObject* bar = e.scene().createObject("EnergyBar");
  Slider& energy = bar->addComponent<Slider>(0.0f, 1.0f, 0.1f);
  Text& timer = e.scene().createObject("EnergyTimerText")->addComponent<Text>("2:59", 42.0f);
  energy.setCountdown(timer);
  Button& play = e.scene().createObject("PlayButton")->addComponent<Button>();
  play.bind("play", nlohmann::json::array(), [] {});
  EXPECT_FALSE(play.wanting());  // needs nothing yet
  play.setNeeds(energy);
  EXPECT_EQ(play.needs(), &energy);
  EXPECT_EQ(energy.countdown(), &timer);
  EXPECT_FALSE(play.wanting());
  energy.setValue(0);
  EXPECT_TRUE(play.wanting());
  EXPECT_TRUE(play.pressable());
  energy.setValue(0.1f);
  EXPECT_FALSE(play.wanting());

  // Emptied again so that the button wants just before the slider goes. The final false then comes
  // from the missing slider, not from remaining energy.
  energy.setValue(0);
  e.scene().destroy(bar);
  e.scene().destroy(&timer.gameObject());
  // After this frame the energy and timer references point to destroyed components, so the checks
  // below use the button alone.
  e.frame(0.1f);
  EXPECT_EQ(play.needs(), nullptr);
  EXPECT_FALSE(play.wanting());
}

TEST(RectTransform, CanvasRectFollowsAnchorsAndParents) {
  Engine e;
  e.setScreenSize(540, 960);  // canvas 1080 x 1920
  Scene& s = e.scene();
  GameObject* panel = s.createObject("Panel");
  panel->addComponent<RectTransform>(AnchorPreset::StretchAll, Vec2{0, 0}, Vec2{-80, -80});
  GameObject* bar = s.createObject("TopBar", panel);
  bar->addComponent<RectTransform>(AnchorPreset::StretchTop, Vec2{0, -10}, Vec2{0, 120});
  GameObject* button = s.createObject("Play", panel);
  button->addComponent<RectTransform>(AnchorPreset::Center, Vec2{100, -200}, Vec2{300, 100});
  struct Case {
    GameObject* object;
    Rect expected;
  };
  // Rects are x, y, width, height with y up. The panel is 1080 - 80 = 1000 wide, leaving 40 on
  // each side, and its top edge is at 1880. The bar takes its width from the panel and hangs 10
  // below that edge. The button's centre is offset from the panel's centre (540, 960), then half
  // its size is subtracted to reach the corner at (490, 710).
  const std::vector<Case> cases = {
      {panel, {40, 40, 1000, 1840}},
      {bar, {40, 1880 - 10 - 120, 1000, 120}},
      {button, {540 + 100 - 150, 960 - 200 - 50, 300, 100}},
  };
  for (const Case& c : cases) {
    const Rect r = c.object->getComponent<RectTransform>()->canvasRect();
    EXPECT_FLOAT_EQ(r.x, c.expected.x) << c.object->name();
    EXPECT_FLOAT_EQ(r.y, c.expected.y) << c.object->name();
    EXPECT_FLOAT_EQ(r.width, c.expected.width) << c.object->name();
    EXPECT_FLOAT_EQ(r.height, c.expected.height) << c.object->name();
  }
  // No frame runs between the resize and the check, so the height must follow the new screen size
  // at once.
  e.setScreenSize(1080, 2340);
  EXPECT_FLOAT_EQ(panel->getComponent<RectTransform>()->height(), 2340 - 80);
}

TEST(AudioMixer, OnlyExposedParametersChange) {
  Engine e;
  AudioMixer& m = e.mixer();
  EXPECT_EQ(m.getFloat("Music"), 0.0f);
  EXPECT_TRUE(m.setFloat("Music", kSilentDecibels));
  EXPECT_EQ(m.groupVolume(kMusicGroup), -80.0f);
  // A name that is not exposed is refused on writing and reads back as no value, which differs
  // from an exposed parameter at 0 dB.
  EXPECT_FALSE(m.setFloat("Master", 3.0f));
  EXPECT_FALSE(m.getFloat("Master").has_value());
  // This name is exposed, so it is the NaN that is refused, and the earlier level stays.
  EXPECT_FALSE(m.setFloat("SoundFX", NAN));
  EXPECT_EQ(m.getFloat("SoundFX"), 0.0f);
  e.loadSceneNow("Nowhere");
  EXPECT_EQ(m.getFloat("Music"), -80.0f) << "the mixer outlives scenes";
}

TEST(Sound, EveryReaderSeesEveryPlay) {
  Engine e;
  Sound& score = e.scene().createObject("ScoreSound")->addComponent<Sound>("score");
  GameObject* musicObject = e.scene().createObject("Music");
  Sound& music = musicObject->addComponent<Sound>("music", kMusicGroup, true);
  // Starting at the log's current end makes this reader see just the events added from here on.
  std::uint64_t frontEnd = e.audio().events().end();
  score.play();
  music.play();
  score.play();
  EXPECT_EQ(e.audio().events().readSince(frontEnd).size(), 3u);
  // Draining keeps its own position: the three plays are still returned although the other reader
  // has already taken them.
  const auto forDriver = e.audio().events().drain();
  ASSERT_EQ(forDriver.size(), 3u);
  EXPECT_EQ(forDriver[0].clip, "score");
  // The score sound was created without a group, so this is the default one.
  EXPECT_EQ(forDriver[0].group, "SoundFX");
  EXPECT_EQ(forDriver[1].group, "Music");
  EXPECT_TRUE(forDriver[1].loop);
  EXPECT_TRUE(e.audio().events().drain().empty());
  // A looping sound stops when its object goes.
  e.scene().destroy(musicObject);
  e.frame(0.1f);
  // The earlier read moved frontEnd past the three plays, so the stop event is all that remains.
  const auto after = e.audio().events().readSince(frontEnd);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after[0].stop);
  EXPECT_EQ(after[0].clip, "music");
}

TEST(EventLog, SlowReaderSkipsWhatWasDropped) {
  // With room for three, appending 0 to 4 pushes out 0 and 1. A reader still at position 0 gets 2,
  // 3, 4 and is told it missed two.
  EventLog<int> log(3);
  std::uint64_t cursor = 0;
  for (int i = 0; i < 5; ++i) {
    log.append(i);
  }
  std::uint64_t missed = 0;
  EXPECT_EQ(log.readSince(cursor, &missed), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(missed, 2u);
  // The first read advanced the cursor to the end even though it had to skip entries.
  EXPECT_TRUE(log.readSince(cursor).empty());
}

TEST(UrlOpener, RecordsAndForwards) {
  Engine e;
  std::vector<std::string> forwarded;
  e.urls().setForward([&](const std::string& u) { forwarded.push_back(u); });
  UrlOpener& opener = e.urls();
  opener.openUrl("market://details?id=com.example.candy");
  // The forward callback has already run inside openUrl, and draining returns the same URLs in the
  // same order.
  EXPECT_EQ(e.urls().drain(), forwarded);
  EXPECT_TRUE(e.urls().drain().empty());
  // Draining empties the pending list but leaves the record of opened URLs intact.
  EXPECT_EQ(e.urls().opened().size(), 1u);
}

}  // namespace
}  // namespace engine
