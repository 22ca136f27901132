#pragma once
// Everything one running backend needs, opened together: the store, the operator settings, the
// identity key that Facebook and Google credentials are checked with, the push relay, the core,
// the api, the service's metrics and the retention job's thread. vantrel-server serves it over HTTP (http_server.h); the game embeds it and gives
// each World an EmbeddedBackendClient on Api(), with sign-in stand-ins signing with Identity()
// and push channels attached to Push().

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <memory>
#include <optional>
#include <string>

#include "services/backend/backend_api.h"
#include "services/backend/backend_core.h"
#include "services/backend/backend_settings.h"
#include "services/backend/metrics.h"
#include "services/backend/store.h"
#include "services/device/identity_token.h"
#include "services/device/push_hub.h"

namespace vantrel::backend {

struct BackendServiceConfig {
    /// "sqlite:PATH" or "postgresql://..."; empty: sqlite: in the data directory
    /// (DefaultStoreAddress()).
    std::string storeAddress;
    /// Folder of settings.json and title_data.json; empty: the built-in defaults.
    std::filesystem::path dataFolder;
    /// The identity key file; empty: device::DefaultIdentityKeyPath(). Created when missing.
    std::filesystem::path identityKeyFile;
    /// A key given directly (tests) wins over the file.
    std::optional<device::IdentityKey> identityKey;
    /// Overrides the settings' password cost (tests use PasswordCost::Min).
    std::optional<PasswordCost> passwordCost;
    /// Overrides the settings' matchResultKey: the key of the room service that runs beside
    /// this backend (vantrel-server, the embedded game), so that both hold the same one.
    std::optional<std::string> matchResultKey;
    StoreOptions store;
    Clock clock;  // empty: the system clock
    LogSink log;  // empty: stderr
};

/// "sqlite:" + DefaultDataDirectory()/backend.sqlite3.
std::string DefaultStoreAddress();

class BackendService {
  public:
    ~BackendService();
    /// Failure: the reason (store unreachable, settings file invalid, key file unusable).
    static Result<std::unique_ptr<BackendService>> Open(BackendServiceConfig config);

    BackendApi& Api() { return *api_; }
    BackendCore& Core() { return *core_; }
    Store& GetStore() { return *store_; }
    device::PushHub& Push() { return push_; }
    Metrics& GetMetrics() { return metrics_; }
    const device::IdentityTokenSigner& Identity() const { return *identity_; }
    const std::string& StoreAddress() const { return storeAddress_; }

  private:
    BackendService() = default;
    /// The retention job: at start, then every playerLimits.retentionIntervalSeconds.
    void RetentionLoop(std::chrono::seconds interval);

    std::string storeAddress_;
    Metrics metrics_;  // before the store and the core, which count into it
    std::unique_ptr<Store> store_;
    std::unique_ptr<device::IdentityTokenSigner> identity_;
    device::PushHub push_;
    std::unique_ptr<BackendCore> core_;
    std::unique_ptr<BackendApi> api_;
    std::mutex retentionMutex_;
    std::condition_variable retentionWake_;
    bool stopping_ = false;
    std::thread retention_;
};

}  // namespace vantrel::backend
