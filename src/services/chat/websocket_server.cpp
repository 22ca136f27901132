/*
 * Runs the chat server's WebSocket side on one network thread that owns the sessions and drives
 * ChatCore. An accepted socket goes through the Beast upgrade, then becomes a plain non-blocking
 * socket whose bytes pass through ClientFrameReader to the core. Flush takes the core's outputs
 * and queues them as frames, and a posted WriteDirty sends them in batches, so code that calls
 * into the core has to call Flush afterwards. Ticket lookups run on worker threads and post their
 * answers back. A timer drives pings, timeouts and statistics.
 */
#include "services/chat/websocket_server.h"

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "services/chat/websocket_frames.h"
#include "services/device/worker_pool.h"

namespace vantrel::chat {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {
/// WebSocket close codes 4000-4999 are the application's: 4000 + the close reason.
constexpr std::uint16_t kCloseCodeBase = 4000;
/// The most frames one write hands to the kernel.
constexpr std::size_t kFramesPerWrite = 64;
/// A connection reads at most this many times in one wake-up, so that a busy one does not keep
/// the others waiting.
constexpr int kReadsPerWakeup = 4;
// A request whose headers exceed this fails the upgrade read, and the connection is closed.
constexpr std::size_t kMaxUpgradeHeaderBytes = 8 * 1024;

// Uses the steady clock, so idle times and close deadlines are unaffected when the wall clock is
// changed.
std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// Apart from the atomics and the mutex-guarded stats, this state belongs to the thread running
// ioc. Start touches it before that thread exists and Stop after joining it; in between, other
// threads have to post to ioc.
struct ChatWebSocketServer::Impl {
    // Exists for the handshake alone. Opened takes the socket out and frees the rest, so an open
    // chat connection carries no Beast stream or parser.
    struct Upgrade {
        explicit Upgrade(tcp::socket socket) : ws(std::move(socket)) {}
        websocket::stream<beast::tcp_stream> ws;
        beast::flat_buffer buffer;
        http::request_parser<http::empty_body> parser;
    };

    enum class State : std::uint8_t {
        Upgrading,  // the HTTP upgrade runs
        Open,       // chatting
        Closing,    // our close frame is queued or sent: waiting for the client's, reading nothing more
        Gone,       // the socket is closed
    };

    // Owned by its entry in slots and by the handlers waiting on it. After Gone clears the entry,
    // the last handler to run releases the session.
    struct Session {
        Session(ConnectionId id, std::uint32_t slot, net::io_context& ioc)
            : id(id), slot(slot), socket(ioc), reader(kMaxPacketBytes) {}
        ConnectionId id;
        std::uint32_t slot;
        State state = State::Upgrading;
        bool inCore = false;  // the core knows this connection
        std::unique_ptr<Upgrade> upgrade;
        tcp::socket socket;
        ws::ClientFrameReader reader;
        // Frames waiting: queue[head..] in order, the first one written up to frontOffset.
        std::vector<SharedBytes> queue;
        // Written frames advance head instead of being erased from the front. queuedBytes counts
        // what the kernel has not yet taken, including the rest of a partly written first frame.
        std::size_t head = 0, frontOffset = 0, queuedBytes = 0;
        bool dirty = false;         // on the list of connections to write to
        bool waitingWrite = false;  // the socket was full: waiting until it takes more
        // The close handshake is complete when closeFrameSent and peerClosed are both true, in
        // whichever order they happen; the socket is then closed.
        bool closeFrameQueued = false, closeFrameSent = false, peerClosed = false;
        bool pinged = false;
        std::int64_t lastHeardMs = 0;
        std::int64_t closeDeadlineMs = 0;
    };

    // The core is built from the config member, not from c, which has been moved from by then.
    // This relies on config being declared before core.
    explicit Impl(ChatWebSocketServerConfig c)
        : config(std::move(c)), core(config.core, config.log, config.clock), acceptor(ioc), ticker(ioc),
          receive(kMaxPacketBytes + 16) {}

