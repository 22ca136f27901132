// Encoding and decoding of the room protocol, and the core's fan-out in a full room.

#include <benchmark/benchmark.h>

#include "services/room/protocol.h"
#include "services/room/room_core.h"

namespace vantrel::room {
namespace {

using platform::Delivery;
using platform::NetVec3;

/// A fighter's state as the arena streams it: position, rotation, a few animator values.
platform::NetArgs FighterState() {
    return {NetVec3{12.5f, 0.0f, -3.25f},
            NetVec3{0.0f, 93.0f, 0.0f},
            1.0f,
            true,
            std::int32_t{2},
            0.35f};
}

/// No budget gets in the way of what is measured.
RoomCoreConfig Unbounded() {
    // 16 GiB per room and per client and 32 GiB for the server, far above what these runs put in
    // the cache.
    RoomCoreConfig config;
    config.limits.cacheBytesPerRoom = std::size_t{1} << 34;
    config.limits.cacheBytesPerClient = std::size_t{1} << 34;
    config.serverCacheBytes = std::size_t{1} << 35;
    return config;
}

// The room id 7 is a placeholder for the encoding benchmarks; BM_CoreCallFanOut overwrites it with
// the id of the room it filled.
msg::RemoteCall DamageCall() {
    return {7, {2001, "UpdateHealth", {std::int32_t{25}}, Delivery::AllBuffered, 0}};
}

void BM_EncodeSync(benchmark::State& state) {
    msg::Sync sync{7, 2001, FighterState()};
    Bytes out;
    for (auto _ : state) {
        EncodeMessage(sync, out);
        benchmark::DoNotOptimize(out.data());
    }
    // The size left in `out` after the loop stands for every iteration, which holds as long as
    // EncodeMessage replaces the buffer's contents and does not append.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_EncodeSync);

void BM_DecodeSync(benchmark::State& state) {
    Bytes bytes;
    // Encoded once before the loop, so only decoding is timed, including building the argument
    // list.
    EncodeMessage(msg::Sync{7, 2001, FighterState()}, bytes);
    for (auto _ : state) {
        auto d = DecodeClientMessage(bytes);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeSync);

void BM_EncodeRemoteCall(benchmark::State& state) {
    msg::RemoteCall call = DamageCall();
    Bytes out;
    for (auto _ : state) {
        EncodeMessage(call, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_EncodeRemoteCall);

void BM_DecodeRemoteCall(benchmark::State& state) {
    Bytes bytes;
    EncodeMessage(DamageCall(), bytes);
    for (auto _ : state) {
        auto d = DecodeClientMessage(bytes);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_DecodeRemoteCall);

void BM_DecodeJoinedRoom(benchmark::State& state) {
    msg::JoinedRoom joined;
    joined.roomId = 3;
    // The last of eight players to arrive gets the full player list, the longest one a room of
    // this size sends.
    joined.localActor = 8;
    joined.room.name = "Room 4821";
    joined.room.maxPlayers = 8;
    joined.room.customProperties = {
        {"CustomSceneName", "Map3"}, {"50", "120"}, {"RoomPassword", ""}};
    for (int i = 1; i <= 8; ++i)
        joined.room.players.push_back({i, "Player " + std::to_string(i), ""});
    joined.room.masterActor = 1;
    Bytes bytes;
    EncodeMessage(joined, bytes);
    for (auto _ : state) {
        auto d = DecodeServerMessage(bytes);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_DecodeJoinedRoom);

/// A core with one full room of `players`; connection ids 1..players, room id returned.
RoomId FillRoom(RoomCore& core, int players) {
    std::vector<Output> sink;
    auto send = [&](ConnectionId id, const auto& m) {
        Bytes b;
        EncodeMessage(m, b);
        core.OnPacket(id, b);
    };
    for (int i = 1; i <= players; ++i) {
        auto id = static_cast<ConnectionId>(i);
        core.OnConnected(id);
        send(id, msg::Hello{kProtocolMagic, kProtocolVersion, "p" + std::to_string(i), "ticket"});
        core.AnswerTicketChecks({true, "p" + std::to_string(i), {}, {}});
        if (i == 1) {
            platform::RoomOptions o;
            o.maxPlayers = platform::RoomOptions{}.maxPlayers;
            send(id, msg::CreateRoom{"R", o});
        } else {
            send(id, msg::JoinRoom{"R", ""});
        }
        // Each player's hero gets the first view id after its actor's base, on the assumption that
        // actors are numbered in joining order, as the connections are.
        send(id, msg::Instantiate{1, {"Hero", i * kViewIdsPerActor + 1, 0, {}, {}, 0}});
    }
    // Empties the core of everything the set-up produced, so that the first timed iteration does
    // not collect it.
    core.TakeOutputs(sink);
    return 1;
}

/// One owner's state through the core to the seven others of an eight-player room.
void BM_CoreSyncFanOut(benchmark::State& state) {
    RoomCore core;
    RoomId room = FillRoom(core, 8);
    Bytes packet;
    EncodeMessage(msg::Sync{room, 2001, FighterState()}, packet);
    std::vector<Output> outputs;
    for (auto _ : state) {
        // Connection 2 sends because view 2001 is its hero's when kViewIdsPerActor is 1000.
        core.OnPacket(2, packet);
        outputs.clear();
        core.TakeOutputs(outputs);
        benchmark::DoNotOptimize(outputs.data());
    }
    // Seven is the room less the sender. The counter multiplies it by the iterations and divides
    // by the time; it does not count the outputs, so it relies on each packet reaching all seven.
    state.counters["deliveries/s"] = benchmark::Counter(static_cast<double>(state.iterations() * 7),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CoreSyncFanOut);

/// A call sent to all (not kept) and one sent to all, buffered (kept for late joiners).
void BM_CoreCallFanOut(benchmark::State& state) {
    // With AllBuffered every iteration adds a call to the room's cache, which grows for as long as
    // the benchmark runs; the large budgets keep a limit from changing what is timed.
    RoomCore core(Unbounded());
    RoomId room = FillRoom(core, 8);
    msg::RemoteCall call = DamageCall();
    call.roomId = room;
    call.call.delivery = state.range(0) ? Delivery::AllBuffered : Delivery::All;
    Bytes packet;
    EncodeMessage(call, packet);
    std::vector<Output> outputs;
    for (auto _ : state) {
        core.OnPacket(1, packet);
        outputs.clear();
        core.TakeOutputs(outputs);
        benchmark::DoNotOptimize(outputs.data());
    }
    state.SetLabel(state.range(0) ? "AllBuffered" : "All");
    state.counters["deliveries/s"] = benchmark::Counter(static_cast<double>(state.iterations() * 7),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CoreCallFanOut)->Arg(0)->Arg(1);

/// A late joiner's replay of a long cache of calls that all stay (damage).
void BM_CoreLateJoinReplay(benchmark::State& state) {
    RoomCore core(Unbounded());
    RoomId room = FillRoom(core, 2);  // the late joiner makes three
    Bytes packet;
    EncodeMessage(msg::RemoteCall{room, {1, "UpdateHealth", {std::int32_t{5}}, Delivery::AllBuffered, 0}},
                  packet);
    // Fills the cache through the normal packet path before timing starts. The outputs this makes
    // for the other player are taken out below, so they do not count towards the first replay.
    for (int i = 0; i < state.range(0); ++i) core.OnPacket(1, packet);
    std::vector<Output> outputs;
    core.TakeOutputs(outputs);
    Bytes join, leave;
    EncodeMessage(msg::JoinRoom{"R", ""}, join);
    EncodeMessage(msg::LeaveRoom{}, leave);
    // The late joiner logs in once, outside the loop, so an iteration costs a join with its replay
    // and a leave, without the login.
    core.OnConnected(99);
    Bytes hello;
    EncodeMessage(msg::Hello{kProtocolMagic, kProtocolVersion, "late", "ticket"}, hello);
    core.OnPacket(99, hello);
    core.AnswerTicketChecks({true, "late", {}, {}});
    for (auto _ : state) {
        core.OnPacket(99, join);
        // Leaving puts the connection back outside the room, so the next iteration's join is a new
        // one and replays the cache again.
        core.OnPacket(99, leave);
        outputs.clear();
        core.TakeOutputs(outputs);
        benchmark::DoNotOptimize(outputs.data());
    }
}
// Two cache sizes a hundredfold apart show how the cost of a join grows with the number of calls
// kept.
BENCHMARK(BM_CoreLateJoinReplay)->Arg(1000)->Arg(100000);

}  // namespace
}  // namespace vantrel::room

BENCHMARK_MAIN();
