#pragma once
// A main-thread queue for tests: services post into it from any thread; the test thread runs
// the tasks when it drains the queue, exactly as a World's frame would.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/main_thread.h"

namespace vantrel::testing {

class FakeMainThreadQueue final : public platform::MainThreadQueue {
  public:
    void Post(std::function<void()> task) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        posted_.notify_all();
    }

    /// Runs the tasks posted so far on the calling thread; returns how many ran.
    std::size_t RunPending() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) task();
        return tasks.size();
    }

    /// Runs tasks as they arrive until `done()` holds or `timeout` passes; returns done().
    bool RunUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (RunPending() > 0) continue;
            std::unique_lock lock(mutex_);
            if (std::chrono::steady_clock::now() >= deadline) return done();
            posted_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                            std::chrono::milliseconds(20)));
        }
        return true;
    }

    std::size_t Waiting() const {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

}  // namespace vantrel::testing
