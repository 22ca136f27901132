/*
 * Checks how NetworkIdentity routes remote calls to handlers that components register by name.
 * Handlers signs up its methods as it awakes and notes each call it receives, so the tests can
 * compare what ran, in which order and with which values. Nothing joins a room, so calls come
 * straight back to the same object.
 */
#include "engine/net/network_identity.h"

#include <gtest/gtest.h>

#include "engine/world.h"

namespace vantrel::net {
namespace {

class Handlers : public Component {
public:
    std::vector<std::string> calls;
    void Awake() override {
        // The identity must already be on the object when this component awakes, so the tests add
        // NetworkIdentity first. Registration is done by the time AddComponent returns: calls sent
        // right after it arrive without a frame being run.
        auto* id = gameObject().GetComponent<NetworkIdentity>();
        id->RegisterRpc("UpdateHealth", this, &Handlers::UpdateHealth);
        id->RegisterRpc("SetPlayerRole", this, &Handlers::SetPlayerRole);
        id->RegisterRpc("ApplyForcePush", this, &Handlers::ApplyForcePush);
        id->RegisterRpc("SequenceOtherPlayers", this, &Handlers::SequenceOtherPlayers);
        id->RegisterRpc("TimerFormat", this, &Handlers::TimerFormat);
    }
    void UpdateHealth(int blood) { calls.push_back("health " + std::to_string(blood)); }
    void SetPlayerRole(std::string role) { calls.push_back("role " + role); }
    void ApplyForcePush(Vec3 dir) { calls.push_back("push " + std::to_string(dir.z)); }
    void SequenceOtherPlayers(bool b) { calls.push_back(b ? "seq true" : "seq false"); }
    void TimerFormat(float t) { calls.push_back("timer " + std::to_string(t)); }
};

TEST(NetworkIdentity, DispatchesByExactNameAndArgumentTypes) {
    World w;
    auto* g = w.CreateObject("fighter");
    auto* id = g->AddComponent<NetworkIdentity>();
    id->viewId = 1001;
    auto* h = g->AddComponent<Handlers>();
    // Without a room, every delivery runs locally at once.
    id->RPC("UpdateHealth", Delivery::AllBuffered, 25);
    id->RPC("SetPlayerRole", Delivery::AllBuffered, "Attacker");
    id->RPC("ApplyForcePush", Delivery::AllBuffered, Vec3{0, 0, 2});
    id->RPC("SequenceOtherPlayers", Delivery::AllBuffered, false);
    id->RPC("TimerFormat", Delivery::AllBufferedViaServer, 1.5f);
    EXPECT_EQ(h->calls, (std::vector<std::string>{"health 25", "role Attacker", "push 2.000000",
                                                  "seq false", "timer 1.500000"}));
    struct Bad {
        const char* name;
        NetArgs args;
    };
    // In turn: a float for an int, no argument, one too many, a name in the wrong case and a bool
    // for a string. None of them is converted or matched loosely.
    for (const Bad& b : {Bad{"UpdateHealth", {NetValue{1.5f}}}, Bad{"UpdateHealth", {}},
                         Bad{"UpdateHealth", {NetValue{1}, NetValue{2}}},
                         Bad{"updatehealth", {NetValue{1}}}, Bad{"SetPlayerRole", {NetValue{true}}}}) {
        EXPECT_FALSE(id->Dispatch(b.name, b.args)) << b.name;
    }
    // Still the five calls from before, so no rejected call reached a handler.
    EXPECT_EQ(h->calls.size(), 5u);
    EXPECT_TRUE(w.log().Contains("matches no handler"));
}

TEST(NetworkIdentity, TwoHandlersForOneCallAreReported) {
    World w;
    auto* g = w.CreateObject("fighter");
    g->AddComponent<NetworkIdentity>();
    g->AddComponent<Handlers>();
    // The second copy registers the same names on the same identity; the clash is logged at that
    // point, before any call is sent.
    g->AddComponent<Handlers>();
    EXPECT_TRUE(w.log().Contains("two handlers for remote call 'UpdateHealth'"));
}

}  // namespace
}  // namespace vantrel::net
