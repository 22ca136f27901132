/*
 * Routes push messages to mailboxes keyed by device token, either straight to an attached listener
 * or into a bounded queue that Poll empties. Send and Attach go through Touch, which finds or
 * makes the mailbox and keeps the recency list in step with the map. One mutex guards the
 * mailboxes, the recency list, the attachment index and the drop counter; listeners are called
 * after it is released. The two JSON functions at the end convert a message to and from its wire
 * form.
 */
#include "services/device/push_hub.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

namespace vantrel::device {

PushHub::PushHub(Limits limits) : limits_(limits) {}
PushHub::PushHub() : PushHub(Limits{}) {}

bool PushHub::IsWellFormedToken(std::string_view token) {
    if (token.size() < 16 || token.size() > 128) return false;
    for (const char c : token) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// Sixteen random bytes become 32 hex digits, and the buffer has one more character for the
// terminating zero: 16 * 2 + 1 = 33. Hex digits pass IsWellFormedToken. The static makes
// sodium_init run once, before the first bytes are drawn.
std::string PushHub::NewToken() {
    [[maybe_unused]] static const int ready = sodium_init();
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

// Each mailbox stores an iterator to its own entry in recency_, so the map and the list must gain
// and lose a token together.
PushHub::Mailbox& PushHub::Touch(const std::string& token) {
    auto it = boxes_.find(token);
    if (it != boxes_.end()) {
        // splice moves the list node without copying it, so the stored iterator stays valid.
        recency_.splice(recency_.begin(), recency_, it->second.recency);
        return it->second;
    }
    // Room is made before the insert: with maxTokens 2 and two mailboxes, the one at the back goes
    // and the new one makes two again. Messages waiting in it count as dropped, and its attachment
    // is removed so that a later Detach with that id finds nothing.
    while (boxes_.size() >= limits_.maxTokens && !recency_.empty()) {
        const auto victim = boxes_.find(recency_.back());
        dropped_ += victim->second.messages.size();
        if (victim->second.attachment) attachments_.erase(victim->second.attachment);
        boxes_.erase(victim);
        recency_.pop_back();
    }
    recency_.push_front(token);
    Mailbox& box = boxes_[token];
    box.recency = recency_.begin();
    return box;
}

bool PushHub::Send(const std::string& token, platform::PushMessage message) {
    if (!IsWellFormedToken(token)) return false;
    Listener listener;
    {
        std::lock_guard lock(mutex_);
        Mailbox& box = Touch(token);
        if (!box.listener) {
            box.messages.push_back(std::move(message));
            // With a limit of 64, the 65th waiting message pushes out the first.
            while (box.messages.size() > limits_.maxMessagesPerToken) {
                box.messages.pop_front();
                ++dropped_;
            }
            return true;
        }
        // The copy lets the listener run without the lock, so it may call back into the hub
        // without deadlocking.
        listener = box.listener;
    }
    listener(message);
    return true;
}

std::vector<platform::PushMessage> PushHub::Poll(const std::string& token, std::size_t max) {
    std::vector<platform::PushMessage> out;
    if (!IsWellFormedToken(token)) return out;
    std::lock_guard lock(mutex_);
    // Uses find instead of Touch, so polling an unknown token makes no mailbox and evicts none.
    const auto it = boxes_.find(token);
    if (it == boxes_.end()) return out;
    auto& messages = it->second.messages;
    while (!messages.empty() && out.size() < max) {
        out.push_back(std::move(messages.front()));
        messages.pop_front();
    }
    return out;
}

std::uint64_t PushHub::Attach(const std::string& token, Listener listener) {
    if (!IsWellFormedToken(token) || !listener) return 0;
    std::deque<platform::PushMessage> waiting;
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        Mailbox& box = Touch(token);
        // The replaced listener's id is forgotten here, so a later Detach by its owner leaves the
        // new listener in place.
        if (box.attachment) attachments_.erase(box.attachment);
        id = nextAttachment_++;
        box.attachment = id;
        box.listener = listener;
        attachments_[id] = token;
        waiting.swap(box.messages);
    }
    for (const auto& message : waiting) listener(message);
    return id;
}

void PushHub::Detach(std::uint64_t attachment) {
    std::lock_guard lock(mutex_);
    const auto it = attachments_.find(attachment);
    if (it == attachments_.end()) return;
    const auto box = boxes_.find(it->second);
    if (box != boxes_.end() && box->second.attachment == attachment) {
        // The mailbox itself stays, so messages sent from now on wait for Poll or the next Attach.
        box->second.attachment = 0;
        box->second.listener = nullptr;
    }
    attachments_.erase(it);
}

std::size_t PushHub::Waiting(const std::string& token) const {
    std::lock_guard lock(mutex_);
    const auto it = boxes_.find(token);
    return it == boxes_.end() ? 0 : it->second.messages.size();
}

std::uint64_t PushHub::DroppedMessages() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

nlohmann::json PushMessageToJson(const platform::PushMessage& message) {
    nlohmann::json out = {
        {"from", message.from}, {"messageId", message.messageId}, {"data", message.data}};
    if (message.hasNotification) {
        out["notification"] = {{"title", message.notification.title},
                               {"body", message.notification.body}};
    }
    return out;
}

std::optional<platform::PushMessage> PushMessageFromJson(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    platform::PushMessage message;
    // A missing field counts as success and leaves the default text; only a value that is not a
    // string fails.
    const auto text = [&](const nlohmann::json& object, const char* name, std::string& out) {
        const auto it = object.find(name);
        if (it == object.end()) return true;
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    if (!text(value, "from", message.from) || !text(value, "messageId", message.messageId)) {
        return std::nullopt;
    }
    if (const auto data = value.find("data"); data != value.end()) {
        if (!data->is_object()) return std::nullopt;
        for (const auto& [key, item] : data->items()) {
            if (!item.is_string()) return std::nullopt;
            message.data[key] = item.get<std::string>();
        }
    }
    if (const auto note = value.find("notification"); note != value.end()) {
        if (!note->is_object() || !text(*note, "title", message.notification.title) ||
            !text(*note, "body", message.notification.body)) {
            return std::nullopt;
        }
        // Even an empty notification object sets the flag.
        message.hasNotification = true;
    }
    return message;
}

}  // namespace vantrel::device
