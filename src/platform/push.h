#pragma once
// The device's push messaging service: it gives the device a registration token (which the game
// registers with the backend) and delivers the messages sent to that token.
//
// Threading: subscribe and unsubscribe from any thread; every handler runs on the game's main
// thread, posted to the MainThreadQueue the service was built with, in arrival order.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace vantrel::platform {

struct PushNotification {
    std::string title;
    std::string body;
};

struct PushMessage {
    std::string from;  // the sender, e.g. "vantrel-backend"
    std::string messageId;
    std::map<std::string, std::string> data;  // may be empty
    bool hasNotification = false;
    PushNotification notification;
};

/// Zero is never a valid subscription.
using PushSubscription = std::uint64_t;

class PushService {
  public:
    virtual ~PushService() = default;

    /// The handler receives the current token soon after subscribing (when the service has one)
    /// and every new token after that. Each subscription is called once per token event, so a
    /// handler subscribed twice runs twice.
    virtual PushSubscription SubscribeTokenReceived(
        std::function<void(const std::string& token)> onToken) = 0;
    /// The handler receives every message that arrives after subscribing.
    virtual PushSubscription SubscribeMessageReceived(
        std::function<void(const PushMessage& message)> onMessage) = 0;
    /// Unknown or zero ids are ignored. A handler already posted may still run once.
    virtual void Unsubscribe(PushSubscription subscription) = 0;
};

}  // namespace vantrel::platform
