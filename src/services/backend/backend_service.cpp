/*
 * Opens a backend in dependency order and stops it again. Open settles the settings, then the
 * identity key, then the store, and returns an error if one of them fails; the core, the api and
 * the retention thread come after that. The thread works on the core until the destructor raises
 * the shared stop flag, wakes the thread and joins it, all before the members are destroyed.
 */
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
    if (config.matchResultKey) {
        // An empty key passes this check and still replaces the one from the settings.
        if (!config.matchResultKey->empty() && !IsMatchResultKey(*config.matchResultKey))
            return MakeError(BackendErrorCode::InvalidRequest, "the match-result key is not 64 hex digits");
        settings->matchResultKey = *config.matchResultKey;
    }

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
    // The service is already on the heap here, so this address stays good after the unique_ptr is
    // handed to the caller.
    config.store.metrics = &service->metrics_;
    const PlayerLimits& limits = settings->playerLimits;
    config.store.limits.maxSessionsPerPlayer = limits.maxSessions;
    config.store.limits.maxPushDevicesPerPlayer = limits.maxPushDevices;
    config.store.limits.maxEventsPerPlayer = limits.maxEvents;
    config.store.limits.maxEventBytes = limits.maxEventBytes;
    // Copied out now, because the settings that `limits` refers to are moved into the core below.
    const std::chrono::seconds retentionInterval(limits.retentionIntervalSeconds);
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
    BackendService* running = service.get();
    // Started last, since the loop uses core_ at once.
    service->retention_ = std::thread([running, retentionInterval] {
        running->RetentionLoop(retentionInterval);
    });
    return service;
}

BackendService::~BackendService() {
    {
        // Without the lock, the flag could change between the loop's test and its sleep; the
        // wake-up would be lost and the join would last up to a whole interval.
        std::lock_guard lock(retentionMutex_);
        stopping_ = true;
    }
    retentionWake_.notify_all();
    // Not joinable when Open gave up on the store before starting the thread.
    if (retention_.joinable()) retention_.join();
}

void BackendService::RetentionLoop(std::chrono::seconds interval) {
    std::unique_lock lock(retentionMutex_);
    while (!stopping_) {
        // Released during the pass so that the destructor can set the flag meanwhile; the join
        // still waits for the pass to end.
        lock.unlock();
        (void)core_->RunRetention();  // logs its own outcome
        lock.lock();
        // The predicate is tested before sleeping, so a stop raised during the pass ends the loop
        // without a wait.
        retentionWake_.wait_for(lock, interval, [this] { return stopping_; });
    }
}

}  // namespace vantrel::backend
