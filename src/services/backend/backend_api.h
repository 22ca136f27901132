#pragma once
// One request in, one answer out: decodes a call of the wire protocol (backend_protocol.h),
// runs it on the core and encodes the answer. The HTTP server hands it every POST /v1/<Route>;
// the embedded client calls it directly. Bad input of any kind (an unknown route, a body over
// the size limit, malformed JSON, wrong member types) gets a clear error answer; nothing thrown
// inside a call escapes (it becomes InternalError). Thread-safe.

#include <nlohmann/json.hpp>
#include <string>

#include "services/backend/backend_core.h"

namespace vantrel::backend {

struct ApiRequest {
    std::string route;          // the name after "v1/", e.g. "LoginWithCustomId"
    std::string body;           // the JSON text
    std::string sessionTicket;  // empty when the call carried none
    std::string peerAddress = "embedded";
};

struct ApiResponse {
    int status = 200;  // the HTTP status
    std::string body;  // the JSON answer
};

class BackendApi {
  public:
    /// `core` must outlive the api.
    explicit BackendApi(BackendCore& core);

    ApiResponse Handle(const ApiRequest& request);
    std::size_t MaxRequestBytes() const { return core_.Settings().requestMaxBytes; }
    BackendCore& Core() { return core_; }

  private:
    ApiResponse Dispatch(const ApiRequest& request);
    /// The answer of a call's result; faults are logged and answered without their details.
    template <class T>
    ApiResponse Answer(const std::string& route, const Result<T>& result);
    /// Decodes the body as `Request` and answers what `call` returns for it.
    template <class Request, class Call>
    ApiResponse With(const std::string& route, const nlohmann::json& body, Call&& call);

    BackendCore& core_;
};

}  // namespace vantrel::backend
