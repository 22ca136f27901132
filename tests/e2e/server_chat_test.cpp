// Two game clients through a real vantrel-server on 127.0.0.1: both log in over HTTP, chat over
// WebSocket and meet in a room over ENet. Ann is driven by the test; Bob by the chat bot, as a
// headless player would be. Friend request, acceptance, private messages, an invitation to Ann's
// private room, and Bob joining it with the invitation ticket alone, through the lobby
// (NetworkManager) as a person would from the menu.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/client_services.h"
#include "backend/backend_manager.h"
#include "bots/chat_bot.h"
#include "bots/client_services.h"
#include "chat/chat_manager.h"
#include "common/server_process.h"
#include "content/content.h"
#include "engine/net/network_session.h"
#include "engine/world.h"
#include "lobby/network_manager.h"
#include "services/room/enet_client.h"

namespace vantrel {
namespace {

// Until sleeps 1 ms between passes, so game time can run up to twenty times as fast as the clock
// on the wall: 20 ms a frame.
constexpr float kFrame = 0.02f;

// The world owns the session, so the raw pointer is good only as long as the world. The lookups
// run afresh on each call, and chat() gives null while the world has no such object.
struct Player {
    std::unique_ptr<World> world;
    net::NetworkSession* session = nullptr;
    game::ChatManager* chat() const {
        GameObject* obj = world->Find(game::ChatManager::kObjectName);
        return obj ? obj->GetComponent<game::ChatManager>() : nullptr;
    }
    game::BackendManager* backend() const { return world->Instance<game::BackendManager>(); }
    game::NetworkManager* lobby() const { return world->Instance<game::NetworkManager>(); }
    // A missing object and an object without a Text both give an empty string, so this can go
    // straight into a failure message.
    std::string Shown(const std::string& name) const {
        GameObject* obj = world->Find(name);
        auto* text = obj ? obj->GetComponent<Text>() : nullptr;
        return text ? text->text : std::string();
    }
    // Needs the session and its client in place, which Join sets up before it first uses this.
    platform::RoomClient& room() const { return *session->client(); }
};

class ServerChatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test runs at the same time apart; a folder left by an earlier
        // process with the same id is cleared first.
        dir_ = std::filesystem::temp_directory_path() / ("vantrel-e2e-chat-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // Port 0 lets the system pick free ports, so the real ones have to be read from the
        // server's output below.
        server_ = std::make_unique<testing::ServerProcess>(
            VANTREL_SERVER_BINARY,
            std::vector<std::string>{"--bind", "127.0.0.1", "--backend-port", "0", "--room-port", "0", "--chat-port",
                                     "0", "--db", "sqlite:" + (dir_ / "backend.db").string(), "--identity-key",
                                     (dir_ / "identity.key").string()});
        ASSERT_TRUE(server_->started());
        ASSERT_TRUE(server_->WaitFor("vantrel-server ready")) << server_->output();
        // A line that never comes falls back to "0", so stoi gets a number instead of the test
        // reading an empty optional.
        backendPort_ = std::stoi(server_->WaitFor(R"(backend listening on http://127\.0\.0\.1:([0-9]+))").value_or("0"));
        roomPort_ = std::stoi(server_->WaitFor(R"(room listening on 127\.0\.0\.1:([0-9]+))").value_or("0"));
        chatPort_ = std::stoi(server_->WaitFor(R"(chat listening on ws://127\.0\.0\.1:([0-9]+)/chat)").value_or("0"));
        ASSERT_GT(chatPort_, 0) << server_->output();
    }
    void TearDown() override {
        // The clients go while their server still runs, and the folder goes last because the
        // server's database and key and the players' data folders are in it.
        players_.clear();
        server_.reset();
        std::filesystem::remove_all(dir_);
    }

