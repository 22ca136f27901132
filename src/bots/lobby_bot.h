#pragma once
// A computer player that walks the game's front screens the way a person does, only by pressing
// the visible controls and typing into the visible fields: the guest login, the name entry, the
// game options, the entry-fee panels, the private-room form, the room list and its password
// panel, the hero carousel, the weapon and power frames, the waiting room's start control, and,
// after the match, the result panel's done control back to the menu. In the arena it plays its
// fighter (FighterBot).
//
// It lives on an object kept across scene loads, records every step it takes (with the lobby's
// own steps) as lines of text, and after the planned number of matches it stays in the menu.
// While an advert covers the screen it presses nothing, and it closes the advert as soon as the
// advert lets it (advert_eyes.h).
// Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"

namespace vantrel::game {
class NetworkManager;
}

namespace vantrel::bots {

/// The choices of the menu's avatar panel.
constexpr int kAvatarChoices = 6;

struct LobbyPlan {
    enum class Way { Public, PrivateCreate, PrivateJoin, Practice };
    Way way = Way::Public;
    /// Typed at the name entry when the game asks for a name.
    std::string playerName = "Bot";
    /// Private: the room created or joined.
    std::string roomName;
    std::string password;
    /// Private join: typed first, before the right password (empty: none).
    std::string wrongPassword;
    /// Private create: the entry fee typed into the form.
    std::string fee = "50";
    int arena = 0;
    /// Private create: the start control is pressed once the room holds this many players.
    int startWithPlayers = 2;
    /// Public: join this room by name instead of a random one (the bots that fill a room).
    std::string joinByName;
    int heroSteps = 0, weapon = 0, power = 0;
    /// The avatar picked on the avatar panel before setting out, numbered from 0 as the panel's
    /// choices go (-1: the account's own is kept).
    int avatar = -1;
    /// Seconds in the menu before the bot sets out (so bots do not all ask at once).
    double startDelay = 0;
    /// Matches to play; then the bot waits in the menu.
    int matches = 1;
    /// Seconds spent in a practice arena before leaving it.
    double practiceSeconds = 6;
    /// In the arena the bot's Attacker strikes (false: it only chases).
    bool fights = true;
    /// The match clock of each round in seconds, in place of the title setting (0: the title
    /// setting's).
    int matchTimerOverride = 0;
    /// Go straight to the plan, without the practice match a new player is first sent to.
    bool skipFirstPractice = false;
};

class LobbyBot : public Component {
public:
    LobbyPlan plan;
    std::uint64_t seed = 1;
    /// Every step, in order ("paid 50 coins", "in the arena Map3", ...).
    std::vector<std::string> lines;
    /// Called with each new line.
    std::function<void(const std::string&)> onLine;
    int matchesPlayed = 0;
    /// The plan is carried out (or cannot be) and the bot waits in the menu.
    bool done = false;
    /// Why the plan could not be carried out; empty when it went as planned.
    std::string failure;
    /// A bot sent to fill a room that filled, closed or went before it came: why it stayed in the
    /// menu. Not a failure: the players it was sent for came first.
    std::string notNeeded;
    /// The result of the last match: rank and the coins it paid.
    int lastRank = 0, lastReward = 0;
    /// The coin balance the backend reported when the bot first reached the menu (-1 before).
    int startCoins = -1;

    void Awake() override;
    void Update() override;
    /// Takes the lobby's steps of this frame, also those of the frame the scene changes in.
    void LateUpdate() override;

private:
    void Line(const std::string& text);
    bool Visible(const std::string& name) const;
    bool Click(const std::string& name);
    void Type(const std::string& field, const std::string& text);
    void InMenu(game::NetworkManager& nm);
    void InArena();
    void NewVisit();
    bool Ready();

    game::NetworkManager* seenManager_ = nullptr;
    std::size_t copiedPath_ = 0;
    std::string seenScene_;
    double nextActionAt_ = 0;
    double sceneSince_ = 0;
    double doneSeenAt_ = -1;
    bool loginClicked_ = false;
    bool nameTyped_ = false;
    bool wayChosen_ = false;
    bool formFilled_ = false;
    bool feePaid_ = false;
    bool heroChosen_ = false;
    bool avatarChosen_ = false;
    bool listSeen_ = false;  // the room to join has shown in the room list
    bool weaponChosen_ = false;
    bool joinPressed_ = false;
    bool startPressed_ = false;
    bool wrongTried_ = false;
    bool rightTried_ = false;
    int heroStepsDone_ = 0;
    bool arenaSetUp_ = false;
    bool practiceVisit_ = false;
    bool leftArena_ = false;
    int nameTries_ = 0;
    bool covered_ = false;  // an advert is on the screen this frame
};

}  // namespace vantrel::bots
