// The menu scene "Main": the player profile object, the daily-reward panel and the main menu
// with its panels (profile, daily reward, upgrades, friends, leaderboards, referral code,
// feedback, display name) and the update notice. The lobby, selection screens and chat panels
// join it as they are built.

#include <functional>

#include "backend/backend_manager.h"
#include "content/builder_util.h"
#include "content/content.h"
#include "engine/ui_layout.h"
#include "profile/daily_rewards.h"
#include "profile/game_system.h"
#include "profile/main_menu.h"

namespace vantrel::content {

namespace {

// Builds the menu scene. The scene builder creates the GameSystem, MainMenu and DailyRewards
// components, then hands them to one function per panel, which makes the widgets and stores them
// in the components' fields. The menu panels start hidden, and the buttons on the left open them
// by name through MainMenu. Button actions keep no pointer to these three components: they find
// them through the World on the press and do nothing when they are gone. The menu's panel list is
// filled by name lookup, so it must come after the panels are built.
constexpr Color kPanelColour{0.07f, 0.09f, 0.16f, 0.94f};
constexpr Color kButtonColour{0.2f, 0.35f, 0.6f, 1};
constexpr Color kMessageColour{1, 0.85f, 0.35f, 1};

// `active` sets only the starting state. Callers that pass false keep the returned object in a
// field, a capture or the canvas's children, so that it can be shown later.
GameObject* Box(World& w, const std::string& name, GameObject* parent, Vec2 anchor, Vec2 size, Color colour,
                bool active = true) {
    auto* image = Widget<Image>(w, name, parent, anchor, {0, 0}, size);
    image->color = colour;
    image->gameObject().SetActive(active);
    return &image->gameObject();
}

// Takes any callable without arguments, so an action can carry its own data, such as an upgrade
// type or a panel name. Whatever it captures must stay valid as long as the button can be pressed;
// capture by value, not by reference to a builder's locals.
Button* MenuButton(World& w, const std::string& name, GameObject* parent, Vec2 anchor, const std::string& caption,
                   std::function<void()> action, Vec2 size = {200, 40}, int fontSize = 18) {
    auto* button = Widget<Button>(w, name, parent, anchor, {0, 0}, size);
    auto* image = button->gameObject().AddComponent<Image>();
    image->rect = button->rect;
    image->color = kButtonColour;
    Label(w, name + " Label", &button->gameObject(), {0.5f, 0.5f}, {0, 0}, caption, fontSize, size);
    button->onClick.push_back(std::move(action));
    return button;
}

// `limit` goes to characterLimit unchecked, so callers choose it: 254 for the friend search, 64
// for a referral code, 0 for the display name.
InputField* Field(World& w, const std::string& name, GameObject* parent, Vec2 anchor, Vec2 size, int limit) {
    auto* input = Widget<InputField>(w, name, parent, anchor, {0, 0}, size);
    input->characterLimit = limit;
    return input;
}

/// A panel of the menu: a box with a title, shown on the right of the menu buttons.
GameObject* MenuPanel(World& w, const std::string& name, GameObject* canvas, const std::string& title) {
    GameObject* panel = Box(w, name, canvas, {0.6f, 0.47f}, {820, 580}, kPanelColour, false);
    Label(w, name + " Title", panel, {0.5f, 0.94f}, {0, 0}, title, 26, {700, 40});
    return panel;
}

void BuildProfilePanel(World& w, GameObject* canvas, game::GameSystem* gs) {
    GameObject* p = MenuPanel(w, "ProfilePanel", canvas, "Profile and statistics");
    gs->levelText = Label(w, "LevelText", p, {0.5f, 0.8f}, {0, 0}, "", 22, {600, 32});
    gs->totalmatchesText = Label(w, "TotalMatches", p, {0.5f, 0.7f}, {0, 0}, "", 20, {600, 30});
    gs->matchwinsText = Label(w, "MatchWins", p, {0.5f, 0.62f}, {0, 0}, "", 20, {600, 30});
    gs->matchlostText = Label(w, "MatchLost", p, {0.5f, 0.54f}, {0, 0}, "", 20, {600, 30});
    gs->matchdrawText = Label(w, "MatchDraws", p, {0.5f, 0.46f}, {0, 0}, "", 20, {600, 30});
    gs->killsText = Label(w, "Kills", p, {0.5f, 0.38f}, {0, 0}, "", 20, {600, 30});
    gs->survivesText = Label(w, "Survives", p, {0.5f, 0.3f}, {0, 0}, "", 20, {600, 30});
    Label(w, "ProfileHint", p, {0.5f, 0.14f}, {0, 0},
          "The level rises with Attacker kills or Defender survivals", 16, {700, 28});
}

void BuildDailyRewardPanel(World& w, GameObject* canvas, game::DailyRewards* rewards) {
    GameObject* p = MenuPanel(w, "DailyRewardPanel", canvas, "Daily reward");
    // RewardDialog is the same object that the menu later lists as DailyRewardPanel, so both
    // DailyRewards and MainMenu hold it and either can change whether it shows.
    rewards->RewardDialog = p;
    rewards->DayText = Label(w, "RewardDay", p, {0.5f, 0.78f}, {0, 0}, "", 22, {600, 32});
    rewards->RewardValue = Label(w, "RewardValue", p, {0.5f, 0.6f}, {0, 0}, "0", 48, {600, 60});
    Label(w, "RewardCoinsCaption", p, {0.5f, 0.5f}, {0, 0}, "coins, once every server day", 18, {600, 30});
    World* world = &w;
    // gameObject() returns a reference and the & applies to the whole chain, so ClaimButton holds
    // the button's object, not the Button component. Switching that object off takes the caption
    // along.
    rewards->ClaimButton = &MenuButton(w, "ClaimButton", p, {0.5f, 0.34f}, "Claim", [world] {
                                if (auto* r = world->Instance<game::DailyRewards>()) r->ClaimCoins();
                            })->gameObject();
    rewards->NextRewardText = Label(w, "NextRewardText", p, {0.5f, 0.18f}, {0, 0}, "", 20, {700, 30});
}

// Builds one row per entry of kUpgradeTypes. The index k ties together the type, its caption, its
// info text and the GameSystem slots for info, blocks and price. kCaptions and kInfo have five
// entries in that same order, so a new or moved type needs the same change in both; a sixth type
// without it would read past their ends.
void BuildUpgradePanel(World& w, GameObject* canvas, game::GameSystem* gs) {
    GameObject* p = MenuPanel(w, "UpgradePanel", canvas, "Upgrades for your next match");
    static constexpr const char* kCaptions[] = {"Health", "Damage", "Speed", "Recharge time", "Power uses"};
    static constexpr const char* kInfo[] = {
        "More health to start every round with", "More damage from every blow and weapon hit",
        "Run faster", "The power bar fills faster", "More special attacks and defense powers per round"};
    World* world = &w;
    for (std::size_t k = 0; k < game::kUpgradeTypes.size(); ++k) {
        // A copy of the type, which the Buy action copies again, so the action does not depend on
        // this loop's variables.
        const std::string type = game::kUpgradeTypes[k];
        // Rows go down from 0.8 by 0.12: the first is at 0.8 and the fifth at 0.8 - 0.48 = 0.32.
        // That leaves the space below for the info box at 0.22 and the two coin messages.
        const float y = 0.8f - 0.12f * static_cast<float>(k);
        Label(w, "Upgrade " + type + " Caption", p, {0.11f, y}, {0, 0}, kCaptions[k], 18, {180, 30});
        // A "?" shows what the upgrade does for 5 s.
        GameObject* info = Box(w, "Upgrade " + type + " Info", p, {0.5f, 0.22f}, {700, 40}, Color{0.2f, 0.3f, 0.5f, 0.95f},
                               false);
        Label(w, "Upgrade " + type + " Info Text", info, {0.5f, 0.5f}, {0, 0}, kInfo[k], 18, {680, 30});
        // GameSystem keeps the Image, while the button below passes the object. The info boxes of
        // all rows share one position, so two shown together would cover each other.
        gs->upgradeInfo[k] = info->GetComponent<Image>();
        MenuButton(
            w, "Info " + type, p, {0.215f, y}, "?",
            [world, info] {
                if (auto* g = world->Instance<game::GameSystem>()) g->PopDisplayPanel(info);
            },
            {30, 30}, 16);
        auto& bar = gs->upgradeBlocks[k];
        // Emptied first so that the bar ends with exactly the ten blocks made here, in
        // left-to-right order; block b is at index b.
        bar.clear();
        for (int b = 0; b < 10; ++b) {
            // A step of 0.042 on a width of 820 is about 34.4, so blocks 28 wide have gaps of
            // about 6. The tenth is centred at 0.27 + 0.378 = 0.648 and ends near 545, before the
            // price label begins near 578.
            auto* block = Widget<Image>(w, "Upgrade " + type + " Block " + std::to_string(b), p,
                                        {0.27f + 0.042f * static_cast<float>(b), y}, {0, 0}, {28, 22});
            // The colour is copied while the panel is built, so a later change of unlitBlock does
            // not recolour these blocks by itself.
            block->color = gs->unlitBlock;
            bar.push_back(block);
        }
        gs->upgradeCoins[k] = Label(w, "Upgrade " + type + " Price", p, {0.79f, y}, {0, 0}, "", 16, {140, 30});
        MenuButton(
            w, "Buy " + type, p, {0.92f, y}, "Buy",
            [world, type] {
                if (auto* g = world->Instance<game::GameSystem>()) g->IncrementBar(type);
            },
            {80, 34});
    }
    gs->coinsmessage1 = Label(w, "CoinsMessage1", p, {0.5f, 0.16f}, {0, 0}, "Not enough coins for this hero upgrade!", 18,
                              {700, 30});
    // This field is a handle that is resolved through the World, unlike plain pointers such as
    // result_msg. The label was made just above, so the result is used without a null check. The
    // text is fixed and the object starts hidden, so the message appears by activating it.
    gs->coinsmessage1.Get(w)->color = kMessageColour;
    gs->coinsmessage1.Get(w)->gameObject().SetActive(false);
    gs->coinsmessage2 = Label(w, "CoinsMessage2", p, {0.5f, 0.1f}, {0, 0}, "Not enough coins for this weapon upgrade!",
                              18, {700, 30});
    gs->coinsmessage2.Get(w)->color = kMessageColour;
    gs->coinsmessage2.Get(w)->gameObject().SetActive(false);
    Label(w, "UpgradeHint", p, {0.5f, 0.04f}, {0, 0}, "Bought steps last for the coming match", 14, {700, 24});
}

void BuildFriendsPanel(World& w, GameObject* canvas, game::MainMenu* menu) {
    GameObject* p = MenuPanel(w, "FriendsPanel", canvas, "Friends");
    World* world = &w;
    // Turns a MainMenu call into a button action without arguments. The action finds the object
    // named "MainMenu" on the press, then its component, and skips the call if either is missing.
    // It holds `f` by value, since `with` itself is gone once the panel is built.
    auto with = [world](std::function<void(game::MainMenu&)> f) {
        return [world, f] {
            if (GameObject* m = world->Find("MainMenu"))
                if (auto* mm = m->GetComponent<game::MainMenu>()) f(*mm);
        };
    };
    // One field serves five buttons: "Add" calls AddFriendByIdOrName, which is told no id type,
    // while the four "By" buttons call AddFriendBy with a fixed type.
    menu->friendInput = Field(w, "friendsearch", p, {0.36f, 0.84f}, {500, 36}, 254);
    MenuButton(w, "AddFriendButton", p, {0.84f, 0.84f}, "Add", with([](game::MainMenu& m) { m.AddFriendByIdOrName(); }),
               {160, 36});
    using T = game::FriendIdType;
    MenuButton(w, "AddById", p, {0.14f, 0.75f}, "By id", with([](game::MainMenu& m) { m.AddFriendBy(T::PlayerId); }),
               {150, 32}, 15);
    MenuButton(w, "AddByUsername", p, {0.34f, 0.75f}, "By user name",
               with([](game::MainMenu& m) { m.AddFriendBy(T::Username); }), {150, 32}, 15);
    MenuButton(w, "AddByEmail", p, {0.54f, 0.75f}, "By e-mail", with([](game::MainMenu& m) { m.AddFriendBy(T::Email); }),
               {150, 32}, 15);
    MenuButton(w, "AddByDisplayName", p, {0.74f, 0.75f}, "By display name",
               with([](game::MainMenu& m) { m.AddFriendBy(T::DisplayName); }), {150, 32}, 15);
    MenuButton(w, "RefreshFriends", p, {0.91f, 0.75f}, "Refresh", with([](game::MainMenu& m) { m.RefreshFriends(); }),
               {110, 32}, 15);
    menu->friendMessage = Label(w, "FriendMessage", p, {0.5f, 0.67f}, {0, 0}, "", 17, {760, 28});
    menu->friendMessage.Get(w)->color = kMessageColour;
    // No field is given this list here, unlike leaderboardList, so keep its name: a lookup by name
    // depends on it.
    GameObject* list = Box(w, "FriendLayoutGroup", p, {0.5f, 0.33f}, {760, 330}, Color{0, 0, 0, 0.3f});
    // Goes with the 24-high rows of the FriendListing template; change the two together.
    list->AddComponent<VerticalLayout>()->spacing = 26;
}

void BuildLeaderboardsPanel(World& w, GameObject* canvas, game::MainMenu* menu) {
    GameObject* p = MenuPanel(w, "LeaderboardsPanel", canvas, "Leaderboards");
    World* world = &w;
    // Makes an action for one statistic. The string is the key given to OpenLeaderboard and
    // differs from the caption: "Attacker kills" opens "TotalKills". Changing a caption is
    // harmless, but changing a key asks for another board.
    auto open = [world](const std::string& statistic) {
        return [world, statistic] {
            if (GameObject* m = world->Find("MainMenu"))
                if (auto* mm = m->GetComponent<game::MainMenu>()) mm->OpenLeaderboard(statistic);
        };
    };
    MenuButton(w, "BoardWins", p, {0.25f, 0.87f}, "Wins", open("Wins"), {170, 34}, 16);
    MenuButton(w, "BoardKills", p, {0.5f, 0.87f}, "Attacker kills", open("TotalKills"), {170, 34}, 16);
    MenuButton(w, "BoardSurvivals", p, {0.75f, 0.87f}, "Defender survivals", open("Survivals"), {170, 34}, 16);
    menu->leaderboardTitle = Label(w, "LeaderboardTitle", p, {0.5f, 0.8f}, {0, 0}, "", 18, {600, 28});
    menu->ownRankText = Label(w, "OwnRank", p, {0.5f, 0.04f}, {0, 0}, "", 17, {600, 26});
    menu->ownRankText.Get(w)->color = kMessageColour;
    GameObject* list = Box(w, "LeaderboardList", p, {0.5f, 0.41f}, {760, 420}, Color{0, 0, 0, 0.3f}, false);
    // One box is both the list that is shown or hidden and the container for the rows. It starts
    // hidden, so opening the panel alone shows the board buttons without an empty box.
    menu->leaderboardList = list;
    menu->leaderboardContainer = list;
    // Goes with the 16-high LeaderboardListing rows. At 16.5 per row, 25 rows take 412.5 of the
    // box's 420.
    list->AddComponent<VerticalLayout>()->spacing = 16.5f;
}

void BuildReferralPanel(World& w, GameObject* canvas, game::GameSystem* gs, game::MainMenu* menu) {
    GameObject* p = MenuPanel(w, "ReferralPanel", canvas, "Referral code");
    menu->ownCodeText = Label(w, "OwnReferralCode", p, {0.5f, 0.78f}, {0, 0}, "", 18, {760, 30});
    Label(w, "ReferralHint", p, {0.5f, 0.68f}, {0, 0}, "Enter a friend's code: you both get bonus coins", 18,
          {760, 30});
    auto* input = Field(w, "ReferralInput", p, {0.5f, 0.55f}, {520, 38}, 64);
    // GameSystem keeps the field's object, while the Apply action captures the InputField, which
    // ApplyReferral takes as its argument. Both belong to this panel, so the captured pointer
    // lasts as long as the button beside it.
    gs->ReferralInput = &input->gameObject();
    World* world = &w;
    gs->ApplyBT = &MenuButton(w, "ApplyBT", p, {0.5f, 0.42f}, "Apply", [world, input] {
                       if (auto* g = world->Instance<game::GameSystem>()) g->ApplyReferral(input);
                   })->gameObject();
    gs->result_msg = Label(w, "ReferralResult", p, {0.5f, 0.3f}, {0, 0}, "", 20, {700, 30});
    gs->result_msg->color = kMessageColour;
}

void BuildFeedbackPanel(World& w, GameObject* canvas, game::GameSystem* gs) {
    GameObject* p = MenuPanel(w, "FeedbackPanel", canvas, "Feedback");
    gs->FeedbackPanel = p;
    Label(w, "FeedbackHint", p, {0.5f, 0.75f}, {0, 0}, "Tell us what you think of the game (at most 1000 characters)",
          18, {760, 30});
    // The limit comes from kMaxFeedbackChars, but the 1000 in the hint above is written by hand,
    // so change both together.
    gs->feedbackText = Field(w, "FeedbackText", p, {0.5f, 0.6f}, {740, 40}, static_cast<int>(game::kMaxFeedbackChars));
    World* world = &w;
    MenuButton(w, "SubmitFeedback", p, {0.5f, 0.45f}, "Send", [world] {
        if (auto* g = world->Instance<game::GameSystem>()) g->SubmitFeedback();
    });
}

void BuildDisplayNamePanel(World& w, GameObject* canvas, game::MainMenu* menu) {
    GameObject* p = MenuPanel(w, "DisplayNamePanel", canvas, "Display name");
    Label(w, "DisplayNameHint", p, {0.5f, 0.75f}, {0, 0}, "The name other players see: 1 to 25 characters", 18,
          {760, 30});
    // SubmitDisplayName takes no arguments, so the field is stored in MainMenu instead of being
    // captured by the button.
    menu->nameInput = Field(w, "DisplayNameInput", p, {0.5f, 0.6f}, {520, 38}, 0);
    World* world = &w;
    MenuButton(w, "SetDisplayName", p, {0.5f, 0.47f}, "Set name", [world] {
        if (GameObject* m = world->Find("MainMenu"))
            if (auto* mm = m->GetComponent<game::MainMenu>()) mm->SubmitDisplayName();
    });
    menu->nameMessage = Label(w, "DisplayNameMessage", p, {0.5f, 0.34f}, {0, 0}, "", 20, {760, 30});
    menu->nameMessage.Get(w)->color = kMessageColour;
}

}  // namespace

void AddMenu(ContentRegistry& registry, const Tuning& tuning) {
    // The builder runs later than this function, when `tuning` may no longer exist, so it captures
    // its own copy of the profile part.
    game::ProfileTuning profile = tuning.profile;
    registry.AddScene("Main", [profile](World& w) {
        GameObject* obj = w.CreateObject("GameSystem");
        auto* gs = obj->AddComponent<game::GameSystem>();
        // Applied before the panels are built, because their builders read values from this
        // component, such as unlitBlock.
        gs->ApplyTuning(profile);
        GameObject* canvas = w.CreateObject("MenuCanvas");
        canvas->AddComponent<Canvas>();
        Box(w, "MenuBackground", canvas, {0.5f, 0.5f}, {1280, 720}, Color{0.1f, 0.13f, 0.22f, 1});
        Label(w, "MenuTitle", canvas, {0.2f, 0.95f}, {0, 0}, "Vantrel: Attackers & Defenders", 26, {480, 40});

        // The object's name is part of the contract: the friends, leaderboard, display-name and
        // panel buttons find it with Find("MainMenu").
        auto* menu = w.CreateObject("MainMenu")->AddComponent<game::MainMenu>();
        menu->screen = canvas;
        menu->playerNameText = Label(w, "PlayerNameText", canvas, {0.55f, 0.95f}, {0, 0}, "", 20, {360, 32});
        Label(w, "MenuCoinsCaption", canvas, {0.82f, 0.95f}, {0, 0}, "Coins", 20, {100, 30});
        gs->menuCoins = Label(w, "MenuCoins", canvas, {0.9f, 0.95f}, {0, 0}, "0", 24, {120, 30});
        gs->menuCoins->color = Color{1, 0.85f, 0.2f, 1};

        World* world = &w;
        static constexpr const char* kCaptions[] = {"Profile",      "Daily Reward", "Upgrades", "Friends",
                                                    "Leaderboards", "Referral",     "Feedback", "Display Name"};
        // kCaptions is matched to kMenuPanels by index, so both need the same order and length.
        // Button i stands at 0.84 - 0.09 * i: "Daily Reward", at index 1, gets 0.75, the height
        // written out for RewardIcon below. Reordering the panels means moving that icon too.
        for (std::size_t i = 0; i < game::kMenuPanels.size(); ++i) {
            const std::string panel = game::kMenuPanels[i];
            MenuButton(w, "Open" + panel, canvas, {0.1f, 0.84f - 0.09f * static_cast<float>(i)}, kCaptions[i],
                       [world, panel] {
                           if (GameObject* m = world->Find("MainMenu"))
                               if (auto* mm = m->GetComponent<game::MainMenu>()) mm->OpenPanel(panel);
                       });
        }

        GameObject* rewardsObject = w.CreateObject("DailyRewards");
        auto* rewards = rewardsObject->AddComponent<game::DailyRewards>();
        // The reward icon sits on the menu's daily-reward button.
        rewards->RewardIcon = Box(w, "RewardIcon", canvas, {0.19f, 0.75f}, {18, 18}, Color{1, 0.8f, 0.1f, 1}, false);

        BuildProfilePanel(w, canvas, gs);
        BuildDailyRewardPanel(w, canvas, rewards);
        BuildUpgradePanel(w, canvas, gs);
        BuildFriendsPanel(w, canvas, menu);
        BuildLeaderboardsPanel(w, canvas, menu);
        BuildReferralPanel(w, canvas, gs, menu);
        BuildFeedbackPanel(w, canvas, gs);
        BuildDisplayNamePanel(w, canvas, menu);
        // Runs after all the Build functions, because it looks the panels up among the canvas's
        // children. The names passed to MenuPanel must match kMenuPanels exactly, and the lookup
        // has to reach objects that are still inactive.
        for (const char* name : game::kMenuPanels) menu->panels.push_back({name, canvas->FindChild(name)});

        // Messages that outlive their panel (the feedback box closes when it sends).
        gs->feedbackMessage = Label(w, "MenuMessage", canvas, {0.6f, 0.06f}, {0, 0}, "", 18, {800, 28});
        gs->feedbackMessage.Get(w)->color = kMessageColour;

        GameObject* update = Box(w, "UpdateGame_Panel", canvas, {0.5f, 0.5f}, {560, 220}, Color{0.3f, 0.12f, 0.1f, 0.97f},
                                 false);
        Label(w, "UpdateGameText", update, {0.5f, 0.7f}, {0, 0}, "A new version of the game is out: please update", 20,
              {520, 30});
        // Finds the notice by its object name, so renaming "UpdateGame_Panel" needs the same
        // change here. It only hides the notice; updateGamePanel still points to it, so it can be
        // shown again.
        MenuButton(w, "UpdateGameLater", update, {0.5f, 0.28f}, "Later", [world] {
            if (GameObject* u = world->Find("UpdateGame_Panel")) u->SetActive(false);
        });
        gs->updateGamePanel = update;
        // The chat on a canvas of its own above the lobby's screens: a friend's invitation, the
        // friends list opened from the waiting room, and the chat itself show over them.
        GameObject* chatCanvas = w.CreateObject("ChatCanvas");
        chatCanvas->AddComponent<Canvas>()->sortingOrder = 20;
        AddChatPanel(w, chatCanvas);
    });
}

}  // namespace vantrel::content
