/*
 * Receives push messages for one device token and posts them to the subscribers through the
 * main-thread queue. Messages come from a listener attached to a PushHub or from a thread that
 * polls a server, and both sources feed the function made by Deliverer. Token, subscribers and the
 * failure count live in a shared State under its own mutex, which delivery holds only weakly; a
 * second mutex serves just to stop the poller.
 */
#include "services/device/push_standin.h"

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <vector>

namespace vantrel::device {

PushChannelStandIn::PushChannelStandIn(platform::MainThreadQueue& queue, PushHub& hub,
                                       std::string token)
    : queue_(queue), state_(std::make_shared<State>()), hub_(&hub) {
    state_->token = std::move(token);
    attachment_ = hub_->Attach(state_->token, Deliverer());
}

PushChannelStandIn::PushChannelStandIn(platform::MainThreadQueue& queue, std::string baseUrl,
                                       std::chrono::milliseconds interval, std::string token)
    : queue_(queue),
      state_(std::make_shared<State>()),
      baseUrl_(std::move(baseUrl)),
      interval_(interval) {
    state_->token = std::move(token);
    // The thread starts in the body, once the members that PollLoop uses have been constructed.
    poller_ = std::thread([this] { PollLoop(); });
}

PushChannelStandIn::~PushChannelStandIn() {
    if (hub_) hub_->Detach(attachment_);
    {
        // Setting the flag under stopMutex_ keeps the poller from missing the wake-up between its
        // check and its wait. The join can last as long as a request in progress.
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopWake_.notify_all();
    if (poller_.joinable()) poller_.join();
}

platform::PushSubscription PushChannelStandIn::SubscribeTokenReceived(
    std::function<void(const std::string& token)> onToken) {
    std::string token;
    platform::PushSubscription id;
    {
        // Registering and reading the token under one lock means a concurrent RefreshToken either
        // finds this handler or has already stored the token read here.
        std::lock_guard lock(state_->mutex);
        id = state_->next++;
        state_->onToken[id] = onToken;
        token = state_->token;
    }
    if (!token.empty() && onToken) {
        queue_.Post([onToken = std::move(onToken), token] { onToken(token); });
    }
    return id;
}

platform::PushSubscription PushChannelStandIn::SubscribeMessageReceived(
    std::function<void(const platform::PushMessage& message)> onMessage) {
    std::lock_guard lock(state_->mutex);
    const auto id = state_->next++;
    state_->onMessage[id] = std::move(onMessage);
    return id;
}

// Both maps draw their ids from one counter, so an id is in at most one of them and erasing from
// both is enough. A handler already copied into the queue still runs.
void PushChannelStandIn::Unsubscribe(platform::PushSubscription subscription) {
    std::lock_guard lock(state_->mutex);
    state_->onToken.erase(subscription);
    state_->onMessage.erase(subscription);
}

std::string PushChannelStandIn::Token() const {
    std::lock_guard lock(state_->mutex);
    return state_->token;
}

void PushChannelStandIn::RefreshToken() {
    std::string token = PushHub::NewToken();
    std::vector<std::function<void(const std::string&)>> handlers;
    {
        std::lock_guard lock(state_->mutex);
        state_->token = token;
        for (const auto& [id, handler] : state_->onToken) {
            if (handler) handlers.push_back(handler);
        }
    }
    // The new token is attached before the handlers are queued, so a subscriber that passes it on
    // names a mailbox that already has its listener. In remote mode nothing is needed here, as
    // PollLoop reads the token afresh for each request.
    if (hub_) {
        hub_->Detach(attachment_);
        attachment_ = hub_->Attach(token, Deliverer());
    }
    for (auto& handler : handlers) {
        queue_.Post([handler = std::move(handler), token] { handler(token); });
    }
}

std::uint64_t PushChannelStandIn::FailedPolls() const {
    std::lock_guard lock(state_->mutex);
    return state_->failedPolls;
}

PushHub::Listener PushChannelStandIn::Deliverer() {
    // Holds the state weakly so that a send racing with destruction never touches a dead channel.
    std::weak_ptr<State> weak = state_;
    platform::MainThreadQueue* queue = &queue_;
    return [weak, queue](const platform::PushMessage& message) {
        const auto state = weak.lock();
        if (!state) return;
        std::vector<std::function<void(const platform::PushMessage&)>> handlers;
        {
            std::lock_guard lock(state->mutex);
            for (const auto& [id, handler] : state->onMessage) {
                if (handler) handlers.push_back(handler);
            }
        }
        for (auto& handler : handlers) {
            // The state is checked again when the handler runs, because the channel may be
            // destroyed while the call waits in the queue.
            queue->Post([weak, handler = std::move(handler), message] {
                if (weak.lock()) handler(message);
            });
        }
    };
}

void PushChannelStandIn::PollLoop() {
    httplib::Client client(baseUrl_);
    client.set_connection_timeout(std::chrono::seconds(2));
    client.set_read_timeout(std::chrono::seconds(5));
    client.set_tcp_nodelay(true);
    const auto deliver = Deliverer();
    std::unique_lock lock(stopMutex_);
    while (!stopping_) {
        // The request runs without stopMutex_, so the destructor can set stopping_ in the
        // meantime.
        lock.unlock();
        const std::string body = nlohmann::json{{"token", Token()}}.dump();
        const auto answer = client.Post("/v1/push/Poll", body, "application/json");
        bool ok = false;
        if (answer && answer->status == 200) {
            // With exceptions turned off, bad JSON gives a discarded value, which is not an object
            // and so counts as a failed poll.
            const auto doc = nlohmann::json::parse(answer->body, nullptr, false);
            const auto messages = doc.is_object() ? doc.find("messages") : doc.end();
            if (doc.is_object() && messages != doc.end() && messages->is_array()) {
                ok = true;
                for (const auto& item : *messages) {
                    // An item that is not a message is skipped without making the poll a failure.
                    if (auto message = PushMessageFromJson(item)) deliver(*message);
                }
            }
        }
        if (!ok) {
            std::lock_guard stateLock(state_->mutex);
            ++state_->failedPolls;
        }
        lock.lock();
        // The predicate ends the wait early on shutdown instead of sitting out the interval.
        stopWake_.wait_for(lock, interval_, [this] { return stopping_; });
    }
}

}  // namespace vantrel::device
