/*
 * Runs the client's connection on a background network thread and passes packets between that
 * thread and the owner's through two queues under one mutex. Opening starts a Link with its own
 * copies of address and settings; its loop sends the outbox once connected and turns ENet events
 * into inbox items, which polling moves to the session in arrival order. Closing sets the stop
 * flag and joins the thread before the Link is freed, so the thread never outlives the queues it
 * uses.
 */
#include "services/room/enet_client.h"

#include <enet/enet.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "services/room/enet_support.h"

namespace vantrel::room {

using platform::DisconnectCause;

namespace {

// Bounds each wait for network events, so a queued packet or a stop request is noticed within
// about a millisecond without the loop spinning.
constexpr enet_uint32 kServiceWaitMs = 1;

// The version check comes first so that a mismatch is reported as such whether or not the connect
// event had arrived. Any other reason before connecting, zero or not, becomes ExceptionOnConnect.
DisconnectCause CauseOfDisconnect(enet_uint32 data, bool connected) {
    if (data == static_cast<enet_uint32>(CloseReason::VersionMismatch))
        return DisconnectCause::VersionMismatch;
    if (!connected) return DisconnectCause::ExceptionOnConnect;
    // The server always gives a reason; none means the peer timed out.
    return data == 0 ? DisconnectCause::ServerTimeout : DisconnectCause::ServerClosed;
}

}  // namespace

/// One connection attempt and its network thread. The thread alone touches ENet.
struct EnetRoomClient::Link {
    // Guards outbox, inbox and failure; stop is atomic because the loop reads it without the lock.
    std::mutex mutex;
    std::vector<std::pair<SharedBytes, Channel>> outbox;
    std::deque<Inbound> inbox;
    std::string failure;  // why connecting failed, for the owner's log
    std::atomic<bool> stop{false};
    std::thread thread;

    void Push(Inbound item) {
        std::lock_guard lock(mutex);
        inbox.push_back(std::move(item));
    }

