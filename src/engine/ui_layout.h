#pragma once
// A vertical list of widgets: rows made at run time (friends, leaderboard entries) stack under
// each other instead of all sitting on their parent's centre.

#include "engine/component.h"

namespace vantrel {

/// Each frame (after Update) places the active children of its object from the top edge down:
/// child i's first widget is anchored at the top centre and moved down by `top` + `spacing` ×
/// (i + 0.5) reference pixels. Children being destroyed are skipped.
class VerticalLayout : public Component {
public:
    float spacing = 24;
    float top = 0;
    void LateUpdate() override;
    /// Places the rows now (tests, and builders that want the first frame right).
    void Arrange();
};

}  // namespace vantrel
