// Backend friends and leaderboards: the rows the backend component makes for them.

#include <algorithm>

#include "backend/leaderboard_row.h"
#include "game_backend/game_backend_fixture.h"

namespace vantrel::testing {
namespace {

using game::BackendManager;
using game::FriendIdType;

class BackendManagerSocial : public GameBackendTest {
protected:
    /// A player made on the service directly, with a display name and statistics.
    std::string SeedPlayer(const std::string& customId, const std::string& name, const std::string& statistics) {
        backend::CallContext anonymous;
        platform::LoginWithCustomIdRequest login;
        login.customId = customId;
        auto result = backend_.service().Core().LoginWithCustomId(anonymous, "VANTREL", login);
        EXPECT_TRUE(result.Ok());
        if (!result.Ok()) return "";
        backend::CallContext session{result->sessionTicket};
        if (!name.empty()) {
            EXPECT_TRUE(backend_.service().Core().UpdateDisplayName(session, {name}).Ok());
        }
        // Lifetimes of play, written into the store as an operator would: one update from a
        // client raises a statistic by one round's worth only.
        std::map<std::string, std::int64_t> values;
        const auto parsed = nlohmann::json::parse(statistics);
        for (const auto& [key, value] : parsed.items()) values[key] = value.get<std::int64_t>();
        EXPECT_TRUE(backend_.service().GetStore().UpdateStatistics(result->playerId, values, backend::SystemClockMs()).Ok());
        return result->playerId;
    }
    static std::vector<std::string> Sorted(std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<game::LeaderboardListing*> Rows(GameObject* container) {
        std::vector<game::LeaderboardListing*> rows;
        for (Transform* child : container->transform().children())
            if (!child->gameObject().destroyed())
                if (auto* row = child->gameObject().GetComponent<game::LeaderboardListing>()) rows.push_back(row);
        return rows;
    }
};

TEST_F(BackendManagerSocial, ALeaderboardShowsAtMostTheTopTwentyInOrder) {
    for (int i = 1; i <= 25; ++i) {
        const std::string n = std::to_string(i);
        SeedPlayer("seed-" + n, "Player " + n, i <= 3 ? "{\"Wins\":" + n + ",\"Survivals\":" + n + "}" : "{\"Wins\":" + n + "}");
    }
    SeedPlayer("nameless", "", R"({"Wins":0,"Survivals":9})");
    auto c = MakeClient();
    ASSERT_TRUE(LoginAsGuest(*c));
    ASSERT_TRUE(Settle(*c));  // this guest's own statistics are in
    World& w = *c->world;
    GameObject* panel = w.CreateObject("LeaderboardPanel");
    panel->SetActive(false);
    GameObject* container = w.CreateObject("RankList");
    w.CreateObject("stale row", container);
    BackendManager* b = c->backend();

    b->GetLeaderboards("Wins", panel, "LeaderboardListing", container);
    EXPECT_TRUE(Rows(container).empty());  // the old rows go before the answer
    ASSERT_TRUE(RunUntil(w, [&] { return !Rows(container).empty(); }));
    auto rows = Rows(container);
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_TRUE(panel->activeSelf());
    EXPECT_EQ(rows.front()->playerName->text, "Player 25");
    EXPECT_EQ(rows.front()->score->text, "25");
    EXPECT_EQ(rows.back()->playerName->text, "Player 6");
    EXPECT_EQ(rows.back()->score->text, "6");

    // Fewer ranked players than rows: that many rows, a player without a name shows none.
    b->GetLeaderboards("Survivals", panel, "LeaderboardListing", container);
    ASSERT_TRUE(RunUntil(w, [&] { return !Rows(container).empty(); }));
    Settle(*c);
    rows = Rows(container);
    ASSERT_EQ(rows.size(), 5u);  // three players, the nameless one and this guest
    EXPECT_EQ(rows[0]->playerName->text, "");
    EXPECT_EQ(rows[0]->score->text, "9");
    EXPECT_EQ(rows[1]->playerName->text, "Player 3");

    b->CloseLeaderboard();
    w.Frame(kFrame);
    EXPECT_FALSE(panel->activeSelf());
    EXPECT_TRUE(Rows(container).empty());
}

TEST_F(BackendManagerSocial, FetchingTheSameFriendsAgainMakesNoNewRows) {
    const std::string bob = SeedPlayer("bob", "Bob", R"({"Wins":0})");
    SeedPlayer("cid", "Cid", R"({"Wins":0})");
    const std::string dee = SeedPlayer("dee", "Dee", R"({"Wins":0})");
    auto c = MakeClient();
    ASSERT_TRUE(LoginAsGuest(*c));
    World& w = *c->world;
    GameObject* group = w.CreateObject("FriendLayoutGroup");
    w.Frame(kFrame);
    BackendManager* b = c->backend();
    EXPECT_EQ(b->friendScrollView.Get(w), group);  // bound as soon as the panel is there

    const auto added = [&] {
        int n = 0;
        for (const auto& e : w.log().Entries()) n += e.text == "Friend added successfully!";
        return n;
    };
    b->SubmitFriendRequest(bob);  // as an id it is found; as a display name it is not
    ASSERT_TRUE(RunUntil(w, [&] { return added() == 1; }));
    b->SearchAddFriend("Cid");
    ASSERT_TRUE(RunUntil(w, [&] { return added() == 2; }));
    const auto rows = [&] { return group->transform().childCount(); };
    b->GetFriends();
    ASSERT_TRUE(RunUntil(w, [&] { return rows() == 2; }));
    w.Frame(kFrame);  // the rows start
    // The list names each friend once, and each row adds its friend again when it starts (in
    // which order depends on when the answers come, so the names are compared sorted).
    EXPECT_EQ(Sorted(b->friendsToStatus), (std::vector<std::string>{"Bob", "Bob", "Cid", "Cid"}));
    auto* first = group->transform().children()[0]->gameObject().GetComponent<game::ListingEntry>();
    EXPECT_EQ(first->friendBackendID, bob);

    b->GetFriends();
    Settle(*c);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(b->friendsToStatus.size(), 4u);

    b->AddFriend(FriendIdType::PlayerId, dee);
    ASSERT_TRUE(RunUntil(w, [&] { return added() == 3; }));
    b->RunWaitFunction();  // fetches after 2 s
    RunFor(w, 1);
    EXPECT_EQ(rows(), 2);
    ASSERT_TRUE(RunUntil(w, [&] { return rows() == 3; }));
    w.Frame(kFrame);
    EXPECT_EQ(Sorted(b->friendsToStatus), (std::vector<std::string>{"Bob", "Bob", "Cid", "Cid", "Dee", "Dee"}));
}

}  // namespace
}  // namespace vantrel::testing
