#pragma once
// The backend client that talks to a running vantrel-server over HTTP + JSON.

#include <chrono>
#include <string>

#include "services/backend/backend_client_base.h"

namespace vantrel::backend {

struct HttpClientOptions {
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds readTimeout{15000};  // a login with a password takes ~100 ms
};

class HttpBackendClient final : public BackendClientBase {
  public:
    /// `baseUrl` such as "http://127.0.0.1:8470". A call that cannot reach it fails with
    /// ConnectionError after the timeouts.
    HttpBackendClient(platform::MainThreadQueue& queue, std::string baseUrl,
                      BackendClientOptions options = {}, HttpClientOptions http = {});
};

}  // namespace vantrel::backend
