/*
 * Runs queued jobs on a fixed set of threads that share one queue, a count of running jobs and a
 * stop flag, all under mutex_. Submit appends a job and wakes one worker; Loop takes the oldest
 * job and runs it without the lock, so a job may itself call Submit.
 */
#include "services/device/worker_pool.h"

#include <algorithm>

namespace vantrel::device {

WorkerPool::WorkerPool(std::size_t threads) {
    threads = std::max<std::size_t>(threads, 1);
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
}

WorkerPool::~WorkerPool() {
    std::deque<Job> dropped;
    {
        // The flag and the queue change under one lock, so a job is either taken by a worker or
        // dropped here, not both.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    wake_.notify_all();
    for (auto& job : dropped) job(false);
    for (auto& thread : threads_) thread.join();
}

void WorkerPool::Submit(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            jobs_.push_back(std::move(job));
            wake_.notify_one();
            return;
        }
    }
    job(false);
}

std::size_t WorkerPool::Pending() const {
    std::lock_guard lock(mutex_);
    return jobs_.size() + running_;
}

void WorkerPool::Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping and nothing left
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
        lock.unlock();
        job(true);
        lock.lock();
        --running_;
    }
}

}  // namespace vantrel::device