    /// A player of this device, logged in as a guest, named `name`, chatting, connected to the
    /// room service.
    Player* Join(const std::string& name, bool bot) {
        // The vector holds pointers to players, so the Player* returned for Ann stays valid when
        // Bob's entry makes the vector grow.
        auto& p = players_.emplace_back(std::make_unique<Player>());
        WorldConfig config;
        config.name = name;
        config.content = content_;
        config.dataFolder = (dir_ / name).string();
        p->world = std::make_unique<World>(std::move(config));
        World& w = *p->world;
        p->session = w.AddSystem(std::make_unique<net::NetworkSession>(w));
        p->session->SetClient(std::make_unique<room::EnetRoomClient>("127.0.0.1", static_cast<std::uint16_t>(roomPort_)));
        bots::ServerServicesOptions options;
        options.port = backendPort_;
        options.chatPort = chatPort_;
        // The same key file the server was started with.
        options.identityKeyFile = dir_ / "identity.key";
        options.deviceUniqueIdentifier = "e2e-chat-" + name;
        std::string error;
        auto services = bots::MakeServerServices(w, options, &error);
        EXPECT_TRUE(services) << error;
        // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a
        // value; the null return is caught by the test's ASSERT_TRUE(ann && bob).
        if (!services) return nullptr;
        app::InstallClientServices(w, std::move(*services));

        w.LoadScene("Login");
        // A scene load can still be pending after the call, so a frame is run before the button is
        // looked up.
        w.Frame(kFrame);
        GameObject* guest = w.Find("GuestLoginButton");
        EXPECT_NE(guest, nullptr);
        if (!guest) return nullptr;
        guest->GetComponent<Button>()->Click();
        EXPECT_TRUE(Until({p.get()}, [&] { return w.activeScene() == "Main" && !w.sceneLoadPending(); }));
        // Bob is later befriended, messaged and invited by this name, so Join waits until the
        // setting shows it before going on.
        p->backend()->UpdateNewName(name, nullptr);
        EXPECT_TRUE(Until({p.get()}, [&] { return w.settings().GetString("user_name") == name; }));
        if (bot) w.CreateObject("ChatBot")->AddComponent<bots::ChatBot>();
        p->chat()->getConnected();
        EXPECT_TRUE(Until({p.get()}, [&] { return p->chat()->chatClient->CanChat(); })) << server_->output();
        // The ticket comes from the guest login, so the room connection has to follow it.
        p->room().Connect(name, p->backend()->SessionTicket());
        EXPECT_TRUE(Until({p.get()}, [&] { return p->room().State() == platform::ClientState::ConnectedToMaster; }));
        return p.get();
    }

