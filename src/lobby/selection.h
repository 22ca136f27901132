#pragma once
// The selection screens between paying the entry fee and entering the room: the hero carousel
// (PlayerSelection) whose chosen hero runs into the portal while SelectionCamera follows it, the
// weapon and defense-power choice with the join control (WeaponSelection), and the profile
// avatar picker of the lobby (AvatarSelection). Main thread only.

#include <array>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/ui.h"

namespace vantrel::game {

class NetworkManager;

class PlayerSelection : public Component {
public:
    std::vector<std::string> avatarNames;
    std::vector<std::string> avatarDescriptionList;
    /// One model per hero index; exactly one is shown.
    std::vector<GameObject*> PlayerModels;
    int currentPlayer = 0;
    int playerstrength = 0, playerability = 0;
    std::vector<Image*> strengthBlocks, abilityBlocks;
    Text* avatarName = nullptr;
    GameObject* avatarInfoPanel = nullptr;
    Text* avatarDescriptionText = nullptr;
    GameObject* Portal = nullptr;
    GameObject* PlayerSelectionPanel = nullptr;
    GameObject* SelectionCam = nullptr;
    bool runToPortal = false;
    /// Units per second of the run to the portal.
    float runSpeed = 4;

    PlayerSelection();
    void Start() override;
    void Update() override;

    void Next();
    void Previous();
    void IncrementDamage();
    void IncrementCharge();
    void SelectPlayer();
    void StartGame();
    void OnClickAvatarInfoButton();
    void OnCloseAvatarInfoButton();
    void EntryFeePanel(GameObject* entryfee);
    void OpenPanel(GameObject* panelname);

private:
    void ShowCurrent();
    void Refresh();
    Sequence FlipAfter(GameObject* model);
};

class SelectionCamera : public Component {
public:
    bool selected = false;
    GameObject* playerTarget = nullptr;
    void Update() override;
};

class WeaponSelection : public Component {
public:
    std::vector<Image*> weaponFrames, powerFrames;
    /// Chosen index + 1; 0 while nothing is chosen.
    int weapon = 0, power = 0;
    int selectedWeapon = 0, selectedPower = 0;
    NetworkManager* manager = nullptr;

    void SelectWeapon(int num);
    void SelectPower(int num);
    void JoinRoom();
    void OpenPanel(GameObject* panelname);
};

class AvatarSelection : public Component {
public:
    int avatarNo = 0;
    std::vector<Image*> avatar_images;
    Image* PlayerAvatar = nullptr;
    GameObject* AvatarPanel = nullptr;
    std::vector<Image*> frames;
    std::string normal_frame = "frame_normal", selected_frame = "frame_selected";

    /// `code` counts from 1.
    void SelectAvatar(int code);
    /// `code` counts from 0.
    void SetAvatar(int code);
    void SelectFrame(Image* frame);
};

/// The names of the weapons and the defense powers by index, as the match counts them.
inline const std::array<std::string, 5> kWeaponNames = {"Sword", "Axe", "Hammer", "Daggers", "Gun"};
inline const std::array<std::string, 5> kPowerNames = {"Invisibility", "Super Speed", "Shield", "Teleport",
                                                       "High Jump"};

}  // namespace vantrel::game
