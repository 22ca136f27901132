/*
 * Moves each service of one client into its World, where the game looks it up by type, and reads
 * the settings back. The settings travel the same way, wrapped in a shared pointer of their own.
 */
#include "app/client_services.h"

#include "engine/world.h"

namespace vantrel::app {

void InstallClientServices(World& world, ClientServices services) {
    world.SetService<platform::BackendClient>(std::move(services.backend));
    world.SetService<platform::FacebookSignIn>(std::move(services.facebook));
    world.SetService<platform::GoogleSignIn>(std::move(services.google));
    world.SetService<platform::PushService>(std::move(services.push));
    world.SetService<platform::WebRequestService>(std::move(services.web));
    world.SetService<platform::VoiceService>(std::move(services.voice));
    world.SetService<platform::ShareSheet>(std::move(services.shareSheet));
    world.SetService<platform::FacebookShare>(std::move(services.facebookShare));
    world.SetService<platform::AdvertService>(std::move(services.adverts));
    world.SetService<platform::ChatClientFactory>(std::move(services.chat));
    world.SetService<ClientSettings>(std::make_shared<ClientSettings>(std::move(services.settings)));
}

// Without installed settings the result refers to one static default object, so the reference
// stays valid; with them it refers to the World's copy, which a later install replaces.
const ClientSettings& ClientSettingsOf(const World& world) {
    static const ClientSettings kDefaults;
    const ClientSettings* installed = world.Service<ClientSettings>();
    return installed ? *installed : kDefaults;
}

}  // namespace vantrel::app
