/*
 * Checks invitation tickets from signing to use. A signer binds a ticket to a room id, a room name
 * and an expiry time, and the key it signs with can be kept in a file. In the hub test a player
 * inside a password room requests a ticket, and a friend passes it to JoinRoom() in place of the
 * password. Time comes from numbers the tests supply, so expiry needs no waiting.
 */
#include "services/room/invitation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "room_test_support.h"
#include "services/room/in_process_hub.h"

namespace vantrel::room {
namespace {

InvitationSigner::Key KeyOf(std::uint8_t seed) {
    InvitationSigner::Key key;
    // Bytes count up from the seed, so KeyOf(1) starts 1, 2, 3 and KeyOf(2) starts 2, 3, 4: keys
    // from different seeds differ in each position.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i);
    return key;
}

TEST(InvitationSigner, ATicketOpensOnlyItsRoomInstanceUntilItExpires) {
    const InvitationSigner signer(KeyOf(1), 1000);
    const std::string ticket = signer.Issue(7, "Ann's room", 5000);
    EXPECT_TRUE(InvitationSigner::LooksLikeTicket(ticket));
    // The ticket travels in the password argument of JoinRoom(), so it has to fit the password
    // limit.
    EXPECT_LE(ticket.size(), kMaxPasswordBytes);
    // Issued at 5000 with 1000 ms to live, the ticket expires at 6000: 5999 is the last accepted
    // time, and 6000 is refused below.
    EXPECT_TRUE(signer.Verify(ticket, 7, "Ann's room", 5999));

    struct Row {
        const char* what;
        std::string ticket;
        std::uint32_t roomId;
        std::string room;
        std::int64_t now;
    };
    std::string tampered = ticket;
    // Picks a digit that differs from the present one, so the ticket is changed whatever its last
    // character was.
    tampered.back() = tampered.back() == '0' ? '1' : '0';
    std::string longer = ticket;
    longer.replace(ticket.find('.', 5) + 1, 4, "9999");  // a later expiry, same mac
    const std::vector<Row> refused = {
        {"expired", ticket, 7, "Ann's room", 6000},
        {"another room instance of the same name", ticket, 8, "Ann's room", 5500},
        {"another room", ticket, 7, "Bob's room", 5500},
        {"a changed mac", tampered, 7, "Ann's room", 5500},
        {"a stretched expiry", longer, 7, "Ann's room", 5500},
        {"another server's key", InvitationSigner(KeyOf(2), 1000).Issue(7, "Ann's room", 5000), 7, "Ann's room", 5500},
        {"a password", "hunter2", 7, "Ann's room", 5500},
        {"empty", "", 7, "Ann's room", 5500},
    };
    for (const auto& row : refused) EXPECT_FALSE(signer.Verify(row.ticket, row.roomId, row.room, row.now)) << row.what;
    EXPECT_FALSE(InvitationSigner::LooksLikeTicket("hunter2"));
}

TEST(InvitationSigner, TheKeyFileIsMadeOnceAndReadBack) {
    // The process id keeps test runs going on at the same time from sharing one file.
    const auto file = std::filesystem::temp_directory_path() / ("vantrel-invitation-" + std::to_string(::getpid()) + ".key");
    std::filesystem::remove(file);
    std::string error;
    auto made = LoadOrCreateInvitationKey(file, &error);
    ASSERT_TRUE(made) << error;
    auto again = LoadOrCreateInvitationKey(file, &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(*made, *again);
    std::ofstream(file) << "not a key";
    EXPECT_FALSE(LoadOrCreateInvitationKey(file, &error));
    EXPECT_NE(error.find("not an invitation key"), std::string::npos);
    std::filesystem::remove(file);
}

struct Listener : platform::RoomListener {
    std::string ticket, room, refused;
    bool joined = false;
    void OnInvitationTicket(const std::string& r, const std::string& t) override {
        room = r;
        ticket = t;
    }
    void OnJoinedRoom() override { joined = true; }
    void OnJoinRoomFailed(platform::RoomError, const std::string& message) override { refused = message; }
};

TEST(RoomInvitations, AFriendJoinsAPasswordRoomWithTheTicketAlone) {
    std::int64_t now = 1000;
    InProcessRoomHubConfig config;
    config.clock = [&] { return now; };
    // Without a signer in the config the hub would have nothing to issue or verify tickets with;
    // this one gives them 60000 ms.
    config.core.invitations = std::make_shared<const InvitationSigner>(KeyOf(3), 60000);
    InProcessRoomHub hub(test::FakeLogins(config));
    auto ann = hub.CreateClient();
    auto bob = hub.CreateClient();
    auto cid = hub.CreateClient();
    Listener annEvents, bobEvents, cidEvents;
    ann->SetListener(&annEvents);
    bob->SetListener(&bobEvents);
    cid->SetListener(&cidEvents);
    // Three rounds over the three clients leave time for a request and its answers to arrive,
    // whoever sent it.
    auto service = [&] {
        for (int i = 0; i < 3; ++i) {
            ann->Service();
            bob->Service();
            cid->Service();
        }
    };
    ann->Connect("Ann", vantrel::testing::TicketFor("a"));
    bob->Connect("Bob", vantrel::testing::TicketFor("b"));
    cid->Connect("Cid", vantrel::testing::TicketFor("c"));
    service();
    platform::RoomOptions options;
    options.password = "secret";
    options.isVisible = false;
    ann->CreateRoom("Ann's room", options);
    service();
    ASSERT_TRUE(ann->InRoom());

    // Outside a room there is nothing to invite to.
    bob->RequestInvitation();
    service();
    EXPECT_TRUE(bobEvents.ticket.empty());

    ann->RequestInvitation();
    service();
    ASSERT_FALSE(annEvents.ticket.empty());
    EXPECT_EQ(annEvents.room, "Ann's room");
    // The ticket is handed to other people, so it must not carry the room's password in readable
    // form.
    EXPECT_EQ(annEvents.ticket.find("secret"), std::string::npos);

    cid->JoinRoom("Ann's room", "guess");
    service();
    EXPECT_EQ(cidEvents.refused, "wrong password for 'Ann's room'");

    bob->JoinRoom("Ann's room", annEvents.ticket);
    service();
    EXPECT_TRUE(bobEvents.joined);

    // The ticket was issued at 1000 and expires at 61000; the clock now stands at 61001. Cid was
    // refused earlier too, so the check below looks for the new reason in the message.
    now += 60001;
    cid->JoinRoom("Ann's room", annEvents.ticket);
    service();
    EXPECT_FALSE(cidEvents.joined);
    EXPECT_NE(cidEvents.refused.find("expired"), std::string::npos);
}

}  // namespace
}  // namespace vantrel::room
