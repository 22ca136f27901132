// Chat load generator: N WebSocket clients over loopback in C channels, each client publishing
// R messages a second to its channel, every message delivered to the channel's subscribers
// (the sender too). Runs the same load against two servers, each pinned to one core:
//  1. the real vantrel-server process (its chat port), logins with backend session tickets made
//     beforehand in the server's own sqlite store;
//  2. a plain Boost.Beast broadcast server (this program again, --broadcast-server), the baseline.
// Reports delivered messages per second, delivery latency (send to receipt, p50/p99/max), the
// server's CPU use, and the server's memory per idle connection (RSS before/after connecting).
//
//   vantrel_chat_load --server PATH [--clients 1000] [--channels 50] [--rate 8] [--seconds 10]
//                     [--text 64] [--threads 2] [--core N] [--only chat|baseline]

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "broadcast_server.h"
#include "services/backend/backend_service.h"
#include "services/chat/protocol.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
namespace chat = vantrel::chat;

// Main makes the tickets, then for each server runs Launch, RunLoad and Print in turn. RunLoad
// spreads the clients over several Loaders, each with its own io_context run by one thread, so a
// Client and its Loader need no locks; only Counters is shared with the main thread. Clients
// connect and become ready, after which Tick puts a timestamp into each message it sends and
// Received turns the echoed timestamp into a latency. The main thread steers the phases (connect,
// idle, warm-up, measure) through the flags in Counters and reads the latencies only after joining
// the threads.
constexpr const char* kAppId = "VANTREL_CHAT";

struct Options {
    std::string server;
    int clients = 1000;
    int channels = 50;
    double rate = 8;  // per client; the chat service lets a user send 10 a second
    double seconds = 10;
    std::size_t text = 64;
    int threads = 2;
    int core = -1;  // -1: the last core this program may use
    std::string only;  // "chat" or "baseline": run just that one (to profile it)
};

// Both ends of a latency come from this monotonic clock in this one process, so they can be
// subtracted directly, and a change of wall-clock time does not disturb them.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// ---- The server processes ------------------------------------------------------------------

