#include "services/backend/backend_service.h"

#include "services/device/data_paths.h"
#include "services/device/identity_key.h"

namespace vantrel::backend {

std::string DefaultStoreAddress() {
    return "sqlite:" + (device::DefaultDataDirectory() / "backend.sqlite3").string();
}

Result<std::unique_ptr<BackendService>> BackendService::Open(BackendServiceConfig config) {
    Result<BackendSettings> settings = config.dataFolder.empty()
                                           ? Result<BackendSettings>(DefaultBackendSettings())
                                           : LoadBackendSettings(config.dataFolder);
    if (!settings) return settings.Error();
    if (config.passwordCost) settings->passwordCost = *config.passwordCost;

    device::IdentityKey key;
    if (config.identityKey) {
        key = *config.identityKey;
    } else {
        const auto path = config.identityKeyFile.empty() ? device::DefaultIdentityKeyPath()
                                                         : config.identityKeyFile;
        std::string error;
        auto loaded = device::LoadOrCreateIdentityKey(path, &error);
        if (!loaded) return MakeError(BackendErrorCode::ServiceUnavailable, error);
        key = *loaded;
    }

    std::unique_ptr<BackendService> service(new BackendService());
    service->storeAddress_ =
        config.storeAddress.empty() ? DefaultStoreAddress() : config.storeAddress;
    config.store.metrics = &service->metrics_;
    auto store = OpenStore(service->storeAddress_, config.store);
    if (!store) return store.Error();
    service->store_ = std::move(store).Value();
    service->identity_ = std::make_unique<device::IdentityTokenSigner>(key);
    CoreDependencies dependencies;
    dependencies.identity = service->identity_.get();
    dependencies.push = &service->push_;
    dependencies.clock = std::move(config.clock);
    dependencies.log = std::move(config.log);
    dependencies.metrics = &service->metrics_;
    service->core_ = std::make_unique<BackendCore>(*service->store_, std::move(settings).Value(),
                                                   std::move(dependencies));
    service->api_ = std::make_unique<BackendApi>(*service->core_);
    return service;
}

}  // namespace vantrel::backend
