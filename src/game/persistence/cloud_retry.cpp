/*
 * Relabels the loading cover through its direct children only; deeper texts are not searched, and
 * a cover without one stays unchanged.
 */
#include "game/persistence/cloud_retry.h"

#include "engine/game_object.h"
#include "engine/text.h"

namespace game {

void setLoadingText(engine::GameObject* loadingPanel, const char* text) {
  if (loadingPanel == nullptr) {
    return;
  }
  for (std::size_t i = 0; i < loadingPanel->childCount(); ++i) {
    if (auto* label = loadingPanel->child(i)->getComponent<engine::Text>()) {
      label->text = text;
      return;
    }
  }
}

}  // namespace game