    // Steps only the worlds it is given, in turn on this thread: while Bob joins, Ann's world
    // stands still. The condition is tested before the first frame, so one that already holds
    // costs no frame, and once more at the deadline of 20 seconds of real time.
    bool Until(std::initializer_list<Player*> players, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return done();
            for (auto* p : players) p->world->Frame(kFrame);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::filesystem::path dir_;
    std::unique_ptr<testing::ServerProcess> server_;
    int backendPort_ = 0, roomPort_ = 0, chatPort_ = 0;
    std::shared_ptr<const ContentRegistry> content_ = content::BuildContent(content::DefaultTuning());
    std::vector<std::unique_ptr<Player>> players_;
};

TEST_F(ServerChatTest, FriendRequestAcceptPrivateMessageInvitationAndJoin) {
    Player* ann = Join("Ann", false);
    Player* bob = Join("Bob", true);
    ASSERT_TRUE(ann && bob);
    // Deduced as an initializer_list, whose array lives as long as this variable, so it can be
    // passed to each Until below.
    auto both = {ann, bob};

    // Ann's private room, with a password Bob never learns.
    platform::RoomOptions options;
    // A distinctive text, so that the search in Bob's passKey at the end can show that the
    // invitation does not contain it.
    options.password = "pw-only-ann-knows";
    options.isVisible = false;
    ann->room().CreateRoom("Ann's room", options);
    ASSERT_TRUE(Until(both, [&] { return ann->room().InRoom(); }));

    // Friend request; the bot accepts; both backends add the friend.
    ann->chat()->AddFriendGame("Bob", "FRIEND_REQUEST");
    ASSERT_TRUE(Until(both, [&] { return ann->world->settings().GetString("FRIEND_NAME") == "Bob"; }))
        << server_->output();
    // Checked crosswise: each side must have stored the other's backend id, not its own.
    EXPECT_EQ(ann->world->settings().GetString("FRIEND_ID"), bob->backend()->backendID);
    EXPECT_EQ(bob->world->settings().GetString("FRIEND_ID"), ann->backend()->backendID);
    // Each world has its own log, so waiting for the line in both shows that each side added its
    // friend.
    const auto added = [](Player* p) {
        for (const auto& e : p->world->log().Entries())
            if (e.text == "Friend added successfully!") return true;
        return false;
    };
    ASSERT_TRUE(Until(both, [&] { return added(ann) && added(bob); }));
    // The answer arrives during later frames, hence the wait; a size of exactly 1 also rules out a
    // duplicate entry.
    ann->backend()->GetFriends();
    ASSERT_TRUE(Until(both, [&] {
        return ann->backend()->_friends.size() == 1 && ann->backend()->_friends[0].titleDisplayName == "Bob";
    }));

    // A private message, kept in both players' files; the bot answers it.
    ann->chat()->OpenPrivateChat("Bob");
    // The send handler takes no arguments: the friend comes from OpenPrivateChat and the text from
    // this field, so both steps must come first.
    ann->chat()->PrivateChatInput.Get(*ann->world)->Type("hello Bob");
    ann->chat()->OnClickSendPrivate();
    // The whole file is compared, so a line stored twice would fail too. Ann's file begins with a
    // line break and Bob's does not.
    ASSERT_TRUE(Until(both, [&] { return ann->chat()->ReadTextFile("Bob") == "\nAnn: hello Bob\nBob: hi Ann!"; }))
        << ann->chat()->ReadTextFile("Bob");
    EXPECT_EQ(bob->chat()->ReadTextFile("Ann"), "Ann: hello Bob\nBob: hi Ann!");

    // The invitation carries a ticket, not the password; the bot accepts and Bob joins with it.
    ASSERT_TRUE(Until(both, [&] { return ann->lobby()->InvitationToCurrentRoom(nullptr).has_value(); }));
    ann->chat()->challengeFriend("Bob", "");
    // Both views must agree: Bob's client is in a room, and Ann's copy of her room counts two
    // players.
    ASSERT_TRUE(Until(both, [&] {
        return bob->room().InRoom() && ann->room().Room() && ann->room().Room()->players.size() == 2;
    })) << bob->Shown("JoinFailedText");
    GameObject* waiting = bob->world->Find("InsideRoom_UI_Panel");
    EXPECT_TRUE(waiting && waiting->activeInHierarchy()) << "Bob sees the waiting room";
    EXPECT_EQ(bob->lobby()->roomType, game::NetworkManager::kInvitedRoom);
    EXPECT_EQ(bob->room().Room()->name, "Ann's room");
    EXPECT_EQ(bob->world->settings().GetString("MatchID"), "Ann's room");
    EXPECT_EQ(bob->chat()->passKey.find("pw-only-ann-knows"), std::string::npos);
    // Searching backwards from position 0 can match only at the start: "inv1.x" gives 0, "xinv1."
    // gives npos.
    EXPECT_EQ(bob->chat()->passKey.rfind("inv1.", 0), 0u);

    // The bot said its lines in the world channel, and Ann saw them.
    ASSERT_TRUE(Until(both, [&] {
        // The channel may not be found yet, so null counts as not done; searching for a part of
        // the text lets other messages stand around the bot's line.
        auto* world = ann->chat()->chatClient->FindPublicChannel("world");
        return world && world->ToStringMessages().find("Bob: ready when you are") != std::string::npos;
    }));
}

}  // namespace
}  // namespace vantrel
