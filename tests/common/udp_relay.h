/*
 * Datagrams from either side pass through Schedule, which drops them or queues them with a due
 * time, and Run sends each one when its time has come. While the thread runs, it alone touches the
 * links, the queue and the random generator; other threads read just the port, fixed before the
 * thread starts, and the atomic counters. Destruction joins the thread first and closes the
 * sockets after.
 */
#pragma once
// A poor network in a box: a UDP relay on 127.0.0.1 that stands between game programs and a
// server and delays every datagram by `delayMs` ± `jitterMs` (uniform, so datagrams overtake
// each other as on a real path) and drops `lossPercent` of them, in both directions. Each client
// address gets its own upstream socket, so the server sees one peer per client. One thread does
// all the work; the relay stops when it is destroyed.
//
// Use: UdpRelay relay(serverPort, {100, 30, 3.0}); then connect the clients to relay.port().

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <queue>
#include <random>
#include <thread>
#include <vector>

namespace vantrel::testing {

// Applied to each direction separately. With {100, 30, 3.0} a datagram waits 70 to 130 ms, so a
// round trip gains 140 to 260 ms, and about 3 in 100 are lost each way. The defaults add no delay
// and lose nothing.
struct NetworkConditions {
    int delayMs = 0;
    int jitterMs = 0;
    double lossPercent = 0;
};

class UdpRelay {
public:
    // The seed fixes the sequence of random draws, but arrival order decides which datagram gets
    // which draw.
    UdpRelay(std::uint16_t serverPort, NetworkConditions conditions, std::uint64_t seed = 1)
        : conditions_(conditions), random_(seed) {
        server_.sin_family = AF_INET;
        server_.sin_port = htons(serverPort);
        inet_pton(AF_INET, "127.0.0.1", &server_.sin_addr);
        front_ = OpenSocket(0);
        // Port 0 let the system choose, so the real port has to be read back.
        sockaddr_in bound{};
        socklen_t len = sizeof bound;
        getsockname(front_, reinterpret_cast<sockaddr*>(&bound), &len);
        port_ = ntohs(bound.sin_port);
        // Started last, because Run uses the members set above.
        thread_ = std::thread([this] { Run(); });
    }
    ~UdpRelay() {
        // Run sees this within about a millisecond, its poll timeout; datagrams still queued are
        // discarded.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (auto& [key, link] : links_) close(link.upstream);
        if (front_ >= 0) close(front_);
    }
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    /// Where clients send to: 127.0.0.1 and this port.
    std::uint16_t port() const { return port_; }
    // Counts both directions at the moment of sending, so a datagram still waiting is in neither
    // counter.
    std::uint64_t forwarded() const { return forwarded_; }
    std::uint64_t dropped() const { return dropped_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Datagram {
        Clock::time_point due;
        std::uint64_t order;
        int socket;
        sockaddr_in to;
        std::vector<std::uint8_t> bytes;
        // With std::greater this puts the earliest due time on top of the queue. Equal times fall
        // back to arrival order, so without jitter nothing is reordered.
        bool operator>(const Datagram& o) const { return due != o.due ? due > o.due : order > o.order; }
    };
    struct Link {
        sockaddr_in client{};
        int upstream = -1;
    };

    static int OpenSocket(std::uint16_t port) {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        return s;
    }
    static std::uint64_t KeyOf(const sockaddr_in& a) {
        // The address fills the bits above the 16 of the port, so two clients can't share a key.
        // Both stay in network byte order, as the key is only compared.
        return (static_cast<std::uint64_t>(a.sin_addr.s_addr) << 16) | a.sin_port;
    }

    void Schedule(int socket, const sockaddr_in& to, const std::uint8_t* data, std::size_t size) {
        // The draw lies in [0, 100), so 0 never drops and 100 always does.
        if (std::uniform_real_distribution<double>(0, 100)(random_) < conditions_.lossPercent) {
            ++dropped_;
            return;
        }
        int jitter = conditions_.jitterMs > 0
                         ? std::uniform_int_distribution<int>(-conditions_.jitterMs, conditions_.jitterMs)(random_)
                         : 0;
        // Jitter may exceed the delay: 10 ms with a draw of -20 would be -10 and becomes 0.
        int delay = std::max(0, conditions_.delayMs + jitter);
        queue_.push({Clock::now() + std::chrono::milliseconds(delay), order_++, socket, to,
                     std::vector<std::uint8_t>(data, data + size)});
    }

    void Run() {
        std::uint8_t buffer[65536];
        while (!stop_) {
            std::vector<pollfd> fds{{front_, POLLIN, 0}};
            // Runs parallel to fds, with entry 0 standing for the front socket. The pointers
            // survive new links in the loop below, since a std::map doesn't move its elements.
            std::vector<Link*> byIndex{nullptr};
            for (auto& [key, link] : links_) {
                fds.push_back({link.upstream, POLLIN, 0});
                byIndex.push_back(&link);
            }
            // The short timeout also bounds how late a due datagram leaves when no traffic
            // arrives.
            poll(fds.data(), fds.size(), 1);
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                sockaddr_in from{};
                socklen_t len = sizeof from;
                ssize_t n = recvfrom(fds[i].fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n < 0) continue;
                if (i == 0) {
                    // A client's datagram goes up through that client's own socket.
                    auto [it, fresh] = links_.try_emplace(KeyOf(from));
                    // Later datagrams from this client reuse the socket, which keeps its port the
                    // same for the server.
                    if (fresh) {
                        it->second.client = from;
                        it->second.upstream = OpenSocket(0);
                    }
                    Schedule(it->second.upstream, server_, buffer, static_cast<std::size_t>(n));
                } else {
                    // Replies leave from the front socket, so the client gets them from the
                    // address it sent to.
                    Schedule(front_, byIndex[i]->client, buffer, static_cast<std::size_t>(n));
                }
            }
            auto now = Clock::now();
            while (!queue_.empty() && queue_.top().due <= now) {
                const Datagram& d = queue_.top();
                sendto(d.socket, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&d.to), sizeof d.to);
                ++forwarded_;
                // Popped only after sending, because d refers to the element on top.
                queue_.pop();
            }
        }
    }

    NetworkConditions conditions_;
    std::mt19937_64 random_;
    sockaddr_in server_{};
    int front_ = -1;
    std::uint16_t port_ = 0;
    std::map<std::uint64_t, Link> links_;
    std::priority_queue<Datagram, std::vector<Datagram>, std::greater<>> queue_;
    std::uint64_t order_ = 0;
    std::atomic<std::uint64_t> forwarded_{0}, dropped_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vantrel::testing
