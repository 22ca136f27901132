#pragma once
// Clients of one process on the front screens: each starts on the login screen, logs in as a
// guest and names itself as a person would, and the tests press the lobby's controls by name.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "backend/backend_manager.h"
#include "bots/local_match.h"
#include "engine/game_object.h"
#include "engine/net/network_session.h"
#include "engine/ui.h"
#include "lobby/network_manager.h"
#include "profile/game_system.h"

namespace vantrel::testing {

class LobbyFixture {
public:
    explicit LobbyFixture(int players, std::uint64_t seed = 1) {
        bots::LocalMatchOptions o;
        o.players = players;
        o.seed = seed;
        o.walkLobby = true;
        // The backend answers in real time: give each frame a little of it.
        o.realTimePerFrameMs = 1;
        match = std::make_unique<bots::LocalMatch>(o);
    }

    bots::LocalMatch& m() { return *match; }
    World& w(int i) { return match->world(i); }
    game::NetworkManager* nm(int i) { return w(i).Instance<game::NetworkManager>(); }
    game::GameSystem* profile(int i) { return w(i).Instance<game::GameSystem>(); }
    game::BackendManager* backend(int i) { return w(i).Instance<game::BackendManager>(); }
    net::NetworkSession& session(int i) { return match->session(i); }

    bool Visible(int i, const std::string& name) {
        GameObject* g = w(i).Find(name);
        return g && g->activeInHierarchy();
    }
    /// Presses a visible control; false when it is not there.
    bool Press(int i, const std::string& name) {
        GameObject* g = w(i).Find(name);
        auto* b = g ? g->GetComponent<Button>() : nullptr;
        if (!b || !g->activeInHierarchy()) return false;
        b->Click();
        return true;
    }
    void TypeIn(int i, const std::string& field, const std::string& text) {
        GameObject* g = w(i).Find(field);
        ASSERT_TRUE(g) << field;
        g->GetComponent<InputField>()->Type(text);
    }
    std::string TextOf(int i, const std::string& name) {
        GameObject* g = w(i).Find(name);
        auto* t = g ? g->GetComponent<Text>() : nullptr;
        return t ? t->text : std::string();
    }
    bool Run(const std::function<bool()>& done, double seconds = 10) { return match->RunUntil(done, seconds); }

    /// Answers the first run's advert consent question with yes.
    bool AnswerConsent(int i) {
        if (!Run([&] { return Visible(i, "ConsentYes"); }, 5)) return false;
        Press(i, "ConsentYes");
        return true;
    }
    /// Guest login and a name, up to the game options; the first-visit practice is switched off.
    bool EnterLobby(int i, const std::string& name) {
        if (!Run([&] { return Visible(i, "GuestLoginButton"); }, 5)) return false;
        Press(i, "GuestLoginButton");
        if (!Run([&] { return w(i).activeScene() == "Main" && Visible(i, "Login_UI_Panel"); }, 10)) return false;
        backend(i)->demoMode = 0;
        TypeIn(i, "PlayerNameInput", name);
        Press(i, "LoginButton");
        // In the menu, connected, with the new account's starting coins on show.
        return Run([&] {
            return Visible(i, "GameOptions_UI_Panel") && !Visible(i, "loading_screen") && profile(i) &&
                   profile(i)->playerCoins > 0;
        }, 10);
    }
    /// The backend's balance, asked afresh.
    int Balance(int i) {
        backend(i)->GetCoinBalance();
        match->RunUntil([] { return false; }, 0.5);
        return backend(i)->player_coins;
    }
    /// From the fee's payment through hero and weapon to the join control.
    bool SelectAndJoin(int i) {
        if (!Run([&] { return Visible(i, "PlayerSelectionPanel"); }, 5)) return false;
        Press(i, "SelectHeroButton");
        if (!Run([&] { return Visible(i, "WeaponSelectionPanel"); }, 10)) return false;
        Press(i, "WeaponFrame1");
        Press(i, "PowerFrame2");
        return Press(i, "JoinRoomFromSelectionButton");
    }

    std::unique_ptr<bots::LocalMatch> match;
};

}  // namespace vantrel::testing
