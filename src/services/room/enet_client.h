#pragma once
// platform::RoomClient over ENet, for a room service in another process (vantrel-server).
//
// The network runs on a background thread per connection, so that a busy or stalled frame does
// not time the connection out; received packets wait there until Service(), which turns them into
// listener events on the caller's thread. Sends are queued and leave within about a millisecond.
//
// Threading: as platform::RoomClient, every call on one thread (the game's main thread).

#include <cstdint>
#include <memory>
#include <string>

#include "services/room/client_session.h"

namespace vantrel::room {

struct EnetRoomClientConfig {
    LogFn log;                              // may be empty
    std::uint32_t connectTimeoutMs = 5000;  // no answer to the connect: ExceptionOnConnect
    /// The server stops acknowledging for this long: ServerTimeout, in milliseconds.
    std::uint32_t peerTimeoutMinMs = 5000;
    std::uint32_t peerTimeoutMaxMs = 15000;
    /// The protocol version announced; only tests of version checks change it.
    std::uint16_t protocolVersion = kProtocolVersion;
};

class EnetRoomClient final : public SessionClient {
  public:
    /// `host` is a host name or IPv4 address. Nothing happens before Connect().
    EnetRoomClient(std::string host, std::uint16_t port, EnetRoomClientConfig config = {});
    /// Closes the connection (the server sees it leave) and joins the network thread.
    ~EnetRoomClient() override;

  protected:
    OpenResult TransportOpen() override;
    void TransportClose() override;
    void TransportSend(SharedBytes bytes, Channel channel) override;
    void TransportPoll(std::deque<Inbound>& inbox) override;
    bool TransportRetarget(const std::string& host, std::uint16_t port) override;
    void TransportResetTarget() override;

  private:
    struct Link;
    std::string host_;
    std::uint16_t port_;
    std::string homeHost_;  // the address the client was made with
    std::uint16_t homePort_;
    EnetRoomClientConfig config_;
    std::unique_ptr<Link> link_;
};

}  // namespace vantrel::room
