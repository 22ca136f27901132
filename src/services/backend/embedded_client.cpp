/*
 * Runs backend calls inside the calling process: the transport wraps route name, body and ticket
 * in an ApiRequest, hands it to BackendApi and returns the resulting status and body.
 */
#include "services/backend/embedded_client.h"

namespace vantrel::backend {
namespace {

class EmbeddedTransport final : public BackendTransport {
  public:
    explicit EmbeddedTransport(BackendApi& api) : api_(api) {}

    TransportAnswer Send(protocol::Route route, const std::string& body,
                         const std::string& ticket) override {
        const ApiResponse response = api_.Handle(
            ApiRequest{std::string(protocol::RouteName(route)), body, ticket, "embedded"});
        // Marked as delivered whatever the status, since no connection can fail here.
        return TransportAnswer{true, response.status, response.body, ""};
    }

  private:
    BackendApi& api_;
};

}  // namespace

EmbeddedBackendClient::EmbeddedBackendClient(platform::MainThreadQueue& queue, BackendApi& api,
                                             BackendClientOptions options)
    : BackendClientBase(queue, std::make_unique<EmbeddedTransport>(api), std::move(options)) {}

}  // namespace vantrel::backend
