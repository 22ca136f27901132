#pragma once
// The outside services of one client World and the settings the game needs to use them: the
// backend client, the Facebook and Google sign-ins, push messaging, the web request of the
// connectivity probe, the chat service, voice, the share sheet and Facebook sharing, adverts, and the
// device's own facts (its unique identifier).
//
// The program (or a test, or the bots) builds the concrete services (see bots/client_services.h)
// and installs them here once, before the first scene loads; the game then reaches each one
// through World::Service<platform::...>() and the settings through ClientSettingsOf(world).
// Main thread only.

#include <chrono>
#include <memory>
#include <string>

#include "platform/adverts.h"
#include "platform/backend.h"
#include "platform/chat.h"
#include "platform/push.h"
#include "platform/share.h"
#include "platform/signin.h"
#include "platform/voice.h"
#include "platform/web_request.h"

namespace vantrel {
class World;
}

namespace vantrel::app {

/// The health address of a backend server started on this machine with its default port.
inline constexpr const char* kDefaultProbeUrl = "http://127.0.0.1:8470/health";

/// Deployment settings of one client. All texts may be empty unless noted.
struct ClientSettings {
    /// The device's unique identifier: stable across runs and across logouts (it is not kept in
    /// the settings store, which logging out clears). The guest login and the device link use
    /// it; empty makes those calls fail at the backend.
    std::string deviceUniqueIdentifier;
    /// The address the login screen's connectivity probe requests (by default the backend's
    /// health address), and how long one attempt may take.
    std::string probeUrl = kDefaultProbeUrl;
    std::chrono::milliseconds probeTimeout{5000};
    /// The backend title every login names; set on the backend client when it has none.
    std::string titleId = "VANTREL";
    /// Appended to the device identifier to form the guest identifier, on the first guest
    /// login and on every automatic re-login alike.
    std::string guestIdSuffix;
    /// The player segment whose members' display names count as taken.
    std::string displayNameSegmentId = "ALL_PLAYERS";
    /// How long the rooms this client makes keep the seat of a player whose connection drops in
    /// their match, for them to come back to (a bot plays their fighter meanwhile), in seconds.
    /// 60 s covers a phone's usual outages (a tunnel, a switch between Wi-Fi and mobile data)
    /// plus the up to 30 s its connection takes to notice a drop; the room service caps it
    /// (maxPlayerTtlMs). 0: a dropped player leaves at once.
    int matchSeatSeconds = 60;
};

/// Every service a client may have; an absent (null) one makes the calls that need it log an
/// error and fail, without crashing.
struct ClientServices {
    std::shared_ptr<platform::BackendClient> backend;
    std::shared_ptr<platform::FacebookSignIn> facebook;
    std::shared_ptr<platform::GoogleSignIn> google;
    std::shared_ptr<platform::PushService> push;
    std::shared_ptr<platform::WebRequestService> web;
    std::shared_ptr<platform::VoiceService> voice;
    std::shared_ptr<platform::ShareSheet> shareSheet;
    std::shared_ptr<platform::FacebookShare> facebookShare;
    std::shared_ptr<platform::AdvertService> adverts;
    std::shared_ptr<platform::ChatClientFactory> chat;
    ClientSettings settings;
};

/// Hands the services to `world`, which keeps them alive for its own lifetime (services made
/// with the World as their main-thread queue must not outlive it). Installing again replaces
/// every service, absent ones included.
void InstallClientServices(World& world, ClientServices services);

/// The settings installed with the services; the defaults when none were installed.
const ClientSettings& ClientSettingsOf(const World& world);

}  // namespace vantrel::app
