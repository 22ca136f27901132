#pragma once
// A logged-in guest in the menu "Main" on the embedded backend, with the menu's widgets at hand.

#include "game_backend/game_backend_fixture.h"
#include "profile/daily_rewards.h"
#include "profile/game_system.h"
#include "profile/main_menu.h"

namespace vantrel::testing {

class MenuTest : public GameBackendTest {
protected:
    /// Logs `c` in as a guest and waits until the menu has started and shows the backend's balance.
    bool EnterMenu(TestClient& c) {
        if (!LoginAsGuest(c)) return false;
        c.world->Frame(kFrame);
        return Settle(c) && Profile(c) && Profile(c)->playerCoins == c.backend()->player_coins;
    }
    static game::GameSystem* Profile(const TestClient& c) { return c.world->Instance<game::GameSystem>(); }
    static game::DailyRewards* Rewards(const TestClient& c) { return c.world->Instance<game::DailyRewards>(); }
    static game::MainMenu* Menu(const TestClient& c) { return c.Find<game::MainMenu>("MainMenu"); }
    /// The named text of the scene, active or not.
    static Text* TextOf(const TestClient& c, const std::string& name) {
        for (GameObject* obj : c.world->AllObjects())
            if (obj->name() == name && !obj->destroyed())
                if (auto* t = obj->GetComponent<Text>()) return t;
        return nullptr;
    }
};

}  // namespace vantrel::testing
