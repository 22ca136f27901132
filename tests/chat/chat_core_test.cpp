/*
 * Drives a ChatCore through CoreRig, with the clock in rig.now and a map of tickets in place of
 * the backend. rig.Send encodes a message, hands it to the core and pumps, which answers pending
 * logins and sorts the decoded outputs per connection into inbox and closed, so the results can be
 * read on the next line. Calls made straight on rig.core put nothing there until Pump runs. Taken
 * returns one type of message but empties that connection's whole inbox, so a second Taken sees
 * only what came later.
 */
#include "services/chat/chat_core.h"

#include <gtest/gtest.h>

#include "chat_test_support.h"

namespace vantrel::chat {
namespace {

using platform::ChatNotice;
using test::CoreRig;

// Flattens the batches to "sender: text" lines in arrival order, so a comparison holds however the
// core groups messages into ChannelMessages.
std::vector<std::string> TextsOf(const std::vector<msg::ChannelMessages>& batches) {
    std::vector<std::string> out;
    for (auto& b : batches)
        for (auto& m : b.messages) out.push_back(m.sender + ": " + m.text);
    return out;
}

// The Hello carries a ticket and no user name: "good" maps to Ann, who becomes the user id. For a
// ticket missing from the map, the refusal's text must reach the client in the Goodbye.
TEST(ChatCore, TheUserIsTheBackendsAnswerForTheTicket) {
    CoreRig rig;
    rig.tickets["good"] = "Ann";
    rig.core.OnConnected(1);
    rig.Send(1, msg::Hello{kProtocolMagic, kProtocolVersion, "", "1.0", "good"});
    auto welcome = rig.Taken<msg::Welcome>(1);
    ASSERT_EQ(welcome.size(), 1u);
    EXPECT_EQ(welcome[0].userId, "Ann");

    rig.core.OnConnected(2);
    rig.Send(2, msg::Hello{kProtocolMagic, kProtocolVersion, "", "1.0", "forged"});
    EXPECT_EQ(rig.closed[2], CloseReason::NotAuthenticated);
    auto bye = rig.Taken<msg::Goodbye>(2);
    ASSERT_EQ(bye.size(), 1u);
    EXPECT_NE(bye[0].text.find("unknown or expired"), std::string::npos);
}

TEST(ChatCore, RefusesRequestsBeforeLoginAndGarbage) {
    CoreRig rig;
    rig.core.OnConnected(1);
    rig.Send(1, msg::Publish{"world", "hi"});
    EXPECT_EQ(rig.closed[1], CloseReason::ProtocolViolation);

    auto ann = rig.Login("Ann");
    // Goes to OnPacket directly, because rig.Send can only deliver what EncodeMessage accepts;
    // hence the Pump by hand.
    const Bytes garbage = {4, 0xFF, 0xFF, 1};
    rig.core.OnPacket(ann, garbage);
    rig.Pump();
    EXPECT_EQ(rig.closed[ann], CloseReason::ProtocolViolation);
    EXPECT_EQ(rig.core.Stats().badPackets, 1u);
    EXPECT_EQ(rig.core.ConnectionOf("Ann"), 0u);
}

TEST(ChatCore, WrongAppIdVersionAndLateLoginAreRefused) {
    ChatCoreConfig config;
    config.appId = "VANTREL_CHAT";
    CoreRig rig(config);
    rig.tickets["t"] = "Ann";
    rig.core.OnConnected(1);
    rig.Send(1, msg::Hello{kProtocolMagic, kProtocolVersion, "OTHER", "1.0", "t"});
    EXPECT_EQ(rig.closed[1], CloseReason::NotAuthenticated);

    rig.core.OnConnected(2);
    Bytes b;
    EncodeMessage(msg::Hello{kProtocolMagic, kProtocolVersion, "VANTREL_CHAT", "1.0", "t"}, b);
    // Changes the low byte of the version in the encoded bytes, so the core sees a foreign version
    // in an otherwise correct Hello.
    b[5] = 7;
    rig.core.OnPacket(2, b);
    rig.Pump();
    EXPECT_EQ(rig.closed[2], CloseReason::VersionMismatch);

    rig.core.OnConnected(3);
    // Connection 3 sends no Hello, so Tick has to find the overdue login. The time has moved by
    // exactly loginTimeoutMs, which already counts as too late.
    rig.now += config.loginTimeoutMs;
    rig.core.Tick();
    rig.Pump();
    EXPECT_EQ(rig.closed[3], CloseReason::LoginTimeout);
}

TEST(ChatCore, ASecondLoginOfTheSameUserReplacesTheFirst) {
    CoreRig rig;
    auto first = rig.Login("Ann");
    auto second = rig.Login("Ann");
    EXPECT_EQ(rig.closed[first], CloseReason::LoggedInElsewhere);
    // Closing the first connection must not clear the user's entry, which by now belongs to the
    // second.
    EXPECT_EQ(rig.core.ConnectionOf("Ann"), second);
}

TEST(ChatCore, ChannelMessagesReachEverySubscriberInSendingOrderWithTheRealSender) {
    CoreRig rig;
    auto ann = rig.Login("Ann");
    auto bob = rig.Login("Bob");
    auto cat = rig.Login("Cat");
    for (auto id : {ann, bob, cat}) rig.Send(id, msg::Subscribe{{"world"}, 0});
    rig.inbox.clear();
    // Publish names only channel and text; the core adds the name of the login. Senders get their
    // own messages back too, in the common order.
    rig.Send(ann, msg::Publish{"world", "one"});
    rig.Send(bob, msg::Publish{"world", "two"});
    rig.Send(ann, msg::Publish{"world", "three"});
    const std::vector<std::string> expected = {"Ann: one", "Bob: two", "Ann: three"};
    for (auto id : {ann, bob, cat}) EXPECT_EQ(TextsOf(rig.Taken<msg::ChannelMessages>(id)), expected);

    // Publishing into a channel one is not in is refused with a notice.
    rig.Send(cat, msg::Publish{"elsewhere", "x"});
    auto notices = rig.Taken<msg::Notice>(cat);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].notice, ChatNotice::NotSubscribed);
}

