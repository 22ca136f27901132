/*
 * Assembles the outside services of one World, either around a backend in this process or around a
 * server reached over the network, and keeps the file with the device's identifier. Both builders
 * fill the same set and share the setup of the device services and the advert clocks. They differ
 * in the source of the sign-in credentials: the embedded one borrows the backend's own identity
 * object, the other makes a signer from a key file and has to keep it alive for the services built
 * with it.
 */
#include "bots/client_services.h"

#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <system_error>

#include "engine/world.h"
#include "services/backend/backend_service.h"
#include "services/backend/embedded_client.h"
#include "services/backend/http_client.h"
#include "services/chat/in_process_hub.h"
#include "services/chat/websocket_client.h"
#include "services/device/advert_standin.h"
#include "services/device/data_paths.h"
#include "services/device/identity_key.h"
#include "services/device/push_standin.h"
#include "services/device/share_standins.h"
#include "services/device/sign_in_standins.h"
#include "services/device/voice_standin.h"
#include "services/device/web_probe.h"

namespace vantrel::bots {

namespace {

/// The probe of an embedded game: the embedded backend's health is its store answering; every
/// other address goes to the real web request.
class EmbeddedHealthProbe final : public platform::WebRequestService {
public:
    EmbeddedHealthProbe(platform::MainThreadQueue& queue, backend::BackendService& service)
        : queue_(queue), service_(service), web_(queue) {}

