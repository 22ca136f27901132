#pragma once
// The backend client that runs the backend inside the game's process: calls go through the
// same wire protocol and BackendApi as the HTTP server, on the client's worker threads, with no
// network in between. The one-command default of the game.

#include "services/backend/backend_api.h"
#include "services/backend/backend_client_base.h"

namespace vantrel::backend {

class EmbeddedBackendClient final : public BackendClientBase {
  public:
    /// `api` and `queue` must outlive the client. Many clients (one per World) may share an api.
    EmbeddedBackendClient(platform::MainThreadQueue& queue, BackendApi& api,
                          BackendClientOptions options = {});
};

}  // namespace vantrel::backend
