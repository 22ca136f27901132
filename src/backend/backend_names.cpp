// The backend component's display names: the first-time name (checked against the members of a
// configured player segment) and a later change of name (no check).

#include "backend/backend_manager.h"
#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel::game {

namespace {
constexpr const char* kLog = "backend";
}

void BackendManager::UpdateDisplayName(const std::string& name, std::function<void()> onComplete,
                                       std::function<void(const std::string&)> onFail) {
    // The local name is set before any request goes out; the backend's own name changes only after
    // two chained calls, the segment query here and then the rename sent from its success
    // callback.
    PlayerName = name;
    auto* client = world().Service<platform::BackendClient>();
    if (!client || !client->IsClientLoggedIn()) return;
    platform::GetPlayersInSegmentRequest query;
    query.segmentId = nameSegmentId;
    client->GetPlayersInSegment(
        query,
        Guard([this, name, onComplete, onFail](const platform::GetPlayersInSegmentResult& members) {
            for (const auto& profile : members.profiles) {
                // Exact comparison: "Ann" and "ann" are two names.
                if (profile.displayName == name) {
                    // A match ends the attempt with "TAKEN", so no rename request is sent.
                    world().log().Log(kLog, "display name \"" + name + "\" is taken");
                    if (onFail) onFail("TAKEN");
                    return;
                }
            }
            // The client is fetched again because this code runs when the answer arrives, by which
            // time the one used for the query may be gone.
            auto* c = Client();
            if (!c) {
                if (onFail) onFail("CANNOTUPDATEDISPLAYNAME");
                return;
            }
            c->UpdateDisplayName(
                platform::UpdateDisplayNameRequest{name},
                Guard([this, onComplete](const platform::UpdateDisplayNameResult& result) {
                    world().log().Log(kLog, "display name set to \"" + result.displayName + "\"");
                    if (onComplete) onComplete();
                }),
                Guard([this, onFail](const platform::BackendError& error) {
                    // The caller gets a fixed code to branch on, while the backend's own text goes
                    // to OnError.
                    if (onFail) onFail("CANNOTUPDATEDISPLAYNAME");
                    OnError(error.errorMessage);
                }));
        }),
        Guard([this, onFail](const platform::BackendError& error) {
            OnBackendError(error);
            if (onFail) onFail("CANNOTGETPLAYERPROFILES");
        }));
}

void BackendManager::UpdateNewName(const std::string& new_name, Text* display_name) {
    auto* client = Client();
    if (!client) return;
    // The raw pointer is turned into a scene reference before the request, since the label may be
    // destroyed while the answer is on its way.
    SceneRef<Text> label = display_name;
    client->UpdateDisplayName(
        platform::UpdateDisplayNameRequest{new_name},
        Guard([this, label, new_name](const platform::UpdateDisplayNameResult&) {
            // The label is looked up only now. If it no longer exists the text is skipped, but the
            // new name is still stored in the settings, which happens after the backend has
            // accepted it.
            if (Text* shown = label.Get(world())) shown->text = new_name;
            world().settings().SetString("user_name", new_name);
            world().log().Log(kLog, "display name changed to \"" + new_name + "\"");
        }),
        Guard([this](const platform::BackendError& error) { OnBackendError(error); }));
}

}  // namespace vantrel::game
