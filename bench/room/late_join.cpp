// A late joiner's replay after a long match, measured over ENet on one worker thread: how long
// from asking to join until the last replayed call arrives, and what it does to another room on
// the same worker meanwhile (its state stream's latency).
//
//   vantrel_room_late_join [--rounds R] [--round-seconds S] [--keep-all]
//
// The match: the master's clock every frame at 60 frames a second, a ready countdown, roles and
// scores each round, some damage. --keep-all turns off the replacing of older calls, for
// comparison.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/room/enet_client.h"
#include "services/room/enet_server.h"
#include "load_tickets.h"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;
using platform::Delivery;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// What one player has received. Everything runs on the thread that services the clients, and main
// reads these fields between rounds of Pump.
struct Listener : platform::RoomListener {
    std::size_t calls = 0;
    bool sawMarker = false;
    Clock::time_point markerAt;
    std::vector<double>* syncMs = nullptr;
    Clock::time_point start;
    void OnRemoteCall(const platform::RemoteCall& call) override {
        ++calls;
        // main sends "Marker" as the last call of the match, so its arrival means that the calls
        // before it have been handed over.
        if (call.name == "Marker") {
            sawMarker = true;
            markerAt = Clock::now();
        }
    }
    void OnSync(std::int32_t, std::int32_t, const platform::NetArgs& state) override {
        if (syncMs == nullptr || state.empty()) return;
        // The first value is the sender's clock in microseconds since start. Both ends run in this
        // process and share that start, so the difference is a one-way latency: a state stamped
        // 2,500,000 and received at 2,503 ms took 3 ms.
        if (auto* sent = std::get_if<std::int32_t>(&state[0]))
            syncMs->push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count() -
                *sent / 1000.0);
    }
};

// The client is given a pointer to events, so a Player has to stay where it is while its client
// lives.
struct Player {
    std::unique_ptr<room::EnetRoomClient> client;
    Listener events;
};

