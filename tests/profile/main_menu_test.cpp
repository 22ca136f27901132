// The menu's panels on the embedded backend: the daily reward, the referral and feedback boxes,
// the display name, friends and the leaderboards with the player's own place.

#include "backend/leaderboard_row.h"
#include "profile/menu_fixture.h"

namespace vantrel::testing {
namespace {

// Drives the menu's panels the way a player would and checks the result on both sides: the text a
// widget shows and what the embedded backend has stored. Each test makes a client, enters the menu
// with EnterMenu, acts through a button or a menu method, and calls Settle before it reads
// anything that depends on an answer. SeedPlayer goes past the client and puts other players on
// the service directly, so they exist before the menu asks about them. The expected balances start
// from the 250 coins a new guest holds.
class MainMenuPanels : public MenuTest {
protected:
    /// A player made on the service directly; returns its id.
    std::string SeedPlayer(const std::string& customId, const std::string& name, const std::string& statistics = "") {
        // This context carries no session. The ticket that the login returns makes the second
        // context, which then acts as the new player.
        backend::CallContext anonymous;
        platform::LoginWithCustomIdRequest login;
        login.customId = customId;
        auto result = backend_.service().Core().LoginWithCustomId(anonymous, "VANTREL", login);
        EXPECT_TRUE(result.Ok());
        // The ASSERT macros cannot be used in a function that returns a value, so a failed login
        // is recorded above and an empty id is returned.
        if (!result.Ok()) return "";
        backend::CallContext session{result->sessionTicket};
        if (!name.empty()) EXPECT_TRUE(backend_.service().Core().UpdateDisplayName(session, {name}).Ok());
        if (!statistics.empty()) {
            // Lifetimes of play, written into the store as an operator would: one update from a
            // client raises a statistic by one round's worth only.
            std::map<std::string, std::int64_t> values;
            // The text is a JSON object of whole numbers by statistic name: {"Wins":7} becomes
            // values["Wins"] = 7. Malformed text throws and fails the test.
            const auto parsed = nlohmann::json::parse(statistics);
            for (const auto& [key, value] : parsed.items()) values[key] = value.get<std::int64_t>();
            EXPECT_TRUE(backend_.service().GetStore().UpdateStatistics(result->playerId, values, backend::SystemClockMs()).Ok());
        }
        return result->playerId;
    }
};

// Follows one claim from the offer to the paid state, then enters the menu again on the same day.
// The balance goes from 250 to 350 once and stays there.
TEST_F(MainMenuPanels, TheDailyRewardIsPaidOncePerServerDay) {
    auto c = MakeClient();
    ASSERT_TRUE(EnterMenu(*c));
    game::DailyRewards& rewards = *Rewards(*c);
    // Whether there is a reward is known only after an answer, so isAvailable means nothing until
    // decided is set.
    ASSERT_TRUE(RunUntil(*c->world, [&] { return rewards.decided; }));
    EXPECT_TRUE(rewards.isAvailable);
    EXPECT_TRUE(c->Find<Image>("RewardIcon"));
    Menu(*c)->OpenPanel("DailyRewardPanel");
    c->world->Frame(kFrame);
    EXPECT_EQ(TextOf(*c, "RewardValue")->text, "100");
    EXPECT_EQ(TextOf(*c, "RewardDay")->text, "Day 1 of 7");
    ASSERT_TRUE(c->Tap("ClaimButton"));
    EXPECT_FALSE(c->Find<Button>("ClaimButton"));  // hidden at once
    rewards.ClaimCoins();                          // a second claim before the answer asks nothing
    ASSERT_TRUE(Settle(*c));
    EXPECT_EQ(c->calls->Count("ExecuteCloudFunction:AddUserVirtualCurrency:{\"rewardType\":\"DAILY\"}"), 1);
    EXPECT_TRUE(rewards.claimed);
    EXPECT_EQ(StoredBalance(*c), 350);
    EXPECT_EQ(Profile(*c)->playerCoins, 350);
    EXPECT_EQ(TextOf(*c, "RewardValue")->text, "Reward Claimed");
    // rfind with position 0 tests for a prefix. The time that follows it changes with the clock
    // and is left unchecked.
    EXPECT_EQ(TextOf(*c, "NextRewardText")->text.rfind("Next reward in ", 0), 0u);
    EXPECT_EQ(Profile(*c)->rewardStat, 1);

    // The menu again on the same day: nothing to claim, and the server pays nothing twice.
    c->world->LoadScene("Main");
    // The scene may have no DailyRewards yet, so the condition tests for null first. It asks for
    // the instance again because the reference taken above belongs to the earlier scene.
    ASSERT_TRUE(RunUntil(*c->world, [&] { return Rewards(*c) && Rewards(*c)->decided; }));
    EXPECT_FALSE(Rewards(*c)->isAvailable);
    // Calls the client's backend directly, past the panel that no longer offers a claim, so the
    // unchanged 350 shows the server's own refusal.
    c->backend()->UpdateVirtualCurrency(0, "DAILY", 0);
    ASSERT_TRUE(Settle(*c));
    EXPECT_EQ(StoredBalance(*c), 350);
}

// Runs four refused codes through the same input field, then a good one. Each refusal must leave
// the balance at 250 and bring the apply button back, or the next try could not be made.
TEST_F(MainMenuPanels, ReferralCodesThatAreNobodysOrOnesOwnAreInvalid) {
    const std::string friendId = SeedPlayer("referrer", "Referrer");
    auto c = MakeClient();
    ASSERT_TRUE(EnterMenu(*c));
    game::GameSystem& gs = *Profile(*c);
    Menu(*c)->OpenPanel("ReferralPanel");
    c->world->Frame(kFrame);
    auto* input = c->Find<InputField>("ReferralInput");
    ASSERT_TRUE(input);
    struct Case {
        std::string code;
        bool asksServer;
    };
    // The control character's literal is split in two because a hex escape takes in every hex
    // digit after it: unsplit, the C and D would become part of the escape.
    const Case refused[] = {
        {c->backend()->backendID, false},  // one's own
        {"AB\x01" "CD", false},            // a control character
        {std::string(200, 'A'), false},    // longer than any id
        {"0000000000000000", true},        // nobody's
    };
    for (const Case& t : refused) {
        SCOPED_TRACE(t.code.substr(0, 20));
        // The call counter runs on through the cases, so each case compares with the count taken
        // just before it. The first three must add 0, the last one 1.
        const int asked = c->calls->Count("ExecuteCloudFunction:AddReferralReward");
        input->text = t.code;
        gs.ApplyReferral(input);
        ASSERT_TRUE(Settle(*c));
        EXPECT_EQ(c->calls->Count("ExecuteCloudFunction:AddReferralReward") - asked, t.asksServer ? 1 : 0);
        EXPECT_EQ(TextOf(*c, "ReferralResult")->text, "Invalid Code!");
        EXPECT_TRUE(c->Find<Button>("ApplyBT"));  // shown again
        EXPECT_EQ(StoredBalance(*c), 250);
    }
    // Blanks around a pasted id must not matter: the padded code is accepted as the referrer's.
    input->text = "  " + friendId + " ";
    gs.ApplyReferral(input);
    ASSERT_TRUE(Settle(*c));
    c->world->Frame(kFrame);
    EXPECT_EQ(TextOf(*c, "ReferralResult")->text, "Referral Applied Successfully!");
    // The size of the reward is left open here. What matters is that it is paid and that the
    // profile shows the stored balance.
    EXPECT_GT(StoredBalance(*c), 250);
    EXPECT_EQ(gs.playerCoins, StoredBalance(*c));
}

TEST_F(MainMenuPanels, FeedbackIsKeptForOperatorsAndAnOversizedOneIsNotSent) {
    auto c = MakeClient();
    ASSERT_TRUE(EnterMenu(*c));
    game::GameSystem& gs = *Profile(*c);
    Menu(*c)->OpenPanel("FeedbackPanel");
    c->world->Frame(kFrame);
    auto* field = gs.feedbackText.Get(*c->world);
    ASSERT_TRUE(field);
    // 1 << 20 is 1,048,576 characters against a limit of 1000. The refusal has to come before any
    // call, which the count of 0 below confirms.
    field->text = std::string(1 << 20, 'x');  // 1 MB pasted in
    gs.SubmitFeedback();
    EXPECT_EQ(TextOf(*c, "MenuMessage")->text, "Your feedback is too long: at most 1000 characters.");
    EXPECT_EQ(c->calls->Count("ExecuteCloudFunction:SubmitFeedback"), 0);
    EXPECT_TRUE(gs.userFeedback.empty());
    EXPECT_TRUE(gs.FeedbackPanel->activeSelf());  // the box stays for another try

    // The tab must arrive as a space. The cleaned text "More maps please" is 4 + 1 + 4 + 1 + 6 =
    // 16 bytes, the size expected in the log line.
    field->text = "More maps\tplease";
    gs.SubmitFeedback();
    ASSERT_TRUE(Settle(*c));
    c->world->Frame(kFrame);
    EXPECT_EQ(TextOf(*c, "MenuMessage")->text, "Thank you for your feedback!");
    EXPECT_FALSE(gs.FeedbackPanel->activeSelf());
    EXPECT_EQ(gs.userFeedback, "More maps please");
    EXPECT_TRUE(backend_.HasLogLine("[feedback] feedback of 16 bytes from " + c->backend()->backendID));
    EXPECT_NE(StoredUserData(*c)["PlayerStatistics"].find("\"PlayerFeedback\":\"More maps please\""),
              std::string::npos);
}

// Submits each name through the same panel and compares the message. The accepted name has to come
// last, because the checks after the loop expect it in the settings and on the menu.
TEST_F(MainMenuPanels, DisplayNamesThatAreTakenEmptyTooLongOrHoldControlsAreRefused) {
    SeedPlayer("holder", "Zed");
    auto c = MakeClient();
    ASSERT_TRUE(EnterMenu(*c));
    game::MainMenu& menu = *Menu(*c);
    menu.OpenPanel("DisplayNamePanel");
    c->world->Frame(kFrame);
    auto* input = c->Find<InputField>("DisplayNameInput");
    ASSERT_TRUE(input);
    struct Case {
        std::string name, message;
    };
    // Three blanks count as empty, and 26 characters are one more than the limit. "Zed" is held by
    // the seeded player, while "zed" is free.
    const Case cases[] = {
        {"   ", "Cannot keep username empty!"},
        {"Zed", "This username is already taken!"},
        {std::string(26, 'n'), "This username is too long: at most 25 characters"},
        {"Ann\nBob", "A username cannot hold control characters"},
        {"zed", "Updated DisplayName Successfully!"},  // letter case makes another name
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        input->text = t.name;
        menu.SubmitDisplayName();
        ASSERT_TRUE(Settle(*c));
        EXPECT_EQ(TextOf(*c, "DisplayNameMessage")->text, t.message);
    }
    EXPECT_EQ(c->world->settings().GetString("user_name"), "zed");
    c->world->Frame(kFrame);
    EXPECT_EQ(TextOf(*c, "PlayerNameText")->text, "Player: zed");
}

TEST_F(MainMenuPanels, FriendsAreAddedByEachWayOfNamingThem) {
    // One friend for each way: a registered account has a user name and an e-mail.
    backend::CallContext anonymous;
    platform::RegisterUserRequest reg;
    reg.email = "ema@example.com";
    reg.password = "secret-pass";
    reg.username = "ema_user";
    reg.displayName = "Ema";
    ASSERT_TRUE(backend_.service().Core().RegisterUser(anonymous, "VANTREL", reg).Ok());
    reg.email = "ula@example.com";
    reg.username = "ula_user";
    reg.displayName = "Ula";
    ASSERT_TRUE(backend_.service().Core().RegisterUser(anonymous, "VANTREL", reg).Ok());
    // This id is kept because the test types it in. Dana needs none, as she is looked up by
    // display name.
    const std::string idFriend = SeedPlayer("by-id", "Ida");
    SeedPlayer("by-name", "Dana");

    auto c = MakeClient();
    ASSERT_TRUE(EnterMenu(*c));
    game::MainMenu& menu = *Menu(*c);
    menu.OpenPanel("FriendsPanel");
    c->world->Frame(kFrame);
    auto* input = c->Find<InputField>("friendsearch");
    ASSERT_TRUE(input);
    using T = game::FriendIdType;
    struct Case {
        std::string text;
        const char* button;
        std::string message;
    };
    // The order matters: the list is later expected as Ida, Ula, Ema, Dana, the order in which
    // these cases add them. The last two cases must add no row.
    const Case cases[] = {
        {idFriend, "AddById", "Friend added successfully!"},
        {"ula_user", "AddByUsername", "Friend added successfully!"},
        {"ema@example.com", "AddByEmail", "Friend added successfully!"},
        {"Dana", "AddFriendButton", "Friend added successfully!"},  // tried as id and as name
        {"Nobody", "AddByDisplayName", ""},                         // the service's own message
        {"", "AddByDisplayName", "Type an id, user name, e-mail or display name first"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.text);
        input->text = t.text;
        ASSERT_TRUE(c->Tap(t.button));
        ASSERT_TRUE(Settle(*c));
        const std::string said = TextOf(*c, "FriendMessage")->text;
        // The wording for an unknown name is not fixed here; it only has to be some text other
        // than the success message.
        if (t.message.empty()) EXPECT_TRUE(said != "Friend added successfully!" && !said.empty()) << said;
        else EXPECT_EQ(said, t.message);
    }
    (void)T::PlayerId;
    ASSERT_TRUE(Settle(*c));
    c->world->Frame(kFrame);
    std::vector<std::string> rows;
    for (Transform* t : c->world->Find("FriendLayoutGroup")->transform().children())
        if (auto* e = t->gameObject().GetComponent<game::ListingEntry>()) rows.push_back(e->playerNameText->text);
    EXPECT_EQ(rows, (std::vector<std::string>{"Ida", "Ula", "Ema", "Dana"}));

    // The chat's friends list shows the same rows when it is the one on screen.
    GameObject* chatFriends = c->world->Find("MenuCanvas")->FindChild("FriendPanel");
    ASSERT_TRUE(chatFriends);
    menu.CloseAll();
    chatFriends->SetActive(true);
    c->world->Frame(kFrame);
    // Two groups bear this name, one in each panel, so the chat's is looked up through its own
    // parent.
    EXPECT_EQ(chatFriends->FindChild("FriendLayoutGroup")->transform().children().size(), 4u);
    chatFriends->SetActive(false);
    menu.OpenPanel("FriendsPanel");
    ASSERT_TRUE(Settle(*c));  // the panel asks for the list again: nothing new
    EXPECT_EQ(c->world->Find("FriendLayoutGroup")->transform().children().size(), 4u);
}

// With wins 1 to 30 the seeded player Pn takes place 31 - n: P30 is first, P1 is 30th and the
// guest with 0 follows as 31st.
TEST_F(MainMenuPanels, ALeaderboardShowsTheTopTwentyAndThePlayersOwnPlaceBelowThem) {
    for (int i = 1; i <= 30; ++i) SeedPlayer("seed-" + std::to_string(i), "P" + std::to_string(i),
                                             "{\"Wins\":" + std::to_string(i) + "}");
    auto c = MakeClient();
    ASSERT_TRUE(EnterMenu(*c));  // this guest has 0 wins: place 31
    game::MainMenu& menu = *Menu(*c);
    menu.OpenPanel("LeaderboardsPanel");  // opens on the wins
    // Collects the rows in the order of the list's children. Destroyed objects are passed over,
    // since they can still hang in the list after a refresh.
    auto rows = [&] {
        std::vector<game::LeaderboardListing*> out;
        for (Transform* t : c->world->Find("LeaderboardList")->transform().children())
            if (!t->gameObject().destroyed())
                if (auto* r = t->gameObject().GetComponent<game::LeaderboardListing>()) out.push_back(r);
        return out;
    };
    ASSERT_TRUE(RunUntil(*c->world, [&] { return c->world->Find("LeaderboardList") && rows().size() > 20; }));
    ASSERT_TRUE(Settle(*c));
    auto shown = rows();
    // The top 20, then the rows around the player that are not among them.
    ASSERT_EQ(shown.size(), 23u);
    EXPECT_EQ(shown[0]->playerName->text, "P30");
    EXPECT_EQ(shown[19]->rank->text, "20");
    EXPECT_EQ(shown[20]->rank->text, "29");
    EXPECT_TRUE(shown[22]->isOwnRow);
    EXPECT_EQ(shown[22]->rank->text, "31");
    EXPECT_TRUE(shown[22]->highlight->gameObject().activeSelf());
    c->world->Frame(kFrame);
    EXPECT_EQ(TextOf(*c, "OwnRank")->text, "Your place: 31");

    // Inside the top rows the player's row is marked there and nothing is added below.
    SeedPlayer("low", "Low", "{\"Survivals\":1}");
    menu.OpenLeaderboard("Survivals");
    ASSERT_TRUE(RunUntil(*c->world, [&] { return c->world->Find("LeaderboardList") && !rows().empty(); }));
    ASSERT_TRUE(Settle(*c));
    shown = rows();
    ASSERT_EQ(shown.size(), 2u);  // Low, then this guest with 0
    EXPECT_TRUE(shown[1]->isOwnRow);
}

}  // namespace
}  // namespace vantrel::testing
