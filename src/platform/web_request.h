#pragma once
// A plain web request, used by the connectivity probes to find out whether the network (by
// default the backend's health address) can be reached.
//
// Threading: Get may be called from any thread and returns at once; onDone runs once, on the
// game's main thread (posted to the MainThreadQueue the service was built with).

#include <chrono>
#include <functional>
#include <string>

namespace vantrel::platform {

struct WebResponse {
    bool ok = false;    // an answer arrived and its status is 2xx
    int status = 0;     // the HTTP status; 0 when no answer arrived
    std::string error;  // why no answer arrived (bad address, refused, timed out); else empty
    std::string body;   // at most the service's body limit (1 MiB)
};

class WebRequestService {
  public:
    virtual ~WebRequestService() = default;

    /// Requests `url` ("http://host[:port]/path" or "https://..."). The whole request, connect
    /// included, gives up after `timeout` with ok = false.
    virtual void Get(const std::string& url, std::chrono::milliseconds timeout,
                     std::function<void(const WebResponse& response)> onDone) = 0;
};

}  // namespace vantrel::platform
