#pragma once
// Drives a RoomCore directly: connections that send encoded client messages and inboxes that
// decode everything the core sends, with a hand-set clock.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/fake_sessions.h"
#include "services/room/protocol.h"
#include "services/room/room_core.h"

namespace vantrel::room::test {

class CoreHarness {
  public:
    explicit CoreHarness(RoomCoreConfig config = {})
        : core(
              config, [this](LogLevel, std::string_view line) { logs.emplace_back(line); },
              [this] { return now; }) {}

    struct Received {
        ServerMessage message;
        Channel channel;
    };

    /// Opens a connection and logs it in as the player `userId` (the nickname when empty),
    /// with that player's ticket.
    ConnectionId Login(const std::string& nickname, const std::string& userId = "") {
        ConnectionId id = nextId++;
        core.OnConnected(id);
        Send(id, msg::Hello{kProtocolMagic, kProtocolVersion, nickname,
                            testing::TicketFor(userId.empty() ? nickname : userId)});
        EXPECT_EQ(TakeAll<msg::Welcome>(id).size(), 1u);
        inbox[id].clear();
        return id;
    }

    template <class M>
    void Send(ConnectionId id, const M& message) {
        Bytes bytes;
        ASSERT_EQ(EncodeMessage(message, bytes), WireError::None) << ToString(M::kType);
        SendRaw(id, bytes);
    }

    void SendRaw(ConnectionId id, const Bytes& bytes) {
        core.OnPacket(id, bytes);
        Drain();
    }

    void Drain() {
        // The backend answers at once, as the game's own does.
        std::vector<RoomCore::TicketCheck> checks;
        core.TakeTicketChecks(checks);
        for (const auto& check : checks)
            core.OnTicketChecked(check.connection, check.serial, testing::FakeOwnerOf(check.ticket));
        std::vector<Output> outs;
        core.TakeOutputs(outs);
        for (Output& o : outs) {
            if (o.close != CloseReason::None) {
                closed[o.connection] = o.close;
                continue;
            }
            raw.push_back(*o.bytes);
            auto d = DecodeServerMessage(*o.bytes);
            ASSERT_TRUE(d.Ok()) << "the core sent a packet that does not decode: "
                                << ToString(d.error);
            inbox[o.connection].push_back({std::move(d.message), o.channel});
        }
    }

    /// Creates a room and returns its id (0 on failure).
    RoomId Create(ConnectionId id, const std::string& name,
                  const platform::RoomOptions& options = {}) {
        Send(id, msg::CreateRoom{name, options});
        auto joined = TakeAll<msg::JoinedRoom>(id);
        inbox[id].clear();
        return joined.empty() ? 0 : joined.front().roomId;
    }

    /// Joins by name; returns the JoinedRoom message (roomId 0 when refused). Leaves the cache
    /// replay in the inbox.
    msg::JoinedRoom Join(ConnectionId id, const std::string& name,
                         const std::string& password = "") {
        Send(id, msg::JoinRoom{name, password});
        auto& box = inbox[id];
        for (auto it = box.begin(); it != box.end(); ++it) {
            if (auto* j = std::get_if<msg::JoinedRoom>(&it->message)) {
                msg::JoinedRoom copy = *j;
                box.erase(box.begin(), it + 1);
                return copy;
            }
        }
        return {};
    }

    /// Every message of type M in the inbox, removing everything up to the last one.
    template <class M>
    std::vector<M> TakeAll(ConnectionId id) {
        std::vector<M> found;
        for (auto& r : inbox[id])
            if (auto* m = std::get_if<M>(&r.message)) found.push_back(*m);
        inbox[id].clear();
        return found;
    }

    /// The message types in the inbox, in order, then clears it.
    std::vector<MessageType> Types(ConnectionId id) {
        std::vector<MessageType> types;
        for (auto& r : inbox[id]) types.push_back(TypeOf(r.message));
        inbox[id].clear();
        return types;
    }

    void ClearInboxes() { inbox.clear(); }

    /// True if any byte sequence the core ever sent contains `text`.
    bool EverSent(const std::string& text) const {
        for (const Bytes& b : raw) {
            std::string s(b.begin(), b.end());
            if (s.find(text) != std::string::npos) return true;
        }
        return false;
    }

    std::int64_t now = 0;
    std::vector<std::string> logs;
    RoomCore core;
    std::map<ConnectionId, std::vector<Received>> inbox;
    std::map<ConnectionId, CloseReason> closed;
    std::vector<Bytes> raw;
    ConnectionId nextId = 1;
};

}  // namespace vantrel::room::test
