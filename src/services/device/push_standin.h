#pragma once
// The device's simulated push messaging service (platform::PushService). The device makes its
// own random registration token. Messages reach it in one of two ways:
// - in-process: attached to a PushHub that the embedded backend sends to;
// - remote: a background thread polls a running vantrel-server ("POST <base>/v1/push/Poll" with
//   {"token": ...}, answer {"messages": [...]}) at a fixed interval.
//
// Handlers run on the main thread (posted to the MainThreadQueue, which must outlive the
// stand-in); handlers still queued when the stand-in is destroyed do not run.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/main_thread.h"
#include "platform/push.h"
#include "services/device/push_hub.h"

namespace vantrel::device {

class PushChannelStandIn final : public platform::PushService {
  public:
    /// In-process delivery through `hub`, which must outlive the stand-in.
    PushChannelStandIn(platform::MainThreadQueue& queue, PushHub& hub,
                       std::string token = PushHub::NewToken());
    /// Remote delivery: polls `baseUrl` ("http://127.0.0.1:8470") every `interval`.
    PushChannelStandIn(platform::MainThreadQueue& queue, std::string baseUrl,
                       std::chrono::milliseconds interval, std::string token = PushHub::NewToken());
    ~PushChannelStandIn() override;
    PushChannelStandIn(const PushChannelStandIn&) = delete;
    PushChannelStandIn& operator=(const PushChannelStandIn&) = delete;

    platform::PushSubscription SubscribeTokenReceived(
        std::function<void(const std::string& token)> onToken) override;
    platform::PushSubscription SubscribeMessageReceived(
        std::function<void(const platform::PushMessage& message)> onMessage) override;
    void Unsubscribe(platform::PushSubscription subscription) override;

    std::string Token() const;
    /// Replaces the token with a new one and tells every token subscriber.
    void RefreshToken();
    /// Remote mode: polls that failed (server unreachable, bad answer). Thread-safe.
    std::uint64_t FailedPolls() const;

  private:
    struct State {
        std::mutex mutex;
        std::string token;
        std::map<platform::PushSubscription, std::function<void(const std::string&)>> onToken;
        std::map<platform::PushSubscription, std::function<void(const platform::PushMessage&)>>
            onMessage;
        platform::PushSubscription next = 1;
        std::uint64_t failedPolls = 0;
    };
    PushHub::Listener Deliverer();  // posts a message to every message subscriber; any thread
    void PollLoop();

    platform::MainThreadQueue& queue_;
    std::shared_ptr<State> state_;
    PushHub* hub_ = nullptr;
    std::uint64_t attachment_ = 0;
    std::string baseUrl_;
    std::chrono::milliseconds interval_{0};
    std::mutex stopMutex_;
    std::condition_variable stopWake_;
    bool stopping_ = false;
    std::thread poller_;
};

}  // namespace vantrel::device
