// Fuzz target: the room core fed a script of connection events and packets. The input is a list
// of records: an operation byte, a connection byte and, for packets, a u16 length and the packet.
// Every packet the core sends must decode; the core's memory budget must hold; and nothing may
// crash, whatever the clients send and in whatever order.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "services/room/protocol.h"
#include "services/room/room_core.h"

namespace {

using namespace vantrel::room;

enum Op : std::uint8_t { Connect = 0, Packet = 1, Disconnect = 2, Tick = 3 };

void Check(RoomCore& core, std::vector<Output>& outputs, const MemoryBudget& budget) {
    // The backend answers at once: a ticket names its player, except "refused".
    std::vector<RoomCore::TicketCheck> checks;
    core.TakeTicketChecks(checks);
    for (const RoomCore::TicketCheck& check : checks) {
        if (check.ticket == "refused")
            core.OnTicketChecked(check.connection, check.serial, {false, {}, {}, "unknown session"});
        else
            core.OnTicketChecked(check.connection, check.serial, {true, check.ticket, {}, {}});
    }
    outputs.clear();
    core.TakeOutputs(outputs);
    for (const Output& o : outputs) {
        if (!o.bytes) continue;
        auto d = DecodeServerMessage(*o.bytes);
        if (!d.Ok()) {
            std::fprintf(stderr, "the core sent a packet that does not decode: %s in %s\n",
                         std::string(ToString(d.error)).c_str(), d.field);
            std::abort();
        }
    }
    if (budget.Used() > budget.Limit()) {
        std::fprintf(stderr, "over the server's budget: %zu of %zu\n", budget.Used(),
                     budget.Limit());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int64_t now = 0;
    RoomCoreConfig config;
    config.limits.cacheBytesPerRoom = 64 * 1024;
    config.limits.cacheBytesPerClient = 32 * 1024;
    config.limits.maxRooms = 8;
    auto budget = std::make_shared<MemoryBudget>(128 * 1024);
    config.serverBudget = budget;
    RoomCore core(config, {}, [&] { return now; });
    std::vector<Output> outputs;
    std::size_t at = 0;
    while (at + 2 <= size) {
        std::uint8_t op = data[at] % 4;
        ConnectionId id = 1 + data[at + 1] % 8;
        at += 2;
        switch (op) {
            case Connect:
                core.OnConnected(id);
                break;
            case Disconnect:
                core.OnDisconnected(id);
                break;
            case Tick:
                now += 1000 * id;
                core.Tick();
                break;
            case Packet: {
                if (at + 2 > size) return 0;
                std::size_t length = data[at] | (static_cast<std::size_t>(data[at + 1]) << 8);
                at += 2;
                if (length > size - at) length = size - at;
                core.OnPacket(id, std::span<const std::uint8_t>(data + at, length));
                at += length;
                break;
            }
        }
        Check(core, outputs, *budget);
    }
    core.CloseAll(CloseReason::ServerShutdown);
    Check(core, outputs, *budget);
    return 0;
}
