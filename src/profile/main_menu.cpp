/*
 * Runs the main menu's panels, labels, name box, friend boxes and leaderboards. Start hides the
 * panels and loads the friend list, OpenPanel then toggles one panel at a time and loads what that
 * panel shows, and Update rewrites the name and rank labels from stored state. Requests go through
 * BackendManager, and their replies arrive in callbacks that write to a message label. Scene
 * objects are resolved through their references at each use, and a missing one is skipped.
 */
#include "profile/main_menu.h"

#include <memory>

#include "engine/game_object.h"
#include "profile/daily_rewards.h"
#include "profile/game_system.h"
#include "engine/world.h"

namespace vantrel::game {

namespace {

// The cast matters where char is signed: bytes of 0x80 and above would be negative, compare below
// 0x20, and make every non-ASCII name count as having control characters.
bool HasControlCharacters(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so "é", stored as 0xC3 0xA9,
// counts as one.
std::size_t CharacterCount(const std::string& text) {
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// Strips spaces only; tabs and line breaks stay. For "  ab " first is 2 and the last non-space is
// 3, so two characters are kept.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    // Without this return, substr would throw on text that is empty or all spaces, because npos
    // lies past its end.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string BoardTitle(const std::string& statistic) {
    if (statistic == "Wins") return "Most match wins";
    if (statistic == "TotalKills") return "Most Attacker kills";
    if (statistic == "Survivals") return "Most Defender survivals";
    return statistic;
}

}  // namespace

BackendManager* MainMenu::Backend() const { return world().Instance<BackendManager>(); }

// Hiding everything first means the first OpenPanel call for a panel shows it, since that method
// toggles.
void MainMenu::Start() {
    CloseAll();
    if (auto* backend = Backend()) {
        if (Text* code = ownCodeText.Get(world()))
            code->text = backend->backendID.empty() ? "Your code: (log in to get one)" : "Your code: " + backend->backendID;
        backend->GetFriends();
    }
}

void MainMenu::ShowScreen(bool on) {
    if (GameObject* s = screen.Get(world()); s && s->activeSelf() != on) s->SetActive(on);
}

// The name is read from the settings each time, so one stored by SubmitDisplayName appears without
// any notification.
void MainMenu::Update() {
    if (Text* name = playerNameText.Get(world())) {
        const std::string stored = world().settings().GetString("user_name", "");
        name->text = stored.empty() ? "Player: (no name yet)" : "Player: " + stored;
    }
    auto* backend = Backend();
    Text* rank = ownRankText.Get(world());
    if (!backend || !rank || openLeaderboard.empty()) return;
    // The position counts from 0 and a negative value means no place, so position 0 reads "Your
    // place: 1".
    rank->text = backend->ownLeaderboardPosition < 0
                     ? "You have no place on this board yet"
                     : "Your place: " + std::to_string(backend->ownLeaderboardPosition + 1);
}

// An unknown name matches no panel and so closes them all.
void MainMenu::OpenPanel(const std::string& name) {
    for (auto& p : panels) {
        GameObject* obj = p.object.Get(world());
        if (!obj) continue;
        // The named panel flips its state while every other one is hidden, so asking for the open
        // panel closes it.
        obj->SetActive(p.name == name && !obj->activeSelf());
    }
    // The second test here and below tells opening from closing: after a toggle that closed the
    // panel, OpenPanelName no longer returns its name and nothing is loaded.
    if (name == "FriendsPanel" && OpenPanelName() == name) RefreshFriends();
    if (name == "ProfilePanel" && OpenPanelName() == name)
        if (auto* gs = world().Instance<GameSystem>()) {
            // The level follows the kills and survivals; it is sent only when it changed.
            int level = gs->playerLevel;
            // The highest index reached in either table wins, because later matches overwrite
            // earlier ones. With killCount {0, 10, 50} and 12 kills, indexes 0 and 1 match and the
            // level is 1. The size checks allow tables shorter than 11.
            for (std::size_t l = 0; l < 11; ++l)
                if ((l < gs->killCount.size() && gs->playerKills >= gs->killCount[l]) ||
                    (l < gs->survivalCount.size() && gs->playerSurvives >= gs->survivalCount[l]))
                    level = static_cast<int>(l);
            if (level != gs->playerLevel) gs->UpdatePlayerLevel();
            if (gs->levelText) gs->levelText->text = "Player Level : " + std::to_string(gs->playerLevel);
        }
    if (name == "DailyRewardPanel" && OpenPanelName() == name)
        if (auto* rewards = world().Instance<DailyRewards>()) rewards->OpenReward();
    // Wins is only the first choice; once a board has been picked, reopening the panel keeps it.
    if (name == "LeaderboardsPanel" && OpenPanelName() == name && openLeaderboard.empty()) OpenLeaderboard("Wins");
}

void MainMenu::CloseAll() {
    for (auto& p : panels)
        if (GameObject* obj = p.object.Get(world())) obj->SetActive(false);
}

std::string MainMenu::OpenPanelName() const {
    for (const auto& p : panels)
        if (GameObject* obj = p.object.Get(world()); obj && obj->activeSelf()) return p.name;
    return {};
}

void MainMenu::SayName(const std::string& text) {
    if (Text* t = nameMessage.Get(world())) t->text = text;
}

void MainMenu::SayFriend(const std::string& text) {
    if (Text* t = friendMessage.Get(world())) t->text = text;
}

void MainMenu::SubmitDisplayName() {
    InputField* input = nameInput.Get(world());
    const std::string name = input ? input->text : std::string();
    if (Trimmed(name).empty()) return SayName(kNameEmpty);
    if (HasControlCharacters(name)) return SayName("A username cannot hold control characters");
    // The limit is in characters, not bytes, so accented letters cost no more than plain ones.
    if (CharacterCount(name) > kMaxDisplayNameChars)
        return SayName("This username is too long: at most " + std::to_string(kMaxDisplayNameChars) + " characters");
    auto* backend = Backend();
    auto* client = world().Service<platform::BackendClient>();
    if (!backend || !client || !client->IsClientLoggedIn()) return SayName("Not logged in: the name cannot be set now");
    SayName("Setting the name...");
    // The callbacks capture the label's reference and look it up again when the reply comes, since
    // the label may be gone by then.
    SceneRef<Text> message = nameMessage.Get(world());
    World* w = &world();
    backend->UpdateDisplayName(
        name,
        [w, message, name] {
            if (Text* t = message.Get(*w)) t->text = kNameSet;
            // Written only on success, so a refused name never replaces the one Update shows.
            w->settings().SetString("user_name", name);
            if (auto* b = w->Instance<BackendManager>()) b->playerProfile.displayName = name;
            w->log().Log("menu", "display name set to \"" + name + "\"");
        },
        [w, message](const std::string& why) {
            if (Text* t = message.Get(*w)) t->text = why == "TAKEN" ? kNameTaken : kNameRefused;
        });
}

std::string MainMenu::FriendText() const {
    InputField* input = friendInput.Get(world());
    return input ? Trimmed(input->text) : std::string();
}

void MainMenu::AddFriendBy(FriendIdType type) {
    const std::string text = FriendText();
    if (text.empty()) return SayFriend("Type an id, user name, e-mail or display name first");
    // Unlike the display name limit, this one counts bytes.
    if (HasControlCharacters(text) || text.size() > 254) return SayFriend("That is no player's id or name");
    auto* backend = Backend();
    if (!backend) return;
    SayFriend("Adding...");
    World* w = &world();
    SceneRef<Text> message = friendMessage.Get(world());
    backend->AddFriend(type, text, [w, message](bool added, const std::string& why) {
        if (Text* t = message.Get(*w)) t->text = added ? "Friend added successfully!" : why;
        if (added)
            if (auto* b = w->Instance<BackendManager>()) b->GetFriends();
    });
}

void MainMenu::AddFriendByIdOrName() {
    const std::string text = FriendText();
    if (text.empty()) return SayFriend("Type an id, user name, e-mail or display name first");
    if (HasControlCharacters(text) || text.size() > 254) return SayFriend("That is no player's id or name");
    auto* backend = Backend();
    if (!backend) return;
    backend->friendSearch = text;
    SayFriend("Adding...");
    // Tried as an id and as a display name: at most one finds the friend.
    struct Tally {
        int answers = 0;
        bool added = false;
        std::string why;
    };
    // Both requests get a copy of the callback, so the tally must be shared for their answers to
    // add up.
    auto tally = std::make_shared<Tally>();
    World* w = &world();
    SceneRef<Text> message = friendMessage.Get(world());
    auto done = [w, message, tally](bool added, const std::string& why) {
        ++tally->answers;
        tally->added = tally->added || added;
        // Keeps the first refusal's reason, which is shown only if both attempts fail.
        if (!added && tally->why.empty()) tally->why = why;
        // The first answer alone shows nothing: if the id is refused and the display name is then
        // accepted, the player sees only the success. Each request must therefore answer exactly
        // once.
        if (tally->answers < 2) return;
        if (Text* t = message.Get(*w)) t->text = tally->added ? "Friend added successfully!" : tally->why;
        if (tally->added)
            if (auto* b = w->Instance<BackendManager>()) b->GetFriends();
    };
    backend->AddFriend(FriendIdType::PlayerId, text, done);
    backend->AddFriend(FriendIdType::DisplayName, text, done);
}

void MainMenu::RefreshFriends() {
    if (auto* backend = Backend()) backend->GetFriends();
}

void MainMenu::OpenLeaderboard(const std::string& statistic) {
    auto* backend = Backend();
    if (!backend) return;
    // Setting this also lets Update start filling the rank label, which it leaves alone while no
    // board is chosen.
    openLeaderboard = statistic;
    if (Text* title = leaderboardTitle.Get(world())) title->text = BoardTitle(statistic);
    if (Text* rank = ownRankText.Get(world())) rank->text = "";
    if (GameObject* list = leaderboardList.Get(world())) list->SetActive(false);
    backend->GetLeaderboards(statistic, leaderboardList.Get(world()), leaderboardTemplate,
                             leaderboardContainer.Get(world()));
}

}  // namespace vantrel::game