struct ServerProcess {
    // Positive only while there is a child still to be reaped. Launch sets it right after the
    // fork, so the destructor also ends a server that never printed its port.
    pid_t pid = -1;
    std::filesystem::path log;
    ~ServerProcess() { Stop(); }
    void Stop() {
        // The guard matters beyond skipping work: kill() with 0 or -1 would signal the whole
        // process group, or every process this user may signal.
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        // Gives the server up to 50 x 100 ms = 5 s to end after SIGTERM. After that it is killed,
        // and the blocking waitpid reaps it so that no zombie stays behind.
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) return void(pid = -1);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

/// Starts `argv` on one core, its output to `log`; waits for `pattern` (first group: the port).
std::optional<int> Launch(ServerProcess& p, const std::vector<std::string>& argv, int core,
                          const std::filesystem::path& log, const std::string& pattern) {
    p.log = log;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        // The mask set here survives execv and is inherited by the threads the server starts, so
        // the whole server stays on one core. It has to be set explicitly because main may have
        // taken this core out of the mask the child inherits.
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(core, &set);
        ::sched_setaffinity(0, sizeof set, &set);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        // execv wants a null-terminated array of mutable pointers. They point into the strings of
        // `argv`, which stay in place until the exec. If the exec fails, _exit ends the child with
        // 127 without running the parent's destructors or flushing its copied stdio buffers.
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    p.pid = pid;
    const std::regex re(pattern);
    // Polls 300 times at 100 ms, which is the 30 s in the message below. The whole log is read
    // again each time, so the line is found however the output was split into writes.
    for (int i = 0; i < 300; ++i) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        std::smatch m;
        if (std::regex_search(s, m, re)) return std::stoi(m[1].str());
        // This waitpid has already reaped the child, so the pid is cleared; otherwise Stop would
        // later signal a number the system may have given to another process.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            p.pid = -1;
            std::cerr << "server ended early:\n" << s << "\n";
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::cerr << "server did not start in 30 s\n";
    return std::nullopt;
}

long RssKb(pid_t pid) {
    // The line looks like "VmRSS:   12345 kB": substr(6) drops the label, and stol skips the
    // blanks and stops before the unit. The result is -1 when the process has no such line or is
    // gone.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

/// User plus system CPU time of the process, seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), {});
    // The second field is the program name in parentheses and may itself contain blanks or
    // parentheses, so counting starts after the last ')'. Skipping ") " lands on field 3, which is
    // why the loop below begins at 3 to reach utime (14) and stime (15).
    const auto close = s.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(s.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    // Both fields are in clock ticks: at 100 ticks a second, 250 ticks are 2.5 s. They cover all
    // threads of the process.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// ---- The clients ---------------------------------------------------------------------------

enum class Mode { Chat, Broadcast };

// Written by the loader threads and the main thread at once, hence the atomics. `sent` runs on
// through the warm-up, while `delivered` grows only while `measuring` is set.
struct Counters {
    std::atomic<std::uint64_t> sent{0}, delivered{0}, errors{0}, notices{0};
    std::atomic<int> ready{0};
    std::atomic<bool> measuring{false};
    std::atomic<bool> sending{false};
};

struct Loader;

// Each asynchronous handler holds a shared_ptr to its client, so the stream, buffer and queue
// outlive the operation that uses them.
struct Client : std::enable_shared_from_this<Client> {
    Client(Loader& loader, net::io_context& io, int index, std::string channel, std::string ticket)
        : loader(loader), stream(io), index(index), channel(std::move(channel)), ticket(std::move(ticket)) {}
    Loader& loader;
    ws::stream<beast::tcp_stream> stream;
    int index;
    std::string channel, ticket;
    beast::flat_buffer buffer;
    // The front element is the frame being written. It must stay there, unmoved, until its write
    // completes, because async_write only refers to its bytes.
    std::deque<std::string> queue;
    bool ready = false, failed = false;
    std::int64_t nextSendNs = 0;

    void Connect(tcp::endpoint endpoint, std::function<void()> done);
    void Send(std::string frame) {
        queue.push_back(std::move(frame));
        // A stream allows one write at a time, so a write starts here only when the queue was
        // empty; otherwise the handler in Write goes on to the next frame. After a failed write
        // the front is never popped, so later frames start no further write.
        if (queue.size() == 1) Write();
    }
    void Write();
    void Read(std::function<void()> done);
    void Fail(const beast::error_code& ec);
};

struct Loader {
    Mode mode;
    const Options& options;
    Counters& counters;
    net::io_context io{1};
    std::vector<std::shared_ptr<Client>> clients;
    // Touched only by this loader's thread while it runs; RunLoad merges the vectors after the
    // join.
    std::vector<std::uint32_t> latenciesUs;  // of messages received while measuring
    std::string padding;

    Loader(Mode mode, const Options& options, Counters& counters) : mode(mode), options(options), counters(counters) {
        padding.assign(options.text, 'x');
    }

    std::string Frame(const std::string& channel) {
        // The text is the send time, a blank and then padding up to the chosen size: with 64 bytes
        // and a 16-digit time, 47 'x' follow the first 17 characters. The time is taken before the
        // frame is queued, so a wait in the client's own queue counts as latency.
        std::string text = std::to_string(NowNs()) + " ";
        if (text.size() < padding.size()) text.append(padding, 0, padding.size() - text.size());
        if (mode == Mode::Broadcast) return text;
        chat::Bytes out;
        chat::EncodeMessage(chat::msg::Publish{channel, text}, out);
        return std::string(out.begin(), out.end());
    }
    void Received(std::string_view text) {
        std::int64_t sentNs = 0;
        // from_chars stops at the blank after the digits, so the padding is never parsed.
        std::from_chars(text.data(), text.data() + text.size(), sentNs);
        // The time of receipt decides: a message sent during the warm-up but received while
        // measuring counts, and one that arrives after the measurement does not.
        if (!counters.measuring.load(std::memory_order_relaxed)) return;
        counters.delivered.fetch_add(1, std::memory_order_relaxed);
        latenciesUs.push_back(static_cast<std::uint32_t>(std::max<std::int64_t>(0, NowNs() - sentNs) / 1000));
    }

    /// Connects all clients, at most `inFlight` at once.
    void ConnectAll(tcp::endpoint endpoint) {
        // The 32 chains started below share this index, and each takes the next client when its
        // current one calls `done`. With 1000 clients and 2 loaders, each loader works through
        // 500, so up to 64 are in progress together. No lock is needed: the first 32 calls come
        // before the loader's thread starts, the later ones run on that thread.
        auto next = std::make_shared<std::size_t>(0);
        auto start = std::make_shared<std::function<void()>>();
        *start = [this, endpoint, next, start] {
            if (*next >= clients.size()) return;
            clients[(*next)++]->Connect(endpoint, [start] { (*start)(); });
        };
        for (int i = 0; i < 32; ++i) (*start)();
    }

    /// Every 2 ms, each client whose turn it is sends one message.
    void Tick(std::shared_ptr<net::steady_timer> timer) {
        timer->expires_after(std::chrono::milliseconds(2));
        timer->async_wait([this, timer](beast::error_code ec) {
            if (ec) return;
            if (counters.sending.load()) {
                const std::int64_t now = NowNs();
                const auto periodNs = static_cast<std::int64_t>(1e9 / options.rate);
                for (auto& c : clients) {
                    if (!c->ready || c->failed) continue;
                    // Zero means not yet scheduled. The first sends are spread over one period in
                    // 100 steps: at rate 8 the period is 125 ms, so client 250 (250 % 100 = 50)
                    // starts 62.5 ms from now. Without this all clients would send in the same
                    // tick.
                    if (c->nextSendNs == 0) c->nextSendNs = now + periodNs * (c->index % 100) / 100;
                    if (now < c->nextSendNs) continue;
                    // Advancing from the planned time rather than from `now` keeps the average
                    // rate exact although the ticks are coarse. Only a client more than a whole
                    // period late is rescheduled from `now`.
                    c->nextSendNs += periodNs;
                    if (c->nextSendNs < now) c->nextSendNs = now + periodNs;  // fell behind: no burst
                    c->Send(Frame(c->channel));
                    counters.sent.fetch_add(1, std::memory_order_relaxed);
                }
            }
            Tick(timer);
        });
    }
};

void Client::Fail(const beast::error_code& ec) {
    // Counts a client once even if its read and its write both fail, since RunLoad adds errors to
    // ready clients to see when connecting is over.
    if (failed) return;
    failed = true;
    if (loader.counters.errors.fetch_add(1) < 5) std::cerr << "client " << index << ": " << ec.message() << "\n";
}

// `done` must be called on failure too, as it is what starts the next client in ConnectAll. In
// Chat mode it is passed on to Read, because the client is ready only after login and
// subscription.
void Client::Connect(tcp::endpoint endpoint, std::function<void()> done) {
    auto self = shared_from_this();
    // One 30 s limit covers both the TCP connect and the WebSocket handshake. It is lifted after
    // the handshake, or it would later cut off a pending read on a working connection.
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(30));
    beast::get_lowest_layer(stream).async_connect(endpoint, [self, done](beast::error_code ec) {
        if (ec) return self->Fail(ec), done();
        // With Nagle's algorithm on, small frames could wait for earlier data to be acknowledged,
        // and that delay would show up as latency.
        beast::get_lowest_layer(self->stream).socket().set_option(tcp::no_delay(true));
        self->stream.async_handshake("127.0.0.1", "/chat", [self, done](beast::error_code ec) {
            if (ec) return self->Fail(ec), done();
            beast::get_lowest_layer(self->stream).expires_never();
            self->stream.binary(true);
            if (self->loader.mode == Mode::Broadcast) {
                // In this mode the first frame is the bare channel name and no answer is awaited,
                // so the client is ready as soon as the frame is queued.
                self->Send(self->channel);
                self->ready = true;
                self->loader.counters.ready.fetch_add(1);
                done();
                self->Read({});
                return;
            }
            chat::msg::Hello hello;
            hello.appId = kAppId;
            hello.appVersion = "bench";
            hello.ticket = self->ticket;
            chat::Bytes out;
            chat::EncodeMessage(hello, out);
            self->Send(std::string(out.begin(), out.end()));
            self->Read(done);
        });
    });
}

void Client::Write() {
    auto self = shared_from_this();
    stream.async_write(net::buffer(queue.front()), [self](beast::error_code ec, std::size_t) {
        if (ec) return self->Fail(ec);
        self->queue.pop_front();
        if (!self->queue.empty()) self->Write();
    });
}

void Client::Read(std::function<void()> done) {
    auto self = shared_from_this();
    // `mutable` lets the handler empty and move its copy of `done`. Once that has been called, the
    // following reads carry an empty function, so a later failure does not start another
    // connection.
    stream.async_read(buffer, [self, done](beast::error_code ec, std::size_t) mutable {
        if (ec) {
            self->Fail(ec);
            if (done) done();
            return;
        }
        const auto data = self->buffer.cdata();
        const auto* bytes = static_cast<const std::uint8_t*>(data.data());
        if (self->loader.mode == Mode::Broadcast) {
            self->loader.Received(std::string_view(reinterpret_cast<const char*>(bytes), data.size()));
        } else {
            auto decoded = chat::DecodeServerMessage({bytes, data.size()});
            if (!decoded.Ok()) {
                self->Fail(beast::error_code(EBADMSG, beast::generic_category()));
                return done ? done() : void();
            }
            if (auto* m = std::get_if<chat::msg::ChannelMessages>(&decoded.message)) {
                for (const auto& one : m->messages) self->loader.Received(one.text);
            } else if (std::get_if<chat::msg::Welcome>(&decoded.message)) {
                // The chat login runs in steps: Hello, Welcome, Subscribe, Subscribed. The client
                // counts as ready only when the result for its single channel is positive, so Tick
                // sends nothing before that.
                chat::msg::Subscribe subscribe;
                subscribe.channels = {self->channel};
                chat::Bytes out;
                chat::EncodeMessage(subscribe, out);
                self->Send(std::string(out.begin(), out.end()));
            } else if (auto* s = std::get_if<chat::msg::Subscribed>(&decoded.message)) {
                if (!self->ready && !s->results.empty() && s->results[0]) {
                    self->ready = true;
                    self->loader.counters.ready.fetch_add(1);
                    if (done) std::exchange(done, {})();
                }
            } else if (auto* g = std::get_if<chat::msg::Goodbye>(&decoded.message)) {
                if (self->loader.counters.errors.load() < 5)
                    std::cerr << "client " << self->index << " goodbye: " << g->text << "\n";
            } else if (auto* n = std::get_if<chat::msg::Notice>(&decoded.message)) {
                if (self->loader.counters.notices.fetch_add(1) < 3) std::cerr << "notice: " << n->text << "\n";
            }
        }
        // Comes last because the views handed out above point into this buffer. Emptying it makes
        // the next read start with a fresh message rather than append to this one.
        self->buffer.consume(self->buffer.size());
        self->Read(std::move(done));
    });
}

struct RunResult {
    bool ok = false;
    int connected = 0;
    double deliveredPerSecond = 0, sentPerSecond = 0;
    double p50Ms = 0, p99Ms = 0, maxMs = 0;
    double serverCpu = 0;     // cores used while measuring
    double generatorCpu = 0;  // by this program, the same time
    double rssPerConnectionKb = 0;
    long rssBeforeKb = 0, rssAfterKb = 0;
    std::uint64_t errors = 0, notices = 0;
};

RunResult RunLoad(Mode mode, const Options& options, pid_t server, int port, const std::vector<std::string>& tickets) {
    RunResult r;
    Counters counters;
    std::vector<std::unique_ptr<Loader>> loaders;
    for (int t = 0; t < options.threads; ++t) loaders.push_back(std::make_unique<Loader>(mode, options, counters));
    for (int i = 0; i < options.clients; ++i) {
        // Clients go round-robin to loaders and to channels: with 2 threads and 50 channels,
        // client 57 lands in loader 1 and channel "bench-7". In Chat mode `tickets` must hold at
        // least one entry per client.
        auto& loader = *loaders[i % options.threads];
        const std::string channel = "bench-" + std::to_string(i % options.channels);
        loader.clients.push_back(std::make_shared<Client>(loader, loader.io, i, channel,
                                                          mode == Mode::Chat ? tickets[i] : std::string()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    r.rssBeforeKb = RssKb(server);
    const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(port));
    std::vector<std::thread> threads;
    for (auto& l : loaders) {
        l->ConnectAll(endpoint);
        l->Tick(std::make_shared<net::steady_timer>(l->io));
        threads.emplace_back([&l] { l->io.run(); });
    }
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    // Ends when every client is either ready or failed, or after 60 s. The load then runs with
    // however many connected, and `ok` records whether that was all of them.
    while (counters.ready.load() + static_cast<int>(counters.errors.load()) < options.clients && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    r.connected = counters.ready.load();
    // Nothing is sent until `sending` is set, so the second memory reading shows idle connections.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    r.rssAfterKb = RssKb(server);
    if (r.connected > 0) r.rssPerConnectionKb = static_cast<double>(r.rssAfterKb - r.rssBeforeKb) / r.connected;

    counters.sending = true;
    std::this_thread::sleep_for(std::chrono::seconds(1));  // warm up
    const std::uint64_t sent0 = counters.sent.load();
    const double cpu0 = CpuSeconds(server);
    const double self0 = CpuSeconds(::getpid());
    const auto t0 = Clock::now();
    // The counters are read just around this window. The rates below divide by the time really
    // elapsed, since a sleep may last longer than asked.
    counters.measuring = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
    counters.measuring = false;
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu1 = CpuSeconds(server);
    const double self1 = CpuSeconds(::getpid());
    const std::uint64_t sent1 = counters.sent.load();
    counters.sending = false;

    // The order matters: stopping the contexts lets run() return, and only after the joins may the
    // loaders' latency vectors be read without a lock.
    for (auto& l : loaders) l->io.stop();
    for (auto& t : threads) t.join();
    std::vector<std::uint32_t> all;
    for (auto& l : loaders) all.insert(all.end(), l->latenciesUs.begin(), l->latenciesUs.end());
    std::sort(all.begin(), all.end());
    // Takes the sample at the rounded-down rank: with 1000 samples, p99 is index 0.99 x 999 = 989.
    // Dividing by 1000 turns microseconds into milliseconds.
    auto at = [&](double q) { return all.empty() ? 0.0 : all[static_cast<std::size_t>(q * (all.size() - 1))] / 1000.0; };
    r.deliveredPerSecond = static_cast<double>(counters.delivered.load()) / elapsed;
    r.sentPerSecond = static_cast<double>(sent1 - sent0) / elapsed;
    r.p50Ms = at(0.50);
    r.p99Ms = at(0.99);
    r.maxMs = at(1.0);
    // CPU seconds over elapsed seconds: 3.2 s of CPU in a 10 s window is 0.32 cores.
    r.serverCpu = (cpu1 - cpu0) / elapsed;
    r.generatorCpu = (self1 - self0) / elapsed;
    r.errors = counters.errors.load();
    r.notices = counters.notices.load();
    r.ok = r.connected == options.clients;
    return r;
}

void Print(const char* name, const Options& o, const RunResult& r) {
    // The offered rate multiplies the sent messages by the average number of subscribers in a
    // channel: 8000/s with 1000 clients in 50 channels is 8000 x 20 = 160000/s. Delivered well
    // below offered means the server or the generator did not keep up.
    std::printf("%-22s clients %d/%d  sent %.0f/s  delivered %.0f/s (offered %.0f/s)  latency p50 %.2f ms  p99 %.2f ms  max %.2f ms\n",
                name, r.connected, o.clients, r.sentPerSecond, r.deliveredPerSecond,
                r.sentPerSecond * o.clients / o.channels, r.p50Ms, r.p99Ms, r.maxMs);
    // Cores times 1e6 is CPU microseconds per second, so 0.32 cores at 160000 deliveries a second
    // comes to 2 us each.
    std::printf("%-22s server cpu %.2f cores (%.1f us per delivery)  generator cpu %.2f cores  rss %ld -> %ld KiB: "
                "%.1f KiB per idle connection  errors %llu  notices %llu\n",
                "", r.serverCpu, r.deliveredPerSecond > 0 ? r.serverCpu * 1e6 / r.deliveredPerSecond : 0.0,
                r.generatorCpu, r.rssBeforeKb, r.rssAfterKb, r.rssPerConnectionKb,
                static_cast<unsigned long long>(r.errors), static_cast<unsigned long long>(r.notices));
}

/// One guest account with a display name per client, in a fresh store; their session tickets.
std::optional<std::vector<std::string>> MakeTickets(const std::filesystem::path& dir, int count) {
    vantrel::backend::BackendServiceConfig config;
    // Main passes these same two paths to the server as --db and --identity-key, so it works on
    // the accounts and the key used here. The service is a local object and is closed on return,
    // before that server starts.
    config.storeAddress = "sqlite:" + (dir / "backend.db").string();
    config.identityKeyFile = dir / "identity.key";
    config.log = [](vantrel::backend::LogLevel, std::string_view, std::string_view) {};
    auto opened = vantrel::backend::BackendService::Open(std::move(config));
    if (!opened.Ok()) {
        std::cerr << "backend: " << opened.Error().errorMessage << "\n";
        return std::nullopt;
    }
    auto service = std::move(opened).Value();
    auto& core = service->Core();
    std::vector<std::string> tickets;
    for (int i = 0; i < count; ++i) {
        vantrel::platform::LoginWithCustomIdRequest login;
        login.customId = "chat-bench-" + std::to_string(i);
        auto result = core.LoginWithCustomId({}, core.Settings().titleId, login);
        if (!result.Ok()) {
            std::cerr << "login: " << result.Error().errorMessage << "\n";
            return std::nullopt;
        }
        vantrel::backend::CallContext context;
        context.sessionTicket = result.Value().sessionTicket;
        auto named = core.UpdateDisplayName(context, {"Bench" + std::to_string(i)});
        if (!named.Ok()) {
            std::cerr << "display name: " << named.Error().errorMessage << "\n";
            return std::nullopt;
        }
        tickets.push_back(context.sessionTicket);
    }
    return tickets;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Handled before the options because the baseline child is started with this flag alone and
    // would fail the check for --server.
    if (!args.empty() && args[0] == "--broadcast-server") return vantrel::bench::RunBroadcastServer();
    Options o;
    // Flags and values are taken in pairs. A trailing flag without a value is passed over here and
    // rejected by the odd-count check below.
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string& flag = args[i];
        const std::string& value = args[i + 1];
        try {
            if (flag == "--server") o.server = value;
            else if (flag == "--clients") o.clients = std::stoi(value);
            else if (flag == "--channels") o.channels = std::stoi(value);
            else if (flag == "--rate") o.rate = std::stod(value);
            else if (flag == "--seconds") o.seconds = std::stod(value);
            else if (flag == "--text") o.text = static_cast<std::size_t>(std::stoul(value));
            else if (flag == "--threads") o.threads = std::stoi(value);
            else if (flag == "--core") o.core = std::stoi(value);
            else if (flag == "--only" && (value == "chat" || value == "baseline")) o.only = value;
            else throw std::invalid_argument(flag);
        } catch (const std::exception&) {
            std::cerr << "bad option " << flag << " " << value << "\n";
            return 2;
        }
    }
    // At least as many clients as channels means no channel is empty. The lower limit for the text
    // leaves room for a nanosecond time of up to 19 digits plus the blank, so each text has
    // exactly the requested size.
    if (args.size() % 2 != 0 || o.server.empty() || o.clients < 1 || o.channels < 1 || o.channels > o.clients ||
        o.rate <= 0 || o.seconds <= 0 || o.threads < 1 || o.text < 24 || o.text > 4000) {
        std::cerr << "usage: vantrel_chat_load --server PATH-TO-vantrel-server [--clients 1000] [--channels 50]\n"
                     "       [--rate 8] [--seconds 10] [--text 64 (24..4000)] [--threads 2] [--core N]\n"
                     "       [--only chat|baseline]\n";
        return 2;
    }
    // The generator keeps to the cores it was given (taskset), less the servers' core.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        std::perror("sched_getaffinity");
        return 1;
    }
    if (o.core < 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &allowed)) o.core = c;  // the last core allowed
    if (o.core >= CPU_SETSIZE || !CPU_ISSET(o.core, &allowed)) {
        std::cerr << "--core " << o.core << " is not among the cores this program may use\n";
        return 2;
    }
    // With a single core there is nothing to give up, and generator and servers share it. The mask
    // is narrowed before any loader thread exists, because new threads inherit it.
    if (CPU_COUNT(&allowed) > 1) {
        CPU_CLR(o.core, &allowed);
        ::sched_setaffinity(0, sizeof allowed, &allowed);
    }
    ::signal(SIGPIPE, SIG_IGN);
    const auto dir = std::filesystem::temp_directory_path() / ("vantrel-chat-load-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Removes the store, key and logs on each return from here on. The ServerProcess objects live
    // in inner scopes, so a server has been stopped before its directory goes.
    struct Cleanup {
        std::filesystem::path dir;
        ~Cleanup() { std::filesystem::remove_all(dir); }
    } cleanup{dir};

    std::printf("chat load: %d clients in %d channels, %.1f messages/s each, %zu-byte texts, %.1f s measured, "
                "%d generator threads, servers pinned to core %d\n",
                o.clients, o.channels, o.rate, o.text, o.seconds, o.threads, o.core);
    const auto made = Clock::now();
    auto tickets = MakeTickets(dir, o.clients);
    if (!tickets) return 1;
    std::printf("made %d guest accounts with session tickets in %.1f s\n", o.clients,
                std::chrono::duration<double>(Clock::now() - made).count());
    std::fflush(stdout);

    bool ok = true;
    if (o.only != "baseline") {
        // The scope ends this server before the baseline starts; both are pinned to the same core
        // and would otherwise compete for it.
        ServerProcess server;
        auto port = Launch(server,
                           {o.server, "--bind", "127.0.0.1", "--backend-port", "0", "--room-port", "0", "--chat-port", "0",
                            "--chat-app-id", kAppId, "--db", "sqlite:" + (dir / "backend.db").string(), "--identity-key",
                            (dir / "identity.key").string()},
                           o.core, dir / "server.log", R"(chat listening on ws://127\.0\.0\.1:([0-9]+)/chat)");
        if (!port) return 1;
        const auto r = RunLoad(Mode::Chat, o, server.pid, *port, *tickets);
        Print("vantrel-server chat", o, r);
        ok = ok && r.ok;
    }
    std::fflush(stdout);
    if (o.only != "chat") {
        ServerProcess server;
        // execv does not search PATH, and argv[0] need not be a usable path, so the program finds
        // its own binary through /proc.
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        auto port = Launch(server, {self, "--broadcast-server"}, o.core, dir / "broadcast.log",
                           R"(broadcast listening on 127\.0\.0\.1:([0-9]+))");
        if (!port) return 1;
        const auto r = RunLoad(Mode::Broadcast, o, server.pid, *port, *tickets);
        Print("baseline beast bcast", o, r);
        ok = ok && r.ok;
    }
    if (!ok) std::printf("not every client connected: see the errors above\n");
    return ok ? 0 : 1;
}