    ChatWebSocketServerConfig config;
    // Declared ahead of the acceptor, the timer and the slots, so it is destroyed after them;
    // their sockets and timers need a living io_context.
    net::io_context ioc{1};
    ChatCore core;
    tcp::acceptor acceptor;
    net::steady_timer ticker;
    std::thread thread;
    std::unique_ptr<device::WorkerPool> resolvers;
    // Connections by slot: an id is (generation << 32 | slot), so a lookup is an index and a
    // compare, and an id is not used again until its slot has been reused 2^32 times.
    std::vector<std::shared_ptr<Session>> slots;
    // Runs parallel to slots. Gone raises a slot's generation, which makes ids still held
    // elsewhere stop matching.
    std::vector<std::uint32_t> generations;
    std::vector<std::uint32_t> freeSlots;
    std::size_t sessionCount = 0;
    std::atomic<bool> running{false};
    // Atomic because Port() may be read from other threads. It holds the port really bound, and 0
    // while the server is not running.
    std::atomic<std::uint16_t> port{0};
    std::vector<Output> outputs;
    // WriteDirty swaps the two lists, so connections marked during a write pass gather in dirty
    // while writing is being walked.
    std::vector<ConnectionId> dirty, writing;
    bool writePosted = false;
    bool flushing = false;
    std::vector<std::uint8_t> receive;  // every connection reads into this, one at a time
    SharedBytes pingFrame;

    mutable std::mutex statsMutex;
    ChatWebSocketServerStats stats;
    // Plain counters of the network thread; PublishStats copies them into stats under the mutex.
    std::uint64_t refusedSockets = 0, droppedSlow = 0, badFrames = 0;

    void Log(LogLevel level, const std::string& line) {
        if (config.log) config.log(level, line);
    }

    // The low 32 bits give the slot, and the full compare rejects old ids: 0x200000003 means slot
    // 3, generation 2, and finds nothing once that slot has moved to generation 3.
    Session* Find(ConnectionId id) {
        const auto slot = static_cast<std::uint32_t>(id);
        if (slot >= slots.size()) return nullptr;
        Session* s = slots[slot].get();
        return s != nullptr && s->id == id ? s : nullptr;
    }

    // Reuses the most recently freed slot before growing the tables. Generations start at 1, so
    // the first connection, in slot 0, gets the id 0x100000000.
    std::shared_ptr<Session> NewSession() {
        std::uint32_t slot;
        if (!freeSlots.empty()) {
            slot = freeSlots.back();
            freeSlots.pop_back();
        } else {
            slot = static_cast<std::uint32_t>(slots.size());
            slots.emplace_back();
            generations.push_back(1);
        }
        const ConnectionId id = (static_cast<ConnectionId>(generations[slot]) << 32) | slot;
        auto s = std::make_shared<Session>(id, slot, ioc);
        slots[slot] = s;
        ++sessionCount;
        return s;
    }