TEST(ChatCore, SubscribeAnswersThenSendsTheAskedHistory) {
    ChatCoreConfig config;
    config.historyPerChannel = 3;
    // One subscribe and five publishes follow with the clock standing still; the large burst keeps
    // flood control from refusing any of them.
    config.messageBurst = 100;
    CoreRig rig(config);
    auto ann = rig.Login("Ann");
    rig.Send(ann, msg::Subscribe{{"world"}, 0});
    for (int i = 1; i <= 5; ++i) rig.Send(ann, msg::Publish{"world", std::to_string(i)});
    EXPECT_EQ(rig.core.HistorySize("world"), 3u);
    auto bob = rig.Login("Bob");
    rig.Send(bob, msg::Subscribe{{"world", "empty"}, 10});
    auto& got = rig.inbox[bob];
    // Two messages for two channels: the answer to the request, then one batch for "world". The
    // empty channel sends no batch. Ten past messages were asked for, but the history holds three,
    // so of five only 3, 4 and 5 remain.
    ASSERT_EQ(got.size(), 2u);
    auto* answer = std::get_if<msg::Subscribed>(&got[0]);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->results, (std::vector<bool>{true, true}));
    auto* past = std::get_if<msg::ChannelMessages>(&got[1]);
    ASSERT_NE(past, nullptr);
    EXPECT_EQ(TextsOf({*past}), (std::vector<std::string>{"Ann: 3", "Ann: 4", "Ann: 5"}));
}

