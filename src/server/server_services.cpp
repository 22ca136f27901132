#include "server/server_services.h"

#include "server/build_paths.h"
#include "services/backend/backend_service.h"
#include "services/backend/http_server.h"

namespace vantrel::server {

ServerServices::ServerServices() = default;
ServerServices::~ServerServices() {
    Stop();
}

int ServerServices::BackendPort() const {
    return backendHttp_ ? backendHttp_->Port() : 0;
}

bool ServerServices::Start(const ServerConfig& config, std::ostream& out, std::string* error) {
    backend::BackendServiceConfig backendConfig;
    backendConfig.storeAddress = config.database;
    backendConfig.dataFolder =
        (config.dataFolder.empty() ? std::filesystem::path(kDefaultDataDir) : config.dataFolder) /
        "backend";
    backendConfig.identityKeyFile = config.identityKeyFile;
    backendConfig.store.connections = config.httpThreads;
    auto opened = backend::BackendService::Open(std::move(backendConfig));
    if (!opened) {
        if (error) *error = "backend: " + opened.Error().errorMessage;
        return false;
    }
    backend_ = std::move(opened).Value();

    backend::HttpServerOptions http;
    http.bindAddress = config.bindAddress;
    http.port = config.backendPort;
    http.threads = config.httpThreads;
    backendHttp_ =
        std::make_unique<backend::BackendHttpServer>(backend_->Api(), &backend_->Push(), http);
    std::string reason;
    if (!backendHttp_->Start(&reason)) {
        if (error) *error = "backend: " + reason;
        Stop();
        return false;
    }
    // Only the store's kind: a PostgreSQL address may hold a password.
    const std::string store(backend_->GetStore().Kind());
    out << "backend listening on http://" << config.bindAddress << ":" << backendHttp_->Port()
        << " (store " << store << ")" << std::endl;
    return true;
}

void ServerServices::Stop() {
    if (backendHttp_) backendHttp_->Stop();
    backendHttp_.reset();
    backend_.reset();
}

}  // namespace vantrel::server
