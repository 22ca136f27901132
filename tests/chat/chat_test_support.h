#pragma once
// Helpers for the chat tests: a core driven by hand with a manual clock, and its outputs decoded
// per connection.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "services/chat/chat_core.h"
#include "services/chat/protocol.h"

namespace vantrel::chat::test {

struct CoreRig {
    std::int64_t now = 1000;
    std::vector<std::string> log;
    ChatCore core;
    /// Decoded messages per connection, in arrival order, and the closes.
    std::map<ConnectionId, std::vector<ServerMessage>> inbox;
    std::map<ConnectionId, CloseReason> closed;
    /// Tickets the fake backend knows: ticket -> display name.
    std::map<std::string, std::string> tickets;
    ConnectionId nextId = 1;

    explicit CoreRig(ChatCoreConfig config = {})
        : core(config, [this](LogLevel, std::string_view line) { log.emplace_back(line); },
               [this] { return now; }) {}

    template <class M>
    void Send(ConnectionId id, const M& message) {
        Bytes bytes;
        ASSERT_EQ(EncodeMessage(message, bytes), WireError::None);
        core.OnPacket(id, bytes);
        Pump();
    }
    void Pump() {
        std::vector<AuthRequest> auth;
        core.TakeAuthRequests(auth);
        for (auto& r : auth) {
            auto it = tickets.find(r.ticket);
            if (it == tickets.end())
                core.OnAuthenticated(r.connection, {false, {}, "The session ticket is unknown or expired"});
            else
                core.OnAuthenticated(r.connection, {true, it->second, {}});
        }
        std::vector<Output> out;
        core.TakeOutputs(out);
        for (auto& o : out) {
            if (!o.bytes) {
                closed[o.connection] = o.close;
                continue;
            }
            auto d = DecodeServerMessage(*o.bytes);
            ASSERT_TRUE(d.Ok()) << room::ToString(d.error) << " " << d.field;
            inbox[o.connection].push_back(d.message);
        }
    }
    /// A connection logged in as `name`; its Welcome is taken out of the inbox.
    ConnectionId Login(const std::string& name) {
        const ConnectionId id = nextId++;
        tickets["ticket-" + name] = name;
        core.OnConnected(id);
        msg::Hello hello;
        hello.ticket = "ticket-" + name;
        Send(id, hello);
        inbox[id].clear();
        return id;
    }
    template <class M>
    std::vector<M> Taken(ConnectionId id) {
        std::vector<M> out;
        for (auto& m : inbox[id])
            if (auto* p = std::get_if<M>(&m)) out.push_back(*p);
        inbox[id].clear();
        return out;
    }
};

}  // namespace vantrel::chat::test
