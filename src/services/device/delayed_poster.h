#pragma once
// Posts tasks to the game's main-thread queue after a delay, as the simulated vendor services do
// to stand in for network and screen time. One background thread per poster.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/main_thread.h"

namespace vantrel::device {

class DelayedPoster {
  public:
    /// `queue` must outlive the poster.
    explicit DelayedPoster(platform::MainThreadQueue& queue);
    /// Tasks that are not yet due are dropped.
    ~DelayedPoster();
    DelayedPoster(const DelayedPoster&) = delete;
    DelayedPoster& operator=(const DelayedPoster&) = delete;

    /// Thread-safe. A zero or negative delay posts at once; otherwise the task is posted when
    /// `delay` of real time has passed. Tasks due at the same time keep their order.
    void Post(std::chrono::milliseconds delay, std::function<void()> task);

  private:
    void Loop();

    platform::MainThreadQueue& queue_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vantrel::device
