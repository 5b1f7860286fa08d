#include "game/scenes/menu_scene.h"

#include "engine/game_object.h"
#include "engine/rect_transform.h"
#include "engine/renderer.h"
#include "engine/text.h"

namespace game {

// Until the menu's controller lands the menu is its title card only.
void buildMenuScene(engine::Scene& scene, Services& /*services*/) {
  engine::GameObject* background = scene.createObject("MenuBackground");
  background->addComponent<engine::RectTransform>().setAnchors(engine::AnchorPreset::StretchAll);
  background->addComponent<engine::Renderer>(engine::Shape::of(engine::ShapeKind::Panel),
                                             engine::Color(1.0f, 0.78f, 0.86f));
  engine::GameObject* title = scene.createObject("TitleText", background);
  title->addComponent<engine::RectTransform>(engine::AnchorPreset::TopCenter, engine::Vec2{0, -300},
                                             engine::Vec2{1000, 200});
  title->addComponent<engine::Text>("Candyworks", 110.0f);
}

}  // namespace game
