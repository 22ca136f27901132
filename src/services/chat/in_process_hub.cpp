/*
 * Runs the chat core and its clients in one process, with inboxes in place of sockets. A client's
 * send enters the core under the hub's mutex, RouteLocked sorts the core's outputs into inboxes,
 * and TransportPoll moves a client's items into its session. Hub, clients and pending ticket
 * lookups share State by shared_ptr, so it lives until the last of them lets go. Lookups are
 * collected under the lock but started after it is released, because an answer takes the same
 * lock.
 */
#include "services/chat/in_process_hub.h"

#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "services/chat/chat_session.h"

namespace vantrel::chat {

namespace {
class InProcessChatClient;
}

struct InProcessChatHub::State {
    struct Inbox {
        std::deque<ChatSession::Inbound> items;  // guarded by the hub's mutex
        std::size_t bytes = 0;
        // True while the core knows the connection. A detached inbox can still hold items, and its
        // client can still read them.
        bool attached = false;
    };

    std::mutex mutex;
    ChatCore core;
    TicketResolver resolver;
    std::size_t maxInboxBytes;
    bool closed = false;
    // Starts at 1, so an id of 0 in a client means it was never opened.
    ConnectionId nextId = 1;
    std::unordered_map<ConnectionId, std::shared_ptr<Inbox>> inboxes;

    State(InProcessChatHubConfig& config)
        : core(config.core, config.log, config.clock),
          resolver(std::move(config.resolver)),
          maxInboxBytes(config.maxInboxBytes) {}

    /// Hands the core's outputs to the inboxes; call with the lock held. Returns the tickets to
    /// look up, which the caller resolves after releasing the lock.
    std::vector<AuthRequest> RouteLocked() {
        std::vector<Output> outputs;
        // Kicking a slow client makes new outputs, so routing repeats until none are left; the cap
        // keeps one call finite.
        for (int rounds = 0; rounds < 8; ++rounds) {
            core.TakeOutputs(outputs);
            if (outputs.empty()) break;
            std::vector<ConnectionId> slow;
            for (auto& out : outputs) {
                auto it = inboxes.find(out.connection);
                if (it == inboxes.end()) continue;
                Inbox& inbox = *it->second;
                // An output without bytes is a close. It is queued behind the packets already
                // waiting, then the inbox leaves the map, so later outputs for this id are
                // skipped. The erase comes last because the map may hold the final reference.
                if (!out.bytes) {
                    inbox.items.push_back({ChatSession::Inbound::Kind::Closed, nullptr,
                                           CauseOf(out.close)});
                    inbox.attached = false;
                    inboxes.erase(it);
                    continue;
                }
                inbox.bytes += out.bytes->size();
                inbox.items.push_back({ChatSession::Inbound::Kind::Packet, out.bytes,
                                       platform::ChatDisconnectCause::None});
                // The packet that crosses the limit is still queued. With a limit of 100 and 90
                // bytes waiting, 10 more are allowed and 20 more mark the client as slow.
                if (inbox.bytes > maxInboxBytes) slow.push_back(out.connection);
            }
            outputs.clear();
            for (auto id : slow) core.Kick(id, CloseReason::TooSlow, "the client does not read its messages");
        }
        std::vector<AuthRequest> auth;
        core.TakeAuthRequests(auth);
        return auth;
    }

    // Call without the lock: a resolver may answer at once, and `done` locks a mutex that is not
    // recursive. The captured `self` keeps State alive for an answer that comes after the hub is
    // gone, which the closed check then ignores.
    void Resolve(std::shared_ptr<State> self, std::vector<AuthRequest> requests) {
        for (auto& r : requests) {
            const ConnectionId id = r.connection;
            auto done = [self, id](AuthAnswer answer) {
                std::vector<AuthRequest> more;
                {
                    std::lock_guard lock(self->mutex);
                    if (self->closed) return;
                    self->core.OnAuthenticated(id, answer);
                    more = self->RouteLocked();
                }
                // Outside the inner scope, so the lock is free again before further lookups start.
                self->Resolve(self, std::move(more));
            };
            if (resolver) {
                resolver(r.ticket, std::move(done));
            } else {
                done(AuthAnswer{false, {}, "this chat service has no backend to check tickets with"});
            }
        }
    }
};

namespace {

class InProcessChatClient final : public ChatSession {
  public:
    InProcessChatClient(std::shared_ptr<InProcessChatHub::State> hub, LogFn log)
        : ChatSession(std::move(log)), hub_(std::move(hub)) {}
    // Closing belongs here because the base destructor runs after this class's members are gone
    // and could not reach this override.
    ~InProcessChatClient() override { TransportClose(); }

