// A delivery as the economy screen shows it: the vehicle leaves and comes back inside its own
// row, and the row's trip bar fills over the whole trip.
#include "economy_test_support.h"
#include "engine/rect_transform.h"
#include "engine/slider.h"

namespace game::testing {
namespace {

using TripViewTest = EconomyTest;

bool inside(const engine::Rect& inner, const engine::Rect& outer) {
  constexpr float slack = 0.5f;
  return inner.x >= outer.x - slack && inner.y >= outer.y - slack &&
         inner.x + inner.width <= outer.x + outer.width + slack &&
         inner.y + inner.height <= outer.y + outer.height + slack;
}

// The vehicle's rectangle as drawn: scaled about its pivot.
engine::Rect drawnRect(const engine::GameObject& o) {
  const engine::RectTransform& r = *o.getComponent<engine::RectTransform>();
  engine::Rect c = r.canvasRect();
  const engine::Vec3 s = o.localScale();
  const float px = c.x + c.width * r.pivot.x, py = c.y + c.height * r.pivot.y;
  return {px - (px - c.x) * s.x, py - (py - c.y) * s.y, c.width * s.x, c.height * s.y};
}

TEST_F(TripViewTest, TheTripBarFillsForTheWholeTripAndTheVehicleStaysInItsRow) {
  GameHandler& h = openWith(savedRecord({{"candy", 100}}, 0));
  const float trip = h.transportRegenTimes[0];
  ASSERT_GT(trip, 1.0f);
  h.transport(0);
  ASSERT_TRUE(h.isTransportRegen[0]);
  const engine::GameObject& row = object("LevelPanels[0]");
  const engine::GameObject& vehicle = object("Vehicles[0]");
  const auto* bar = object("TripBars[0]").getComponent<engine::Slider>();
  ASSERT_NE(bar, nullptr);
  float last = -1.0f;
  int shown = 0;
  for (float t = 0; h.isTransportRegen[0] && t < trip + 5.0f; t += 0.1f) {
    frames(6);
    EXPECT_TRUE(inside(drawnRect(vehicle), row.getComponent<engine::RectTransform>()->canvasRect()))
        << "at " << t << " s the vehicle is outside its row";
    if (!h.isTransportRegen[0]) {
      break;
    }
    ASSERT_TRUE(object("TripBars[0]").activeInHierarchy()) << "at " << t << " s of a " << trip << " s trip";
    EXPECT_GE(bar->value(), last);
    last = bar->value();
    ++shown;
  }
  EXPECT_FALSE(h.isTransportRegen[0]) << "the vehicle came back";
  EXPECT_GT(last, 0.9f);
  EXPECT_GT(shown, static_cast<int>(trip * 10) - 3);
  frames(60);  // home again: no bar, the vehicle parked in its place
  EXPECT_FALSE(object("TripBars[0]").activeInHierarchy());
  EXPECT_TRUE(inside(drawnRect(vehicle), row.getComponent<engine::RectTransform>()->canvasRect()));
  EXPECT_NEAR(vehicle.localScale().x, 1.0f, 1e-4);
}

}  // namespace
}  // namespace game::testing