TEST(ChatCore, ChannelsPerUserAreLimited) {
    ChatCoreConfig config;
    config.maxChannelsPerUser = 2;
    CoreRig rig(config);
    auto ann = rig.Login("Ann");
    // A request over the limit is granted in part: with room for two, "a" and "b" are joined and
    // "c" is refused, each result in the place of its channel.
    rig.Send(ann, msg::Subscribe{{"a", "b", "c"}, 0});
    auto answer = rig.inbox[ann];
    ASSERT_GE(answer.size(), 2u);
    EXPECT_EQ(std::get<msg::Subscribed>(answer[0]).results, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(std::get<msg::Notice>(answer[1]).notice, ChatNotice::TooManyChannels);
}

TEST(ChatCore, FloodControlRefusesWithOneNoticeAndDropsAPersistentFlooder) {
    ChatCoreConfig config;
    config.messagesPerSecond = 10;
    config.messageBurst = 5;
    config.floodRefusalsToDrop = 50;
    CoreRig rig(config);
    auto ann = rig.Login("Ann");
    auto bob = rig.Login("Bob");
    rig.Send(ann, msg::Subscribe{{"w"}, 0});
    rig.Send(bob, msg::Subscribe{{"w"}, 0});
    rig.inbox.clear();
    // The clock stands still, so no budget comes back: of 5 the subscribe took 1, messages m0 to
    // m3 pass and the other 6 are refused.
    for (int i = 0; i < 10; ++i) rig.Send(ann, msg::Publish{"w", "m" + std::to_string(i)});
    EXPECT_EQ(rig.Taken<msg::ChannelMessages>(bob).size(), 4u);  // the burst, less the subscribe
    auto notices = rig.Taken<msg::Notice>(ann);
    ASSERT_EQ(notices.size(), 1u);  // one notice per second, not one per refused message
    EXPECT_EQ(notices[0].notice, ChatNotice::RateLimited);
    EXPECT_NE(notices[0].text.find("too fast"), std::string::npos);

    // After a second the budget is back.
    rig.now += 1000;
    rig.Send(ann, msg::Publish{"w", "later"});
    EXPECT_EQ(TextsOf(rig.Taken<msg::ChannelMessages>(bob)), (std::vector<std::string>{"Ann: later"}));

    // No time passes here either, so once the rest of the burst is spent each publish is refused,
    // and 100 tries are enough to reach the 50 refusals.
    for (int i = 0; i < 100 && !rig.closed.count(ann); ++i) rig.Send(ann, msg::Publish{"w", "x"});
    EXPECT_EQ(rig.closed[ann], CloseReason::Flooding);
    // Throws away what Ann's flood left in the inbox, so that only Bob's own message is compared.
    rig.inbox[bob].clear();
    // Bob keeps chatting.
    rig.Send(bob, msg::Publish{"w", "still here"});
    EXPECT_EQ(TextsOf(rig.Taken<msg::ChannelMessages>(bob)), (std::vector<std::string>{"Bob: still here"}));
}

TEST(ChatCore, TooLongMessagesAreRefused) {
    ChatCoreConfig config;
    config.maxTextBytes = 10;
    CoreRig rig(config);
    auto ann = rig.Login("Ann");
    rig.Send(ann, msg::SendPrivate{"Ann", std::string(11, 'x'), false});
    auto notices = rig.Taken<msg::Notice>(ann);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].notice, ChatNotice::MessageTooLong);
}

TEST(ChatCore, PrivateMessagesGoToTheTargetAndBackToTheSender) {
    CoreRig rig;
    auto ann = rig.Login("Ann");
    auto bob = rig.Login("Bob");
    rig.Send(ann, msg::SendPrivate{"Bob", "FRIEND_REQUEST;Ann;1A2B", true});
    for (auto id : {ann, bob}) {
        auto got = rig.Taken<msg::PrivateFrom>(id);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].sender, "Ann");
        EXPECT_EQ(got[0].target, "Bob");
    }
    // To oneself: once.
    rig.Send(ann, msg::SendPrivate{"Ann", "test", true});
    EXPECT_EQ(rig.Taken<msg::PrivateFrom>(ann).size(), 1u);
    // To nobody: only the sender's copy.
    rig.Send(ann, msg::SendPrivate{"Nobody", "hello?", false});
    EXPECT_EQ(rig.Taken<msg::PrivateFrom>(ann).size(), 1u);
}

