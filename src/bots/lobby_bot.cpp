/*
 * Plays the game's menus for one client by looking for named objects and clicking or typing into
 * them, following `plan`. Update notices scene changes, deals with the consent question and
 * adverts, then hands over by scene: the guest login, InMenu for "Main", InArena for names
 * starting with "Map". InMenu takes one step per call for the panel it finds showing, and flags
 * such as feePaid_ remember what this visit to the menu has done. InArena adds a FighterBot to do
 * the playing, then waits for the result and leaves, which brings control back to InMenu until
 * `done` is set. Click sets nextActionAt_, the shared pause between presses.
 */
#include "bots/lobby_bot.h"

#include "backend/backend_manager.h"
#include "bots/advert_eyes.h"
#include "bots/fighter_bot.h"
#include "engine/game_object.h"
#include "engine/net/network_session.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "lobby/network_manager.h"
#include "lobby/time_countdown_manager.h"
#include "match/mobile_game_manager.h"
#include "profile/game_system.h"

namespace vantrel::bots {

namespace {
/// Seconds between two presses: a person does not press two controls in one frame either.
constexpr double kThink = 0.3;
}

// The plan's progress (matchesPlayed, done, avatarChosen_) lives in this component, so it has to
// survive the change from menu to arena and back.
void LobbyBot::Awake() { world().DontDestroyOnLoad(&gameObject()); }

// Reports steps the menu's manager has added since Update's own copy. Both loops advance
// copiedPath_, so a step is reported once. A manager or scene that Update has not registered yet
// is skipped, because copiedPath_ still counts the steps of the one before.
void LobbyBot::LateUpdate() {
    auto* nm = world().Instance<game::NetworkManager>();
    if (!nm || nm != seenManager_ || world().activeScene() != seenScene_) return;
    for (; copiedPath_ < nm->path.size(); ++copiedPath_) Line(nm->path[copiedPath_]);
}

void LobbyBot::Line(const std::string& text) {
    lines.push_back(text);
    if (onLine) onLine(text);
}

// A missing object counts as hidden, so InMenu can ask for any panel by name.
bool LobbyBot::Visible(const std::string& name) const {
    GameObject* g = world().Find(name);
    return g && g->activeInHierarchy();
}

// Returns false, without starting the pause, when the button is missing, hidden or not
// interactable. Callers that test the result can therefore try again on the next frame.
bool LobbyBot::Click(const std::string& name) {
    GameObject* g = world().Find(name);
    if (!g || !g->activeInHierarchy()) return false;
    auto* b = g->GetComponent<Button>();
    if (!b || !b->interactable) return false;
    b->Click();
    nextActionAt_ = world().time().time + kThink;
    return true;
}

// Starts no pause, so several fields can be filled in one turn before the Click that sends them. A
// field that is not found is passed over.
void LobbyBot::Type(const std::string& field, const std::string& text) {
    GameObject* g = world().Find(field);
    if (auto* in = g ? g->GetComponent<InputField>() : nullptr) in->Type(text);
}

bool LobbyBot::Ready() { return world().time().time >= nextActionAt_; }

// Clears what belongs to one visit to the main menu. loginClicked_, avatarChosen_, nameTries_ and
// startCoins are left alone, as they hold across visits. copiedPath_ returns to 0 because the new
// manager's path is read from its beginning.
void LobbyBot::NewVisit() {
    wayChosen_ = formFilled_ = feePaid_ = heroChosen_ = weaponChosen_ = joinPressed_ = startPressed_ = false;
    wrongTried_ = rightTried_ = false;
    heroStepsDone_ = 0;
    copiedPath_ = 0;
    nameTyped_ = false;
}

void LobbyBot::Update() {
    const std::string& scene = world().activeScene();
    if (scene != seenScene_) {
        // rfind with position 0 is a prefix test. Coming back from an arena counts as a match,
        // except for a practice round that the plan did not ask for: with way Public and
        // practiceVisit_ set, matchesPlayed stays as it was.
        if (seenScene_.rfind("Map", 0) == 0 && scene == "Main") {
            if (practiceVisit_ && plan.way != LobbyPlan::Way::Practice) {
                Line("back from practice");
            } else {
                ++matchesPlayed;
                Line("back in the main menu after match " + std::to_string(matchesPlayed));
            }
        }
        seenScene_ = scene;
        // The menu's manager of a new scene is a new one, even where it was made at the address
        // of the one before: its steps are copied from its first.
        seenManager_ = nullptr;
        // Both startDelay in the menu and practiceSeconds in the arena are measured from this
        // moment.
        sceneSince_ = world().time().time;
        arenaSetUp_ = leftArena_ = false;
        doneSeenAt_ = -1;
        nextActionAt_ = world().time().time + kThink;
        if (scene.rfind("Map", 0) == 0) Line("in the arena " + scene);
    }
    // The advert consent question covers every screen until it is answered, as a player would.
    if (GameObject* consent = world().Find("ConsentDialog"); consent && Click("ConsentYes"))
        Line("answered the advert consent question: yes");
    if (plan.skipFirstPractice)
        if (auto* backend = world().Instance<game::BackendManager>()) backend->demoMode = 0;
    // An advert covers the screen: a player closes it as soon as it lets them, and presses
    // nothing of the game under it.
    const AdvertGlance advert = LookAtAdvert(world(), true);
    if (!advert.closed.empty()) Line(advert.closed);
    // Kept in a member because InArena needs it too. Under an advert the scene handling still
    // runs, but login, menu and leaving the arena wait.
    covered_ = advert.covered;
    if (scene == "Login") {
        if (!loginClicked_ && !covered_ && Ready() && Click("GuestLoginButton")) {
            loginClicked_ = true;
            Line("login as guest");
        }
        return;
    }
    if (scene == "Main") {
        auto* nm = world().Instance<game::NetworkManager>();
        if (!nm) return;
        // This must come before the copy loop: NewVisit sets copiedPath_ to 0, and an old count
        // would skip the first steps of the new manager.
        if (nm != seenManager_) {
            seenManager_ = nm;
            NewVisit();
        }
        for (; copiedPath_ < nm->path.size(); ++copiedPath_) Line(nm->path[copiedPath_]);
        if (auto* gs = world().Instance<game::GameSystem>()) {
            // Zero or less keeps the game's own timer.
            if (plan.matchTimerOverride > 0) gs->game_match_timer = plan.matchTimerOverride;
        }
        // With plan.matches at 1, the first counted return makes matchesPlayed 1 and ends the run
        // here. InMenu can also set `done` when it gives up, and then this line is not written.
        if (!done && matchesPlayed >= plan.matches) {
            done = true;
            Line("done: " + std::to_string(matchesPlayed) + " match" + (matchesPlayed == 1 ? "" : "es") + " played");
        }
        if (!done && !covered_) InMenu(*nm);
        return;
    }
    if (scene.rfind("Map", 0) == 0) InArena();
}

// The order of the checks decides which panel is served when several are visible, since nearly
// each branch returns. A failed join comes first, and the choice of the way to play comes last.
void LobbyBot::InMenu(game::NetworkManager& nm) {
    if (!Ready()) return;
    if (Visible("JoinFailedPanel")) {
        GameObject* said = world().Find("JoinFailedText");
        std::string why = said ? said->GetComponent<Text>()->text : std::string();
        // Leaves the bare reason: "Could not enter the room: the room is full" becomes "the room
        // is full". A text that starts otherwise is kept whole.
        if (const std::string shown = "Could not enter the room: "; why.rfind(shown, 0) == 0) why.erase(0, shown.size());
        Click("JoinFailedBackButton");
        if (!plan.joinByName.empty()) {
            // Sent to fill a room: one that filled, closed or went before it came needs it no more;
            // anything else kept it out of the room it was sent to.
            bool overtaken = why.find("the room is full") != std::string::npos ||
                             why.find("the room is closed") != std::string::npos ||
                             why.find("the room no longer exists") != std::string::npos;
            std::string text = "could not enter \"" + plan.joinByName + "\"" + (why.empty() ? "" : ": " + why);
            if (overtaken)
                notNeeded = "not needed: " + text;
            else
                failure = text;
            done = true;
            Line(text + "; staying in the menu");
        }
        return;
    }
    if (Visible("Login_UI_Panel")) {
        GameObject* log = world().Find("ReportLog");
        std::string said = log ? log->GetComponent<Text>()->text : std::string();
        if (!nameTyped_ || said == "This username is already taken!") {
            // The first try uses the plain name and later ones add a number: "Ann", then "Ann 2",
            // then "Ann 3".
            std::string name = plan.playerName + (nameTries_ > 0 ? " " + std::to_string(nameTries_ + 1) : "");
            if (said == "This username is already taken!") Line("the name is taken; trying another");
            Type("PlayerNameInput", name);
            Click("LoginButton");
            Line("typed the name \"" + name + "\"");
            nameTyped_ = true;
            ++nameTries_;
            // The old answer is wiped so that it is not taken for a refusal of the name just sent.
            if (GameObject* l = world().Find("ReportLog")) l->GetComponent<Text>()->text.clear();
        }
        return;
    }
    if (Visible("loading_screen") || Visible("ConnectionIndicator")) return;
    if (world().time().time - sceneSince_ < plan.startDelay) return;
    auto* session = world().GetSystem<net::NetworkSession>();
    bool inRoom = session && session->InRoom();

    if (Visible("InsideRoom_UI_Panel") && inRoom) {
        // The creator starts when the planned players are in; a joiner that the room made its
        // master (the creator left) starts with whoever is still there.
        const int startWith = plan.way == LobbyPlan::Way::PrivateCreate ? plan.startWithPlayers : 2;
        if ((plan.way == LobbyPlan::Way::PrivateCreate || plan.way == LobbyPlan::Way::PrivateJoin) && !startPressed_ &&
            session->IsMasterClient() && session->PlayerCount() >= startWith && Click("StartGameButton")) {
            // Click stands last in the condition, so this is set after a real press; a button that
            // cannot be pressed yet is tried again.
            startPressed_ = true;
            Line("pressed start with " + std::to_string(session->PlayerCount()) + " players");
        }
        return;
    }
    if (Visible("WeaponSelectionPanel")) {
        if (!weaponChosen_) {
            Click("WeaponFrame" + std::to_string(plan.weapon));
            Click("PowerFrame" + std::to_string(plan.power));
            weaponChosen_ = true;
            Line("chose weapon " + std::to_string(plan.weapon) + " and power " + std::to_string(plan.power));
            return;
        }
        if (!joinPressed_) {
            // Set before joining, so the request goes out once per visit even if the panel stays
            // visible.
            joinPressed_ = true;
            if (!plan.joinByName.empty()) {
                // The filler bots go to the room they were sent to, not to a random one. It is
                // a public room: like every public player they count its wait if they become
                // its master.
                nm.OnJoinRoomButtonClicked(plan.joinByName);
                // Joining by name goes past the panel's join button, so the countdown and the
                // change of panels are done here.
                if (nm.countdownTimer) nm.countdownTimer->StartTimer();
                if (nm.countdownText) nm.countdownText->SetActive(true);
                if (nm.WeaponSelectionPanel) nm.WeaponSelectionPanel->SetActive(false);
                if (nm.loading_screen) nm.loading_screen->SetActive(true);
            } else {
                Click("JoinRoomFromSelectionButton");
            }
        }
        return;
    }
    if (Visible("PlayerSelectionPanel")) {
        if (heroChosen_) return;
        // With heroSteps at 2, the first two turns press NextHeroButton and the third selects the
        // hero then shown.
        if (heroStepsDone_ < plan.heroSteps) {
            Click("NextHeroButton");
            ++heroStepsDone_;
            return;
        }
        GameObject* name = world().Find("AvatarName");
        Line("chose the hero " + (name ? name->GetComponent<Text>()->text : std::string("?")));
        Click("SelectHeroButton");
        heroChosen_ = true;
        return;
    }
    if (Visible("CharacterPanel")) return;  // the hero runs into the portal
    if (Visible("EntryPanel")) {
        // Takes Click's result: an unready button is tried again, and a paid fee is not paid twice
        // in one visit. The private panel shares the flag.
        if (!feePaid_) feePaid_ = Click("PayEntryFeeButton");
        return;
    }
    if (Visible("Private_EntryPanel")) {
        if (!feePaid_) feePaid_ = Click("PayPrivateFeeButton");
        return;
    }
    if (Visible("CreateRoom_UI_Panel")) {
        if (!formFilled_) {
            Type("RoomNameInput", plan.roomName);
            Type("RoomPasswordInput", plan.password);
            Type("RoomFeeInput", plan.fee);
            // plan.arena counts from 0 and the frames from 1, so arena 0 is "ArenaFrame1".
            Click("ArenaFrame" + std::to_string(plan.arena + 1));
            formFilled_ = true;
            return;
        }
        Click("CreateRoomButton");
        return;
    }
    if (Visible("EnterPasswordUI")) {
        GameObject* log = world().Find("PasswordLogText");
        std::string said = log ? log->GetComponent<Text>()->text : std::string();
        if (said == "Checking...") return;
        if (!plan.wrongPassword.empty() && !wrongTried_) {
            Type("JoinPasswordInput", plan.wrongPassword);
            Click("EnterPasswordButton");
            wrongTried_ = true;
            Line("typed a wrong password");
            return;
        }
        // After a wrong password the right one waits until the game has answered. Once the right
        // one is sent, any text other than "Checking..." is taken as a refusal and ends the run.
        if (!rightTried_ && (plan.wrongPassword.empty() || !said.empty())) {
            if (!plan.wrongPassword.empty()) Line("the game said \"" + said + "\"");
            Type("JoinPasswordInput", plan.password);
            Click("EnterPasswordButton");
            rightTried_ = true;
            Line("typed the password");
        } else if (rightTried_ && !said.empty()) {
            Line("the game said \"" + said + "\"; giving up");
            failure = said;
            done = true;
            Click("ClosePasswordButton");
        }
        return;
    }
    if (Visible("Room_List_UI_Panel")) {
        auto it = nm.roomListEntries.find(plan.roomName);
        if (it == nm.roomListEntries.end()) return;  // not listed yet
        if (!listSeen_) {
            // A person reads the list before picking a room.
            listSeen_ = true;
            // The first sight of the room only starts a pause; the next turn picks it.
            nextActionAt_ = world().time().time + kThink;
            return;
        }
        GameObject* join = it->second->FindChild("JoinRoomButton");
        if (auto* b = join ? join->GetComponent<Button>() : nullptr) {
            Line("picked \"" + plan.roomName + "\" from the room list");
            listSeen_ = false;
            b->Click();
            nextActionAt_ = world().time().time + kThink;
        }
        return;
    }
    // A bot wears an avatar of its own, picked on the avatar panel as a person picks one.
    if (plan.avatar >= 0 && !avatarChosen_ && !inRoom) {
        if (Visible("AvatarSelectionPanel")) {
            // Set whether or not the click succeeds, so the avatar is tried once and the bot then
            // moves on.
            avatarChosen_ = true;
            if (Click("AvatarChoice" + std::to_string(plan.avatar + 1)))
                Line("chose avatar " + std::to_string(plan.avatar + 1));
            return;
        }
        if (Visible("GameOptions_UI_Panel") && !wayChosen_ && Click("AvatarButton")) return;
    }
    if (Visible("GameOptions_UI_Panel") && !inRoom && !wayChosen_) {
        wayChosen_ = true;
        // A negative startCoins means not noted yet, so the coins of the first visit are kept.
        if (auto* gs = world().Instance<game::GameSystem>(); gs && startCoins < 0) {
            startCoins = gs->playerCoins;
            Line("sets out with " + std::to_string(startCoins) + " coins");
        }
        // A first guess from the plan; InArena replaces it with the mode the arena really runs in.
        practiceVisit_ = false;
        switch (plan.way) {
            case LobbyPlan::Way::Public: Click("PublicMatchButton"); break;
            case LobbyPlan::Way::PrivateCreate: Click("CreatePrivateButton"); break;
            case LobbyPlan::Way::PrivateJoin: Click("RoomListButton"); break;
            case LobbyPlan::Way::Practice:
                practiceVisit_ = true;
                Click("PracticeButton");
                break;
        }
    }
}

void LobbyBot::InArena() {
    GameObject* managerObj = world().Find("GameManager");
    auto* gm = managerObj ? managerObj->GetComponent<game::MobileGameManager>() : nullptr;
    if (!gm) return;
    bool practice = gm->gameSystem && gm->gameSystem->testmodeON;
    // Done once per arena, even under an advert, since the scene change clears the flag. The seed
    // must be in place before FighterBot::Start, which reads it, and `fighter` stays null so that
    // it plays this client's own player.
    if (!arenaSetUp_) {
        arenaSetUp_ = true;
        practiceVisit_ = practice;
        GameObject* player = world().CreateObject("FighterBot");
        auto* fighter = player->AddComponent<FighterBot>();
        fighter->seed = seed;
        fighter->fights = plan.fights && !practice;
        // This bot closes the adverts itself, in every scene; its fighter only lets go under them.
        fighter->closesAdverts = false;
    }
    // After leaving, nothing more is pressed until the scene changes.
    if (leftArena_ || covered_) return;
    double now = world().time().time;
    if (practice) {
        if (now - sceneSince_ >= plan.practiceSeconds) {
            leftArena_ = true;
            Line("leaves the practice arena");
            gm->LeaveRoom();
        }
        return;
    }
    if (gm->DoneBT && gm->DoneBT->activeInHierarchy()) {
        if (doneSeenAt_ < 0) {
            doneSeenAt_ = now;
            lastRank = gm->rankposition;
            // Ranks other than first are recorded with 0 coins, whatever rewardCoins holds.
            lastReward = gm->rankposition == 1 ? gm->rewardCoins : 0;
            Line("match over: rank " + std::to_string(lastRank) + ", " + std::to_string(lastReward) + " coins");
        }
        // The boards fill 2 s after the ranks; then the bot presses done.
        if (now - doneSeenAt_ >= 3) {
            // If the button was first seen at 100.0 s, the press comes from 103.0 s on, and this
            // flag keeps it to a single one.
            leftArena_ = true;
            if (auto* b = gm->DoneBT->GetComponent<Button>()) b->Click();
        }
    }
}

}  // namespace vantrel::bots
