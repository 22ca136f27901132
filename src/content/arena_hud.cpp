// The arena's HUD. Every element is placed by an anchor at the corner or edge it belongs to and
// an offset in reference pixels (1280 x 720, y up), so the layout holds from 800 x 600 to
// 1920 x 1080 and from 2 to 8 players:
//   top left      the Attacker slot, then the defender list (up to 8 rows) below it
//   top centre    the match clock and the role line; the wait panel under them
//   top right     settings, quit and voice buttons
//   bottom left   the stick
//   bottom centre the health bar and the recharge bar
//   bottom right  the touch buttons of the shown control panel, counters above them
// The result, quit, settings and loading panels sit outside the play layer, which is hidden
// while one of them shows.

#include "content/arena_hud.h"

#include "engine/scene_components.h"

#include "content/builder_util.h"
#include "content/content.h"
#include "fighter/touch_buttons.h"
#include "match/hud/hud_view.h"
#include "match/hud/settings_panel.h"
#include "match/mobile_game_manager.h"

namespace vantrel::content {

namespace {

// Anchors are fractions of the parent, so {1, 1} is its top right corner, and the offset leads
// from there to the element's centre. Offsets from a top or right edge are therefore negative: the
// voice button at {-44, -40}, 60 wide, ends 14 pixels short of the right edge.
constexpr Vec2 kTopLeft{0, 1}, kTopCentre{0.5f, 1}, kTopRight{1, 1};
constexpr Vec2 kBottomLeft{0, 0}, kBottomCentre{0.5f, 0}, kBottomRight{1, 0};
constexpr float kTouchButton = 84;

// Returns the object and not the image, because callers hang children on it and switch it on and
// off. A panel created inactive still takes children; they come into view with it.
GameObject* Panel(World& w, const std::string& name, GameObject* parent, Vec2 anchor, Vec2 offset, Vec2 size,
                  Color colour, bool active) {
    auto* img = Widget<Image>(w, name, parent, anchor, offset, size);
    img->color = colour;
    img->gameObject().SetActive(active);
    return &img->gameObject();
}

/// A plain button with a face colour and a centred label.
Button* TextButton(World& w, const std::string& name, GameObject* parent, Vec2 anchor, Vec2 offset, Vec2 size,
                   const std::string& label, Color face, int fontSize = 16) {
    auto* b = Widget<Button>(w, name, parent, anchor, offset, size);
    auto* img = b->gameObject().AddComponent<Image>();
    // Button and Image sit on the same object but each has a rect of its own. Without the copy,
    // the drawn face would not match the area that takes the press.
    img->rect = b->rect;
    img->color = face;
    // The label is 8 pixels smaller than the button each way, a margin of 4 per side: a 60 by 60
    // button gets a 52 by 52 label.
    Label(w, name + " Label", &b->gameObject(), {0.5f, 0.5f}, {0, 0}, label, fontSize, {size.x - 8, size.y - 8});
    return b;
}

/// A touch button of the match: an icon above a small label.
template <class B>
B* TouchButton(World& w, const std::string& name, GameObject* parent, Vec2 offset, const std::string& icon) {
    // The children are named after the button, such as "Fist Icon" and "Fist Label". IconOf and
    // practiceCaption find them again by these names, so a change to the pattern must be made in
    // all three places.
    auto* button = Widget<Button>(w, name, parent, kBottomRight, offset, {kTouchButton, kTouchButton});
    auto* img = button->gameObject().AddComponent<Image>();
    img->rect = button->rect;
    img->color = Color{1, 1, 1, 0.35f};
    auto* iconImage = Widget<Image>(w, name + " Icon", &button->gameObject(), {0.5f, 0.6f}, {0, 0}, {44, 44});
    iconImage->sprite = icon;
    Label(w, name + " Label", &button->gameObject(), {0.5f, 0.16f}, {0, 0}, name, 12, {kTouchButton - 8, 16});
    // The component returned shares its object with the Button, which is how BuildControls gets
    // back to the Button to add press handlers.
    return button->gameObject().AddComponent<B>();
}

// Finds the child that TouchButton named after the button, so it works only while the object keeps
// the name it was built with. A null button or a missing child gives null.
Image* IconOf(Component* button) {
    GameObject* icon = button ? button->gameObject().FindChild(button->gameObject().name() + " Icon") : nullptr;
    return icon ? icon->GetComponent<Image>() : nullptr;
}

void BuildTopBar(World& w, game::MobileGameManager& gm, GameObject* play) {
    auto& hud = gm.hud;
    GameObject* attacker = Panel(w, "AttackerSlot", play, kTopLeft, {130, -40}, {240, 62}, Color{0.45f, 0.08f, 0.05f, 0.55f}, true);
    hud.attackerAvatar = Widget<Image>(w, "AttackerAvatar", attacker, {0, 0.5f}, {32, 0}, {50, 50});
    hud.attackerAvatar->color = Color{1, 1, 1, 0.25f};  // faint until the round's Attacker is named
    Text* tag = Label(w, "AttackerLabel", attacker, {0.62f, 0.76f}, {0, 0}, "ATTACKER", 12, {160, 16});
    tag->color = Color{1, 0.65f, 0.3f, 1};
    hud.attackerName = Label(w, "AttackerName", attacker, {0.62f, 0.36f}, {0, 0}, "", 16, {160, 24});
    // Row i is centred 92 + 36 * i pixels below the top. The step of 36 leaves 4 pixels between
    // rows 32 high; the first row starts at 76, just under the Attacker slot's lower edge at 71,
    // and row 7 ends at 360. The three lists grow together, so one index gives the slot, avatar
    // and name of the same defender.
    for (int i = 0; i < 8; ++i) {
        GameObject* slot = Panel(w, "DefenderSlot " + std::to_string(i), play, kTopLeft,
                                 {110, -92.0f - 36.0f * static_cast<float>(i)}, {200, 32}, Color{0, 0.05f, 0.2f, 0.45f}, false);
        hud.defenderSlots.push_back(slot);
        hud.defenderAvatars.push_back(Widget<Image>(w, "DefenderAvatar", slot, {0, 0.5f}, {18, 0}, {28, 28}));
        hud.defenderNames.push_back(Label(w, "DefenderName", slot, {0.58f, 0.5f}, {0, 0}, "", 14, {150, 22}));
    }
    hud.timerText = Label(w, "TimerText", play, kTopCentre, {0, -28}, "00:00", 28, {140, 40});
    hud.roleText = Label(w, "RoleText", play, kTopCentre, {0, -66}, "", 20, {320, 26});

    auto* voice = Widget<Button>(w, "VoiceButton", play, kTopRight, {-44, -40}, {60, 60});
    gm.voice_button = voice->gameObject().AddComponent<Image>();
    gm.voice_button->rect = voice->rect;
    // The sprite is set from voice_on as it stands now, so voice_on has to be filled before
    // BuildHud runs.
    gm.voice_button->sprite = gm.voice_on;
    gm.voice_button->color = Color{0.2f, 0.2f, 0.3f, 0.6f};
    // The handler holds a reference to the manager and runs long after this function has returned,
    // so the manager must outlive the HUD. The three buttons here step by 68 pixels, which leaves
    // 8 between them.
    Button* quit = TextButton(w, "QuitButton", play, kTopRight, {-112, -40}, {60, 60}, "Quit", Color{0.2f, 0.2f, 0.3f, 0.6f}, 14);
    quit->onClick.push_back([&gm] { gm.ShowQuitPanel(); });
    Button* settings = TextButton(w, "SettingsButton", play, kTopRight, {-180, -40}, {60, 60}, "Setup", Color{0.2f, 0.2f, 0.3f, 0.6f}, 14);
    settings->onClick.push_back([&gm] {
        // The panel is looked up at the click, not when the handler is added: BuildPanels creates
        // it only after BuildTopBar is done, so a pointer copied here would miss it.
        if (gm.hud.settingsPanel) gm.hud.settingsPanel->SetActive(true);
    });

    gm.waitPanel = Panel(w, "WaitPanel", play, kTopCentre, {0, -124}, {420, 64}, Color{0, 0, 0, 0.55f}, false);
    Label(w, "WaitText", gm.waitPanel, {0.5f, 0.7f}, {0, 0}, "Wait for the next round", 18, {400, 26});
    Label(w, "WatchingText", gm.waitPanel, {0.5f, 0.27f}, {0, 0}, "", 14, {400, 20});
    hud.readyPanel = Panel(w, "ReadyPanel", play, {0.5f, 0.6f}, {0, 0}, {260, 120}, Color{0, 0, 0, 0.5f}, false);
    hud.readyText = Label(w, "ReadyText", hud.readyPanel, {0.5f, 0.5f}, {0, 0}, "10", 48, {200, 60});
}

void BuildControls(World& w, game::MobileGameManager& gm, GameObject* play) {
    auto& hud = gm.hud;
    GameObject* healthBack = Panel(w, "HealthBack", play, kBottomCentre, {-190, 30}, {300, 20}, Color{0.2f, 0, 0, 0.7f}, true);
    hud.healthBar = Widget<Image>(w, "HealthFill", healthBack, {0.5f, 0.5f}, {0, 0}, {300, 20});
    hud.healthBar->color = Color{0.1f, 0.9f, 0.2f, 1};
    GameObject* rechargeBack = Panel(w, "RechargeBack", play, kBottomCentre, {150, 30}, {200, 14}, Color{0, 0, 0.3f, 0.7f}, true);
    gm.rechargebar = Widget<Image>(w, "RechargeFill", rechargeBack, {0.5f, 0.5f}, {0, 0}, {200, 14});
    gm.rechargebar->color = Color{0.3f, 0.6f, 1, 1};

    auto* stick = Widget<Joystick>(w, "Fixed Joystick", play, kBottomLeft, {150, 150}, {180, 180});
    stick->gameObject().AddComponent<Image>()->color = Color{1, 1, 1, 0.2f};

    // Both control panels start hidden and occupy the same corner. Each has its own Jump, Roll and
    // Power under the same names, so a search by name across the HUD is ambiguous; reach the
    // buttons through the pointers kept in hud.
    hud.attackControlPanel = w.CreateObject("AttackControls", play);
    hud.attackControlPanel->SetActive(false);
    hud.defenseControlPanel = w.CreateObject("DefenseControls", play);
    hud.defenseControlPanel->SetActive(false);
    GameObject* a = hud.attackControlPanel;
    GameObject* d = hud.defenseControlPanel;
    // Columns count leftwards from the right edge and rows upwards from the bottom. The step of 96
    // leaves 12 pixels between buttons of 84, and the outermost ones end 60 - 42 = 18 pixels from
    // the edge.
    constexpr float c0 = -60, c1 = -156, c2 = -252, r0 = 60, r1 = 156, r2 = 252;
    hud.attackerJump = TouchButton<game::FixedButton>(w, "Jump", a, {c0, r0}, "icon_jump");
    hud.attackerJump->CType = "jump";
    hud.attackerRoll = TouchButton<game::FixedButton>(w, "Roll", a, {c1, r0}, "icon_roll");
    hud.attackerRoll->CType = "roll";
    // The order of this table is fixed by the code below, which reaches into attackerButtons by
    // number: 0 Fist, 1 Kick, 2 Fire, 3 Attack, 5 Switch. Add new entries at the end, or the
    // handlers, captions and icons land on the wrong buttons.
    const struct {
        const char* name;
        Vec2 at;
        const char* icon;
    } attack[] = {{"Fist", {c1, r1}, "icon_fist_bare"}, {"Kick", {c2, r0}, "icon_kick"},
                  {"Fire", {c2, r1}, "icon_fire"},      {"Attack", {c0, r1}, "icon_ult_sword"},
                  {"Power", {c0, r2}, "icon_power"},    {"Switch", {c1, r2}, "icon_switch"}};
    for (auto& b : attack) hud.attackerButtons.push_back(TouchButton<game::AttackFixedButton>(w, b.name, a, b.at, b.icon));
    // The switch button draws or sheathes; the attack button arms and then releases the special.
    if (auto* b = hud.attackerButtons[5]->gameObject().GetComponent<Button>()) {
        // onDown acts as soon as the finger lands, whereas Quit and Setup use onClick. The pointer
        // is captured by value because the local is gone by the time of the press.
        game::AttackFixedButton* sw = hud.attackerButtons[5];
        b->onDown.push_back([sw] { sw->SwitchMode(); });
    }
    if (auto* b = hud.attackerButtons[3]->gameObject().GetComponent<Button>()) {
        game::AttackFixedButton* at = hud.attackerButtons[3];
        b->onDown.push_back([at] { at->AttackButton(); });
    }
    // Practice rooms: each attack button's caption says what it does with the weapon in hand.
    // The practice caption takes the place of the button's own, which the practice hides.
    auto practiceCaption = [&](Component* button, const char* name, const char* text) {
        // The caption has the same anchor as the button's own label, so the two would overprint if
        // both showed. They are stored as a pair, caption first, so that one can be hidden as the
        // other appears.
        GameObject& b = button->gameObject();
        Text* t = Label(w, name, &b, {0.5f, 0.16f}, {0, 0}, text, 12, {kTouchButton - 4, 16});
        t->gameObject().SetActive(false);
        hud.practiceCaptions.push_back({t, b.FindChild(b.name() + " Label")});
        return t;
    };
    gm.SliceIndicator = practiceCaption(hud.attackerButtons[0], "SliceIndicator", "punch");
    gm.KickIndicator = practiceCaption(hud.attackerButtons[1], "KickIndicator", "kick");
    gm.MiniIndicator = practiceCaption(hud.attackerRoll, "MiniIndicator", "roll");
    gm.UltimateCastIndicator = practiceCaption(hud.attackerButtons[3], "UltimateCastIndicator", "");
    GameObject* practice = w.CreateObject("PracticeLabels", a);
    practice->SetActive(false);
    gm.UltimateAttackIndicator = Label(w, "UltimateAttackIndicator", practice, {0.5f, 0.62f}, {0, 0}, "", 16, {260, 20});
    hud.trainingPanels.push_back(practice);
    // Centred 56 above the top button's centre: that button reaches 42 up and the counter 10 down,
    // which leaves a gap of 4. The defense counter uses the same distance above its own Power
    // button.
    gm.attackCounter = Label(w, "AttackCounter", a, kBottomRight, {c0, r2 + 56}, "0", 16, {60, 20});
    hud.defenderJump = TouchButton<game::FixedButton>(w, "Jump", d, {c0, r0}, "icon_jump");
    hud.defenderJump->CType = "jump";
    hud.defenderRoll = TouchButton<game::FixedButton>(w, "Roll", d, {c1, r0}, "icon_roll");
    hud.defenderRoll->CType = "roll";
    hud.defenseButtons.push_back(TouchButton<game::DefenseFixedButton>(w, "Power", d, {c0, r1}, "icon_power"));
    gm.defenseCounter = Label(w, "DefenseCounter", d, kBottomRight, {c0, r1 + 56}, "0", 16, {60, 20});
    // Practice rooms: what the power button does, beside it (the defense panel has no button there).
    GameObject* practicePower = w.CreateObject("PracticePowerLabel", d);
    practicePower->SetActive(false);
    // The x offset is -60 - 42 - 110 = -212. At a width of 210 the text ends at -107, 5 pixels
    // left of the button's edge at -102.
    gm.PowerIndicator = Label(w, "PowerIndicator", practicePower, kBottomRight, {c0 - kTouchButton / 2 - 110, r1}, "", 14,
                              {210, 20});
    hud.trainingPanels.push_back(practicePower);
    // The crosshair the special attack shows while its aim finds nothing.
    Label(w, "Aim", play, {0.5f, 0.5f}, {0, 0}, "+", 28, {40, 40})->gameObject().SetActive(false);

    // The manager gets its own handles to elements built above, so this must come after the
    // buttons exist. Where the picture changes it holds the icon's Image; for Fire and Attack it
    // holds the whole button object.
    gm.AFist = IconOf(hud.attackerButtons[0]);
    gm.AKick = IconOf(hud.attackerButtons[1]);
    gm.AFireLeft = &hud.attackerButtons[2]->gameObject();
    gm.Abtn = &hud.attackerButtons[3]->gameObject();
    gm.Arollbtn = IconOf(hud.attackerRoll);
    // These lists do not share one order: entry 1 is the axe in UltimateIcons but the daggers in
    // rollVariationIcons. An index meant for one cannot be used on another.
    gm.UltimateIcons = {"icon_ult_sword", "icon_ult_axe", "icon_ult_hammer", "icon_ult_daggers", "icon_ult_gun"};
    gm.punchVariationIcons = {"icon_fist", "icon_fist_gun", "icon_fist_bare"};
    gm.kickVariationIcons = {"icon_kick", "icon_kick_gun"};
    gm.rollVariationIcons = {"icon_roll", "icon_roll_daggers", "icon_roll_hammer", "icon_roll_axe", "icon_roll_sword"};
}

void BuildPanels(World& w, game::MobileGameManager& gm, GameObject* c) {
    auto& hud = gm.hud;
    gm.QuitPanel = Panel(w, "QuitPanel", c, {0.5f, 0.5f}, {0, 0}, {440, 210}, Color{0.05f, 0.05f, 0.1f, 0.92f}, false);
    Label(w, "QuitTitle", gm.QuitPanel, {0.5f, 0.74f}, {0, 0}, "Leave the match?", 26, {400, 36});
    hud.quitConfirm = TextButton(w, "QuitLeave", gm.QuitPanel, {0.28f, 0.27f}, {0, 0}, {160, 52}, "Leave", Color{0.7f, 0.2f, 0.15f, 0.9f});
    hud.quitCancel = TextButton(w, "QuitStay", gm.QuitPanel, {0.72f, 0.27f}, {0, 0}, {160, 52}, "Stay", Color{0.2f, 0.45f, 0.25f, 0.9f});

    hud.settingsPanel = Panel(w, "SettingsPanel", c, {0.5f, 0.5f}, {0, 0}, {560, 400}, Color{0.05f, 0.05f, 0.1f, 0.94f}, false);
    // The component goes on the manager's object and not on the panel it controls, which starts
    // inactive; the panel field links the two.
    auto* settings = gm.gameObject().AddComponent<game::SettingsPanel>();
    settings->panel = hud.settingsPanel;
    Label(w, "SettingsTitle", hud.settingsPanel, {0.5f, 0.91f}, {0, 0}, "Settings", 26, {400, 36});
    const char* rows[] = {"Master volume", "Effects volume", "Music volume", "Camera sensitivity"};
    // Rows step by 0.16 of the panel's 400 pixels, which is 64, so the 44 high buttons stay 20
    // apart. The last row sits at 0.26 and ends at 82 pixels, clear of the Close button's top at
    // 58.
    for (int i = 0; i < 4; ++i) {
        float y = 0.74f - 0.16f * static_cast<float>(i);
        game::SettingsPanel::Row row;
        Label(w, std::string("SettingLabel ") + rows[i], hud.settingsPanel, {0.3f, y}, {0, 0}, rows[i], 18, {240, 28});
        row.minus = TextButton(w, std::string("SettingLess ") + std::to_string(i), hud.settingsPanel, {0.62f, y}, {0, 0},
                               {48, 44}, "-", Color{0.25f, 0.25f, 0.35f, 0.9f}, 22);
        row.value = Label(w, std::string("SettingValue ") + std::to_string(i), hud.settingsPanel, {0.75f, y}, {0, 0}, "", 18,
                          {80, 28});
        row.plus = TextButton(w, std::string("SettingMore ") + std::to_string(i), hud.settingsPanel, {0.88f, y}, {0, 0},
                              {48, 44}, "+", Color{0.25f, 0.25f, 0.35f, 0.9f}, 22);
        // The row carries its buttons and value text but not its caption here, so its position
        // must match the order of the captions: row 0 is the master volume, row 3 the camera
        // sensitivity.
        settings->rows.push_back(row);
    }
    settings->close = TextButton(w, "SettingsClose", hud.settingsPanel, {0.5f, 0.09f}, {0, 0}, {160, 44}, "Close",
                                 Color{0.2f, 0.45f, 0.25f, 0.9f});

    gm.ScorePanel = Panel(w, "ScorePanel", c, {0.5f, 0.5f}, {0, 0}, {900, 560}, Color{0.05f, 0.05f, 0.1f, 0.6f}, false);
    gm.PlayerRole = Label(w, "PlayerRole", gm.ScorePanel, {0.5f, 0.93f}, {0, 0}, "", 26, {500, 36});
    // Boards fill two columns row by row: i = 5 gives column 1 and row 2, at x = 0.75 and y = 0.78
    // - 0.28 = 0.50. Rows are 0.14 * 560 = 78.4 pixels apart for boards 64 high. Row 3 ends near
    // 170 pixels, just above the share caption, so a ninth board would not fit.
    for (int i = 0; i < 8; ++i) {
        game::PlayerBoard b;
        b.board = Panel(w, "PlayerBoard " + std::to_string(i), gm.ScorePanel,
                        {0.25f + 0.5f * static_cast<float>(i % 2), 0.78f - 0.14f * static_cast<float>(i / 2)}, {0, 0},
                        {400, 64}, Color{1, 1, 1, 0.1f}, false);
        b.ScoreAvatar = Widget<Image>(w, "ScoreAvatar", b.board, {0, 0.5f}, {36, 0}, {52, 52});
        b.PlayerName = Label(w, "PlayerName", b.board, {0.55f, 0.72f}, {0, 0}, "", 18, {260, 24});
        b.PlayerWinScore = Label(w, "PlayerWinScore", b.board, {0.4f, 0.27f}, {0, 0}, "", 16, {130, 22});
        b.PlayerLostScore = Label(w, "PlayerLostScore", b.board, {0.75f, 0.27f}, {0, 0}, "", 16, {130, 22});
        gm.PlayerBoards.push_back(b);
    }
    hud.shareCaptionText = Label(w, "ShareCaption", gm.ScorePanel, {0.5f, 0.255f}, {0, 0}, "", 16, {820, 24});
    hud.shareCaptionText->color = Color{1, 0.85f, 0.4f, 1};
    gm.StandInNote = Label(w, "StandInNote", gm.ScorePanel, {0.5f, 0.867f}, {0, 0}, "", 15, {800, 20});
    gm.PlayerReward = Label(w, "PlayerReward", gm.ScorePanel, {0.5f, 0.19f}, {0, 0}, "", 22, {400, 30});
    // The reward, the Done button, both share buttons and the share status are switched off
    // individually. Showing ScorePanel does not reveal them; each needs its own SetActive.
    gm.PlayerReward->gameObject().SetActive(false);
    Button* done = TextButton(w, "DoneBT", gm.ScorePanel, {0.87f, 0.075f}, {0, 0}, {130, 44}, "Done", Color{0.2f, 0.45f, 0.25f, 0.9f});
    done->onClick.push_back([&gm] { gm.LeaveRoom(); });
    gm.DoneBT = &done->gameObject();
    gm.DoneBT->SetActive(false);
    gm.FB_Share_BT = &TextButton(w, "FB_Share_BT", gm.ScorePanel, {0.13f, 0.075f}, {0, 0}, {150, 44}, "Facebook",
                                 Color{0.23f, 0.35f, 0.6f, 0.95f})->gameObject();
    gm.FB_Share_BT->SetActive(false);
    gm.WA_Share_BT = &TextButton(w, "WA_Share_BT", gm.ScorePanel, {0.32f, 0.075f}, {0, 0}, {150, 44}, "Share",
                                 Color{0.15f, 0.55f, 0.3f, 0.95f})->gameObject();
    gm.WA_Share_BT->SetActive(false);
    hud.shareStatus = Label(w, "ShareStatus", gm.ScorePanel, {0.5f, 0.135f}, {0, 0}, "", 13, {840, 20});
    hud.shareStatus->gameObject().SetActive(false);

    // More than twice the reference size of 1280 by 720, so it still covers the edges when the
    // window has another shape. It is built last on the canvas so that it lies over the play layer
    // and the other panels.
    gm.loading_screen = Panel(w, "LoadingScreen", c, {0.5f, 0.5f}, {0, 0}, {2600, 1500}, Color{0, 0, 0, 1}, false);
    Label(w, "LoadingText", gm.loading_screen, {0.5f, 0.5f}, {0, 0}, "Loading...", 28, {400, 40});
}

}  // namespace

// Builds everything in stacking order, the earliest lowest, and fills the pointers in hud and gm
// as it goes. The panels hang on the canvas beside the play layer, so hiding that layer leaves
// them visible. Call it once per manager, since the lists in hud are appended to and not cleared.
void BuildHud(World& w, game::MobileGameManager& gm) {
    auto& hud = gm.hud;
    GameObject* canvasObj = w.CreateObject("HUD");
    hud.canvas = canvasObj->AddComponent<Canvas>();
    hud.canvas->rect.anchor = {0, 0};
    hud.canvas->rect.size = {1280, 720};
    // The sources are children of the canvas object and not of the play layer, so hiding that
    // layer does not switch them off.
    auto sound = [&](const std::string& name, const std::string& clip) {
        auto* a = w.CreateObject(name, canvasObj)->AddComponent<AudioSource>();
        a->clip = clip;
        return a;
    };
    hud.clickSound = sound("ButtonSound", "button click");
    hud.countdownSound = sound("CountdownSound", "countdown tick");
    hud.goSound = sound("RoundStartSound", "go");
    hud.playLayer = w.CreateObject("PlayLayer", canvasObj);
    // The drag area lies under everything else, so every button and the stick take the pointer first.
    Widget<TouchField>(w, "TouchField", hud.playLayer, {0.5f, 0.5f}, {0, 0}, {2600, 1500});
    BuildTopBar(w, gm, hud.playLayer);
    BuildControls(w, gm, hud.playLayer);
    // Comes after the controls so that the red tint covers them too, but stays inside the play
    // layer and disappears with it.
    hud.damageFlash = Panel(w, "DamageFlash", hud.playLayer, {0.5f, 0.5f}, {0, 0}, {2600, 1500}, Color{1, 0, 0, 0.25f}, false);
    BuildPanels(w, gm, canvasObj);
    // One sprite name per hero, in the order of kHeroNames, so hero index i finds "avatar_i" at
    // position i.
    for (int i = 0; i < static_cast<int>(kHeroNames.size()); ++i) hud.avatarSprites.push_back("avatar_" + std::to_string(i));
    // Every HUD button clicks when a finger (or a key) goes down on it.
    AudioSource* click = hud.clickSound;
    // The argument true includes inactive objects; without it the buttons on panels still hidden
    // at this point would stay silent. The loop reaches only buttons that already exist, so one
    // added later needs its own click handler.
    for (Button* b : canvasObj->GetComponentsInChildren<Button>(true)) b->onDown.push_back([click] { click->Play(); });
    // Added last, once the hud fields it may read have been filled.
    gm.gameObject().AddComponent<game::MatchHudView>();
}

}  // namespace vantrel::content