    void Get(const std::string& url, std::chrono::milliseconds timeout,
             std::function<void(const platform::WebResponse& response)> onDone) override {
        if (url != kEmbeddedHealthUrl) {
            web_.Get(url, timeout, std::move(onDone));
            return;
        }
        // The store is pinged during the call itself, so `timeout` plays no part here. The answer
        // still goes through the queue, and `response` is captured by value because this local is
        // gone by the time the answer runs.
        platform::WebResponse response;
        const auto ping = service_.GetStore().Ping();
        response.ok = ping.Ok();
        response.status = ping.Ok() ? 200 : 503;
        response.body = ping.Ok() ? R"({"status":"ok"})" : R"({"status":"store unavailable"})";
        if (onDone) queue_.Post([onDone = std::move(onDone), response] { onDone(response); });
    }

private:
    platform::MainThreadQueue& queue_;
    backend::BackendService& service_;
    device::WebProbe web_;
};

/// A stand-in that keeps the signer it was built with alive as long as itself.
template <class StandIn, class... Args>
std::shared_ptr<StandIn> WithSigner(std::shared_ptr<const device::IdentityTokenSigner> signer, Args&&... args) {
    auto* raw = new StandIn(std::forward<Args>(args)..., *signer);
    return std::shared_ptr<StandIn>(raw, [signer](StandIn* p) { delete p; });
}

/// The device's own services: voice, the share sheet into the player's pictures folder and the
/// Facebook feed kept in the World's data folder.
void AddDeviceServices(World& world, app::ClientServices& out) {
    out.voice = std::make_shared<device::VoiceStandIn>();
    out.shareSheet = std::make_shared<device::ShareSheetStandIn>(world, device::DefaultPicturesFolder());
    // A World without a data folder of its own falls back to the machine's default data directory.
    std::filesystem::path feed = world.dataFolder().empty() ? device::DefaultDataDirectory() : std::filesystem::path(world.dataFolder());
    out.facebookShare = std::make_shared<device::FacebookShareStandIn>(world, feed / "facebook-feed.jsonl");
}

/// An advert is watched on the game's screen: its seconds are the frames' seconds, which run
/// with the wall clock in the window and much faster for bots. Their adverts load in frames
/// too, so that a seeded match shows the same adverts at the same moments in every run.
device::AdvertStandInOptions OnTheGamesScreen(World& world) {
    device::AdvertStandInOptions o;
    // The clock refers to the World without owning it, so it must not be called once the World is
    // gone.
    o.screenClock = [&world] { return world.time().unscaledTime; };
    o.loadClock = o.screenClock;
    return o;
}

}  // namespace

app::ClientServices MakeEmbeddedServices(World& world, backend::BackendService& service,
                                         std::string deviceUniqueIdentifier, chat::InProcessChatHub* chatHub) {
    app::ClientServices out;
    out.backend = std::make_shared<backend::EmbeddedBackendClient>(world, service.Api());
    out.facebook = std::make_shared<device::FacebookStandIn>(world, service.Identity());
    out.google = std::make_shared<device::GoogleStandIn>(world, service.Identity());
    out.push = std::make_shared<device::PushChannelStandIn>(world, service.Push());
    out.web = std::make_shared<EmbeddedHealthProbe>(world, service);
    AddDeviceServices(world, out);
    out.adverts = std::make_shared<device::AdvertStandIn>(world, &service.Identity(), OnTheGamesScreen(world));
    // Without a hub `out.chat` stays as the default-constructed set has it.
    if (chatHub) out.chat = std::make_shared<chat::InProcessChatClientFactory>(*chatHub);
    out.settings.deviceUniqueIdentifier = std::move(deviceUniqueIdentifier);
    out.settings.probeUrl = kEmbeddedHealthUrl;
    return out;
}

std::optional<app::ClientServices> MakeServerServices(World& world, const ServerServicesOptions& options,
                                                      std::string* error) {
    const auto keyFile = options.identityKeyFile.empty() ? device::DefaultIdentityKeyPath() : options.identityKeyFile;
    const auto key = device::LoadOrCreateIdentityKey(keyFile, error);
    if (!key) return std::nullopt;
    auto signer = std::make_shared<const device::IdentityTokenSigner>(*key);
    const std::string base = "http://" + options.host + ":" + std::to_string(options.port);

    app::ClientServices out;
    out.backend = std::make_shared<backend::HttpBackendClient>(world, base);
    out.facebook = WithSigner<device::FacebookStandIn>(signer, world);
    out.google = WithSigner<device::GoogleStandIn>(signer, world);
    out.push = std::make_shared<device::PushChannelStandIn>(world, base, options.pushPollInterval);
    out.web = std::make_shared<device::WebProbe>(world);
    AddDeviceServices(world, out);
    // The receipts' signer lives as long as the advert service.
    out.adverts = std::shared_ptr<platform::AdvertService>(new device::AdvertStandIn(world, signer.get(), OnTheGamesScreen(world)),
                                                           [signer](platform::AdvertService* p) { delete p; });
    // The chat has its own port on the same host, so it does not use `base`.
    chat::ChatWebSocketClientConfig chatConfig;
    chatConfig.host = options.host;
    chatConfig.port = static_cast<std::uint16_t>(options.chatPort);
    out.chat = std::make_shared<chat::ChatWebSocketClientFactory>(chatConfig);
    out.settings.deviceUniqueIdentifier = options.deviceUniqueIdentifier;
    out.settings.probeUrl = base + "/health";
    return out;
}

std::filesystem::path DefaultDeviceIdPath() { return device::DefaultDataDirectory() / "device.id"; }

// An existing file is only read, never rewritten. A new identifier is written to a temporary file
// and then linked under the final name, so that name does not appear before its content has been
// written.
std::optional<std::string> LoadOrCreateDeviceId(const std::filesystem::path& file, std::string* error) {
    const auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (error) *error = file.string() + ": " + why;
        return std::nullopt;
    };
    // Exactly 32 digits, lowercase only, which is the form made below; "ABCD..." is refused.
    const auto valid = [](const std::string& id) {
        if (id.size() != 32) return false;
        for (char c : id)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        return true;
    };
    std::error_code ec;
    // When existence cannot be determined this is false, and the code goes on to make a new
    // identifier.
    if (std::filesystem::exists(file, ec)) {
        std::ifstream in(file);
        std::string id;
        in >> id;
        if (!valid(id)) return fail("not a device identifier (32 hexadecimal digits)");
        return id;
    }
    std::random_device random;
    std::ostringstream made;
    // Four draws of 32 bits give 8 digits each, 32 in all. The width applies to one output only
    // and is set again each time; with the zero fill, a draw of 0x2a becomes "0000002a" and the
    // length stays fixed.
    for (int i = 0; i < 4; ++i) {
        made.width(8);
        made.fill('0');
        made << std::hex << static_cast<std::uint32_t>(random());
    }
    const std::string id = made.str();
    // The result is not examined here: a folder that is still missing shows up as the failed write
    // below.
    std::filesystem::create_directories(file.parent_path(), ec);
    const auto temp = file.string() + ".tmp";
    {
        // The inner block closes the stream, and so flushes the text, before the link is made.
        std::ofstream out(temp, std::ios::trunc);
        out << id << "\n";
        if (!out) return fail("cannot be written");
    }
    // A link never replaces: when another program made the file first, its identifier wins.
    std::filesystem::create_hard_link(temp, file, ec);
    // A separate code keeps the link's own result in `ec`, which decides what is returned.
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    if (!ec) return id;
    // The link failed. With no file there, that is a real error; otherwise another program was
    // first, and its identifier is read and checked like any existing one.
    if (!std::filesystem::exists(file, ignored)) return fail("cannot be written: " + ec.message());
    std::ifstream in(file);
    std::string existing;
    in >> existing;
    if (!valid(existing)) return fail("not a device identifier (32 hexadecimal digits)");
    return existing;
}

}  // namespace vantrel::bots
