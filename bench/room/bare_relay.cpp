/*
 * Forwards packets between ENet peers from a single background thread. The constructor binds the
 * host and reads back its port before it starts the thread; from then on only Run uses the host,
 * until the destructor raises the stop flag, joins the thread and destroys the host. That order
 * matters, because Run takes no lock around it.
 */
#include "bare_relay.h"

#include <enet/enet.h>
#include <pthread.h>

#include <cstdint>
#include <vector>

namespace vantrel::bench {

BareRelay::BareRelay(std::size_t maxPeers) {
    enet_initialize();
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    ENetHost* host = enet_host_create(&address, maxPeers, 2, 0, 0);
    if (host == nullptr) return;
    // The same socket buffers as the room server's.
    enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, 4 * 1024 * 1024);
    enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, 4 * 1024 * 1024);
    ENetAddress bound{};
    enet_socket_get_address(host->socket, &bound);
    port_ = bound.port;
    host_ = host;
    thread_ = std::thread([this] { Run(); });
}

BareRelay::~BareRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (host_ != nullptr) enet_host_destroy(static_cast<ENetHost*>(host_));
}

void BareRelay::Run() {
    pthread_setname_np(pthread_self(), "bare-relay");
    auto* host = static_cast<ENetHost*>(host_);
    std::vector<std::vector<ENetPeer*>> rooms;
    std::size_t arrivals = 0;
    while (!stop_) {
        ENetEvent event;
        // The 1 ms wait also bounds how long an idle relay takes to notice stop_.
        int result = enet_host_service(host, &event, 1);
        while (result > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                std::size_t room = arrivals++ / 8;
                if (rooms.size() <= room) rooms.resize(room + 1);
                rooms[room].push_back(event.peer);
                // The peer carries its room's index: arrivals 0 to 7 get 0, arrival 8 gets 1.
                event.peer->data = reinterpret_cast<void*>(room);
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                auto& members = rooms[reinterpret_cast<std::size_t>(event.peer->data)];
                for (ENetPeer* other : members)
                    if (other != event.peer) enet_peer_send(other, event.channelID, event.packet);
                // Each queued send holds a reference, and ENet frees the packet after the last;
                // with none queued it must be freed here.
                if (event.packet->referenceCount == 0) enet_packet_destroy(event.packet);
            }
            result = enet_host_check_events(host, &event);
        }
        enet_host_flush(host);
    }
}

}  // namespace vantrel::bench
