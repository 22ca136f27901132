// Load generator for the ENet room service: N clients in rooms of 8, each streaming its fighter's
// state 20 times a second and sending remote calls, for a bounded time. Prints the messages per
// second and the latency percentiles from send to the receiving listener.
//
//   vantrel_room_load [--clients N] [--seconds S] [--sync-hz H] [--call-hz C]
//                     [--host HOST --port PORT]
// Without --port it starts its own RoomEnetServer on 127.0.0.1.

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

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

struct Options {
    int clients = 32;
    double seconds = 10;
    double syncHz = 20;
    double callHz = 5;
    std::string host = "127.0.0.1";
    int port = 0;
};

Clock::time_point gStart;
std::int32_t NowUs() {
    return static_cast<std::int32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - gStart).count());
}

struct Samples {
    std::vector<std::int32_t> syncUs;
    std::vector<std::int32_t> callUs;
};

class LoadListener : public platform::RoomListener {
  public:
    explicit LoadListener(Samples* samples) : samples_(samples) {}
    void OnSync(std::int32_t, std::int32_t, const platform::NetArgs& state) override {
        if (state.size() >= 2)
            if (auto* sent = std::get_if<std::int32_t>(&state[1]))
                samples_->syncUs.push_back(NowUs() - *sent);
    }
    void OnRemoteCall(const platform::RemoteCall& call) override {
        if (!call.args.empty())
            if (auto* sent = std::get_if<std::int32_t>(&call.args[0]))
                samples_->callUs.push_back(NowUs() - *sent);
    }
    void OnDisconnected(platform::DisconnectCause cause) override {
        std::fprintf(stderr, "client disconnected: %s\n",
                     std::string(platform::ToString(cause)).c_str());
    }

  private:
    Samples* samples_;
};

struct Bot {
    std::unique_ptr<room::EnetRoomClient> client;
    std::unique_ptr<LoadListener> listener;
    std::int32_t viewId = 0;
    Clock::time_point nextSync;
    Clock::time_point nextCall;
};

double Percentile(std::vector<std::int32_t>& v, double p) {
    if (v.empty()) return 0;
    std::size_t k =
        std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k] / 1000.0;
}

void Report(const char* what, std::uint64_t sent, int fanOut, std::vector<std::int32_t>& us,
            double seconds) {
    std::uint64_t expected = sent * static_cast<std::uint64_t>(fanOut);
    std::printf(
        "%-6s sent %8llu  delivered %9zu of %9llu (%.2f%%)  %10.0f deliveries/s\n", what,
        static_cast<unsigned long long>(sent), us.size(), static_cast<unsigned long long>(expected),
        expected ? 100.0 * static_cast<double>(us.size()) / static_cast<double>(expected) : 0.0,
        static_cast<double>(us.size()) / seconds);
    double p50 = Percentile(us, 0.50), p90 = Percentile(us, 0.90), p99 = Percentile(us, 0.99);
    double max = us.empty() ? 0 : *std::max_element(us.begin(), us.end()) / 1000.0;
    std::printf("       latency ms: p50 %.2f  p90 %.2f  p99 %.2f  max %.2f\n", p50, p90, p99, max);
}

