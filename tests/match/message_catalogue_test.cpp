/*
 * Checks the catalogue of remote calls against the handlers that live objects register, in both
 * directions. The fixture loads one arena and creates one hero, and a call's target decides which
 * of the two objects is searched for it. Catalogue entry and handler are matched on name and
 * argument types together. One test goes from the catalogue to the handlers, one goes back from
 * the handlers to the catalogue, and the last adds a duplicate on purpose to prove that it shows.
 */
#include "match/message_catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "content/content.h"
#include "engine/net/network_identity.h"
#include "engine/world.h"

namespace vantrel::game {
namespace {

// Counts the handlers each catalogue call has on the objects that carry it: a hero for fighter
// calls, the arena's GameManager for match-manager calls.
class MessageCatalogueTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests use hero without
    // checking it again.
    void SetUp() override {
        WorldConfig cfg;
        cfg.content = content::BuildContent(content::DefaultTuning());
        world = std::make_unique<World>(std::move(cfg));
        world->LoadScene("Map1");
        hero = world->Instantiate(content::kHeroNames[0]);
        ASSERT_NE(hero, nullptr);
    }
    net::NetworkIdentity* Carrier(CallTarget t) {
        switch (t) {
            case CallTarget::MatchManager: return world->Find("GameManager")->GetComponent<net::NetworkIdentity>();
            case CallTarget::Fighter: return hero->GetComponent<net::NetworkIdentity>();
            case CallTarget::RoomCountdown: return nullptr;  // lives in the lobby scene
        }
        return nullptr;
    }
    // Handlers keep their argument types as plain ints, so the enum values are cast for the
    // comparison. Order counts: (int, float) does not match (float, int).
    static std::vector<int> Tags(const CallSpec& c) {
        std::vector<int> t;
        for (ArgType a : c.args) t.push_back(static_cast<int>(a));
        return t;
    }
    std::unique_ptr<World> world;
    GameObject* hero = nullptr;
};

TEST_F(MessageCatalogueTest, EveryInMatchCallHasExactlyOneHandler) {
    for (const CallSpec& c : MessageCatalogue()) {
        // The room's wait countdown lives in the lobby scene, not in the arena.
        if (c.target == CallTarget::RoomCountdown) continue;
        net::NetworkIdentity* id = Carrier(c.target);
        ASSERT_NE(id, nullptr);
        // A handler with the right name but other argument types leaves the count at 0 and fails
        // just as a missing one does.
        int count = 0;
        for (const auto& h : id->handlers())
            if (h.name == c.name && h.types == Tags(c)) ++count;
        EXPECT_EQ(count, 1) << c.handler << "." << c.name << " has " << count << " handlers";
    }
}

TEST_F(MessageCatalogueTest, EveryRegisteredHandlerIsACatalogueCall) {
    std::set<std::pair<std::string, std::vector<int>>> known;
    for (const CallSpec& c : MessageCatalogue()) known.insert({std::string(c.name), Tags(c)});
    for (CallTarget t : {CallTarget::MatchManager, CallTarget::Fighter})
        for (const auto& h : Carrier(t)->handlers())
            EXPECT_TRUE(known.count({h.name, h.types})) << h.name << " is not in the catalogue";
}

// The hero already handles UpdateHealth, so Extra brings the count from 1 to 2. The handlers are
// read straight after AddComponent, with no step between, so Extra's Awake must have run by then.
TEST_F(MessageCatalogueTest, ASecondHandlerForOneCallIsCaught) {
    struct Extra : Component {
        void Awake() override {
            gameObject().GetComponent<net::NetworkIdentity>()->RegisterRpc("UpdateHealth", this, &Extra::UpdateHealth);
        }
        void UpdateHealth(int) {}
    };
    hero->AddComponent<Extra>();
    int count = 0;
    for (const auto& h : hero->GetComponent<net::NetworkIdentity>()->handlers()) count += h.name == "UpdateHealth";
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(world->log().Contains("two handlers for remote call 'UpdateHealth'"));
}

}  // namespace
}  // namespace vantrel::game
