/*
 * One background thread sleeps until the earliest due time in a sorted map that Post fills under
 * the mutex, then hands that task to the main-thread queue.
 */
#include "services/device/delayed_poster.h"

namespace vantrel::device {

DelayedPoster::DelayedPoster(platform::MainThreadQueue& queue) : queue_(queue) {
    thread_ = std::thread([this] { Loop(); });
}

DelayedPoster::~DelayedPoster() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void DelayedPoster::Post(std::chrono::milliseconds delay, std::function<void()> task) {
    if (delay.count() <= 0) {
        queue_.Post(std::move(task));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        due_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    }
    wake_.notify_all();
}

void DelayedPoster::Loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (due_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto first = due_.begin()->first;
        if (std::chrono::steady_clock::now() < first) {
            // Post may add an earlier task during this wait; its notify wakes the loop, which then
            // looks at the first entry again.
            wake_.wait_until(lock, first);
            continue;
        }
        auto task = std::move(due_.begin()->second);
        due_.erase(due_.begin());
        // The queue is called without the mutex, so Post is not held up meanwhile.
        lock.unlock();
        queue_.Post(std::move(task));
        lock.lock();
    }
}

}  // namespace vantrel::device
