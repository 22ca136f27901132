// ChatManager in the menu of several game clients: the embedded backend (guest logins with
// display names), the in-process chat hub checking their session tickets with that backend.

#include "chat/chat_manager.h"

#include <gtest/gtest.h>

#include "chat/chat_links.h"
#include "chat/friend_keys.h"
#include "chat/listing_entry.h"
#include "game_backend/game_backend_fixture.h"
#include "services/chat/backend_ticket_resolver.h"
#include "services/chat/in_process_hub.h"

namespace vantrel::testing {
namespace {

using game::ChatManager;

/// The lobby side of invitations, as a test sees it.
struct FakeInvites : game::MatchInvites {
    // Empty stands for a player who is in no private room; a test fills it to let challengeFriend
    // go ahead.
    std::optional<game::MatchInvitation> current;
    // Room and ticket of each accepted invitation, in the order they were accepted.
    std::vector<std::pair<std::string, std::string>> accepted;
    std::optional<game::MatchInvitation> InvitationToCurrentRoom(std::string* error) override {
        // The error pointer may be null. InvitationToAPrivateMatch looks for part of this text in
        // lastNotice, so change both together.
        if (!current && error) *error = "You are not in a private room.";
        return current;
    }
    void AcceptMatchInvite(const std::string& room, const std::string& ticket) override {
        accepted.emplace_back(room, ticket);
    }
};

class ChatManagerTest : public GameBackendTest {
  protected:
    // Each player gets a subfolder of this one, named after the player, which keeps their saved
    // conversations apart.
    TempFolder files_;
    // The lambda is called on the spot to build the configuration. It can use backend_ because
    // base class members are constructed before this one. The hub checks tickets against the same
    // backend service that the players log in to.
    chat::InProcessChatHub hub_{[this] {
        chat::InProcessChatHubConfig config;
        config.core.appId = "VANTREL_CHAT";
        config.resolver = chat::MakeBackendTicketResolver(backend_.service());
        return config;
    }()};

    // Join hands these out by unique_ptr, since the world keeps the address of invites and the
    // object must therefore not move.
    struct Player {
        std::unique_ptr<TestClient> client;
        FakeInvites invites;
        World& world() { return *client->world; }
        ChatManager* chat() {
            // Looked up again on each call, and null when the world has no such object, so no
            // stale pointer is kept here.
            GameObject* obj = client->world->Find(ChatManager::kObjectName);
            return obj ? obj->GetComponent<ChatManager>() : nullptr;
        }
        template <class T>
        T* Find(const std::string& name) {
            return client->Find<T>(name);
        }
    };

    /// A guest in the menu named `name`, connected to the chat and in the "world" channel.
    std::unique_ptr<Player> Join(const std::string& name) {
        auto p = std::make_unique<Player>();
        // The name goes into the device id as well, so "Ann" logs in as "device-Ann" and each name
        // becomes a guest account of its own.
        ClientOptions options = Device("device-" + name);
        options.dataFolder = (files_.path() / name).string();
        p->client = MakeClient(options);
        // The chat factory is in place before the login leads into the menu, so the chat there
        // connects to hub_.
        p->world().SetService<platform::ChatClientFactory>(std::make_shared<chat::InProcessChatClientFactory>(hub_));
        EXPECT_TRUE(LoginAsGuest(*p->client));
        // In place of the lobby's, which the menu scene has just registered.
        p->world().SetInstance<game::MatchInvites>(&p->invites);
        // The rename is answered later, so the next line waits until the name has reached the
        // settings. Opening the chat earlier could connect the player under another name.
        p->client->backend()->UpdateNewName(name, nullptr);
        EXPECT_TRUE(RunUntil(p->world(), [&] { return p->world().settings().GetString("user_name") == name; }));
        EXPECT_NE(p->chat(), nullptr);
        p->chat()->OpenChat();
        p->chat()->getConnected();
        // The client pointer is tested first because it may still be null while connecting. The
        // "world" toggle comes last, and shows that the channel has been joined.
        EXPECT_TRUE(RunUntil(p->world(), [&] {
            return p->chat()->chatClient && p->chat()->chatClient->CanChat() && p->chat()->channelToggles.count("world");
        }));
        return p;
    }

