#include "services/room/enet_support.h"

#include <enet/enet.h>

#include <mutex>

namespace vantrel::room {

bool EnsureEnetInitialized() {
    static std::once_flag once;
    static bool ok = false;
    // Never deinitialised: servers and clients come and go for the whole process.
    std::call_once(once, [] { ok = enet_initialize() == 0; });
    return ok;
}

std::string EndpointText(const std::string& host, std::uint16_t port) {
    return host + ":" + std::to_string(port);
}

}  // namespace vantrel::room
