#pragma once
// Builds the concrete outside services of one client World (see app/client_services.h): the
// backend client, the Facebook and Google sign-in stand-ins, push messaging and the web request
// of the connectivity probe. Two ways:
// - embedded: the backend runs inside this process (a BackendService the caller owns);
// - server: a running vantrel-server reached over HTTP (and its chat over WebSocket).
// Each service posts its answers to the World; the World keeps the services. Main thread only.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app/client_services.h"

namespace vantrel {
class World;
}
namespace vantrel::backend {
class BackendService;
}
namespace vantrel::chat {
class InProcessChatHub;
}

namespace vantrel::bots {

/// The probe address of an embedded backend: answered inside the process from the backend's
/// store (the embedded backend has no HTTP server). Any other address is a real request.
inline constexpr const char* kEmbeddedHealthUrl = "embedded://backend/health";

/// Services on the embedded backend `service`, which must outlive `world`. The device is
/// `deviceUniqueIdentifier`; its push channel is attached to the service's push relay. With
/// `chatHub` (which must outlive `world` too) the chat runs on that in-process hub.
app::ClientServices MakeEmbeddedServices(World& world, backend::BackendService& service,
                                         std::string deviceUniqueIdentifier,
                                         chat::InProcessChatHub* chatHub = nullptr);

struct ServerServicesOptions {
    std::string host = "127.0.0.1";
    int port = 8470;
    int chatPort = 8472;  // the chat service's WebSocket port
    /// The identity key the server checks Facebook and Google credentials with; empty: the
    /// machine's default key file (shared with a local vantrel-server that uses its default).
    std::filesystem::path identityKeyFile;
    std::string deviceUniqueIdentifier;
    /// How often the push channel asks the server for messages.
    std::chrono::milliseconds pushPollInterval{1000};
};

/// Services on the vantrel-server at host:port; the probe requests its health address. Nullopt,
/// with `error` set, when the identity key file cannot be read or made.
std::optional<app::ClientServices> MakeServerServices(World& world, const ServerServicesOptions& options,
                                                      std::string* error);

/// This machine's device identifier, kept in `file` (by default device.id in the data directory):
/// read when it is there, otherwise made (32 random hexadecimal digits) and written. Nullopt,
/// with `error` set, when the file holds something else or cannot be written.
std::optional<std::string> LoadOrCreateDeviceId(const std::filesystem::path& file, std::string* error);
std::filesystem::path DefaultDeviceIdPath();

}  // namespace vantrel::bots
