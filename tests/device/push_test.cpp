#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "device/fake_main_thread_queue.h"
#include "services/device/push_hub.h"
#include "services/device/push_standin.h"

namespace vantrel::device {
namespace {

platform::PushMessage Note(const std::string& body) {
    platform::PushMessage message;
    message.from = "vantrel-backend";
    message.data = {{"type", "test"}};
    message.hasNotification = true;
    message.notification = {"Vantrel", body};
    return message;
}

TEST(PushHub, KeepsMessagesForAnUnattachedTokenUntilPolled) {
    // The first limit is messages per mailbox, the second is mailboxes. Five sends into a mailbox
    // of three drop "0" and "1", so the first message polled is "2".
    PushHub hub(PushHub::Limits{3, 10});
    const std::string token = PushHub::NewToken();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(hub.Send(token, Note(std::to_string(i))));
    EXPECT_EQ(hub.Waiting(token), 3u);
    EXPECT_EQ(hub.DroppedMessages(), 2u) << "the oldest go first";
    const auto messages = hub.Poll(token);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].notification.body, "2");
    // Polling takes the messages out, so a second poll finds nothing.
    EXPECT_TRUE(hub.Poll(token).empty());
}

TEST(PushHub, RefusesMalformedTokensAndForgetsTheLeastRecentlyUsedMailbox) {
    PushHub hub(PushHub::Limits{8, 2});
    EXPECT_FALSE(hub.Send("", Note("x")));
    EXPECT_FALSE(hub.Send("short", Note("x")));
    // Longer than the 16-letter tokens accepted below, so it is the characters that get it
    // refused, not a lack of length.
    EXPECT_FALSE(hub.Send(std::string(20, 'a') + "'; DROP", Note("x")));
    const std::string a = "aaaaaaaaaaaaaaaa", b = "bbbbbbbbbbbbbbbb", c = "cccccccccccccccc";
    hub.Send(a, Note("a"));
    hub.Send(b, Note("b"));
    // A third token exceeds the limit of two mailboxes. The one for `a` was used longest ago, so
    // it goes, along with its waiting message.
    hub.Send(c, Note("c"));
    EXPECT_EQ(hub.Waiting(a), 0u);
    EXPECT_EQ(hub.Waiting(b), 1u);
    EXPECT_EQ(hub.Waiting(c), 1u);
}

TEST(PushHub, MessagesRoundTripThroughTheirWireForm) {
    const auto message = Note("Push notifications registered successfully");
    const auto back = PushMessageFromJson(PushMessageToJson(message));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->from, message.from);
    EXPECT_EQ(back->data, message.data);
    EXPECT_TRUE(back->hasNotification);
    EXPECT_EQ(back->notification.body, message.notification.body);
    // Both inputs are well-formed JSON; it is their structure that is refused, with an empty
    // result.
    EXPECT_FALSE(PushMessageFromJson(nlohmann::json::array()));
    EXPECT_FALSE(PushMessageFromJson({{"data", {{"k", 1}}}}));
}

// Each test declares its channel as a local, so the channel is destroyed before the queue and hub
// it was built with.
class PushChannelStandInTest : public ::testing::Test {
  protected:
    testing::FakeMainThreadQueue queue_;
    PushHub hub_;
};

TEST_F(PushChannelStandInTest, EverySubscriptionGetsTheTokenAndEveryMessage) {
    PushChannelStandIn channel(queue_, hub_);
    std::vector<std::string> tokens;
    std::vector<std::string> bodies;
    channel.SubscribeTokenReceived([&](const std::string& t) { tokens.push_back(t); });
    channel.SubscribeTokenReceived([&](const std::string& t) { tokens.push_back(t); });
    const auto second = channel.SubscribeMessageReceived(
        [&](const platform::PushMessage& m) { bodies.push_back("second:" + m.notification.body); });
    channel.SubscribeMessageReceived(
        [&](const platform::PushMessage& m) { bodies.push_back(m.notification.body); });
    ASSERT_TRUE(queue_.RunUntil([&] { return tokens.size() == 2; }));
    EXPECT_EQ(tokens[0], channel.Token());

    hub_.Send(channel.Token(), Note("hello"));
    // Nothing has drained the queue since the send, so a body here would mean a handler was called
    // outside it.
    EXPECT_TRUE(bodies.empty()) << "handlers run on the main thread only";
    ASSERT_TRUE(queue_.RunUntil([&] { return bodies.size() == 2; }));

    channel.Unsubscribe(second);
    const std::string old = channel.Token();
    channel.RefreshToken();
    // Both token subscriptions hear of the new token, taking the count from two to four.
    ASSERT_TRUE(queue_.RunUntil([&] { return tokens.size() == 4; }));
    EXPECT_NE(tokens[3], old);
    hub_.Send(old, Note("to the old token"));
    hub_.Send(channel.Token(), Note("again"));
    // One handler is left, so one message takes the count from two to three. A delivery for the
    // old token, or to the removed handler, would overshoot three or leave a different body last.
    ASSERT_TRUE(queue_.RunUntil([&] { return bodies.size() == 3; }));
    EXPECT_EQ(bodies.back(), "again");
}

TEST_F(PushChannelStandInTest, MessagesArrivingBeforeAnySubscriberAreNotReplayed) {
    const std::string token = PushHub::NewToken();
    hub_.Send(token, Note("early"));
    std::vector<std::string> bodies;
    PushChannelStandIn channel(queue_, hub_, token);
    channel.SubscribeMessageReceived(
        [&](const platform::PushMessage& m) { bodies.push_back(m.notification.body); });
    hub_.Send(token, Note("late"));
    ASSERT_TRUE(queue_.RunUntil([&] { return bodies.size() == 1; }));
    EXPECT_EQ(bodies, (std::vector<std::string>{"late"}))
        << "the early one was handed over before anyone subscribed";
}

TEST_F(PushChannelStandInTest, PollingAnUnreachableServerCountsFailuresAndStopsCleanly) {
    PushChannelStandIn channel(queue_, "http://127.0.0.1:1", std::chrono::milliseconds(10));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The failure count rises without the queue being drained. Waiting for a second failure shows
    // that polling carries on after the first; the deadline keeps a stuck channel from hanging the
    // loop.
    while (channel.FailedPolls() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(channel.FailedPolls(), 2u);
}

}  // namespace
}  // namespace vantrel::device
