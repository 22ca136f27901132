// The lobby in the menu scene "Main" (NetworkManager with every panel it drives, the waiting
// room's countdown, the hero carousel with its portal and camera, the weapon and avatar
// pickers) and the start-up pieces of "Login" (splash and microphone permission). Both are added
// to the scenes the other builders make, so the menu's own panels stay theirs.

#include <functional>

#include "chat/chat_manager.h"
#include "content/builder_util.h"
#include "content/content.h"
#include "content/hero_look.h"
#include "engine/net/network_identity.h"
#include "engine/ui_layout.h"
#include "lobby/network_manager.h"
#include "lobby/selection.h"
#include "lobby/startup_screens.h"
#include "lobby/time_countdown_manager.h"

namespace vantrel::content {

namespace {

using game::NetworkManager;

// Defaults for the helpers below. Panel uses kPanel unless a caller passes its own colour; Press
// paints its buttons with kButton, which the map, weapon and power frames overwrite afterwards.
const Color kPanel{0.08f, 0.1f, 0.16f, 0.92f};
const Color kButton{0.2f, 0.35f, 0.6f, 1};

// Makes a background image and returns its object, to be used as the parent of the panel's
// contents. Contents are added after the panel is switched on or off, so they show and hide with
// it and need no switching of their own.
GameObject* Panel(World& w, const std::string& name, GameObject* parent, Vec2 anchor, Vec2 size, bool active,
                  Color colour = kPanel) {
    auto* image = Widget<Image>(w, name, parent, anchor, {0, 0}, size);
    image->color = colour;
    image->gameObject().SetActive(active);
    return &image->gameObject();
}

// Builds a clickable widget with a background image on the same object and a caption as its child.
// The action is stored as given, so whatever it captures must still be valid when the button is
// clicked.
Button* Press(World& w, const std::string& name, GameObject* parent, Vec2 anchor, const std::string& caption,
              std::function<void()> action, Vec2 size = {220, 44}) {
    auto* button = Widget<Button>(w, name, parent, anchor, {0, 0}, size);
    auto* image = button->gameObject().AddComponent<Image>();
    // The image takes over the button's rect so that the picture and the clickable area coincide.
    // It is set once here; code that later moves or resizes one must do the same to the other.
    image->rect = button->rect;
    image->color = kButton;
    // The child's name is the button's name plus " Label". The weapon picker further down finds
    // its captions by exactly this pattern, so the two must change together.
    Label(w, name + " Label", &button->gameObject(), {0.5f, 0.5f}, {0, 0}, caption, 18, {size.x, 30});
    button->onClick.push_back(std::move(action));
    return button;
}

/// A button that runs `fn` on the World's current NetworkManager.
Button* LobbyButton(World& w, const std::string& name, GameObject* parent, Vec2 anchor, const std::string& caption,
                    std::function<void(NetworkManager&)> fn, Vec2 size = {220, 44}) {
    // The manager is looked up at each click instead of being captured, so a button never holds a
    // pointer to one that has gone. With no manager in the World the click does nothing.
    World* world = &w;
    return Press(w, name, parent, anchor, caption, [world, fn] {
        if (auto* m = world->Instance<NetworkManager>()) fn(*m);
    }, size);
}

// Makes a text field with a faint background. Callers keep the returned pointer, either on the
// manager or in a button's callback, and read the text from it when it is needed.
InputField* Input(World& w, const std::string& name, GameObject* parent, Vec2 anchor, bool secret, int limit = 32) {
    auto* input = Widget<InputField>(w, name, parent, anchor, {0, 0}, {300, 36});
    input->isPassword = secret;
    input->characterLimit = limit;
    auto* bg = input->gameObject().AddComponent<Image>();
    bg->rect = input->rect;
    bg->color = Color{0.9f, 0.9f, 0.9f, 0.15f};
    return input;
}

/// A hero of the choice, standing on the floor at `at` and facing the camera: the fighter's own
/// figure and colours without its fighting parts. The camera follows its first child.
GameObject* HeroFigure(World& w, const std::string& name, Vec3 at, Color colour) {
    using S = ShapeRenderer::Shape;
    GameObject* root = Point(w, name, at);
    root->SetTag("Player");
    // The figure's front is +z, where its face sits; the half turn points it to -z, towards the
    // selection camera.
    root->transform().SetEulerAngles({0, 180, 0});
    // An empty point for the camera, which has to stay the first child. The visible head is named
    // HeadShape, so a search for "Head" finds this point.
    Point(w, "Head", {0, 1.7f, 0}, root);
    Shape(w, "Body", root, S::Capsule, look::kTorsoAt, look::kTorsoSize, colour);
    Shape(w, "HeadShape", root, S::Sphere, look::kHeadAt, look::kHeadSize, look::Head(colour));
    Shape(w, "Face", root, S::Box, look::kFaceAt, look::kFaceSize, Color::Black());
    // One row per limb, so arms and legs share the loop below: the joint it hangs from, its length
    // and thickness, and the radius of the fist or foot at its end.
    const struct {
        const char* name;
        Vec3 joint;
        float length, thickness, end;
    } limbs[] = {{"RightArm", look::kRightShoulder, look::kArmLength, look::kArmThickness, look::kFistRadius},
                 {"LeftArm", look::kLeftShoulder, look::kArmLength, look::kArmThickness, look::kFistRadius},
                 {"RightLeg", look::kRightHip, look::kLegLength, look::kLegThickness, look::kFootRadius},
                 {"LeftLeg", look::kLeftHip, look::kLegLength, look::kLegThickness, look::kFootRadius}};
    for (const auto& l : limbs) {
        // The limb's origin is its joint and the capsule is shifted down by half its own length,
        // so it hangs from there. An arm of 0.72 gets a capsule of 0.648 centred at -0.324: it
        // starts at the shoulder and ends at -0.648, inside the fist, whose centre is at -0.72 and
        // whose radius is 0.13.
        GameObject* limb = Shape(w, l.name, root, S::Capsule, l.joint, {l.thickness, l.length * 0.9f, l.thickness},
                                 look::Skin(colour));
        limb->GetComponent<ShapeRenderer>()->center = {0, -l.length * 0.45f, 0};
        // A sphere's size is its diameter, hence twice the end radius: a fist of radius 0.13
        // becomes 0.26 across.
        Shape(w, std::string(l.name) + "End", limb, S::Sphere, {0, -l.length, 0}, Vec3{2, 2, 2} * l.end, look::Fist(colour));
    }
    return root;
}

// Builds the lobby from top to bottom, storing each widget on the manager as it is made. The order
// matters: manager, hero selection and countdown come first because later panels and callbacks
// point to them, and a panel must exist before its contents. The scene's own builder has already
// run.
void BuildLobby(World& w, const std::vector<std::array<float, 3>>& heroColours) {
    GameObject* holder = w.CreateObject("NetworkManager");
    auto* nm = holder->AddComponent<NetworkManager>();
    // The avatar picker below builds the same six names from its loop index, so the list and that
    // loop have to be kept in step.
    nm->avatar_pics = {"avatar_0", "avatar_1", "avatar_2", "avatar_3", "avatar_4", "avatar_5"};

    // The hero carousel: twelve simple figures before a portal, seen by the selection camera.
    Shape(w, "LobbyFloor", nullptr, ShapeRenderer::Shape::Box, {0, -0.05f, 4}, {14, 0.1f, 14}, {0.25f, 0.3f, 0.35f, 1});
    GameObject* portal = Shape(w, "Portal", nullptr, ShapeRenderer::Shape::Cylinder, {0, 0.05f, 8}, {2, 0.1f, 2},
                               {0.4f, 0.2f, 0.9f, 1});
    GameObject* vfx = Shape(w, "PortalVFX", portal, ShapeRenderer::Shape::Sphere, {0, 1, 0}, {1.6f, 2, 1.6f},
                            {0.7f, 0.5f, 1, 0.6f});
    // Off at the start; the portal's trigger gets the pointer below, so the effect can be switched
    // on when needed.
    vfx->SetActive(false);
    GameObject* camObj = Point(w, "SelectionCam", {0, 1.6f, -3});
    camObj->AddComponent<Camera>()->depth = 1;
    camObj->transform().SetEulerAngles({8, 0, 0});
    camObj->AddComponent<game::SelectionCamera>();
    GameObject* uiCam = Point(w, "UICam", {0, 2, -6});
    uiCam->AddComponent<Camera>()->depth = 2;
    nm->UICam = uiCam;
    GameObject* selectionObj = w.CreateObject("PlayerSelection");
    auto* ps = selectionObj->AddComponent<game::PlayerSelection>();
    ps->Portal = portal;
    ps->SelectionCam = camObj;
    for (std::size_t i = 0; i < kHeroNames.size(); ++i) {
        // All twelve figures stand on the same spot and only the first is active, so changing hero
        // means switching one off and another on. They are stored in kHeroNames order, which makes
        // a list position equal to the hero index.
        GameObject* model = HeroFigure(w, "LobbyHero " + kHeroNames[i], {0, 0, 2}, look::HeroColour(heroColours, i));
        model->SetActive(i == 0);
        ps->PlayerModels.push_back(model);
    }
    auto* portalTrigger = portal->AddComponent<game::PortalTrigger>();
    portalTrigger->manager = nm;
    portalTrigger->VFX = vfx;

    GameObject* countdownObj = w.CreateObject("RoomCountdown");
    // The id is a shared constant, so each client that builds this scene gives its countdown the
    // same one and network messages about it reach the matching object.
    countdownObj->AddComponent<net::NetworkIdentity>()->viewId = kRoomCountdownViewId;
    auto* countdown = countdownObj->AddComponent<game::TimeCountDownManager>();
    nm->countdownTimer = countdown;

    // Two layers: the status line and the game options sit under the menu's own panels, which
    // open above them; the lobby's screens on the way into a match cover everything.
    GameObject* baseObj = w.CreateObject("LobbyCanvas");
    baseObj->AddComponent<Canvas>()->sortingOrder = -1;
    GameObject* overlayObj = w.CreateObject("LobbyScreensCanvas");
    overlayObj->AddComponent<Canvas>()->sortingOrder = 10;
    // The canvas that the next widgets go on. It starts as the base layer and is switched to the
    // overlay further down, so a widget's place in this function decides its layer.
    GameObject* c = baseObj;
    nm->connectionStatusText = Label(w, "ConnectionStatus", c, {0.5f, 0.97f}, {0, 0}, "", 14, {600, 24});
    // The lobby's own coin count and its ten-minute bonus clock are kept but not shown: the count
    // is not the balance (the bonus is never credited, and paying a fee does not lower it), and
    // the menu shows the balance the backend holds.
    nm->DiamondCount = Label(w, "DiamondCount", c, {0.95f, 0.97f}, {0, 0}, "0", 16, {120, 24});
    nm->timerDisplay = Label(w, "TimerDisplay", c, {0.85f, 0.97f}, {0, 0}, "10:00", 16, {120, 24});
    // Only the objects are switched off. The manager's pointers stay set, so code that writes to
    // these labels still has something to write to.
    nm->DiamondCount->gameObject().SetActive(false);
    nm->timerDisplay->gameObject().SetActive(false);
    auto* avatar = Widget<Image>(w, "AvatarPic", c, {0.05f, 0.93f}, {0, 0}, {56, 56});
    nm->AvatarPic = avatar;

    // Name entry.
    GameObject* login = Panel(w, "Login_UI_Panel", overlayObj, {0.5f, 0.5f}, {520, 300}, false);
    nm->Login_UI_Panel = login;
    Label(w, "NameTitle", login, {0.5f, 0.85f}, {0, 0}, "Choose your player name", 22, {480, 30});
    // The limit of 24 is used again by the rename field in the settings, so a name that fits here
    // also fits there.
    nm->playerNameInput = Input(w, "PlayerNameInput", login, {0.5f, 0.62f}, false, 24);
    LobbyButton(w, "LoginButton", login, {0.5f, 0.38f}, "OK", [](NetworkManager& m) { m.LoginButtonClicked(); });
    nm->ReportLog = Label(w, "ReportLog", login, {0.5f, 0.15f}, {0, 0}, "", 16, {480, 26});

    // Game options: the ways into a match.
    GameObject* options = Panel(w, "GameOptions_UI_Panel", overlayObj, {0.62f, 0.47f}, {300, 520}, false);
    nm->GameOptions_UI_Panel = options;
    Label(w, "OptionsTitle", options, {0.5f, 0.94f}, {0, 0}, "Play", 24, {280, 30});
    // The room type is set before the fee panel opens, so that the payment which follows already
    // belongs to a public match.
    LobbyButton(w, "PublicMatchButton", options, {0.5f, 0.82f}, "Public match", [](NetworkManager& m) {
        m.SetRoomType(0);
        m.EntryFeePanel();
    });
    LobbyButton(w, "CreatePrivateButton", options, {0.5f, 0.7f}, "Create private room",
                [](NetworkManager& m) { m.OpenPrivateRoomPanel(); });
    LobbyButton(w, "RoomListButton", options, {0.5f, 0.58f}, "Private rooms",
                [](NetworkManager& m) { m.OnShowRoomListButtonCLicked(); });
    LobbyButton(w, "PracticeButton", options, {0.5f, 0.46f}, "Practice", [](NetworkManager& m) { m.PlayDemo(); });
    LobbyButton(w, "AvatarButton", options, {0.5f, 0.34f}, "Avatar", [](NetworkManager& m) { m.OpenAvatarPanel(); });
    LobbyButton(w, "SettingsButton", options, {0.5f, 0.22f}, "Settings", [](NetworkManager& m) { m.OpenSettings(); });
    LobbyButton(w, "ExitButton", options, {0.5f, 0.1f}, "Exit", [](NetworkManager& m) { m.PressBackExit(); });

    // Everything from here on is a screen of the way into a match.
    c = overlayObj;

    // Public entry fee.
    GameObject* entry = Panel(w, "EntryPanel", c, {0.5f, 0.5f}, {460, 240}, false);
    nm->EntryPanel = entry;
    // The 50 in this text and on the button below is fixed wording; the sum itself is handled by
    // PayEntryFee. A change of the fee has to reach all three places.
    nm->DiamondInfo = Label(w, "DiamondInfo", entry, {0.5f, 0.75f}, {0, 0}, "Pay 50 Coins to Play Match", 20, {440, 30});
    LobbyButton(w, "PayEntryFeeButton", entry, {0.5f, 0.45f}, "Pay 50", [](NetworkManager& m) { m.PayEntryFee(); });
    LobbyButton(w, "CloseEntryFeeButton", entry, {0.5f, 0.18f}, "Close", [](NetworkManager& m) { m.CloseEntryFeePanel(); });

    // Private room form.
    GameObject* create = Panel(w, "CreateRoom_UI_Panel", c, {0.5f, 0.5f}, {620, 560}, false);
    nm->CreateRoom_UI_Panel = create;
    Label(w, "CreateTitle", create, {0.5f, 0.95f}, {0, 0}, "Private room", 22, {580, 30});
    Label(w, "RoomNameLabel", create, {0.2f, 0.84f}, {0, 0}, "Name", 16, {120, 26});
    nm->roomNameInputField = Input(w, "RoomNameInput", create, {0.6f, 0.84f}, false);
    Label(w, "RoomPasswordLabel", create, {0.2f, 0.74f}, {0, 0}, "Password", 16, {120, 26});
    nm->roomPasswordInputField = Input(w, "RoomPasswordInput", create, {0.6f, 0.74f}, true);
    Label(w, "RoomFeeLabel", create, {0.2f, 0.64f}, {0, 0}, "Entry fee", 16, {120, 26});
    // Nine characters keep a plain number at 999999999 or less, which fits a 32-bit int; ten
    // digits could exceed it.
    nm->roomEntryFeeInputField = Input(w, "RoomFeeInput", create, {0.6f, 0.64f}, false, 9);
    for (int i = 0; i < 6; ++i) {
        // Spreads six frames evenly about the middle, from 0.12 to 0.88. On the 620 wide panel a
        // step is about 94, which leaves some 8 between frames of 86.
        float x = 0.12f + 0.152f * static_cast<float>(i);
        // Names and captions count from 1, while the arena passed on counts from 0: the button
        // "Map1" selects arena 0.
        Button* b = LobbyButton(w, "ArenaFrame" + std::to_string(i + 1), create, {x, 0.48f},
                                "Map" + std::to_string(i + 1), [i](NetworkManager& m) { m.SelectArena(i); }, {86, 60});
        Image* frame = b->gameObject().GetComponent<Image>();
        // Replaces the normal button colour, since the button's image doubles as its selection
        // frame. Red marks the first map when the form is built; the others start yellow.
        frame->color = i == 0 ? Color::Red() : Color::Yellow();
        // Pushed in loop order, so the position in Frames is the arena index given to SelectArena.
        nm->Frames.push_back(frame);
    }
    nm->message = Label(w, "CreateRoomMessage", create, {0.5f, 0.34f}, {0, 0}, "", 16, {580, 26});
    nm->message->color = Color{1, 0.5f, 0.5f, 1};
    // The callbacks capture the field, not its text, so each click reads what the player has typed
    // by then.
    InputField* feeInput = nm->roomEntryFeeInputField;
    LobbyButton(w, "CreateRoomButton", create, {0.3f, 0.18f}, "Create",
                [feeInput](NetworkManager& m) { m.OpenPrivateRoomEntryFeepanel(feeInput->text); });
    LobbyButton(w, "CancelPrivateRoomButton", create, {0.7f, 0.18f}, "Cancel",
                [](NetworkManager& m) { m.OnCancelPrivateRoomPanel(); });

    GameObject* privateEntry = Panel(w, "Private_EntryPanel", c, {0.5f, 0.5f}, {520, 240}, false);
    nm->Private_EntryPanel = privateEntry;
    nm->Private_CoinInfo = Label(w, "Private_CoinInfo", privateEntry, {0.5f, 0.75f}, {0, 0}, "", 18, {500, 30});
    // Reads the fee field again instead of keeping the amount from the Create click, so the text
    // must stay unchanged between the two steps for both to see the same fee.
    LobbyButton(w, "PayPrivateFeeButton", privateEntry, {0.5f, 0.45f}, "Pay",
                [feeInput](NetworkManager& m) { m.PayPrivateRoomEntryFee(feeInput->text); });
    World* world = &w;
    // Hiding a dialog needs no manager, so this uses Press directly. The raw panel pointer is
    // checked with IsAlive first, because the object could have been destroyed before the click.
    // The other plain close buttons follow the same pattern.
    Press(w, "ClosePrivateFeeButton", privateEntry, {0.5f, 0.18f}, "Close", [world, privateEntry] {
        if (world->IsAlive(privateEntry)) privateEntry->SetActive(false);
    });

    // The private-room list.
    GameObject* list = Panel(w, "Room_List_UI_Panel", c, {0.5f, 0.5f}, {640, 560}, false);
    nm->Room_List_UI_Panel = list;
    Label(w, "RoomListTitle", list, {0.5f, 0.95f}, {0, 0}, "Private rooms", 22, {600, 30});
    GameObject* content = &Widget<Image>(w, "RoomListContent", list, {0.5f, 0.52f}, {0, 0}, {600, 400})->gameObject();
    // Rows from the top down (without it every listed room sits on the list's centre).
    content->AddComponent<VerticalLayout>()->spacing = 48;
    // The image is there only to give the list its place and size; clear, it lets the panel behind
    // show through.
    content->GetComponent<Image>()->color = Color::Clear();
    nm->roomListParent = content;
    LobbyButton(w, "RoomListBackButton", list, {0.5f, 0.07f}, "Back", [](NetworkManager& m) { m.OnBackButtonCLicked(); });

    // Opaque, over the room list it opens from, so the rows below do not show through.
    GameObject* password = Panel(w, "EnterPasswordUI", c, {0.5f, 0.5f}, {600, 300}, false, Color{0.13f, 0.15f, 0.22f, 1});
    nm->EnterPasswordUI = password;
    nm->entryFeeDisplay = Label(w, "EntryFeeDisplay", password, {0.5f, 0.86f}, {0, 0}, "", 18, {500, 30});
    Label(w, "JoinPasswordCaption", password, {0.5f, 0.72f}, {0, 0}, "The room's password", 15, {300, 22});
    // Not stored on the manager: the Join button's callback is what carries its text there.
    InputField* passInput = Input(w, "JoinPasswordInput", password, {0.5f, 0.6f}, true);
    nm->PasswordLogText = Label(w, "PasswordLogText", password, {0.5f, 0.42f}, {0, 0}, "", 16, {500, 26});
    nm->PasswordLogText->color = Color{1, 0.75f, 0.3f, 1};
    LobbyButton(w, "EnterPasswordButton", password, {0.3f, 0.17f}, "Join",
                [passInput](NetworkManager& m) { m.OnEnterPassword(passInput->text); }, {190, 44});
    LobbyButton(w, "ClosePasswordButton", password, {0.7f, 0.17f}, "Close", [](NetworkManager& m) { m.ClosePasswordPanel(); },
                {190, 44});

    // Hero and weapon selection.
    GameObject* character = Panel(w, "CharacterPanel", c, {0.5f, 0.5f}, {1280, 720}, false, Color::Clear());
    // Fills the screen but is transparent, so the hero figures stay visible behind it. The hero
    // bar and the weapon panel are both its children, so hiding this one panel hides the whole
    // selection.
    nm->CharacterPanel = character;
    // Active inside an inactive parent: opening CharacterPanel shows the hero bar at once, while
    // the weapon panel starts hidden as the second step.
    GameObject* heroPanel = Panel(w, "PlayerSelectionPanel", character, {0.5f, 0.12f}, {900, 150}, true,
                                  Color{0, 0, 0, 0.5f});
    nm->PlayerSelectionPanel = heroPanel;
    ps->PlayerSelectionPanel = heroPanel;
    ps->avatarName = Label(w, "AvatarName", heroPanel, {0.5f, 0.8f}, {0, 0}, "", 24, {300, 30});
    // The carousel buttons call the selection component directly, not through the manager, so they
    // capture its pointer and rely on that object living as long as the scene's buttons.
    Press(w, "PreviousHeroButton", heroPanel, {0.12f, 0.5f}, "<", [ps] { ps->Previous(); }, {80, 60});
    Press(w, "NextHeroButton", heroPanel, {0.88f, 0.5f}, ">", [ps] { ps->Next(); }, {80, 60});
    Press(w, "SelectHeroButton", heroPanel, {0.5f, 0.35f}, "Choose", [ps] { ps->StartGame(); });
    Press(w, "HeroInfoButton", heroPanel, {0.72f, 0.35f}, "Info", [ps] { ps->OnClickAvatarInfoButton(); }, {90, 40});
    Label(w, "StrengthCaption", heroPanel, {0.14f, 0.12f}, {0, 0}, "Strength", 14, {100, 18});
    Label(w, "AbilityCaption", heroPanel, {0.585f, 0.12f}, {0, 0}, "Ability", 14, {90, 18});
    // Two rows of ten blocks, grey at the start and stored from left to right. On the 900 wide
    // panel a step of 0.012 is 10.8, so blocks of 10 sit almost edge to edge.
    for (int i = 0; i < 10; ++i) {
        auto* s = Widget<Image>(w, "StrengthBlock" + std::to_string(i), heroPanel, {0.22f + 0.012f * static_cast<float>(i), 0.12f},
                                {0, 0}, {10, 14});
        s->color = Color{0.3f, 0.3f, 0.3f, 1};
        ps->strengthBlocks.push_back(s);
        auto* a = Widget<Image>(w, "AbilityBlock" + std::to_string(i), heroPanel, {0.66f + 0.012f * static_cast<float>(i), 0.12f},
                                {0, 0}, {10, 14});
        a->color = Color{0.3f, 0.3f, 0.3f, 1};
        ps->abilityBlocks.push_back(a);
    }
    GameObject* info = Panel(w, "AvatarInfoPanel", character, {0.8f, 0.6f}, {320, 200}, false);
    ps->avatarInfoPanel = info;
    ps->avatarDescriptionText = Label(w, "AvatarDescription", info, {0.5f, 0.6f}, {0, 0}, "", 16, {300, 60});
    Press(w, "CloseHeroInfoButton", info, {0.5f, 0.15f}, "Close", [ps] { ps->OnCloseAvatarInfoButton(); }, {120, 36});
    // The method is told which panel it was called from; the join failure screen below passes
    // itself in the same way.
    LobbyButton(w, "CancelSelectionButton", character, {0.08f, 0.83f}, "Cancel",
                [character](NetworkManager& m) { m.CancelPlayerSelection(character); }, {120, 40});

    GameObject* weaponPanel = Panel(w, "WeaponSelectionPanel", character, {0.5f, 0.45f}, {900, 460}, false);
    nm->WeaponSelectionPanel = weaponPanel;
    // The component sits on the panel it serves, so it is inactive until that panel opens. It gets
    // the manager because joining starts from here.
    auto* ws = weaponPanel->AddComponent<game::WeaponSelection>();
    ws->manager = nm;
    Label(w, "WeaponTitle", weaponPanel, {0.5f, 0.92f}, {0, 0}, "Weapon", 22, {300, 30});
    Label(w, "PowerTitle", weaponPanel, {0.5f, 0.55f}, {0, 0}, "Defense power", 22, {300, 30});
    // One pass builds a weapon and the defense power under it. The index is what SelectWeapon and
    // SelectPower receive, and it also picks the caption, so both name lists must have at least
    // five entries in the order those methods expect. The columns run from 0.14 to 0.86.
    for (int i = 0; i < 5; ++i) {
        float x = 0.14f + 0.18f * static_cast<float>(i);
        Button* wb = Press(w, "WeaponFrame" + std::to_string(i), weaponPanel, {x, 0.75f}, game::kWeaponNames[static_cast<std::size_t>(i)],
                           [ws, i] { ws->SelectWeapon(i); }, {150, 60});
        Image* wf = wb->gameObject().GetComponent<Image>();
        // White in place of the button colour, so a tint set on the frame later shows unaltered;
        // this is why the captions are turned black below.
        wf->color = Color::White();
        ws->weaponFrames.push_back(wf);
        Button* pb = Press(w, "PowerFrame" + std::to_string(i), weaponPanel, {x, 0.38f}, game::kPowerNames[static_cast<std::size_t>(i)],
                           [ws, i] { ws->SelectPower(i); }, {150, 60});
        Image* pf = pb->gameObject().GetComponent<Image>();
        pf->color = Color::White();
        ws->powerFrames.push_back(pf);
    }
    // Reaches each caption by the name Press gave it, for example "WeaponFrame0 Label". The found
    // child is used at once, so each frame in the list has to have been made by Press.
    for (Image* f : ws->weaponFrames) f->gameObject().FindChild(f->gameObject().name() + " Label")->GetComponent<Text>()->color = Color::Black();
    for (Image* f : ws->powerFrames) f->gameObject().FindChild(f->gameObject().name() + " Label")->GetComponent<Text>()->color = Color::Black();
    Press(w, "JoinRoomFromSelectionButton", weaponPanel, {0.7f, 0.1f}, "Join", [ws] { ws->JoinRoom(); });
    LobbyButton(w, "BackToHeroButton", weaponPanel, {0.3f, 0.1f}, "Back", [](NetworkManager& m) { m.BackToPlayerSelection(); });

    // The waiting room.
    GameObject* inside = Panel(w, "InsideRoom_UI_Panel", c, {0.5f, 0.5f}, {640, 600}, false);
    nm->InsideRoom_UI_Panel = inside;
    nm->roomInfoText = Label(w, "RoomInfoText", inside, {0.5f, 0.94f}, {0, 0}, "", 18, {620, 30});
    GameObject* players = &Widget<Image>(w, "PlayerListContent", inside, {0.5f, 0.55f}, {0, 0}, {600, 380})->gameObject();
    // One player under the other.
    players->AddComponent<VerticalLayout>()->spacing = 44;
    // As with the room list, the image only marks out the area and stays invisible.
    players->GetComponent<Image>()->color = Color::Clear();
    nm->playerListContent = players;
    GameObject* countdownTextObj = w.CreateObject("CountdownText", inside);
    // The text sits directly on an object made here, which is switched as a whole: its caption is
    // a child and follows it.
    auto* timeText = countdownTextObj->AddComponent<Text>();
    timeText->rect.anchor = {0.5f, 0.18f};
    timeText->rect.size = {200, 40};
    timeText->fontSize = 30;
    // Says what the number counts; shown and hidden with it.
    Label(w, "CountdownCaption", countdownTextObj, {0.5f, 0.5f}, {0, 36}, "The match starts in", 16, {300, 24});
    // The countdown gets the text to write the number into, and the manager gets the object to
    // show and hide it.
    countdownTextObj->SetActive(false);
    countdown->TimeUIText = timeText;
    nm->countdownText = countdownTextObj;
    // The arrow binds tighter than the ampersand, so this takes the address of the button's
    // object. The manager needs that object, not the Button component, to switch it on and off.
    nm->startGameButton = &LobbyButton(w, "StartGameButton", inside, {0.3f, 0.06f}, "Start",
                                       [](NetworkManager& m) { m.OnStartGameButtonClicked(); })->gameObject();
    // Hidden at first, so nobody sees a way to start the match until the manager shows it.
    nm->startGameButton->SetActive(false);
    LobbyButton(w, "LeaveRoomButton", inside, {0.7f, 0.06f}, "Leave", [](NetworkManager& m) { m.OnLeaveGameButtonClicked(); });
    // Friends who are online can be invited from the chat's friends list (Invite on their row).
    nm->inviteFriendsButton = &Press(w, "InviteFriendsButton", inside, {0.5f, 0.16f}, "Invite friends", [world] {
        GameObject* owner = world->Find(game::ChatManager::kObjectName);
        if (auto* chat = owner ? owner->GetComponent<game::ChatManager>() : nullptr) chat->GetFriends();
    }, {200, 40})->gameObject();
    nm->inviteFriendsButton->SetActive(false);

    GameObject* failed = Panel(w, "JoinFailedPanel", c, {0.5f, 0.5f}, {560, 220}, false);
    nm->JoinFailedPanel = failed;
    nm->JoinFailedText = Label(w, "JoinFailedText", failed, {0.5f, 0.7f}, {0, 0}, "", 18, {540, 30});
    // Reuses the cancel path of the hero selection, this time with the failure panel as the one to
    // leave.
    LobbyButton(w, "JoinFailedBackButton", failed, {0.5f, 0.25f}, "Back to the menu",
                [failed](NetworkManager& m) { m.CancelPlayerSelection(failed); });

    GameObject* suggestion = Panel(w, "SuggestionDialog", c, {0.5f, 0.2f}, {560, 160}, false);
    nm->SuggestionDialog = suggestion;
    Label(w, "SuggestionText", suggestion, {0.5f, 0.75f}, {0, 0}, "Nobody came yet. Play with friends in a private room?", 16,
          {540, 26});
    LobbyButton(w, "GoPrivateButton", suggestion, {0.3f, 0.3f}, "Private room", [](NetworkManager& m) { m.GoPrivateMode(); });
    // Only hides the suggestion. The room is left as it is, so the wait goes on.
    Press(w, "KeepWaitingButton", suggestion, {0.7f, 0.3f}, "Keep waiting", [world, suggestion] {
        if (world->IsAlive(suggestion)) suggestion->SetActive(false);
    });

    // Avatar, settings, exit, update, loading.
    GameObject* avatars = Panel(w, "AvatarSelectionPanel", c, {0.5f, 0.5f}, {620, 260}, false);
    nm->AvatarSelectionPanel = avatars;
    auto* as = avatars->AddComponent<game::AvatarSelection>();
    as->AvatarPanel = avatars;
    // The same image the manager holds as AvatarPic, so the picker and the manager change one
    // picture.
    as->PlayerAvatar = avatar;
    for (int i = 0; i < 6; ++i) {
        // Captions and SelectAvatar count from 1, sprites from 0: the button "1" shows avatar_0
        // and calls SelectAvatar(1).
        Button* b = Press(w, "AvatarChoice" + std::to_string(i + 1), avatars, {0.1f + 0.16f * static_cast<float>(i), 0.55f},
                          std::to_string(i + 1), [as, i] { as->SelectAvatar(i + 1); }, {80, 80});
        Image* img = b->gameObject().GetComponent<Image>();
        img->sprite = "avatar_" + std::to_string(i);
        // One image goes into both lists: the picture is also its own frame, so colouring the
        // frame tints the picture.
        as->avatar_images.push_back(img);
        as->frames.push_back(img);
    }
    GameObject* settings = Panel(w, "SettingsPanel", c, {0.5f, 0.5f}, {560, 420}, false);
    nm->SettingsPanel = settings;
    Label(w, "ReferralTitle", settings, {0.5f, 0.9f}, {0, 0}, "Your referral code", 16, {520, 26});
    nm->ReferralCode = Label(w, "ReferralCode", settings, {0.5f, 0.8f}, {0, 0}, "", 18, {520, 26});
    // Holds the wanted name until Rename is clicked; ChangeDisplayName takes no argument, so the
    // manager reads the field through this pointer.
    nm->new_name = Input(w, "NewNameInput", settings, {0.4f, 0.64f}, false, 24);
    nm->ProfileName = Label(w, "ProfileName", settings, {0.5f, 0.52f}, {0, 0}, "", 16, {520, 26});
    LobbyButton(w, "ChangeNameButton", settings, {0.82f, 0.64f}, "Rename", [](NetworkManager& m) { m.ChangeDisplayName(); },
                {120, 40});
    Button* music = LobbyButton(w, "MusicButton", settings, {0.3f, 0.36f}, "Music", [](NetworkManager& m) { m.DisableBGMusic(); });
    // The button's own background serves as the on/off sign, so the manager can show the state of
    // the music without a further widget.
    nm->BGMusicSwitch = music->gameObject().GetComponent<Image>();
    LobbyButton(w, "LogoutButton", settings, {0.7f, 0.36f}, "Log out", [](NetworkManager& m) { m.Logout(); });
    Press(w, "CloseSettingsButton", settings, {0.5f, 0.12f}, "Close", [world, settings] {
        if (world->IsAlive(settings)) settings->SetActive(false);
    });
    // Stands at the scene's root and not under a canvas, so closing a panel does not silence it.
    GameObject* music_bg = w.CreateObject("Main_Audio_BG");
    music_bg->AddComponent<AudioSource>()->loop = true;
    nm->Main_Audio_BG = music_bg;

    GameObject* exit = Panel(w, "ExitDialog", c, {0.5f, 0.5f}, {420, 200}, false);
    nm->ExitDialog = exit;
    Label(w, "ExitText", exit, {0.5f, 0.75f}, {0, 0}, "Leave the game?", 20, {400, 30});
    LobbyButton(w, "ExitYesButton", exit, {0.3f, 0.3f}, "Yes", [](NetworkManager& m) { m.ExitGame(); }, {140, 44});
    Press(w, "ExitNoButton", exit, {0.7f, 0.3f}, "No", [world, exit] {
        if (world->IsAlive(exit)) exit->SetActive(false);
    }, {140, 44});

    GameObject* update = Panel(w, "UpdateGame_Panel", c, {0.5f, 0.8f}, {700, 120}, false);
    nm->UpdateGame_Panel = update;
    nm->UpdatePanel_Text = Label(w, "UpdatePanel_Text", update, {0.5f, 0.65f}, {0, 0}, "", 16, {680, 26});
    // The action is empty; the manager gets the object, through which a real one can be attached.
    // The empty entry stays in onClick, and actions pushed later are added after it.
    nm->UpdatePanel_Button = &Press(w, "UpdatePanel_Button", update, {0.5f, 0.25f}, "Update", [] {}, {140, 36})->gameObject();

    // Covers the whole 1280 by 720 area and darkens it to 85 percent, so the screens behind stay
    // faintly visible.
    GameObject* loading = Panel(w, "loading_screen", c, {0.5f, 0.5f}, {1280, 720}, false, Color{0, 0, 0, 0.85f});
    Label(w, "LobbyLoadingText", loading, {0.5f, 0.5f}, {0, 0}, "Loading...", 28);
    nm->loading_screen = loading;
    // A transparent panel used only as a group: switching it shows or hides the text inside.
    GameObject* connecting = Panel(w, "ConnectionIndicator", c, {0.5f, 0.4f}, {300, 40}, false, Color::Clear());
    Label(w, "ConnectingText", connecting, {0.5f, 0.5f}, {0, 0}, "Connecting...", 20, {280, 30});
    nm->connectionIndicator = connecting;
}

// Registers the two row types of the lobby's lists. A factory hands back only the row's root, so
// whoever fills a row has to reach its texts, mark and button through their child names; renaming
// a child here breaks that code.
void AddLobbyRows(ContentRegistry& registry) {
    registry.AddTemplate("RoomListEntry", [](World& w) {
        GameObject* row = w.CreateObject("RoomListEntry");
        auto* bg = row->AddComponent<Image>();
        // Narrower than the 600 wide list area, and 4 less in height than the list's spacing of
        // 48. The player row keeps the same relation, 40 against 44.
        bg->rect.size = {560, 44};
        bg->color = Color{1, 1, 1, 0.08f};
        Label(w, "RoomNameText", row, {0.3f, 0.5f}, {0, 0}, "", 18, {260, 30});
        Label(w, "RoomPlayersText", row, {0.65f, 0.5f}, {0, 0}, "", 18, {100, 30});
        // The row does not know its room yet, so the button starts with an empty action and the
        // real one has to be attached when the row is filled.
        Press(w, "JoinRoomButton", row, {0.88f, 0.5f}, "Join", [] {}, {100, 36});
        return row;
    });
    registry.AddTemplate("PlayerListEntry", [](World& w) {
        GameObject* row = w.CreateObject("PlayerListEntry");
        auto* bg = row->AddComponent<Image>();
        bg->rect.size = {560, 40};
        bg->color = Color{1, 1, 1, 0.08f};
        Label(w, "PlayerNameText", row, {0.35f, 0.5f}, {0, 0}, "", 18, {300, 30});
        // A small green mark at the row's left edge. It is active in the template, so code that
        // fills a row must switch it off where it should not show.
        auto* mark = Widget<Image>(w, "PlayerIndicator", row, {0.05f, 0.5f}, {0, 0}, {18, 18});
        mark->color = Color{0.3f, 1, 0.4f, 1};
        Press(w, "Add Friend", row, {0.85f, 0.5f}, "Add friend", [] {}, {120, 32});
        return row;
    });
}

}  // namespace

// Wraps the registered builders of both scenes. It has to run after those builders are registered:
// a scene that is not found is skipped without a message, though the row templates are added
// regardless. It should run once, since a second call would wrap the wrapped builder and build the
// lobby twice.
void AddLobby(ContentRegistry& registry, const Tuning& tuning) {
    AddLobbyRows(registry);
    if (const auto* menu = registry.FindScene("Main")) {
        // A copy, because the pointer leads to the registry's own entry and the next call
        // registers a new builder under the same name. The new one must call the old builder, not
        // itself.
        ContentRegistry::SceneBuilder before = *menu;
        // The colours are copied into the builder, as the scene may be built long after the tuning
        // passed in has gone.
        registry.AddScene("Main", [before, colours = tuning.heroColours](World& w) {
            // The menu goes first and the lobby is added to what it made.
            before(w);
            BuildLobby(w, colours);
        });
    }
    if (const auto* login = registry.FindScene("Login")) {
        ContentRegistry::SceneBuilder before = *login;
        registry.AddScene("Login", [before](World& w) {
            before(w);
            GameObject* canvas = w.CreateObject("SplashCanvas");
            // Above the lobby's highest canvas, which uses 10, so the splash covers whatever the
            // login scene has already put up.
            canvas->AddComponent<Canvas>()->sortingOrder = 100;
            // On the canvas itself, with jingle, image and titles below it, so the whole splash
            // can be removed as one object.
            auto* splash = canvas->AddComponent<game::Splash>();
            GameObject* jingle = w.CreateObject("SplashJingle", canvas);
            splash->splashBG = jingle->AddComponent<AudioSource>();
            auto* bg = Widget<Image>(w, "SplashImage", canvas, {0.5f, 0.5f}, {0, 0}, {1280, 720});
            bg->color = Color{0.05f, 0.05f, 0.12f, 1};
            Label(w, "SplashTitle", &bg->gameObject(), {0.5f, 0.55f}, {0, 0}, "Vantrel", 64, {800, 90});
            Label(w, "SplashSubtitle", &bg->gameObject(), {0.5f, 0.42f}, {0, 0}, "Attackers & Defenders", 30, {800, 50});
            // On an object of its own outside the splash canvas, so the permission step does not
            // end when the splash goes.
            w.CreateObject("MicPermission")->AddComponent<game::MicPermission>();
        });
    }
}

}  // namespace vantrel::content