    ConnectionId Id() const { return id_; }
    const std::shared_ptr<InProcessChatHub::State>& Hub() const { return hub_; }

  protected:
    OpenResult TransportOpen() override {
        std::lock_guard lock(hub_->mutex);
        if (hub_->closed) return OpenResult::Failed;
        id_ = hub_->nextId++;
        // This is the hub-side inbox, separate from the session's own private queue of the same
        // name. It is registered before the core hears of the connection, so that outputs for the
        // id have somewhere to go.
        inbox_ = std::make_shared<InProcessChatHub::State::Inbox>();
        inbox_->attached = true;
        hub_->inboxes[id_] = inbox_;
        hub_->core.OnConnected(id_);
        return OpenResult::Open;
    }

    void TransportClose() override {
        if (!inbox_) return;
        std::vector<AuthRequest> auth;
        {
            std::lock_guard lock(hub_->mutex);
            // If the core closed the connection first, it must not be told again. Otherwise the
            // inbox leaves the map before OnDisconnected, so the routing that follows serves the
            // other clients alone.
            if (inbox_->attached) {
                inbox_->attached = false;
                hub_->inboxes.erase(id_);
                hub_->core.OnDisconnected(id_);
                auth = hub_->RouteLocked();
            }
        }
        // Makes a second close a no-op, such as the one from the destructor after a normal
        // disconnect.
        inbox_.reset();
        hub_->Resolve(hub_, std::move(auth));
    }

    void TransportSend(SharedBytes bytes) override {
        if (!inbox_) return;
        std::vector<AuthRequest> auth;
        {
            std::lock_guard lock(hub_->mutex);
            // After the core has closed the connection, requests are dropped silently until the
            // client reads its Closed item.
            if (!inbox_->attached) return;
            hub_->core.OnPacket(id_, *bytes);
            auth = hub_->RouteLocked();
        }
        hub_->Resolve(hub_, std::move(auth));
    }

    void TransportPoll(std::deque<Inbound>& inbox) override {
        if (!inbox_) return;
        std::lock_guard lock(hub_->mutex);
        // Detached inboxes are read too, which is how the final goodbye and close reach the
        // session. Resetting the byte count below gives the client its full allowance again.
        for (auto& item : inbox_->items) inbox.push_back(std::move(item));
        inbox_->items.clear();
        inbox_->bytes = 0;
    }

  private:
    std::shared_ptr<InProcessChatHub::State> hub_;
    std::shared_ptr<InProcessChatHub::State::Inbox> inbox_;
    ConnectionId id_ = 0;
};

}  // namespace

// State moves the resolver out of this by-value parameter, so the caller's own config is
// untouched.
InProcessChatHub::InProcessChatHub(InProcessChatHubConfig config)
    : state_(std::make_shared<State>(config)) {}

InProcessChatHub::~InProcessChatHub() {
    // The goodbyes must be routed before the hub is marked closed, so clients find them at their
    // next Service(). The lock is released at the end of the body, before the state_ member lets
    // go of the mutex's owner.
    std::lock_guard lock(state_->mutex);
    state_->core.CloseAll(CloseReason::ServerShutdown);
    state_->RouteLocked();
    state_->closed = true;
}

std::unique_ptr<platform::ChatClient> InProcessChatHub::CreateClient(LogFn log) {
    return std::make_unique<InProcessChatClient>(state_, std::move(log));
}

void InProcessChatHub::SendRawFromClient(const platform::ChatClient& client, Bytes packet) {
    auto* c = dynamic_cast<const InProcessChatClient*>(&client);
    // Ignores clients of another kind or another hub, and those that never connected. The bytes
    // skip encoding, so malformed packets can reach the core.
    if (!c || c->Hub() != state_ || c->Id() == 0) return;
    std::vector<AuthRequest> auth;
    {
        std::lock_guard lock(state_->mutex);
        state_->core.OnPacket(c->Id(), packet);
        auth = state_->RouteLocked();
    }
    state_->Resolve(state_, std::move(auth));
}

void InProcessChatHub::Tick() {
    std::lock_guard lock(state_->mutex);
    state_->core.Tick();
    // Delivers what the timers produced; otherwise it would wait in the core until some other call
    // routed it.
    state_->RouteLocked();
}

ChatCoreStats InProcessChatHub::Stats() const {
    std::lock_guard lock(state_->mutex);
    return state_->core.Stats();
}

}  // namespace vantrel::chat
