// Push registration after login and the handling of arriving messages.

#include "game_backend/game_backend_fixture.h"

namespace vantrel::testing {
namespace {

class BackendManagerPush : public GameBackendTest {};

TEST_F(BackendManagerPush, AnEmptyTokenIsNotRegistered) {
    auto c = MakeClient();
    ASSERT_TRUE(LoginAsGuest(*c));
    Settle(*c);
    // Login may already have registered a token, so the baseline is taken once its calls have
    // settled, and the two empty tokens must leave it unchanged.
    const int before = c->calls->Count("RegisterForPush");
    c->backend()->RegisterForPush("");
    c->backend()->OnTokenReceived("");
    Settle(*c);
    EXPECT_EQ(c->calls->Count("RegisterForPush"), before);
    EXPECT_EQ(c->backend()->pushToken, "");
}

TEST_F(BackendManagerPush, EachLoginSubscribesAgainSoANewTokenIsRegisteredOncePerLogin) {
    auto c = MakeClient();
    ASSERT_TRUE(LoginAsGuest(*c));
    const std::string firstToken = c->push->Token();
    ASSERT_TRUE(RunUntil(*c->world, [&] { return c->calls->Count("RegisterForPush:" + firstToken) == 1; }));
    EXPECT_EQ(c->backend()->pushToken, firstToken);
    // The confirmation arrives as a message, which is logged and not shown.
    ASSERT_TRUE(RunUntil(*c->world, [&] { return c->world->log().Contains("Received a new message from: vantrel-backend"); }));
    EXPECT_FALSE(c->world->log().Contains(firstToken));  // the token is never logged whole

    bool again = false;
    c->backend()->LoginWithCustomID([&] { again = true; });
    ASSERT_TRUE(RunUntil(*c->world, [&] { return again; }));
    // Two logins have left two subscriptions, so this single new token is registered twice. The
    // count below names the second token, so registrations of the first one do not enter it.
    c->push->RefreshToken();
    const std::string secondToken = c->push->Token();
    ASSERT_TRUE(RunUntil(*c->world, [&] { return c->calls->Count("RegisterForPush:" + secondToken) == 2; }));
    // RunUntil returns the moment the count reaches 2; settling before the last check gives a
    // surplus third registration the chance to show up.
    Settle(*c);
    EXPECT_EQ(c->calls->Count("RegisterForPush:" + secondToken), 2);
}

TEST_F(BackendManagerPush, MessageDataIsLoggedEntryByEntry) {
    auto c = MakeClient();
    c->world->LoadScene("Login");
    // No login is made here: the scene load and one frame are enough for backend() to return the
    // component, and the message is handed to it directly, not through the push channel.
    c->world->Frame(kFrame);
    platform::PushMessage message;
    message.from = "operator";
    message.data = {{"offer", "double coins"}, {"until", "sunday"}};
    c->backend()->OnMessageReceived(message);
    EXPECT_TRUE(c->world->log().Contains("Received a new message from: operator"));
    EXPECT_TRUE(c->world->log().Contains("offer: double coins"));
    EXPECT_TRUE(c->world->log().Contains("until: sunday"));
}

}  // namespace
}  // namespace vantrel::testing