    void Accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            // Closing the acceptor ends the chain. Other accept errors fall through to the next
            // Accept(), so one failed connection does not stop the server listening.
            if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
            if (!ec) {
                // sessionCount includes connections still upgrading, so unfinished handshakes
                // count towards the limit. A refused socket is closed without an HTTP answer.
                if (sessionCount >= config.maxConnections) {
                    ++refusedSockets;
                    beast::error_code ignored;
                    socket.close(ignored);
                } else {
                    StartSession(std::move(socket));
                }
            }
            Accept();
        });
    }

    void StartSession(tcp::socket socket) {
        beast::error_code ignored;
        // Turns off Nagle's algorithm so that small chat frames are not held back. A failure costs
        // only latency and is ignored.
        socket.set_option(tcp::no_delay(true), ignored);
        auto s = NewSession();
        s->upgrade = std::make_unique<Upgrade>(std::move(socket));
        Upgrade& u = *s->upgrade;
        u.parser.header_limit(kMaxUpgradeHeaderBytes);
        u.parser.body_limit(0);
        // One deadline spans both reading the request and answering it, since it is not renewed
        // between the two. When it passes, the pending operation fails and the session goes
        // through Gone.
        u.ws.next_layer().expires_after(std::chrono::milliseconds(config.handshakeTimeoutMs));
        http::async_read(u.ws.next_layer(), u.buffer, u.parser, [this, s](beast::error_code ec, std::size_t) {
            if (s->state != State::Upgrading) return;
            if (ec) return Gone(*s);
            s->upgrade->ws.async_accept(s->upgrade->parser.get(), [this, s](beast::error_code ec) {
                if (s->state != State::Upgrading) return;
                if (ec) return Gone(*s);  // a failed handshake never reached the core
                Opened(s);
            });
        });
    }

    void Opened(const std::shared_ptr<Session>& s) {
        Upgrade& u = *s->upgrade;
        u.ws.next_layer().expires_never();
        // From here on reads and writes use the raw socket and this code's own framing.
        // Non-blocking mode is what lets read_some and write_some return would_block instead of
        // stalling every connection.
        s->socket = u.ws.next_layer().release_socket();
        beast::error_code ec;
        s->socket.non_blocking(true, ec);
        // Frames the client sent right behind its upgrade request.
        std::vector<std::uint8_t> early(static_cast<const std::uint8_t*>(u.buffer.cdata().data()),
                                        static_cast<const std::uint8_t*>(u.buffer.cdata().data()) + u.buffer.size());
        // Destroys what u refers to, so the early bytes had to be copied out before this.
        s->upgrade.reset();
        if (ec) return Gone(*s);
        s->state = State::Open;
        s->lastHeardMs = NowMs();
        s->inCore = true;
        // The core has to know the connection before Received can hand it packets from the early
        // bytes.
        core.OnConnected(s->id);
        if (!early.empty()) Received(*s, early);
        Flush();
        if (s->state != State::Gone) WaitRead(s);
    }

    // Reading ------------------------------------------------------------------------------

    void WaitRead(const std::shared_ptr<Session>& s) {
        // Waits for readability without giving a buffer, so idle connections need no read memory
        // of their own and all of them can share receive.
        s->socket.async_wait(tcp::socket::wait_read, [this, s](beast::error_code ec) {
            if (s->state == State::Gone) return;
            if (ec) return Gone(*s);
            ReadNow(*s);
            // Outputs caused by the whole batch of reads are handed out once, before the next wait
            // is armed.
            Flush();
            if (s->state != State::Gone) WaitRead(s);
        });
    }

    void ReadNow(Session& s) {
        for (int i = 0; i < kReadsPerWakeup; ++i) {
            beast::error_code ec;
            const std::size_t n = s.socket.read_some(net::buffer(receive), ec);
            if (ec == net::error::would_block || ec == net::error::try_again) return;
            if (ec) return Gone(s);  // the end of the stream, or a reset
            s.lastHeardMs = NowMs();
            s.pinged = false;
            Received(s, std::span<std::uint8_t>(receive.data(), n));
            // A read that did not fill the buffer has most likely emptied the socket, which saves
            // a call that would return would_block. Data left after the last round is picked up by
            // the next wait.
            if (s.state == State::Gone || n < receive.size()) return;
        }
    }

    void Received(Session& s, std::span<std::uint8_t> bytes) {
        if (s.reader.Fault() != 0) return;  // closing after a fault: what follows is not read
        const std::uint16_t fault = s.reader.Feed(bytes, [&](const ws::FrameEvent& e) { return OnFrame(s, e); });
        if (fault == 0) return;
        ++badFrames;
        Log(LogLevel::Warning, "chat connection " + std::to_string(s.id) +
                                   (fault == ws::kCloseTooBig ? " sent a message over the size limit; closed"
                                                              : " broke the WebSocket framing; closed"));
        // The core is told before the close begins, and with inCore false Flush skips any output
        // still addressed to this connection.
        if (s.inCore) {
            s.inCore = false;
            core.OnDisconnected(s.id);
        }
        BeginClose(s, fault, fault == ws::kCloseTooBig ? "message too big" : "protocol error");
    }

    /// One message or control frame from the client; false: read nothing more from it.
    bool OnFrame(Session& s, const ws::FrameEvent& e) {
        if (s.state != State::Open) {
            // Closing: only the client's answer to our close frame counts.
            if (e.opcode == ws::Opcode::Close) {
                // If our own close frame is still queued, the socket stays open and Write closes
                // it once that frame is out.
                s.peerClosed = true;
                if (s.closeFrameSent) Gone(s);
                return false;
            }
            return true;
        }
        switch (e.opcode) {
            case ws::Opcode::Binary:
                core.OnPacket(s.id, e.payload);
                return true;
            case ws::Opcode::Text:
                ++badFrames;
                core.Kick(s.id, CloseReason::ProtocolViolation, "text frames are not part of the chat protocol");
                return false;
            case ws::Opcode::Ping: {
                // The pong carries the ping's payload back, as the protocol requires.
                auto pong = std::make_shared<Bytes>();
                ws::AppendServerFrame(*pong, ws::Opcode::Pong, e.payload);
                Queue(s, pong);
                return true;
            }
            case ws::Opcode::Close: {
                // The client leaves: answer with its code and close once that is written.
                s.peerClosed = true;
                // Clearing the flag before the call means Gone will not report the same disconnect
                // a second time.
                if (s.inCore) {
                    s.inCore = false;
                    core.OnDisconnected(s.id);
                }
                const std::uint16_t code = ws::CloseCodeOf(e.payload);
                // Codes only an endpoint's own stack may use are answered with a plain 1000.
                const bool echo = (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
                                  (code >= 3000 && code <= 4999);
                // A client's 1001 is echoed as 1001, while 1005 or 2500 comes back as 1000. An
                // empty close payload also reads as 1000.
                BeginClose(s, echo ? code : ws::kCloseNormal, "");
                return false;
            }
            // A pong needs no action because ReadNow has already refreshed lastHeardMs and cleared
            // pinged. Continuation does not arrive as an event: the reader reports a joined
            // message under its first fragment's opcode.
            case ws::Opcode::Pong:
            case ws::Opcode::Continuation:
                return true;
        }
        return true;
    }

    // Writing ------------------------------------------------------------------------------

    /// Queues a frame for an open connection; it goes out at the end of this event-loop round.
    void Queue(Session& s, const SharedBytes& frame) {
        // Refusing frames in any state but Open keeps the close frame last in the queue, as
        // nothing may follow it.
        if (s.state != State::Open) return;
        s.queuedBytes += frame->size();
        s.queue.push_back(frame);
        MarkDirty(s);
    }

    // Two flags limit the work: a connection is listed once however many frames it gets, and one
    // WriteDirty is posted for all of them. Three frames for each of 100 connections make 100
    // entries and one post.
    void MarkDirty(Session& s) {
        if (!s.dirty) {
            s.dirty = true;
            dirty.push_back(s.id);
        }
        if (!writePosted) {
            writePosted = true;
            net::post(ioc, [this] { WriteDirty(); });
        }
    }

    void WriteDirty() {
        // Reset before writing, so that a connection marked during this pass posts a new one.
        writePosted = false;
        writing.swap(dirty);
        for (ConnectionId id : writing) {
            Session* s = Find(id);
            // The list holds ids because a session may have closed since it was marked; Find then
            // returns null.
            if (s == nullptr) continue;
            s->dirty = false;
            // A connection whose socket was full is left to the handler in WaitWrite, which writes
            // everything queued by then.
            if (!s->waitingWrite) Write(*s);
        }
        writing.clear();
    }

    /// Writes what is queued until done or the socket is full.
    void Write(Session& s) {
        std::array<net::const_buffer, kFramesPerWrite> buffers;
        while (s.head < s.queue.size() && s.state != State::Gone) {
            std::size_t count = 0;
            for (std::size_t i = s.head; i < s.queue.size() && count < buffers.size(); ++i, ++count) {
                const Bytes& frame = *s.queue[i];
                // Only the first frame can be partly sent, so only it starts at an offset.
                const std::size_t skip = i == s.head ? s.frontOffset : 0;
                buffers[count] = net::const_buffer(frame.data() + skip, frame.size() - skip);
            }
            beast::error_code ec;
            std::size_t n = s.socket.write_some(std::span<const net::const_buffer>(buffers.data(), count), ec);
            if (ec == net::error::would_block || ec == net::error::try_again) return WaitWrite(s);
            if (ec) return Gone(s);
            s.queuedBytes -= n;
            // Walks the written bytes over the frames. With frames of 100 and 50 bytes and n =
            // 120, the first is released and the second keeps frontOffset 20.
            while (n > 0) {
                const std::size_t left = s.queue[s.head]->size() - s.frontOffset;
                if (n < left) {
                    s.frontOffset += n;
                    break;
                }
                n -= left;
                // Drops this connection's share of the frame at once; the empty entry stays until
                // the queue is cleared.
                s.queue[s.head++].reset();
                s.frontOffset = 0;
            }
        }
        if (s.state == State::Gone) return;
        s.queue.clear();
        s.head = 0;
        // After a burst the larger array is given back, so a quiet connection does not keep it.
        if (s.queue.capacity() > kFramesPerWrite) std::vector<SharedBytes>().swap(s.queue);
        // The queue is empty here and the close frame was its last entry, so it has been written
        // in full. Without the client's close frame the session waits for it or for the deadline.
        if (s.closeFrameQueued && !s.closeFrameSent) {
            s.closeFrameSent = true;
            if (s.peerClosed) Gone(s);
        }
    }

    void WaitWrite(Session& s) {
        s.waitingWrite = true;
        // Captures the owning pointer from slots, so the session outlives Gone until this handler
        // has run. waitingWrite keeps other callers from writing or starting a second wait
        // meanwhile.
        s.socket.async_wait(tcp::socket::wait_write, [this, self = slots[s.slot]](beast::error_code ec) {
            Session& s = *self;
            s.waitingWrite = false;
            if (s.state == State::Gone) return;
            if (ec) return Gone(s);
            Write(s);
        });
    }

    /// Sends a close frame after what is queued; the socket closes when the client answers it or
    /// closeTimeoutMs after.
    void BeginClose(Session& s, std::uint16_t code, std::string_view reason) {
        if (s.state != State::Open) return;
        auto frame = std::make_shared<Bytes>(ws::ServerCloseFrame(code, reason));
        // Has to come before the state change, because Queue drops frames for a session that is
        // not Open.
        Queue(s, frame);
        s.state = State::Closing;
        s.closeFrameQueued = true;
        // Sweep checks this deadline from the 250 ms timer, so the socket may close slightly later
        // than it says.
        s.closeDeadlineMs = NowMs() + config.closeTimeoutMs;
    }

    void Gone(Session& s) {
        // Makes repeated calls harmless: a second one would free the slot twice and lower
        // sessionCount again.
        if (s.state == State::Gone) return;
        const auto keep = slots[s.slot];  // `s` lives to the end of this call
        s.state = State::Gone;
        if (s.inCore) {
            s.inCore = false;
            core.OnDisconnected(s.id);
        }
        beast::error_code ignored;
        // During the handshake the live socket is inside the upgrade stream, and s.socket has not
        // been opened yet.
        if (s.upgrade) beast::get_lowest_layer(s.upgrade->ws).socket().close(ignored);
        s.socket.close(ignored);
        s.queue.clear();
        s.head = s.frontOffset = s.queuedBytes = 0;
        // Pending handlers keep the session alive until they have run.
        const std::uint32_t slot = s.slot;
        // The generation goes up before the slot can be handed out again, so the next session
        // there gets a different id.
        ++generations[slot];
        freeSlots.push_back(slot);
        --sessionCount;
        slots[slot].reset();  // may destroy `s`
        // Delivers whatever the core produced in response to the disconnect. Inside a running
        // Flush this returns at once.
        Flush();
    }

    /// Hands the core's outputs to the connections: a fan-out's payload is framed once and the
    /// frame shared by every recipient.
    void Flush() {
        // A drop inside the loop below comes back here through Gone: the loop that runs already
        // takes what that adds, and `outputs` must not grow under it.
        if (flushing) return;
        flushing = true;
        // Handling outputs can make the core produce more, for instance after a kick. The bound
        // keeps such a chain from holding the thread; anything left waits for the next Flush.
        for (int rounds = 0; rounds < 8; ++rounds) {
            core.TakeOutputs(outputs);
            if (outputs.empty()) break;
            // Reset in each round because outputs is cleared between rounds, and a new payload
            // could then have the address of an old one.
            const Bytes* payload = nullptr;
            SharedBytes frame;
            for (auto& out : outputs) {
                Session* s = Find(out.connection);
                // The connection may have closed, or been reported as disconnected, after the core
                // produced this output.
                if (s == nullptr || !s->inCore) continue;
                // An output without bytes asks for a close. A reason with the value 3 is sent as
                // close code 4003.
                if (!out.bytes) {
                    s->inCore = false;
                    BeginClose(*s, static_cast<std::uint16_t>(kCloseCodeBase + static_cast<int>(out.close)),
                               ToString(out.close));
                    continue;
                }
                // Compares with the previous output only, so recipients of one payload share a
                // frame when their outputs are adjacent.
                if (out.bytes.get() != payload) {
                    payload = out.bytes.get();
                    auto framed = std::make_shared<Bytes>();
                    ws::AppendServerFrame(*framed, ws::Opcode::Binary, *payload);
                    frame = std::move(framed);
                }
                // Over the bound: what this round gathered goes to the kernel now, and the
                // client is too slow only when the kernel does not take it either.
                if (s->queuedBytes + frame->size() > config.maxQueuedBytes && !s->waitingWrite) {
                    Write(*s);
                    if (s->state == State::Gone) continue;
                }
                // With a bound of 1000, 900 queued and a 200-byte frame, Write is tried first. If
                // the kernel takes 50, 850 + 200 is still over and the client is dropped. A single
                // frame above the bound drops it too, so maxQueuedBytes must exceed the largest
                // frame.
                if (s->queuedBytes + frame->size() > config.maxQueuedBytes) {
                    ++droppedSlow;
                    core.Kick(s->id, CloseReason::TooSlow, "the client does not read its messages");
                    // No goodbye: its queue is full. The socket goes now.
                    s->inCore = false;
                    // inCore is already false, so Gone closes the socket without also calling
                    // OnDisconnected after the kick.
                    Gone(*s);
                    continue;
                }
                Queue(*s, frame);
            }
            outputs.clear();
        }
        flushing = false;
        // Runs after flushing is cleared and with a local list, because Resolve may call Flush
        // again when there is no resolver.
        std::vector<AuthRequest> auth;
        core.TakeAuthRequests(auth);
        for (auto& r : auth) Resolve(std::move(r));
    }

    void Resolve(AuthRequest request) {
        const ConnectionId id = request.connection;
        if (!config.resolver) {
            core.OnAuthenticated(id, AuthAnswer{false, {}, "this chat service has no backend to check tickets with"});
            return Flush();
        }
        auto ticket = std::make_shared<std::string>(std::move(request.ticket));
        // The task runs on a worker thread and must not touch sessions or the core. It carries the
        // connection's id, not a pointer, since the client may leave during the lookup. With
        // several resolver threads, calls to config.resolver can overlap.
        resolvers->Submit([this, id, ticket](bool run) {
            if (!run) return;
            config.resolver(*ticket, [this, id](AuthAnswer answer) {
                // Brings the answer back to the network thread, where the core may be called.
                net::post(ioc, [this, id, answer = std::move(answer)] {
                    core.OnAuthenticated(id, answer);
                    Flush();
                });
            });
        });
    }

    void Tick() {
        ticker.expires_after(std::chrono::milliseconds(250));
        ticker.async_wait([this](beast::error_code ec) {
            // Cancelling the timer in Stop arrives here as an error and ends the chain of ticks.
            if (ec) return;
            core.Tick();
            Sweep();
            Flush();
            PublishStats();
            Tick();
        });
    }

    /// Pings quiet connections, closes dead ones and ends close handshakes the client never
    /// answered.
    void Sweep() {
        const std::int64_t now = NowMs();
        const std::int64_t idle = config.idleTimeoutMs;
        // Gone empties entries but does not shrink the table, so walking by index stays valid
        // while sessions are closed.
        for (std::size_t i = 0; i < slots.size(); ++i) {
            Session* s = slots[i].get();
            if (s == nullptr) continue;
            if (s->state == State::Closing) {
                if (now >= s->closeDeadlineMs) Gone(*s);
                continue;
            }
            // Connections still upgrading are covered by the handshake deadline instead.
            if (s->state != State::Open) continue;
            const std::int64_t quiet = now - s->lastHeardMs;
            // With an idle timeout of 60000 ms, a silent client is pinged after 30000 and closed
            // after 60000. Any bytes received, not just a pong, restart the count.
            if (quiet >= idle) {
                Log(LogLevel::Info, "chat connection " + std::to_string(s->id) + " answered no ping; closed");
                Gone(*s);
            } else if (quiet >= idle / 2 && !s->pinged) {
                s->pinged = true;
                // Built once and shared by all connections, since an empty ping is the same for
                // each.
                if (!pingFrame) {
                    auto frame = std::make_shared<Bytes>();
                    ws::AppendServerFrame(*frame, ws::Opcode::Ping, {});
                    pingFrame = frame;
                }
                Queue(*s, pingFrame);
            }
        }
    }

    // Runs on the network thread, where the core and the counters may be read. Stats() therefore
    // returns a snapshot that is normally about a quarter of a second old at most.
    void PublishStats() {
        std::lock_guard lock(statsMutex);
        stats.core = core.Stats();
        stats.connections = sessionCount;
        stats.refusedSockets = refusedSockets;
        stats.droppedSlow = droppedSlow;
        stats.badFrames = badFrames;
    }
};

