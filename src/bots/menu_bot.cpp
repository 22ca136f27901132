/*
 * Drives the menu by clicking its named buttons and stepping the World until the effect shows.
 * VisitMenu takes reward, upgrade and display name in that order and records the outcomes in a
 * MenuVisit, which Summary turns into one line of text. Tap starts an action and Await pumps
 * frames until a condition holds or its time runs out, so a panel that cannot be opened skips its
 * step and the visit goes on. The reported coin totals come from fresh backend requests, while the
 * choice of upgrade uses the balance GameSystem holds.
 */
#include "bots/menu_bot.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "backend/backend_manager.h"
#include "engine/game_object.h"
#include "engine/ui.h"
#include "platform/backend.h"
#include "engine/world.h"
#include "profile/daily_rewards.h"
#include "profile/game_system.h"
#include "profile/main_menu.h"

namespace vantrel::bots {

namespace {

// The limit of a single Await, not of the whole visit: several slow answers in a row add up.
constexpr auto kWait = std::chrono::seconds(10);

// Checks `done` before the first frame, so a condition that already holds costs nothing. Frames
// must keep running during the wait, because the answers are taken in by the World being stepped.
bool Await(World& world, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!done()) {
        // One last look at the deadline: the previous frame may just have met the condition.
        if (std::chrono::steady_clock::now() >= deadline) return done();
        world.Frame(0);
        // Yields the processor between frames, since the wait is for real time to pass and not for
        // work in this loop.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return true;
}

/// Taps the named active button; false when none is shown.
bool Tap(World& world, const std::string& name) {
    GameObject* obj = world.Find(name);
    Button* b = obj ? obj->GetComponent<Button>() : nullptr;
    if (!b) return false;
    b->Click();
    // A frame of zero game time lets the World act on the click before the caller looks for the
    // result.
    world.Frame(0);
    return true;
}

/// The balance the backend holds now (-1 when it does not answer): what the report states.
int BackendBalance(World& world) {
    auto* client = world.Service<platform::BackendClient>();
    if (!client) return -1;
    // -2 marks an answer still outstanding, apart from -1 for an error. The value is shared with
    // the callbacks because an answer may arrive after the wait has given up and this function has
    // returned.
    auto answer = std::make_shared<int>(-2);
    client->GetUserInventory(
        [answer](const platform::GetUserInventoryResult& r) {
            // An account without an entry for this currency counts as 0 coins, not as a failure.
            const auto it = r.virtualCurrency.find("CO");
            *answer = it == r.virtualCurrency.end() ? 0 : static_cast<int>(it->second);
        },
        [answer](const platform::BackendError&) { *answer = -1; });
    Await(world, [&] { return *answer != -2; });
    // Turns a timeout, still -2 here, into the same -1 as an error.
    return *answer < 0 ? -1 : *answer;
}

/// The backend has answered everything the visit asked (the balance copies agree).
bool Settled(World& world) {
    auto* gs = world.Instance<game::GameSystem>();
    auto* b = world.Instance<game::BackendManager>();
    return gs && b && gs->playerCoins == b->player_coins;
}

}  // namespace

MenuVisit VisitMenu(World& world, const std::string& displayName) {
    MenuVisit v;
    v.inMenu = Await(world, [&] {
        return world.activeScene() == "Main" && !world.sceneLoadPending() && world.Find("MainMenu") &&
               world.Instance<game::GameSystem>();
    });
    if (!v.inMenu) return v;
    auto* gs = world.Instance<game::GameSystem>();
    auto* rewards = world.Instance<game::DailyRewards>();
    v.coinsBefore = BackendBalance(world);

    // The daily reward: the panel knows once the server's date has answered.
    if (rewards && Tap(world, "OpenDailyRewardPanel") && Await(world, [&] { return rewards->decided; })) {
        v.rewardWaiting = rewards->isAvailable && !rewards->claimed;
        // Asked before the claim, so that the difference afterwards is what the claim added;
        // without a waiting reward the request is spared.
        const int before = v.rewardWaiting ? BackendBalance(world) : 0;
        // Read before the tap: a refresh that completes during the tap's own frame then still
        // counts as a new one.
        const int refreshes = gs->balanceRefreshes;
        if (v.rewardWaiting && Tap(world, "ClaimButton")) {
            // Paid, and the balance fetched after the payment has been shown.
            Await(world, [&] { return rewards->claimed && gs->balanceRefreshes > refreshes; });
            v.rewardClaimed = rewards->claimed;
            v.rewardCoins = BackendBalance(world) - before;
        }
    }

    // The cheapest upgrade step the balance pays for.
    if (Tap(world, "OpenUpgradePanel")) {
        // Index of the best kind so far, -1 for none. With 100 coins and prices 150, 80 and 60, it
        // goes from -1 to 1 and then to 2. A negative price is passed over, and on equal prices
        // the earlier kind stays.
        int best = -1;
        for (std::size_t k = 0; k < game::kUpgradeTypes.size(); ++k) {
            const int price = gs->NextUpgradePrice(static_cast<game::UpgradeKind>(k));
            if (price >= 0 && price <= gs->playerCoins &&
                (best < 0 || price < gs->NextUpgradePrice(static_cast<game::UpgradeKind>(best))))
                best = static_cast<int>(k);
        }
        if (best >= 0) {
            const auto kind = static_cast<game::UpgradeKind>(best);
            const std::string type = game::kUpgradeTypes[static_cast<std::size_t>(best)];
            // Price and counter are taken before the tap, so the report names the price of this
            // step and the counter has a value to be compared with.
            const int price = gs->NextUpgradePrice(kind);
            const int bought = gs->upgradesBought;
            if (Tap(world, "Buy " + type) && gs->upgradesBought > bought) {
                // The counter goes up with the tap and falls back to `bought` when the purchase is
                // refused, so the wait ends either on agreeing balances or on the counter's
                // return.
                Await(world, [&] { return Settled(world) || gs->upgradesBought == bought; });
                v.upgradeRefused = gs->upgradesBought == bought;
                if (!v.upgradeRefused) {
                    v.upgradeBought = type;
                    v.upgradePrice = price;
                    v.upgradeValue = gs->UpgradeValue(kind);
                }
            }
        }
    }

    // The display name, typed into the panel's field.
    v.displayName = displayName;
    if (Tap(world, "OpenDisplayNamePanel")) {
        GameObject* field = world.Find("DisplayNameInput");
        GameObject* message = world.Find("DisplayNameMessage");
        if (field && message) {
            field->GetComponent<InputField>()->Type(displayName);
            Text* said = message->GetComponent<Text>();
            Tap(world, "SetDisplayName");
            Await(world, [&] {
                const std::string& t = said->text;
                // The last text is matched by its beginning only, so whatever follows it does not
                // matter. If no known text appears in time, the message is reported as it stands.
                return t == game::MainMenu::kNameSet || t == game::MainMenu::kNameTaken ||
                       t == game::MainMenu::kNameRefused || t.rfind("Not logged in", 0) == 0;
            });
            v.nameMessage = said->text;
        }
    }
    if (GameObject* m = world.Find("MainMenu"))
        if (auto* menu = m->GetComponent<game::MainMenu>()) menu->CloseAll();
    // Lets open balance changes arrive before the closing figure is asked for.
    Await(world, [&] { return Settled(world); });
    v.coinsAfter = BackendBalance(world);
    return v;
}

// Joins the reward, upgrade, name and coin parts in a fixed order. A visit without reward or
// purchase that kept 200 coins reads "no daily reward today, no upgrade affordable, display name
// "Ann": not set; 200 -> 200 coins".
std::string MenuVisit::Summary() const {
    if (!inMenu) return "never reached the menu";
    std::string s;
    if (rewardClaimed)
        s += "claimed the daily reward (+" + std::to_string(rewardCoins) + " coins)";
    else
        s += rewardWaiting ? "could not claim the daily reward" : "no daily reward today";
    s += ", ";
    if (!upgradeBought.empty()) {
        char value[32];
        // %g drops trailing zeros: 110 prints as "110" and 1.5 as "1.5".
        std::snprintf(value, sizeof value, "%g", upgradeValue);
        s += "bought a " + upgradeBought + " step for " + std::to_string(upgradePrice) + " coins (now " + value + ")";
    } else {
        s += upgradeRefused ? "an upgrade was refused by the backend" : "no upgrade affordable";
    }
    s += ", display name \"" + displayName + "\": " + (nameMessage.empty() ? "not set" : nameMessage);
    s += "; " + std::to_string(coinsBefore) + " -> " + std::to_string(coinsAfter) + " coins";
    return s;
}

}  // namespace vantrel::bots
