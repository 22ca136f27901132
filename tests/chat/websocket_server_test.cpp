/*
 * Runs a real chat server on the loopback address and talks to it both through the chat client and
 * through a hand-driven Beast peer. ServerRig starts the server and hands out players, each a
 * client paired with a RecordingListener; Until services those clients while waiting for a
 * condition on their recorded events. RawPeer sends what the client would not, using its own
 * blocking socket. Where a server counter may change a little later than the peer notices, the
 * test polls Stats until a deadline.
 */
#include "services/chat/websocket_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "recording_listener.h"
#include "services/chat/websocket_client.h"

namespace vantrel::chat {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using test::RecordingListener;

struct ServerRig {
    std::unique_ptr<ChatWebSocketServer> server;
    explicit ServerRig(ChatWebSocketServerConfig config = {}) {
        config.bindAddress = "127.0.0.1";
        // Port 0 lets the system pick a free port, so tests do not collide; Port() gives the one
        // it chose.
        config.port = 0;
        config.resolver = [](const std::string& ticket, std::function<void(AuthAnswer)> done) {
            // A ticket names its user after the "t-" prefix: "t-Ann" logs in as Ann, and "forged"
            // is turned away.
            if (ticket.rfind("t-", 0) == 0) return done({true, ticket.substr(2), {}});
            done({false, {}, "The session ticket is unknown or expired"});
        };
        server = std::make_unique<ChatWebSocketServer>(std::move(config));
        // The ASSERT macros of gtest return from the function, which a constructor does not allow,
        // so a failed start is only recorded.
        EXPECT_TRUE(server->Start());
    }
    struct Player {
        std::unique_ptr<platform::ChatClient> client;
        RecordingListener listener;
    };
    std::unique_ptr<Player> Connect(const std::string& ticket) {
        // The listener is passed by address, so Player lives on the heap and stays put while its
        // unique_ptr moves.
        auto p = std::make_unique<Player>();
        ChatWebSocketClientConfig c;
        c.port = server->Port();
        p->client = MakeChatWebSocketClient(c);
        p->client->SetListener(&p->listener);
        p->client->Connect({"", "1.0", ticket});
        return p;
    }
};

/// Services the clients until `done` holds or 5 s pass.
bool Until(const std::vector<platform::ChatClient*>& clients, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        for (auto* c : clients) c->Service();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

/// A hand-made WebSocket peer, for traffic a real client never sends.
struct RawPeer {
    net::io_context ioc;
    websocket::stream<tcp::socket> ws{ioc};
    explicit RawPeer(std::uint16_t port) {
        tcp::resolver resolver(ioc);
        net::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
        ws.handshake("127.0.0.1", "/chat");
        ws.read_message_max(1 << 20);
    }
    /// Reads until the server closes; the close code, or 0 when it never says.
    int ReadUntilClosed() {
        beast::flat_buffer buffer;
        beast::error_code ec;
        while (!ec) ws.read(buffer, ec);
        // A close frame from the server ends the read with error::closed and leaves its code in
        // reason(); a bare end of the connection gives 0.
        return ec == websocket::error::closed ? ws.reason().code : 0;
    }
};

TEST(ChatWebSocketServer, TwoClientsChatThroughTheServer) {
    ServerRig rig;
    auto ann = rig.Connect("t-Ann");
    auto bob = rig.Connect("t-Bob");
    std::vector<platform::ChatClient*> both = {ann->client.get(), bob->client.get()};
    ASSERT_TRUE(Until(both, [&] { return ann->client->CanChat() && bob->client->CanChat(); }));
    EXPECT_EQ(bob->client->UserId(), "Bob");

    ann->client->Subscribe({"world"});
    bob->client->Subscribe({"world"});
    bob->client->AddFriends({"Ann"});
    // Both subscriptions must be confirmed before Ann publishes, or her message could reach the
    // channel before Bob has joined.
    ASSERT_TRUE(Until(both, [&] { return ann->listener.Saw("subscribed world ok") && bob->listener.Saw("subscribed world ok"); }));
    ann->client->SetOnlineStatus(platform::ChatUserStatus::Online);
    ann->client->PublishMessage("world", "hi all");
    ann->client->SendPrivateMessage("Bob", "FRIEND_REQUEST;Ann;1A2B", true);
    ASSERT_TRUE(Until(both, [&] {
        return bob->listener.Saw("message world Ann: hi all") && bob->listener.Saw("status Ann 2") &&
               bob->listener.Saw("private Bob:Ann Ann: FRIEND_REQUEST;Ann;1A2B");
    })) << ::testing::PrintToString(bob->listener.events);

    ann->client->Disconnect();
    ASSERT_TRUE(Until(both, [&] { return bob->listener.Saw("status Ann 0") && ann->listener.disconnected; }));
    EXPECT_EQ(ann->listener.cause, platform::ChatDisconnectCause::ClientRequest);
}

TEST(ChatWebSocketServer, HostileTrafficDropsOnlyTheSender) {
    ChatWebSocketServerConfig config;
    config.handshakeTimeoutMs = 300;
    ServerRig rig(config);
    // Ann stays connected through all the cases and shows at the end that dropping the others did
    // not touch her.
    auto ann = rig.Connect("t-Ann");
    ASSERT_TRUE(Until({ann->client.get()}, [&] { return ann->client->CanChat(); }));
    const std::uint16_t port = rig.server->Port();

    {  // a text frame
        RawPeer peer(port);
        peer.ws.text(true);
        peer.ws.write(net::buffer(std::string("hello")));
        // The server's own reasons are sent as 4000 plus the CloseReason value; the oversized
        // frame below gets the standard too_big code instead.
        EXPECT_EQ(peer.ReadUntilClosed(), 4000 + static_cast<int>(CloseReason::ProtocolViolation));
    }
    {  // garbage in a binary frame
        RawPeer peer(port);
        peer.ws.binary(true);
        const std::uint8_t garbage[] = {1, 0xde, 0xad};
        peer.ws.write(net::buffer(garbage));
        EXPECT_EQ(peer.ReadUntilClosed(), 4000 + static_cast<int>(CloseReason::ProtocolViolation));
    }
    {  // an oversized frame
        RawPeer peer(port);
        peer.ws.binary(true);
        std::vector<std::uint8_t> big(kMaxPacketBytes + 100, 4);
        beast::error_code ec;
        // The server may close before the whole frame is written; the error_code overload keeps
        // that from throwing and ending the test early.
        peer.ws.write(net::buffer(big), ec);
        EXPECT_EQ(peer.ReadUntilClosed(), static_cast<int>(websocket::close_code::too_big));
    }
    {  // a forged ticket
        auto forger = rig.Connect("forged");
        ASSERT_TRUE(Until({forger->client.get()}, [&] { return forger->listener.disconnected; }));
        EXPECT_EQ(forger->listener.cause, platform::ChatDisconnectCause::NotAuthenticated);
    }
    {  // a socket that never finishes the handshake is closed after the handshake time
        net::io_context ioc;
        tcp::socket silent(ioc);
        silent.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        timeval wait{3, 0};  // a guard, so that a server that never closes fails the test
        setsockopt(silent.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char byte = 0;
        beast::error_code ec;
        silent.read_some(net::buffer(&byte, 1), ec);
        EXPECT_TRUE(ec == net::error::eof || ec == net::error::connection_reset) << ec.message();
    }
    ann->client->SendPrivateMessage("Ann", "still fine");
    ASSERT_TRUE(Until({ann->client.get()}, [&] { return ann->listener.Saw("private Ann:Ann Ann: still fine"); }));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The counter may lag behind the close that the peer saw, hence the wait. The garbage came in
    // a well-formed binary frame, so it is not counted here.
    while (rig.server->Stats().badFrames < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rig.server->Stats().badFrames, 2u);  // the text frame and the oversized one
}

TEST(ChatWebSocketServer, PingsFragmentsAndTheClientsCloseAreAnswered) {
    ServerRig rig;
    RawPeer peer(rig.server->Port());
    int pongs = 0;
    // Beast invokes this from inside its reads, so the pong is noticed during the read of the
    // welcome further down.
    peer.ws.control_callback([&](websocket::frame_type kind, beast::string_view payload) {
        if (kind == websocket::frame_type::pong && payload == "are you there") ++pongs;
    });
    peer.ws.ping("are you there");
    // The login in two fragments.
    Bytes hello;
    EncodeMessage(msg::Hello{kProtocolMagic, kProtocolVersion, "", "1.0", "t-Cid"}, hello);
    peer.ws.binary(true);
    // The first 5 bytes go out as a non-final frame and the rest as its final continuation; the
    // server must join them before decoding.
    peer.ws.write_some(false, net::buffer(hello.data(), 5));
    peer.ws.write_some(true, net::buffer(hello.data() + 5, hello.size() - 5));
    beast::flat_buffer buffer;
    peer.ws.read(buffer);
    auto data = buffer.cdata();
    auto welcome = DecodeServerMessage({static_cast<const std::uint8_t*>(data.data()), data.size()});
    ASSERT_TRUE(welcome.Ok());
    ASSERT_TRUE(std::holds_alternative<msg::Welcome>(welcome.message));
    EXPECT_EQ(std::get<msg::Welcome>(welcome.message).userId, "Cid");
    EXPECT_EQ(pongs, 1);
    // Our close is answered: Beast's close returns only once the server's close frame came.
    beast::error_code ec;
    peer.ws.close(websocket::close_code::going_away, ec);
    EXPECT_FALSE(ec) << ec.message();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (rig.server->Stats().connections != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rig.server->Stats().connections, 0u);
}

TEST(ChatWebSocketServer, AQuietClientIsPingedAndOneThatNeverAnswersIsClosed) {
    ChatWebSocketServerConfig config;
    // In the 1500 ms run below, 400 ms leaves time for at least two pings to the quiet peer.
    config.idleTimeoutMs = 400;
    ServerRig rig(config);
    // This one reads (Beast answers the pings) and says nothing: it stays.
    RawPeer quiet(rig.server->Port());
    int pings = 0;
    quiet.ws.control_callback([&](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::ping) ++pings;
    });
    beast::flat_buffer buffer;
    bool readEnded = false;
    // Beast answers pings while a read is pending, so this read is left open for the whole run. It
    // must end neither with data nor with an error.
    quiet.ws.async_read(buffer, [&](beast::error_code, std::size_t) { readEnded = true; });
    // This one does the upgrade and then never reads or writes again.
    RawPeer deaf(rig.server->Port());
    // Only the io_context of quiet runs. The deaf peer has its own, which nobody drives, so pings
    // sent to it go unanswered and one connection is left.
    quiet.ioc.run_for(std::chrono::milliseconds(1500));
    EXPECT_GE(pings, 2);
    EXPECT_FALSE(readEnded);
    EXPECT_EQ(rig.server->Stats().connections, 1u);
}

TEST(ChatWebSocketServer, AClientThatDoesNotReadIsDropped) {
    ChatWebSocketServerConfig config;
    // The queue is the limit under test: 64 KiB has room for 9 texts of 7000 bytes, not 10. The
    // rate, burst and text limits are raised so that they do not stop the flood first.
    config.maxQueuedBytes = 64 * 1024;
    config.core.messagesPerSecond = 1e6;
    config.core.messageBurst = 1e6;
    config.core.maxTextBytes = 8000;
    ServerRig rig(config);
    auto ann = rig.Connect("t-Ann");
    ASSERT_TRUE(Until({ann->client.get()}, [&] { return ann->client->CanChat(); }));
    ann->client->Subscribe({"w"});
    ASSERT_TRUE(Until({ann->client.get()}, [&] { return ann->listener.Saw("subscribed w ok"); }));

    // Bob logs in and joins by hand, then never reads again.
    RawPeer bob(rig.server->Port());
    bob.ws.binary(true);
    Bytes b;
    EncodeMessage(msg::Hello{kProtocolMagic, kProtocolVersion, "", "1.0", "t-Bob"}, b);
    bob.ws.write(net::buffer(b));
    EncodeMessage(msg::Subscribe{{"w"}, 0}, b);
    bob.ws.write(net::buffer(b));

    const std::string text(7000, 'x');
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Bytes first fill the system's socket buffers and only then pile up in the server, so several
    // rounds of 50 * 7000 = 350000 bytes may be needed.
    while (rig.server->Stats().droppedSlow == 0 && std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 50; ++i) ann->client->PublishMessage("w", text);
        ann->client->Service();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(rig.server->Stats().droppedSlow, 1u);
    ann->client->Service();
    // Ann is on the same channel and still connected, so the one dropped peer was Bob.
    EXPECT_TRUE(ann->client->CanChat());
}

}  // namespace
}  // namespace vantrel::chat
