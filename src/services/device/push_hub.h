#pragma once
// The vendor side of simulated push messaging: one mailbox per device token. The backend sends
// to a token; a device in the same process is attached and gets the message at once, a device
// in another process polls the mailbox through the backend server's push route
// ("POST /v1/push/Poll", see push_standin.h). Tokens are random texts that the device makes
// itself; knowing a token is what entitles a device to its messages.
//
// Thread-safe. Listeners are called on the sender's thread, outside the hub's lock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/push.h"

namespace vantrel::device {

class PushHub {
  public:
    struct Limits {
        std::size_t maxMessagesPerToken = 64;  // the oldest message is dropped beyond this
        std::size_t maxTokens = 10000;         // the least recently used mailbox is dropped
    };
    using Listener = std::function<void(const platform::PushMessage&)>;

    explicit PushHub(Limits limits);
    PushHub();

    /// 16 to 128 characters of A-Z a-z 0-9 - _ : .
    static bool IsWellFormedToken(std::string_view token);
    /// A new random token (32 characters).
    static std::string NewToken();

    /// Hands the message to the token's listener, or keeps it for Poll. False (and nothing kept)
    /// when the token is not well formed.
    bool Send(const std::string& token, platform::PushMessage message);
    /// Takes up to `max` waiting messages, oldest first. Malformed token: nothing.
    std::vector<platform::PushMessage> Poll(const std::string& token, std::size_t max = 64);
    /// Live delivery to an in-process device; waiting messages are delivered at once. Returns 0
    /// for a malformed token. One listener per token: a later Attach replaces the earlier one.
    std::uint64_t Attach(const std::string& token, Listener listener);
    void Detach(std::uint64_t attachment);

    std::size_t Waiting(const std::string& token) const;
    std::uint64_t DroppedMessages() const;

  private:
    struct Mailbox {
        std::deque<platform::PushMessage> messages;
        std::uint64_t attachment = 0;
        Listener listener;
        std::list<std::string>::iterator recency;
    };
    Mailbox& Touch(const std::string& token);  // under mutex_

    Limits limits_;
    mutable std::mutex mutex_;
    std::map<std::string, Mailbox> boxes_;
    std::list<std::string> recency_;  // front: most recently used
    std::map<std::uint64_t, std::string> attachments_;
    std::uint64_t nextAttachment_ = 1;
    std::uint64_t dropped_ = 0;
};

/// The wire form of a message on the push route.
nlohmann::json PushMessageToJson(const platform::PushMessage& message);
/// Nullopt when `value` is not a message object.
std::optional<platform::PushMessage> PushMessageFromJson(const nlohmann::json& value);

}  // namespace vantrel::device
