/*
 * Runs the lobby's selection screens for hero, weapon, power and avatar. Each choice is held as an
 * index into the screen's lists and copied to the GameSystem profile; the hero index also goes
 * into the settings, from which it is restored next time. Confirming a hero starts a short scene
 * in which the model runs to the portal while SelectionCamera follows. The weapon screen comes
 * after that, and its JoinRoom() hands over to NetworkManager::RoomType(), which makes or joins
 * the room. Scene references are checked for null, so a screen with parts missing still works with
 * the rest.
 */
#include "lobby/selection.h"

#include "engine/animator_component.h"
#include "engine/game_object.h"
#include "engine/world.h"
#include "lobby/network_manager.h"
#include "profile/game_system.h"

namespace vantrel::game {

namespace {

// The order matters: currentPlayer indexes these names and PlayerModels alike, so both must list
// the heroes in the same sequence.
constexpr const char* kHeroNames[12] = {"Monk", "Amara", "Iron Storm", "Ethan", "Ruyan", "Dustin",
                                        "Bob", "Evanna", "Eveyar", "Psycho", "Revanche", "Jaelyn"};

// Turns the first blocks white, up to the level or the end of the list: level 3 colours blocks 0,
// 1 and 2. It never dims a block, which suits values that only go up.
void Light(std::vector<Image*>& blocks, int level) {
    for (int i = 0; i < level && i < static_cast<int>(blocks.size()); ++i)
        if (blocks[static_cast<std::size_t>(i)]) blocks[static_cast<std::size_t>(i)]->color = Color{1, 1, 1, 1};
}

void Toggle(GameObject* panel) {
    if (panel) panel->SetActive(!panel->activeSelf());
}

void Usage(World& w, const std::string& event) { w.log().Log("usage", event); }

}  // namespace

PlayerSelection::PlayerSelection() {
    for (const char* name : kHeroNames) {
        avatarNames.emplace_back(name);
        avatarDescriptionList.push_back(std::string(name) + " Info");
    }
}

void PlayerSelection::Start() {
    auto& s = world().settings();
    currentPlayer = s.HasKey("prevouslySelectedPlayer") ? s.GetInt("prevouslySelectedPlayer", 0) : 0;
    // A saved index that no longer fits the models falls back to the first hero. With no models at
    // all it is still 0, which is why later uses check the range again.
    if (currentPlayer < 0 || currentPlayer >= static_cast<int>(PlayerModels.size())) currentPlayer = 0;
    ShowCurrent();
    Refresh();
}

void PlayerSelection::ShowCurrent() {
    for (std::size_t i = 0; i < PlayerModels.size(); ++i)
        if (PlayerModels[i]) PlayerModels[i]->SetActive(static_cast<int>(i) == currentPlayer);
}

// The two settings keys carry no hero index, so strength and ability are shared by all heroes.
// Stored values are brought into 0 to 10 before they are shown.
void PlayerSelection::Refresh() {
    auto& s = world().settings();
    playerstrength = std::clamp(s.GetInt("player_strength_", 0), 0, 10);
    playerability = std::clamp(s.GetInt("player_ability_", 0), 0, 10);
    Light(strengthBlocks, playerstrength);
    Light(abilityBlocks, playerability);
    if (avatarName && currentPlayer >= 0 && currentPlayer < static_cast<int>(avatarNames.size()))
        avatarName->text = avatarNames[static_cast<std::size_t>(currentPlayer)];
}

void PlayerSelection::Next() {
    if (PlayerModels.empty()) return;
    // Wraps at the end: with 12 models, 11 is followed by 0.
    currentPlayer = (currentPlayer + 1) % static_cast<int>(PlayerModels.size());
    ShowCurrent();
    Refresh();
}

void PlayerSelection::Previous() {
    if (PlayerModels.empty()) return;
    int n = static_cast<int>(PlayerModels.size());
    // Adding n first keeps the sum from going negative: with 12 models, 0 becomes (0 + 12 - 1) %
    // 12 = 11.
    currentPlayer = (currentPlayer + n - 1) % n;
    ShowCurrent();
    Refresh();
}

void PlayerSelection::IncrementDamage() {
    auto& s = world().settings();
    int v = s.GetInt("player_strength_", 0);
    // Stops at 10, the highest level that Refresh() shows.
    if (v < 10) s.SetInt("player_strength_", v + 1);
    Refresh();
}

void PlayerSelection::IncrementCharge() {
    auto& s = world().settings();
    int v = s.GetInt("player_ability_", 0);
    if (v < 10) s.SetInt("player_ability_", v + 1);
    Refresh();
}

void PlayerSelection::SelectPlayer() { world().settings().SetInt("selectedPlayer", currentPlayer); }

// Takes effect once, as runToPortal blocks further presses. It saves the hero, clears the screen
// and starts the run; Update() does the moving and FlipAfter() adds the flip.
void PlayerSelection::StartGame() {
    if (runToPortal) return;
    auto& s = world().settings();
    s.SetInt("prevouslySelectedPlayer", currentPlayer);
    s.SetInt("selectedPlayer", currentPlayer);
    if (auto* profile = world().Instance<GameSystem>()) profile->Character = currentPlayer;
    auto* manager = world().Instance<NetworkManager>();
    if (manager && manager->UICam) manager->UICam->SetActive(false);
    if (PlayerSelectionPanel) PlayerSelectionPanel->SetActive(false);
    GameObject* model = currentPlayer < static_cast<int>(PlayerModels.size())
                            ? PlayerModels[static_cast<std::size_t>(currentPlayer)]
                            : nullptr;
    if (model) {
        if (Portal) {
            Vec3 to = Portal->transform().position() - model->transform().position();
            // Dropping the height difference keeps the model upright as it turns.
            to.y = 0;
            // If the model already stands at the portal there is no direction to face, and a
            // vector of almost no length cannot sensibly be normalised.
            if (to.SqrLength() > 1e-6f) model->transform().SetRotation(Quat::LookRotation(to.Normalized()));
        }
        if (auto* anim = model->GetComponent<AnimatorComponent>()) anim->SetBool("Run", true);
        if (SelectionCam)
            if (auto* cam = SelectionCam->GetComponent<SelectionCamera>()) {
                cam->playerTarget = model;
                cam->selected = true;
            }
        StartSequence(FlipAfter(model));
    }
    runToPortal = true;
    Usage(world(), "Selected Character " + std::to_string(currentPlayer + 1));
}

Sequence PlayerSelection::FlipAfter(GameObject* model) {
    co_await Seconds{1.5};
    // The model may have been destroyed during the wait, for instance with its scene.
    if (world().IsAlive(model))
        if (auto* anim = model->GetComponent<AnimatorComponent>()) anim->SetBool("Flip", true);
}

// Moves the model towards the portal at constant speed, keeping its own height. With runSpeed 4
// and a frame of 0.02 s the step is 0.08, so at distance 2 it covers 4% of the way. Once the rest
// is no longer than a step it lands exactly on the target, which also avoids dividing by a zero
// distance.
void PlayerSelection::Update() {
    if (!runToPortal || !Portal) return;
    if (currentPlayer >= static_cast<int>(PlayerModels.size())) return;
    GameObject* model = PlayerModels[static_cast<std::size_t>(currentPlayer)];
    if (!model || !world().IsAlive(model) || !model->activeInHierarchy()) return;
    Vec3 from = model->transform().position();
    Vec3 to = Portal->transform().position();
    to.y = from.y;
    Vec3 d = to - from;
    float step = runSpeed * world().time().deltaTime;
    float len = d.Length();
    model->transform().SetPosition(len <= step ? to : from + d * (step / len));
}

void PlayerSelection::OnClickAvatarInfoButton() {
    if (avatarInfoPanel) avatarInfoPanel->SetActive(true);
    if (avatarDescriptionText && currentPlayer >= 0 && currentPlayer < static_cast<int>(avatarDescriptionList.size()))
        avatarDescriptionText->text = avatarDescriptionList[static_cast<std::size_t>(currentPlayer)];
}

void PlayerSelection::OnCloseAvatarInfoButton() {
    if (avatarInfoPanel) avatarInfoPanel->SetActive(false);
    if (avatarDescriptionText) avatarDescriptionText->text.clear();
}

void PlayerSelection::EntryFeePanel(GameObject* entryfee) { Toggle(entryfee); }
void PlayerSelection::OpenPanel(GameObject* panelname) { Toggle(panelname); }

void SelectionCamera::Update() {
    if (!selected || !playerTarget || !world().IsAlive(playerTarget)) return;
    const auto& children = playerTarget->transform().children();
    // Prefers the first child's position to the model's own, falling back to the latter when there
    // are no children. The camera then sits 5 units behind that point along its own view, without
    // turning.
    Vec3 at = children.empty() ? playerTarget->transform().position() : children.front()->position();
    transform().SetPosition(at - transform().forward() * 5.0f);
}

// Counts from 0 for the frames and the profile, but from 1 in the weapon field: num 2 stores 2 in
// the profile and 3 in weapon. A num without a frame changes no choice and only turns the frames
// white.
void WeaponSelection::SelectWeapon(int num) {
    auto* profile = world().Instance<GameSystem>();
    for (std::size_t i = 0; i < weaponFrames.size(); ++i) {
        if (!weaponFrames[i]) continue;
        if (static_cast<int>(i) == num) {
            weaponFrames[i]->color = Color::Red();
            if (profile) profile->Weapon = num;
            weapon = num + 1;
        } else {
            weaponFrames[i]->color = Color::White();
        }
    }
}

// Follows the same scheme as SelectWeapon(), with the profile counting from 0 and the power field
// from 1.
void WeaponSelection::SelectPower(int num) {
    auto* profile = world().Instance<GameSystem>();
    for (std::size_t i = 0; i < powerFrames.size(); ++i) {
        if (!powerFrames[i]) continue;
        if (static_cast<int>(i) == num) {
            powerFrames[i]->color = Color::Red();
            if (profile) profile->DefensePower = num;
            power = num + 1;
        } else {
            powerFrames[i]->color = Color::White();
        }
    }
}

void WeaponSelection::JoinRoom() {
    // An assigned manager takes precedence; the world's instance is the fallback.
    NetworkManager* m = manager ? manager : world().Instance<NetworkManager>();
    if (m) m->RoomType();
    selectedWeapon = weapon;
    selectedPower = power;
    Usage(world(), "Selected Weapon " + std::to_string(selectedWeapon));
    Usage(world(), "Selected Power " + std::to_string(selectedPower));
}

void WeaponSelection::OpenPanel(GameObject* panelname) { Toggle(panelname); }

void AvatarSelection::SelectAvatar(int code) {
    // Codes count from 1 here, so code 1 selects image 0; SetAvatar() takes the index from 0
    // directly.
    avatarNo = code - 1;
    if (PlayerAvatar && avatarNo >= 0 && avatarNo < static_cast<int>(avatar_images.size()) &&
        avatar_images[static_cast<std::size_t>(avatarNo)])
        PlayerAvatar->sprite = avatar_images[static_cast<std::size_t>(avatarNo)]->sprite;
    if (auto* profile = world().Instance<GameSystem>()) profile->UpdatePlayerAvatar(avatarNo);
    if (AvatarPanel) AvatarPanel->SetActive(false);
}

void AvatarSelection::SetAvatar(int code) {
    if (PlayerAvatar && code >= 0 && code < static_cast<int>(avatar_images.size()) &&
        avatar_images[static_cast<std::size_t>(code)])
        PlayerAvatar->sprite = avatar_images[static_cast<std::size_t>(code)]->sprite;
}

// Resets all frames before marking the chosen one, so at most one looks selected; a null frame
// just clears the marking.
void AvatarSelection::SelectFrame(Image* frame) {
    for (Image* f : frames)
        if (f) f->sprite = normal_frame;
    if (frame) frame->sprite = selected_frame;
}

}  // namespace vantrel::game