ChatWebSocketServer::ChatWebSocketServer(ChatWebSocketServerConfig config)
    : impl_(std::make_unique<Impl>(std::move(config))) {}

// Stop joins the network thread before impl_ is destroyed; its handlers hold plain pointers to
// Impl.
ChatWebSocketServer::~ChatWebSocketServer() { Stop(); }

// Returns false when already running, when the address cannot be resolved or when listening fails.
// Setup happens on the calling thread, before the network thread exists.
bool ChatWebSocketServer::Start() {
    Impl& m = *impl_;
    if (m.running) return false;
    beast::error_code ec;
    auto address = net::ip::make_address(m.config.bindAddress, ec);
    if (ec) {
        // Reached when bindAddress is not a literal IP address. The lookup blocks the caller, and
        // the first result is used.
        tcp::resolver resolver(m.ioc);
        auto results = resolver.resolve(m.config.bindAddress, "", ec);
        if (ec || results.empty()) {
            m.Log(LogLevel::Error, "chat: cannot resolve " + m.config.bindAddress);
            return false;
        }
        address = results.begin()->endpoint().address();
    }
    tcp::endpoint endpoint(address, m.config.port);
    m.acceptor.open(endpoint.protocol(), ec);
    // Each step runs only if the ones before it succeeded, so ec keeps the first error for the log
    // line.
    if (!ec) m.acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) m.acceptor.bind(endpoint, ec);
    if (!ec) m.acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        m.Log(LogLevel::Error, "chat: cannot listen on " + m.config.bindAddress + ":" +
                                   std::to_string(m.config.port) + ": " + ec.message());
        beast::error_code ignored;
        m.acceptor.close(ignored);
        return false;
    }
    // Read back from the socket because a configured port of 0 lets the system choose one.
    m.port = m.acceptor.local_endpoint().port();
    m.resolvers = std::make_unique<device::WorkerPool>(std::max<std::size_t>(1, m.config.resolverThreads));
    // run() returns immediately on a context that has been stopped, until restart() is called.
    m.ioc.restart();
    // The accept and the timer are started before the thread, so that run() finds work and does
    // not return at once.
    m.Accept();
    m.Tick();
    m.running = true;
    m.thread = std::thread([&m] { m.ioc.run(); });
    return true;
}

