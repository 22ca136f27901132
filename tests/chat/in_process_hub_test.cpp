/*
 * Runs chat clients against an InProcessChatHub in one process, each with a listener that records
 * what it is told. The tests call a client's Service before they look at what it received, and the
 * order of these calls decides who has read what. Leaving them out is how one test plays a client
 * that has stopped reading.
 */
#include "services/chat/in_process_hub.h"

#include <gtest/gtest.h>

#include <map>

#include "recording_listener.h"

namespace vantrel::chat {
namespace {

using test::RecordingListener;

// The hub's resolver holds this rig's address and looks in tickets, so the rig must stay where it
// was built. The hub is declared after tickets and is therefore destroyed first.
struct HubRig {
    std::map<std::string, std::string> tickets{{"t-ann", "Ann"}, {"t-bob", "Bob"}};
    std::unique_ptr<InProcessChatHub> hub;
    explicit HubRig(std::size_t maxInboxBytes = 4u << 20) {
        InProcessChatHubConfig config;
        config.maxInboxBytes = maxInboxBytes;
        config.resolver = [this](const std::string& ticket, std::function<void(AuthAnswer)> done) {
            auto it = tickets.find(ticket);
            if (it == tickets.end()) return done({false, {}, "The session ticket is unknown or expired"});
            done({true, it->second, {}});
        };
        hub = std::make_unique<InProcessChatHub>(std::move(config));
    }
    struct Player {
        std::unique_ptr<platform::ChatClient> client;
        RecordingListener listener;
    };
    // SetListener comes before Connect so that the listener is in place for the first event. The
    // resolver answers within its call, so a single Service is enough to learn whether the login
    // worked.
    std::unique_ptr<Player> Connect(const std::string& ticket) {
        auto p = std::make_unique<Player>();
        p->client = hub->CreateClient();
        p->client->SetListener(&p->listener);
        p->client->Connect({"", "1.0", ticket});
        p->client->Service();
        return p;
    }
};

TEST(InProcessChatHub, TwoClientsChatPubliclyAndPrivately) {
    HubRig rig;
    auto ann = rig.Connect("t-ann");
    auto bob = rig.Connect("t-bob");
    ASSERT_TRUE(ann->listener.connected);
    EXPECT_EQ(ann->client->UserId(), "Ann");
    EXPECT_EQ(ann->client->State(), platform::ChatState::ConnectedToFrontEnd);

    ann->client->Subscribe({"world"}, 10);
    bob->client->Subscribe({"world"}, 10);
    ann->client->PublishMessage("world", "says 'hi'.");
    ann->client->Service();
    bob->client->Service();
    EXPECT_TRUE(bob->listener.Saw("subscribed world ok"));
    EXPECT_TRUE(bob->listener.Saw("message world Ann: says 'hi'."));
    ASSERT_NE(bob->client->FindPublicChannel("world"), nullptr);
    EXPECT_EQ(bob->client->FindPublicChannel("world")->ToStringMessages(), "Ann: says 'hi'.");

    // Each side names the private channel with itself first: "Ann:Bob" for Ann, "Bob:Ann" for Bob.
    // The sender is Bob in both.
    bob->client->SendPrivateMessage("Ann", "hello", true);
    ann->client->Service();
    bob->client->Service();
    EXPECT_TRUE(ann->listener.Saw("private Ann:Bob Bob: hello"));
    EXPECT_TRUE(bob->listener.Saw("private Bob:Ann Bob: hello"));
    auto* privateChannel = ann->client->FindChannel("Ann:Bob");
    ASSERT_NE(privateChannel, nullptr);
    EXPECT_EQ(privateChannel->Partner(), "Bob");
    EXPECT_TRUE(ann->client->RemovePrivateChannel("Ann:Bob"));
    EXPECT_EQ(ann->client->FindChannel("Ann:Bob"), nullptr);
}

TEST(InProcessChatHub, AForgedTicketIsRefusedAndOthersGoOn) {
    HubRig rig;
    auto ann = rig.Connect("t-ann");
    auto forger = rig.Connect("forged");
    EXPECT_TRUE(forger->listener.disconnected);
    EXPECT_EQ(forger->listener.cause, platform::ChatDisconnectCause::NotAuthenticated);
    EXPECT_FALSE(forger->client->CanChat());
    EXPECT_TRUE(ann->client->CanChat());

    auto noTicket = rig.Connect("");
    EXPECT_EQ(noTicket->listener.cause, platform::ChatDisconnectCause::NotAuthenticated);
}

TEST(InProcessChatHub, AClientThatStopsReadingIsDroppedAsTooSlow) {
    HubRig rig(4096);
    auto ann = rig.Connect("t-ann");
    auto bob = rig.Connect("t-bob");
    ann->client->Subscribe({"w"});
    bob->client->Subscribe({"w"});
    ann->client->Service();
    bob->client->Service();
    // Bob stops calling Service; Ann talks on and reads her own echoes.
    for (int i = 0; i < 15; ++i) {
        // 15 texts of 400 bytes make 6000, more than the 4096 an inbox may hold. Ann gets the same
        // messages back, so she has to call Service in every round to keep her own inbox from
        // filling.
        ann->client->PublishMessage("w", std::string(400, 'x'));
        ann->client->Service();
    }
    bob->client->Service();
    EXPECT_EQ(bob->listener.cause, platform::ChatDisconnectCause::TooSlow);
    ann->client->Service();
    EXPECT_TRUE(ann->client->CanChat());
}

TEST(InProcessChatHub, DisconnectAndReconnect) {
    HubRig rig;
    auto ann = rig.Connect("t-ann");
    ann->client->Disconnect();
    ann->client->Service();
    EXPECT_EQ(ann->listener.cause, platform::ChatDisconnectCause::ClientRequest);
    ann->client->Connect({"", "1.0", "t-ann"});
    ann->client->Service();
    EXPECT_TRUE(ann->client->CanChat());
    // The client outlives its hub here: it must notice at the next Service that the hub is gone,
    // and report that as a shutdown.
    rig.hub.reset();
    ann->client->Service();
    EXPECT_EQ(ann->listener.cause, platform::ChatDisconnectCause::ServerShutdown);
}

}  // namespace
}  // namespace vantrel::chat