// Services the given clients in turn until done() holds, or gives up after the time limit and
// returns false. With a done that stays false it simply keeps the connections running for that
// long. `each` runs once per round, after the clients and before the test.
bool Pump(std::vector<Player*> players, const std::function<bool()>& done, double seconds,
          const std::function<void()>& each = {}) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        for (Player* p : players) p->client->Service();
        if (each) each();
        if (done()) return true;
        // A packet that arrives during this pause waits for the next round, so measured latencies
        // can include 200 microseconds or somewhat more.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 8, roundSeconds = 600;
    bool keepAll = false;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (flag == "--keep-all") keepAll = true;
        else if (flag == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (flag == "--round-seconds" && i + 1 < argc)
            roundSeconds = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    room::RoomEnetServerConfig config;
    config.workers = 1;
    // Budgets of 4 GiB per room and per client, and 8 GiB for the server, leave room for the whole
    // match even when no call replaces another.
    config.core.limits.cacheBytesPerRoom = std::size_t{1} << 32;
    config.core.limits.cacheBytesPerClient = std::size_t{1} << 32;
    config.core.serverCacheBytes = std::size_t{1} << 33;
    if (keepAll) config.core.replayRules.clear();
    config.sessions = bench::LoadTickets();
    room::RoomEnetServer server(config);
    if (!server.Start()) return 1;

    std::vector<double> busySyncMs;
    auto start = Clock::now();
    Player master, guest, late, busyA, busyB;
    std::vector<Player*> all = {&master, &guest, &late, &busyA, &busyB};
    int number = 0;
    for (Player* p : all) {
        p->client = std::make_unique<room::EnetRoomClient>("127.0.0.1", server.Port());
        p->client->SetListener(&p->events);
        // All listeners share the start that the busy room's states are stamped against; a
        // different one would shift the latencies.
        p->events.start = start;
        p->client->Connect("p", bench::LoadTicket(++number));
    }
    // Only the receiver of the busy room's states collects latencies; for the others syncMs stays
    // null and OnSync returns at once.
    busyB.events.syncMs = &busySyncMs;
    if (!Pump(all, [&] { return std::all_of(all.begin(), all.end(), [](Player* p) { return p->client->IsConnected(); }); }, 10)) return 1;
    platform::RoomOptions options;
    options.maxPlayers = 8;
    master.client->CreateRoom("Arena", options);
    busyA.client->CreateRoom("Busy", options);
    // Both rooms have to exist before the others ask to join them by name.
    Pump(all, [&] { return master.client->InRoom() && busyA.client->InRoom(); }, 10);
    guest.client->JoinRoom("Arena", "");
    busyB.client->JoinRoom("Busy", "");
    Pump(all, [&] { return guest.client->InRoom() && busyB.client->InRoom(); }, 10);
    std::int32_t busyView = busyA.client->AllocateViewId();
    busyA.client->SendInstantiate({"Hero", busyView, 0, {}, {}, 0});

    // The long match, as fast as the connection takes it.
    std::size_t sent = 0;
    // Calls go out as AllBuffered, which is what keeps them for the late joiner. The counter
    // includes the marker.
    auto call = [&](std::int32_t view, const std::string& name, platform::NetArgs args) {
        master.client->SendRemoteCall({view, name, std::move(args), Delivery::AllBuffered, 0});
        ++sent;
    };
    std::int32_t fighter = master.client->AllocateViewId();
    master.client->SendInstantiate({"Hero", fighter, 0, {}, {}, 0});
    auto sendStart = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        call(fighter, "SetPlayerRole", {std::string(r % 2 ? "Defender" : "Attacker")});
        for (int t = 10; t >= 0; --t) call(1, "SetReadyTimer", {std::int32_t{t}});
        // With the default 600 seconds a round has 36,000 clock calls and 300 damage calls; with
        // the role, the 11 countdown calls and the score that makes 36,313.
        for (int frame = 1; frame <= roundSeconds * 60; ++frame) {
            float left = static_cast<float>(roundSeconds) - static_cast<float>(frame) / 60.0f;
            // Frame 90 of a 600 second round sends 598.5. The last frame sends exactly zero
            // whatever the division rounds to.
            call(1, "TimerFormat", {frame == roundSeconds * 60 ? 0.0f : left});
            if (frame % 120 == 0) call(fighter, "UpdateHealth", {std::int32_t{5}});
            // Nothing else in this loop services the clients, so they get a short turn every 2000
            // frames.
            if (frame % 2000 == 0) Pump(all, [] { return false; }, 0.001);
        }
        call(fighter, "UpdateWinScore", {std::int32_t{r}});
    }
    call(1, "Marker", {});
    // The guest sees the marker only after the server has handled it, so the cache figures read
    // below cover the whole match.
    if (!Pump(all, [&] { return guest.events.sawMarker; }, 600)) {
        std::fprintf(stderr, "the match did not arrive\n");
        return 1;
    }
    double sendSeconds = Ms(Clock::now() - sendStart) / 1000;
    auto stats = server.Stats().core;

    // The busy room streams states at 20 Hz from now on; then the late joiner asks to join.
    auto nextSync = Clock::now();
    auto busy = [&] {
        if (Clock::now() < nextSync) return;
        // The next time is counted from the last due time, not from now, so a late round does not
        // lower the average rate of 20 per second.
        nextSync += std::chrono::milliseconds(50);
        busyA.client->SendSync(busyView, {static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count())});
    };
    // The stream runs for a second before the join, so its start-up is left out of the samples
    // taken from `before` on.
    Pump(all, [] { return false; }, 1.0, busy);
    std::size_t before = busySyncMs.size();
    auto askedAt = Clock::now();
    late.client->JoinRoom("Arena", "");
    bool done = Pump(all, [&] { return late.events.sawMarker; }, 60, busy);
    double replayMs = Ms(late.events.markerAt - askedAt);
    // States held up by the replay may still be on their way; another second lets them arrive and
    // be counted.
    Pump(all, [] { return false; }, 1.0, busy);
    std::vector<double> during(busySyncMs.begin() + static_cast<std::ptrdiff_t>(before), busySyncMs.end());
    // Sorted, so that back() is the maximum and the middle element the median.
    std::sort(during.begin(), during.end());

    std::printf("%s: %d rounds of %d s, %zu buffered calls sent in %.1f s\n",
                keepAll ? "every call kept" : "newer calls replace older ones", rounds, roundSeconds,
                sent, sendSeconds);
    std::printf("  replay cache: %zu entries, %.2f MB\n", stats.cacheEntries,
                static_cast<double>(stats.cacheBytes) / 1e6);
    std::printf("  late joiner: %zu calls replayed, the last %.2f ms after asking to join%s\n",
                late.events.calls, replayMs, done ? "" : " (not all arrived)");
    if (!during.empty())
        std::printf("  the other room's states meanwhile: %zu, max latency %.2f ms, median %.2f ms\n",
                    during.size(), during.back(), during[during.size() / 2]);
    // Clients go before the Players do: a Player's members are destroyed in reverse order, which
    // would end events while the client still had its pointer.
    for (Player* p : all) p->client.reset();
    server.Stop();
    return 0;
}