    /// Steps every player's World together until `done` holds (20 s of real time at most).
    static bool Together(std::initializer_list<Player*> players, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            // Asks once more at the deadline, so a condition met in the last round still counts as
            // success.
            if (std::chrono::steady_clock::now() >= deadline) return done();
            for (auto* p : players) p->world().Frame(kFrame);
            // The short sleep lets real time pass and gives other threads a chance to run between
            // rounds.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return true;
    }
    static void TogetherFor(std::initializer_list<Player*> players, double seconds) {
        for (double t = 0; t < seconds; t += kFrame)
            for (auto* p : players) p->world().Frame(kFrame);
    }
    std::vector<std::string> FriendNamesOf(Player& p) {
        // Reads the backend's store directly, not what the client believes. The strings returned
        // are player ids, and a failed read gives an empty list.
        auto rows = backend_.service().GetStore().ListFriends(p.client->backend()->backendID);
        std::vector<std::string> out;
        if (rows.Ok())
            for (const auto& r : rows.Value()) out.push_back(r.playerId);
        return out;
    }
    static std::string Text(Player& p, const std::string& name) {
        auto* t = p.Find<vantrel::Text>(name);
        // A missing object yields a marker text, so a comparison fails with a readable message
        // instead of a null dereference.
        return t ? t->text : "<missing>";
    }
};

TEST_F(ChatManagerTest, TheChatUserIsTheDisplayNameTheBackendKnows) {
    auto ann = Join("Ann");
    EXPECT_EQ(ann->chat()->playerName, "Ann");
    EXPECT_EQ(Text(*ann, "ChatConnectionState"), "Connected");
    EXPECT_EQ(Text(*ann, "ChatProfileName"), "Ann");
    // The channel was greeted on joining.
    EXPECT_TRUE(RunUntil(ann->world(), [&] {
        return Text(*ann, "CurrentChannelText").find("Ann: says 'hi'.") != std::string::npos;
    }));
}

TEST_F(ChatManagerTest, FriendRequestAcceptanceAndStatus) {
    auto ann = Join("Ann");
    auto bob = Join("Bob");
    const std::string annId = ann->client->backend()->backendID;
    const std::string bobId = bob->client->backend()->backendID;

    ann->chat()->AddFriendGame("Bob", "FRIEND_REQUEST");
    // Both worlds have to be stepped: Ann's to send the request and Bob's to receive it and open
    // the panel.
    ASSERT_TRUE(Together({ann.get(), bob.get()}, [&] { return bob->Find<Image>("FriendRQ") != nullptr; }));
    EXPECT_EQ(bob->world().settings().GetString("FRIEND_ID"), annId);
    EXPECT_EQ(bob->world().settings().GetString("FRIEND_NAME"), "Ann");
    EXPECT_EQ(Text(*bob, "FriendRequestDescription"), "Ann wants to be your friend.");

    ASSERT_TRUE(bob->client->Tap("AcceptFriendButton"));
    EXPECT_EQ(bob->Find<Image>("FriendRQ"), nullptr);  // closed
    ASSERT_TRUE(Together({ann.get(), bob.get()}, [&] {
        // Ann's FRIEND_NAME shows that Bob's acceptance travelled back to her; the two list sizes
        // show that the backend stored the friendship in both directions.
        return ann->world().settings().GetString("FRIEND_NAME") == "Bob" && FriendNamesOf(*ann).size() == 1 &&
               FriendNamesOf(*bob).size() == 1;
    }));
    EXPECT_EQ(FriendNamesOf(*bob), std::vector<std::string>{annId});
    EXPECT_EQ(FriendNamesOf(*ann), std::vector<std::string>{bobId});
    EXPECT_EQ(ann->world().settings().GetString("FRIEND_ID"), bobId);

    // Each follows the other's status now: online (2), stored a second after the update.
    ASSERT_TRUE(Together({ann.get(), bob.get()}, [&] {
        return ann->world().settings().GetInt(game::StatusKey("Bob")) == 2 &&
               bob->world().settings().GetInt(game::StatusKey("Ann")) == 2;
    }));
    // The number after the command is the status and the rest is its message. In the source "\\"
    // is a single backslash.
    bob->chat()->SendChatMessage("\\state 4 in a match");
    ASSERT_TRUE(Together({ann.get(), bob.get()}, [&] {
        return ann->world().settings().GetInt(game::StatusKey("Bob")) == 4;
    }));
}

TEST_F(ChatManagerTest, PrivateChatFilesAndUnreadCounts) {
    auto ann = Join("Ann");
    auto bob = Join("Bob");
    // Bob starts a conversation from an empty view.
    bob->chat()->OpenPrivateChat("Ann");
    bob->Find<InputField>("PrivateChatInput")->Type("hi Ann");
    ASSERT_TRUE(bob->client->Tap("SendPrivateButton"));
    // Bob's own line starts with a newline because it was appended to an empty view. Ann's file
    // below, made of received messages, has none at its start.
    EXPECT_EQ(bob->chat()->ReadTextFile("Ann"), "\nBob: hi Ann");
    EXPECT_EQ(Text(*bob, "PrivateChatMsg"), "\nBob: hi Ann");
    bob->chat()->SendChatMessage("\\msg Ann and again");

    ASSERT_TRUE(Together({ann.get(), bob.get()}, [&] { return ann->chat()->ReadTextFile("Bob") == "Bob: hi Ann\nBob: and again"; }));
    EXPECT_EQ(ann->world().settings().GetInt("UNREAD"), 1);  // friends, not messages
    EXPECT_EQ(ann->world().settings().GetInt(game::UnreadKey("Bob")), 1);
    EXPECT_EQ(Text(*ann, "PrivateCount"), "1");

    // Opening the conversation marks it as read, which takes UNREAD from 1 back to 0.
    ann->chat()->OpenPrivateChat("Bob");
    EXPECT_EQ(ann->world().settings().GetInt("UNREAD"), 0);
    EXPECT_EQ(Text(*ann, "PrivateChatMsg"), "Bob: hi Ann\nBob: and again");
    bob->chat()->SendChatMessage("\\msg Ann while you look");
    ASSERT_TRUE(Together({ann.get(), bob.get()}, [&] {
        // With the conversation open, a new message is added to the view directly and does not
        // raise UNREAD.
        return Text(*ann, "PrivateChatMsg") == "Bob: hi Ann\nBob: and again\nBob: while you look";
    }));
    EXPECT_EQ(ann->world().settings().GetInt("UNREAD"), 0);

    // A message from another friend leaves the open view as it is.
    auto cid = Join("Cid");
    cid->chat()->SendChatMessage("\\msg Ann hello from Cid");
    ASSERT_TRUE(Together({ann.get(), bob.get(), cid.get()}, [&] { return ann->world().settings().GetInt("UNREAD") == 1; }));
    EXPECT_EQ(Text(*ann, "PrivateChatMsg"), "Bob: hi Ann\nBob: and again\nBob: while you look");
}

TEST_F(ChatManagerTest, CommandsOfTheInputLine) {
    auto ann = Join("Ann");
    auto bob = Join("Bob");
    ChatManager& chat = *ann->chat();

    // Commas and spaces both separate channel names, so this one command subscribes to three
    // channels.
    chat.SendChatMessage("\\s a,b c");
    ASSERT_TRUE(Together({ann.get(), bob.get()}, [&] {
        return chat.channelToggles.count("a") && chat.channelToggles.count("b") && chat.channelToggles.count("c");
    }));
    chat.SendChatMessage("\\j b");
    EXPECT_EQ(chat.selectedChannelName, "b");

    chat.SendChatMessage("\\msg Bob");  // no message: nothing is sent
    chat.SendChatMessage("\\msg Bob hello there");
    // The exact match also proves that the bare "\msg Bob" left nothing in Bob's file.
    ASSERT_TRUE(Together({ann.get(), bob.get()}, [&] { return bob->chat()->ReadTextFile("Ann") == "Ann: hello there"; }));

    chat.SendChatMessage("\\clear");
    EXPECT_EQ(Text(*ann, "CurrentChannelText"), "");
    chat.SendChatMessage("\\help");
    EXPECT_NE(Text(*ann, "CurrentChannelText").find("-- HELP --"), std::string::npos);
    EXPECT_EQ(ChatManager::HelpText.substr(0, 1), "\n");

    chat.SendChatMessage("\\subscribe");
    chat.SendChatMessage("\\dance now");
    bool invalid = false;
    // Other entries may surround the one wanted, so the whole log is searched and |= keeps an
    // earlier hit.
    for (const auto& e : ann->world().log().Entries()) invalid |= e.text == "The command '\\dance' is invalid.";
    EXPECT_TRUE(invalid);

    chat.SendChatMessage("\\u b");
    ASSERT_TRUE(Together({ann.get(), bob.get()}, [&] { return !chat.channelToggles.count("b"); }));
    EXPECT_NE(chat.selectedChannelName, "b");  // the view moved to a remaining channel

    chat.SendChatMessage("test");
    ASSERT_TRUE(Together({ann.get(), bob.get()}, [&] {
        auto* own = chat.chatClient->FindChannel(chat.chatClient->PrivateChannelNameOf("Ann"));
        // The line "test" arrives in Ann's private channel with herself as 2048 zero characters.
        // The checks before back() matter, because the channel may be absent or empty until the
        // message comes round.
        return own && !own->Messages().empty() && own->Messages().back().text == std::string(2048, '\0');
    }));
}

TEST_F(ChatManagerTest, InvitationToAPrivateMatch) {
    auto ann = Join("Ann");
    auto bob = Join("Bob");
    ann->chat()->challengeFriend("Bob", "");
    // Checked without stepping the world, so the refusal has to be set during the call itself.
    EXPECT_NE(ann->chat()->lastNotice.find("not in a private room"), std::string::npos);

    ann->invites.current = game::MatchInvitation{"Ann's room", "v1.123.abc"};
    ann->chat()->challengeFriend("Bob", "");
    ASSERT_TRUE(Together({ann.get(), bob.get()}, [&] { return bob->Find<Image>("MatchRQ") != nullptr; }));
    EXPECT_EQ(bob->world().settings().GetString("MatchID"), "Ann's room");
    EXPECT_EQ(Text(*bob, "MatchRequestDescription"), "Ann invites you to a private match.");
    ASSERT_TRUE(bob->client->Tap("AcceptMatchButton"));
    // An ASSERT, because the next line indexes the first element.
    ASSERT_EQ(bob->invites.accepted.size(), 1u);
    EXPECT_EQ(bob->invites.accepted[0], (std::pair<std::string, std::string>{"Ann's room", "v1.123.abc"}));
    EXPECT_EQ(bob->Find<Image>("MatchRQ"), nullptr);
}

TEST_F(ChatManagerTest, FloodingThePlayerGetsAClearNotice) {
    auto ann = Join("Ann");
    // Sends all 40 messages with no frame stepped between them, so they go out as one burst.
    for (int i = 0; i < 40; ++i) ann->chat()->SendChatMessage("spam " + std::to_string(i));
    ASSERT_TRUE(RunUntil(ann->world(), [&] { return !ann->chat()->lastNotice.empty(); }));
    EXPECT_NE(ann->chat()->lastNotice.find("too fast"), std::string::npos);
    EXPECT_NE(Text(*ann, "CurrentChannelText").find("Bot: You are sending messages too fast"), std::string::npos);
    // Flooding costs the player a notice, not the connection.
    EXPECT_TRUE(ann->chat()->chatClient->CanChat());
}

}  // namespace
}  // namespace vantrel::testing
