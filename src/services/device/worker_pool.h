#pragma once
// A fixed set of worker threads that run queued jobs in submission order (several at a time).
// Used by the service clients so that slow work (network, password hashing) never runs on the
// game's main thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel::device {

class WorkerPool {
  public:
    /// A job gets `true` when it runs normally and `false` when the pool is shutting down and the
    /// job is being dropped (it must then only report its cancellation, quickly).
    using Job = std::function<void(bool run)>;

    /// Starts `threads` workers (at least 1).
    explicit WorkerPool(std::size_t threads);
    /// Stops the workers: jobs already running finish, jobs still queued are called with false.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Thread-safe. After shutdown has begun the job is called at once with false.
    void Submit(Job job);
    /// Jobs queued or running.
    std::size_t Pending() const;

  private:
    void Loop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vantrel::device