    void Run(std::string hostName, std::uint16_t port, EnetRoomClientConfig config) {
        auto fail = [&](const std::string& why) {
            // Logged by the owner's thread at its next poll: the log callback is not ours to call.
            std::lock_guard lock(mutex);
            failure = why;
            // Pushed directly because Push would lock the mutex already held here. Setting both
            // under one lock means a poll that sees Closed also sees its reason.
            inbox.push_back({Inbound::Kind::Closed, nullptr, DisconnectCause::ExceptionOnConnect});
        };
        if (!EnsureEnetInitialized()) return fail("ENet could not be initialised");
        ENetAddress address{};
        if (enet_address_set_host(&address, hostName.c_str()) != 0)
            return fail("cannot resolve " + hostName);
        address.port = port;
        ENetHost* host = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
        if (host == nullptr) return fail("cannot create a network host");
        // ENet applies this limit in both directions: a larger outgoing packet makes
        // enet_peer_send fail.
        host->maximumPacketSize = kMaxPacketBytes;
        ENetPeer* peer = enet_host_connect(host, &address, kChannelCount, config.protocolVersion);
        if (peer == nullptr) {
            enet_host_destroy(host);
            return fail("cannot start connecting to " + EndpointText(hostName, port));
        }
        // With minimum and maximum equal, an unanswered attempt ends after about connectTimeoutMs;
        // 0 keeps ENet's default retry limit. The connect event switches to the peer timeouts.
        enet_peer_timeout(peer, 0, config.connectTimeoutMs, config.connectTimeoutMs);

        bool connected = false;
        bool closed = false;
        std::vector<std::pair<SharedBytes, Channel>> sending;
        auto sendQueued = [&] {
            {
                std::lock_guard lock(mutex);
                // Swapping keeps the lock short, so the owner's thread is not held up while ENet
                // takes the packets.
                sending.swap(outbox);
            }
            for (auto& [bytes, channel] : sending) {
                enet_uint32 flags = channel == Channel::Reliable ? ENET_PACKET_FLAG_RELIABLE : 0;
                ENetPacket* packet = enet_packet_create(bytes->data(), bytes->size(), flags);
                // ENet owns a packet only once it has been queued successfully; after a failed
                // send it must be destroyed here.
                if (packet != nullptr &&
                    enet_peer_send(peer, static_cast<enet_uint8>(channel), packet) < 0)
                    enet_packet_destroy(packet);
            }
            sending.clear();
        };
        while (!stop && !closed) {
            // Packets queued before the connect event stay in the outbox until it arrives.
            if (connected) sendQueued();
            ENetEvent event;
            int result = enet_host_service(host, &event, kServiceWaitMs);
            while (result > 0 && !closed) {
                switch (event.type) {
                    case ENET_EVENT_TYPE_CONNECT:
                        connected = true;
                        enet_peer_timeout(peer, 0, config.peerTimeoutMinMs,
                                          config.peerTimeoutMaxMs);
                        Push({Inbound::Kind::Opened, nullptr, DisconnectCause::None});
                        break;
                    case ENET_EVENT_TYPE_RECEIVE: {
                        auto bytes = std::make_shared<Bytes>(
                            event.packet->data, event.packet->data + event.packet->dataLength);
                        enet_packet_destroy(event.packet);
                        Push({Inbound::Kind::Packet, std::move(bytes), DisconnectCause::None});
                        break;
                    }
                    case ENET_EVENT_TYPE_DISCONNECT:
                        closed = true;
                        Push({Inbound::Kind::Closed, nullptr,
                              CauseOfDisconnect(event.data, connected)});
                        break;
                    case ENET_EVENT_TYPE_NONE:
                        break;
                }
                // Takes further events already received without waiting again. It is skipped after
                // a disconnect, so Closed stays the last item.
                if (!closed) result = enet_host_check_events(host, &event);
            }
        }
        if (!closed && connected) {
            // Asked to stop: send what was queued (a last LeaveRoom), then say goodbye so that
            // the server sees the leave at once instead of after a timeout.
            sendQueued();
            // The flush must come first, since enet_peer_disconnect_now discards whatever is still
            // queued for the peer.
            enet_host_flush(host);
            enet_peer_disconnect_now(peer, 0);
        } else if (!closed) {
            enet_peer_reset(peer);
        }
        enet_host_destroy(host);
    }
};

EnetRoomClient::EnetRoomClient(std::string host, std::uint16_t port, EnetRoomClientConfig config)
    : SessionClient(config.log, config.protocolVersion),
      host_(host),
      port_(port),
      homeHost_(std::move(host)),
      homePort_(port),
      config_(std::move(config)) {}

// The thread must be joined here: destroying a joinable std::thread terminates the program, and
// the base destructor can no longer reach this override.
EnetRoomClient::~EnetRoomClient() {
    TransportClose();
}

SessionClient::OpenResult EnetRoomClient::TransportOpen() {
    TransportClose();
    link_ = std::make_unique<Link>();
    Link* link = link_.get();
    link->thread = std::thread(
        [link, host = host_, port = port_, config = config_] { link->Run(host, port, config); });
    return OpenResult::Pending;
}

void EnetRoomClient::TransportClose() {
    if (!link_) return;
    link_->stop = true;
    // Blocks until Run returns, including any host name lookup still in progress.
    if (link_->thread.joinable()) link_->thread.join();
    link_.reset();
}

void EnetRoomClient::TransportSend(SharedBytes bytes, Channel channel) {
    if (!link_) return;
    std::lock_guard lock(link_->mutex);
    link_->outbox.emplace_back(std::move(bytes), channel);
}

void EnetRoomClient::TransportPoll(std::deque<Inbound>& inbox) {
    if (!link_) return;
    std::lock_guard lock(link_->mutex);
    // Exchanging with an empty string makes each failure log once.
    if (!link_->failure.empty()) LogLine(LogLevel::Warning, std::exchange(link_->failure, {}));
    while (!link_->inbox.empty()) {
        inbox.push_back(std::move(link_->inbox.front()));
        link_->inbox.pop_front();
    }
}

}  // namespace vantrel::room

namespace vantrel::room {

// Takes effect at the next TransportOpen; homeHost_ and homePort_ stay untouched for the reset.
bool EnetRoomClient::TransportRetarget(const std::string& host, std::uint16_t port) {
    host_ = host;
    port_ = port;
    return true;
}

void EnetRoomClient::TransportResetTarget() {
    host_ = homeHost_;
    port_ = homePort_;
}

}  // namespace vantrel::room
