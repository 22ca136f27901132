// Display names: the first-time name checked against the segment, and the later change.

#include <optional>

#include "game_backend/game_backend_fixture.h"

namespace vantrel::testing {
namespace {

using game::BackendManager;

// Turns the two callbacks of UpdateDisplayName into one value, so that tests can compare outcomes
// directly.
class BackendManagerNames : public GameBackendTest {
protected:
    /// The outcome of UpdateDisplayName: "done", or the failure text.
    std::optional<std::string> SetName(TestClient& c, const std::string& name) {
        std::optional<std::string> outcome;
        c.backend()->UpdateDisplayName(
            name, [&] { outcome = "done"; }, [&](const std::string& why) { outcome = why; });
        // The result of the wait can be ignored: if neither callback ran, the outcome stays empty
        // and equals no expected text.
        RunUntil(*c.world, [&] { return outcome.has_value(); });
        return outcome;
    }
};

TEST_F(BackendManagerNames, ANameIsTakenOnlyWhenAMemberHasItExactly) {
    auto ann = MakeClient(Device("ann-phone"));
    auto other = MakeClient(Device("other-phone"));
    ASSERT_TRUE(LoginAsGuest(*ann));
    ASSERT_TRUE(LoginAsGuest(*other));
    EXPECT_EQ(SetName(*ann, "Ann"), "done");
    EXPECT_EQ(ann->backend()->PlayerName, "Ann");
    EXPECT_EQ(SetName(*other, "Ann"), "TAKEN");
    EXPECT_EQ(other->calls->Count("UpdateDisplayName"), 0);  // the check stopped it
    // The comparison is case-sensitive: "ann" is free although "Ann" is held.
    EXPECT_EQ(SetName(*other, "ann"), "done");
    // One segment query for each of the two attempts, the refused one included.
    EXPECT_EQ(other->calls->Count("GetPlayersInSegment:ALL_PLAYERS"), 2);
}

TEST_F(BackendManagerNames, WithoutASessionNothingIsAskedAndNothingReported) {
    auto c = MakeClient();
    c->world->LoadScene("Login");
    c->world->Frame(kFrame);
    bool reported = false;
    c->backend()->UpdateDisplayName(
        "Zed", [&] { reported = true; }, [&](const std::string&) { reported = true; });
    // Half a second of frames, so that a call or callback started by the request would show up.
    RunFor(*c->world, 0.5);
    EXPECT_FALSE(reported);
    // The wanted name is copied into the component at once, before anything is known about its
    // acceptance.
    EXPECT_EQ(c->backend()->PlayerName, "Zed");
    EXPECT_TRUE(c->calls->calls.empty());
}

TEST_F(BackendManagerNames, AFailedMembershipQueryReportsItsOwnText) {
    auto c = MakeClient();
    ASSERT_TRUE(LoginAsGuest(*c));
    // An unknown segment makes the query itself fail, which must be told apart from "TAKEN".
    c->backend()->nameSegmentId = "NO_SUCH_SEGMENT";
    EXPECT_EQ(SetName(*c, "Zed"), "CANNOTGETPLAYERPROFILES");
}

TEST_F(BackendManagerNames, TheSettingsScreenChangeSkipsTheCheckAndOnlyTheBackendCanRefuse) {
    auto ann = MakeClient(Device("ann-phone"));
    auto bob = MakeClient(Device("bob-phone"));
    ASSERT_TRUE(LoginAsGuest(*ann));
    ASSERT_TRUE(LoginAsGuest(*bob));
    ASSERT_EQ(SetName(*ann, "Ann"), "done");
    Text* label = bob->world->CreateObject("ProfileName")->AddComponent<Text>();
    label->text = "Bob";
    bob->world->settings().SetString("user_name", "Bob");

    // This call takes no callbacks, so the refusal is awaited in the log. Label and stored name
    // must keep "Bob", since they change only once the backend has accepted the new name.
    bob->backend()->UpdateNewName("Ann", label);  // held by Ann: the backend refuses
    ASSERT_TRUE(RunUntil(*bob->world, [&] { return bob->world->log().Contains("NameNotAvailable"); }));
    // Bob never went through the first-time check, so a single query here would mean that the
    // settings change had started to use it.
    EXPECT_EQ(bob->calls->Count("GetPlayersInSegment"), 0);
    EXPECT_EQ(label->text, "Bob");
    EXPECT_EQ(bob->world->settings().GetString("user_name"), "Bob");

    bob->backend()->UpdateNewName("Bobby", label);
    ASSERT_TRUE(RunUntil(*bob->world, [&] { return label->text == "Bobby"; }));
    EXPECT_EQ(bob->world->settings().GetString("user_name"), "Bobby");
}

}  // namespace
}  // namespace vantrel::testing
