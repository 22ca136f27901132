#pragma once
// A real HTTP(S) GET for the connectivity probes (platform::WebRequestService). Requests run on
// two worker threads; each answer is posted to the MainThreadQueue (which must outlive the
// probe). Destroying the probe waits for requests in progress (each bounded by its timeout) and
// drops queued ones without calling them back.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/main_thread.h"
#include "platform/web_request.h"
#include "services/device/worker_pool.h"

namespace vantrel::device {

/// The probe address when nothing else is configured: the local backend's health address.
inline constexpr const char* kDefaultProbeUrl = "http://127.0.0.1:8470/health";

class WebProbe final : public platform::WebRequestService {
  public:
    explicit WebProbe(platform::MainThreadQueue& queue);

    /// The connection, and each read or write, give up after `timeout`.
    void Get(const std::string& url, std::chrono::milliseconds timeout,
             std::function<void(const platform::WebResponse& response)> onDone) override;

    /// The same request, made on the calling thread.
    static platform::WebResponse GetNow(const std::string& url, std::chrono::milliseconds timeout);

  private:
    platform::MainThreadQueue& queue_;
    std::unique_ptr<WorkerPool> workers_;
};

}  // namespace vantrel::device
