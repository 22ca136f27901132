/*
 * Stacks an object's active direct children in evenly spaced rows on each LateUpdate, so a child
 * that is deactivated or destroyed gives up its row.
 */
#include "engine/ui_layout.h"

#include "engine/game_object.h"
#include "engine/transform.h"
#include "engine/ui.h"

namespace vantrel {

void VerticalLayout::LateUpdate() { Arrange(); }

void VerticalLayout::Arrange() {
    int row = 0;
    for (Transform* child : gameObject().transform().children()) {
        GameObject& obj = child->gameObject();
        if (obj.destroyed() || !obj.activeSelf()) continue;
        for (const auto& c : obj.components()) {
            if (auto* w = dynamic_cast<Widget*>(c.get())) {
                w->rect.anchor = {0.5f, 1.0f};
                // With top 10 and spacing 40, row 0 gets -30 and row 1 gets -70.
                w->rect.offset = {0, -(top + spacing * (static_cast<float>(row) + 0.5f))};
                break;
            }
        }
        ++row;
    }
}

}  // namespace vantrel
