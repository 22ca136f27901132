// The backend component's push messaging: the device's registration token goes to the backend;
// messages that arrive are logged, never shown.

#include "backend/backend_manager.h"
#include "engine/world.h"

namespace vantrel::game {

namespace {

constexpr const char* kLog = "backend";
constexpr std::size_t kTokenShown = 6;

/// The token entitles its holder to the device's messages: the log shows only its start.
std::string Masked(const std::string& token) {
    return token.size() <= kTokenShown ? std::string(token.size(), '*') : token.substr(0, kTokenShown) + "...";
}

}  // namespace

void BackendManager::OnTokenReceived(const std::string& token) {
    world().log().Log(kLog, "Received Registration Token: " + Masked(token));
    pushToken = token;
    RegisterForPush(token);
}

void BackendManager::OnMessageReceived(const platform::PushMessage& e) {
    world().log().Log(kLog, "Received a new message from: " + e.from);
    if (e.data.empty()) return;
    world().log().Log(kLog, "Message data (" + std::to_string(e.data.size()) + " entries):");
    for (const auto& [key, value] : e.data) world().log().Log(kLog, key + ": " + value);
}

void BackendManager::RegisterForPush(const std::string& passToken) {
    if (passToken.empty()) return;
    auto* client = Client();
    if (!client) return;
    platform::RegisterForPushRequest request;
    request.deviceToken = passToken;
    request.sendPushNotificationConfirmation = true;
    request.confirmationMessage = "Push notifications registered successfully";
    client->RegisterForPush(request,
                            Guard([this](const platform::EmptyResult&) { world().log().Log(kLog, "push registration done"); }),
                            Guard([this](const platform::BackendError& error) { OnBackendError(error); }));
}

}  // namespace vantrel::game