bool PumpUntil(std::vector<Bot>& bots, const std::function<bool()>& done, double seconds) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        for (auto& b : bots) b.client->Service();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        const char* value = argv[i + 1];
        if (flag == "--clients")
            o.clients = std::max(1, std::atoi(value));
        else if (flag == "--seconds")
            o.seconds = std::clamp(std::atof(value), 0.5, 600.0);
        else if (flag == "--sync-hz")
            o.syncHz = std::clamp(std::atof(value), 0.1, 1000.0);
        else if (flag == "--call-hz")
            o.callHz = std::clamp(std::atof(value), 0.0, 1000.0);
        else if (flag == "--host")
            o.host = value;
        else if (flag == "--port")
            o.port = std::atoi(value);
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    gStart = Clock::now();

    std::unique_ptr<room::RoomEnetServer> server;
    std::uint16_t port = static_cast<std::uint16_t>(o.port);
    if (o.port == 0) {
        room::RoomEnetServerConfig config;
        config.maxPeers = static_cast<std::size_t>(o.clients) + 8;
        server = std::make_unique<room::RoomEnetServer>(config);
        if (!server->Start()) {
            std::fprintf(stderr, "server did not start\n");
            return 1;
        }
        port = server->Port();
    }

    Samples samples;
    std::vector<Bot> bots(static_cast<std::size_t>(o.clients));
    for (auto& b : bots) {
        b.client = std::make_unique<room::EnetRoomClient>(o.host, port);
        b.listener = std::make_unique<LoadListener>(&samples);
        b.client->SetListener(b.listener.get());
    }
    for (std::size_t i = 0; i < bots.size(); ++i)
        bots[i].client->Connect("bot" + std::to_string(i), "");
    if (!PumpUntil(
            bots,
            [&] {
                return std::all_of(bots.begin(), bots.end(),
                                   [](Bot& b) { return b.client->IsConnected(); });
            },
            20)) {
        std::fprintf(stderr, "not every client connected\n");
        return 1;
    }
    // The first of every eight creates the room, the others join it once it exists.
    for (std::size_t i = 0; i < bots.size(); i += 8) {
        platform::RoomOptions ro;
        ro.maxPlayers = 8;
        bots[i].client->CreateRoom("load " + std::to_string(i / 8), ro);
    }
    PumpUntil(
        bots,
        [&] {
            for (std::size_t i = 0; i < bots.size(); i += 8)
                if (!bots[i].client->InRoom()) return false;
            return true;
        },
        20);
    for (std::size_t i = 0; i < bots.size(); ++i)
        if (i % 8 != 0) bots[i].client->JoinRoom("load " + std::to_string(i / 8), "");
    if (!PumpUntil(
            bots,
            [&] {
                return std::all_of(bots.begin(), bots.end(),
                                   [](Bot& b) { return b.client->InRoom(); });
            },
            20)) {
        std::fprintf(stderr, "not every client joined\n");
        return 1;
    }
    for (auto& b : bots) {
        b.viewId = b.client->AllocateViewId();
        b.client->SendInstantiate({"Hero", b.viewId, 0, {}, {}, 0});
    }
    PumpUntil(
        bots, [] { return false; }, 0.5);
    samples = {};

    std::printf("%d clients in %zu rooms, %.0f s, state %.0f Hz, calls %.1f Hz per client\n",
                o.clients, (bots.size() + 7) / 8, o.seconds, o.syncHz, o.callHz);
    const auto syncEvery = std::chrono::duration<double>(1.0 / o.syncHz);
    const auto callEvery = std::chrono::duration<double>(o.callHz > 0 ? 1.0 / o.callHz : 1e9);
    auto begin = Clock::now();
    for (std::size_t i = 0; i < bots.size(); ++i) {
        // Spread the senders over one period so they do not all fire together.
        auto offset = std::chrono::duration_cast<Clock::duration>(
            syncEvery * (static_cast<double>(i) / static_cast<double>(bots.size())));
        bots[i].nextSync = begin + offset;
        bots[i].nextCall = begin + offset;
    }
    std::uint64_t syncsSent = 0, callsSent = 0;
    auto end = begin + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(o.seconds));
    while (Clock::now() < end) {
        auto now = Clock::now();
        for (auto& b : bots) {
            if (now >= b.nextSync) {
                b.client->SendSync(b.viewId, {platform::NetVec3{1, 0, 2}, NowUs(),
                                              platform::NetVec3{0, 90, 0}, 0.5f, true});
                b.nextSync += std::chrono::duration_cast<Clock::duration>(syncEvery);
                ++syncsSent;
            }
            if (o.callHz > 0 && now >= b.nextCall) {
                b.client->SendRemoteCall(
                    {b.viewId, "UpdateHealth", {NowUs()}, platform::Delivery::AllBuffered, 0});
                b.nextCall += std::chrono::duration_cast<Clock::duration>(callEvery);
                ++callsSent;
            }
            b.client->Service();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    PumpUntil(
        bots, [] { return false; }, 0.5);  // let the last messages land
    double seconds = std::chrono::duration<double>(Clock::now() - begin).count();

    int fanOut = std::min(o.clients, 8) - 1;
    Report("state", syncsSent, fanOut, samples.syncUs, seconds);
    Report("calls", callsSent, fanOut, samples.callUs, seconds);
    if (server) {
        auto s = server->Stats();
        std::printf("server: %llu packets in, %llu out, %llu dropped, %llu states ignored\n",
                    static_cast<unsigned long long>(s.core.packetsIn),
                    static_cast<unsigned long long>(s.core.packetsOut),
                    static_cast<unsigned long long>(s.core.droppedPackets),
                    static_cast<unsigned long long>(s.core.ignoredSyncs));
    }
    bots.clear();
    if (server) server->Stop();
    return 0;
}
