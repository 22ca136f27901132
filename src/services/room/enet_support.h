#pragma once
// Small helpers shared by the ENet server and client. Internal to the room service.

#include <cstdint>
#include <string>

namespace vantrel::room {

/// Initialises the ENet library once per process (thread-safe). False if it cannot start.
bool EnsureEnetInitialized();

/// "host:port" for logs.
std::string EndpointText(const std::string& host, std::uint16_t port);

}  // namespace vantrel::room