std::uint16_t ChatWebSocketServer::Port() const { return impl_->port; }

bool ChatWebSocketServer::Running() const { return impl_->running; }

// Blocks the caller for the full grace period and then joins the network thread, so it must not be
// called from that thread.
void ChatWebSocketServer::Stop() {
    Impl& m = *impl_;
    if (!m.running) return;
    // The acceptor and the core belong to the network thread, so the shutdown is posted there.
    // Flush queues the close frames, and the sleep below gives them time to go out and be
    // answered.
    net::post(m.ioc, [&m] {
        beast::error_code ignored;
        m.acceptor.close(ignored);
        m.core.CloseAll(CloseReason::ServerShutdown);
        m.Flush();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(m.config.shutdownGraceMs));
    m.resolvers.reset();  // queued lookups are dropped; running ones finish
    // Publishes the final counts before stopping the loop; stop() leaves handlers that have not
    // run yet unexecuted.
    net::post(m.ioc, [&m] {
        m.ticker.cancel();
        m.PublishStats();
        m.ioc.stop();
    });
    // Once this returns no handler is running, and the sessions can be closed from the calling
    // thread.
    m.thread.join();
    for (auto& s : m.slots)
        if (s) {
            beast::error_code ignored;
            s->socket.close(ignored);
        }
    m.slots.clear();
    m.running = false;
    m.port = 0;
}

// Returns a copy made under the lock, so it can be called from another thread while the server
// runs.
ChatWebSocketServerStats ChatWebSocketServer::Stats() const {
    std::lock_guard lock(impl_->statsMutex);
    return impl_->stats;
}

}  // namespace vantrel::chat
