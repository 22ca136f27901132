#pragma once
// The yardstick for the room server: the barest relay ENet allows, on one thread. Every eight
// connections in arrival order make a room; each packet goes unchanged to the other seven, on
// the channel it came on. No protocol, no checks, no state beyond the rooms.

#include <atomic>
#include <cstdint>
#include <thread>

namespace vantrel::bench {

class BareRelay {
  public:
    /// Binds 127.0.0.1 on a free port; Port() is 0 when that failed.
    explicit BareRelay(std::size_t maxPeers);
    ~BareRelay();
    std::uint16_t Port() const { return port_; }

  private:
    void Run();
    void* host_ = nullptr;  // ENetHost
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vantrel::bench
