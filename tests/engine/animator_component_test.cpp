#include "engine/animator_component.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "engine/game_object.h"

namespace vantrel {
namespace {

using animation::AnimatorController;

// Two controllers that hold the same names at other places, "Count" an int in both.
std::shared_ptr<const AnimatorController> Controller(bool walkFirst) {
    auto c = std::make_shared<AnimatorController>();
    if (walkFirst) c->AddBool("Walk");
    c->AddInt("Count");
    c->AddBool("Run");
    if (!walkFirst) c->AddBool("Walk");
    return c;
}

constexpr std::string_view kNames[] = {"Walk", "Run", "Count", "Missing"};

// The list sets each bool where the controller in use keeps it, follows a change of controller,
// and sets by name (which logs) what is no bool of it; before a controller the values are kept.
TEST(AnimatorBools, SetsEachBoolOfTheControllerInUse) {
    World w{WorldConfig{}};
    auto* anim = w.CreateObject("Fighter")->AddComponent<AnimatorComponent>();
    AnimatorBools bools{kNames};

    bools.Set(*anim, 0, true);  // no controller yet: kept for it
    anim->SetController(Controller(true));
    EXPECT_TRUE(anim->GetBool("Walk"));
    for (bool walkFirst : {true, false}) {
        anim->SetController(Controller(walkFirst));
        for (bool on : {true, false}) {
            bools.Set(*anim, 0, on);
            bools.Set(*anim, 1, !on);
            EXPECT_EQ(anim->GetBool("Walk"), on) << walkFirst;
            EXPECT_EQ(anim->GetBool("Run"), !on) << walkFirst;
            EXPECT_EQ(anim->GetInteger("Count"), 0);
        }
    }
    bools.Set(*anim, 2, true);
    bools.Set(*anim, 3, true);
    EXPECT_EQ(anim->GetInteger("Count"), 0);
    EXPECT_TRUE(w.log().Contains("\"Count\""));
    EXPECT_TRUE(w.log().Contains("\"Missing\" does not exist"));
}

}  // namespace
}  // namespace vantrel