TEST(ChatCore, StatusReachesFollowersAndInvisibleLooksOffline) {
    CoreRig rig;
    auto ann = rig.Login("Ann");
    auto bob = rig.Login("Bob");
    rig.Send(bob, msg::AddFriends{{"Ann", "Zed"}});
    auto first = rig.Taken<msg::StatusUpdate>(bob);
    ASSERT_EQ(first.size(), 2u);  // told at once, online or not
    EXPECT_EQ(first[0].status, 0);

    rig.Send(ann, msg::SetStatus{2, false, {}});
    rig.Send(ann, msg::SetStatus{4, true, {"i am state 0", "busy"}});
    // Status 1 is the invisible one: Bob is told 0, the same as for a user who has gone.
    rig.Send(ann, msg::SetStatus{1, false, {}});
    auto updates = rig.Taken<msg::StatusUpdate>(bob);
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[0].status, 2);
    EXPECT_EQ(updates[1].status, 4);
    EXPECT_EQ(updates[1].messages, (std::vector<std::string>{"i am state 0", "busy"}));
    EXPECT_EQ(updates[2].status, 0);
    EXPECT_TRUE(rig.Taken<msg::StatusUpdate>(ann).empty());  // Ann follows nobody
    // Asking again for a friend already followed tells the status again, once however often named.
    rig.Send(bob, msg::AddFriends{{"Ann", "Ann"}});
    auto again = rig.Taken<msg::StatusUpdate>(bob);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].status, 0);

    // Ann must be visible again before she drops: while she is invisible Bob already sees 0, and
    // the disconnect would change nothing for him.
    rig.Send(ann, msg::SetStatus{2, false, {}});
    rig.inbox.clear();
    rig.core.OnDisconnected(ann);
    rig.Pump();
    auto gone = rig.Taken<msg::StatusUpdate>(bob);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].status, 0);

    rig.Send(bob, msg::RemoveFriends{{"Ann"}});
    auto back = rig.Login("Ann");
    rig.Send(back, msg::SetStatus{2, false, {}});
    EXPECT_TRUE(rig.Taken<msg::StatusUpdate>(bob).empty());
}

TEST(ChatCore, LeavingTellsTheOthersAndTheLastOneOutEndsTheChannel) {
    CoreRig rig;
    auto ann = rig.Login("Ann");
    auto bob = rig.Login("Bob");
    rig.Send(ann, msg::Subscribe{{"w"}, 0});
    rig.Send(bob, msg::Subscribe{{"w"}, 0});
    EXPECT_EQ(rig.Taken<msg::UserSubscribed>(ann).size(), 1u);
    // Leaving a channel one never joined is no error: both names come back in the answer, while
    // Ann is told of one departure.
    rig.Send(bob, msg::Unsubscribe{{"w", "never-joined"}});
    EXPECT_EQ(rig.Taken<msg::Unsubscribed>(bob)[0].channels.size(), 2u);
    EXPECT_EQ(rig.Taken<msg::UserUnsubscribed>(ann).size(), 1u);
    rig.Send(ann, msg::Publish{"w", "alone"});
    EXPECT_TRUE(rig.Taken<msg::ChannelMessages>(bob).empty());
    // Bob has left already, so Ann is the last subscriber. Stats asks the core itself and needs no
    // Pump.
    rig.core.OnDisconnected(ann);
    EXPECT_EQ(rig.core.Stats().channels, 0u);
}

}  // namespace
}  // namespace vantrel::chat
