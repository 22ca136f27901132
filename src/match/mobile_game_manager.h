#pragma once
// The spine of a match, one per arena under the object name "GameManager": brings each player's
// fighter in, waits for all of them, fixes the sequence, walks the Attacker role along it round
// by round, runs the ready countdown and the match clock, counts deaths, ends rounds and the
// match, and reacts to players leaving. The room's master client decides; the others follow its
// remote calls. Every client counts deaths and scores its own player.

#include <string>
#include <vector>

#include "combat/combat_host.h"
#include "engine/component.h"
#include "engine/net/network_identity.h"
#include "engine/scene_components.h"
#include "engine/ui.h"
#include "platform/room.h"

namespace vantrel::game {

class GameSystem;
class PlayerStats;
class PlayerController;
class FixedButton;
class AttackFixedButton;
class DefenseFixedButton;

/// One board of the result panel.
struct PlayerBoard {
    GameObject* board = nullptr;
    Image* ScoreAvatar = nullptr;
    Text* PlayerName = nullptr;
    Text* PlayerWinScore = nullptr;
    Text* PlayerLostScore = nullptr;
};

/// The arena's heads-up display and scene pieces the match drives.
struct MatchHud {
    Canvas* canvas = nullptr;  // screen overlay while playing, camera space on the result panel
    GameObject* readyPanel = nullptr;
    Text* readyText = nullptr;
    Text* timerText = nullptr;
    Text* roleText = nullptr;
    Text* attackerName = nullptr;
    Image* attackerAvatar = nullptr;
    std::vector<GameObject*> defenderSlots;
    std::vector<Text*> defenderNames;
    std::vector<Image*> defenderAvatars;
    Image* healthBar = nullptr;
    GameObject* damageFlash = nullptr;
    GameObject* attackControlPanel = nullptr;
    GameObject* defenseControlPanel = nullptr;
    FixedButton* attackerJump = nullptr;
    FixedButton* attackerRoll = nullptr;
    FixedButton* defenderJump = nullptr;
    FixedButton* defenderRoll = nullptr;
    /// Fist, kick, fire, attack, attack power, switch mode.
    std::vector<AttackFixedButton*> attackerButtons;
    std::vector<DefenseFixedButton*> defenseButtons;
    GameObject* attackerEntryCam = nullptr;
    GameObject* defenderEntryCam = nullptr;
    GameObject* commonEntryCam = nullptr;
    GameObject* portal1 = nullptr;  // attacker entry portal
    GameObject* portal2 = nullptr;  // defender entry portal
    std::vector<GameObject*> trainingPanels;
    std::vector<GameObject*> trainingArrows;
    std::vector<GameObject*> trainingObjects;
    std::vector<GameObject*> arenaProps;
    AudioSource* entrySound = nullptr;
    AudioSource* portalExitSound = nullptr;
    std::vector<AudioSource*> music;
    /// Avatar sprites by avatar index.
    std::vector<std::string> avatarSprites;
};

class MobileGameManager : public Component, public platform::RoomListener, public CombatHost {
public:
    // Session state.
    std::vector<std::string> playerTemplates;
    GameObject* AttackerSpawnPoint = nullptr;
    GameObject* DefenderSpawnPoint = nullptr;
    GameObject* testSpawnPos = nullptr;
    Vec3 spawnPos{};
    bool master = false;
    std::vector<GameObject*> warriors;
    std::vector<GameObject*> tempWarriors;
    GameObject* myPlayer = nullptr;
    int Totalplayers = 0;
    int alivePlayers = 0;
    int deadPlayers = 0;
    int attackersComplete = 0;
    bool myplayer_roleassigned = false;
    bool playerDataAssign = false;
    bool initiateStart = false;
    bool introComplete = false;
    bool startmatch = false;
    float countdownTime = 120;
    int timeToStartMatch = 10;
    int buffertime = 10;
    int roundNumber = 1;
    bool final_round = false;
    /// Why the last round ended, as this client saw it (for reports and logs).
    enum class RoundEnd { None, Clock, LastStanding, PlayersLeft };
    RoundEnd lastRoundEnd = RoundEnd::None;
    bool spectatorMode = false;
    Image* rechargebar = nullptr;
    float fillTime = 40, leftTime = 0;
    GameSystem* gameSystem = nullptr;

    // Scoring.
    int matchWinScore = 0, matchLostScore = 0, matchKillScore = 0, matchSurviveScore = 0;
    int matchDrawScore = 0;
    int rankposition = 0;
    int rewardCoins = 0;
    GameObject* ScorePanel = nullptr;
    Text* PlayerRole = nullptr;
    std::vector<PlayerBoard> PlayerBoards;
    Text* PlayerReward = nullptr;
    GameObject* DoneBT = nullptr;
    std::string share_title = "Vantrel: Attackers & Defenders";
    std::string share_caption;
    std::string share_description = "Fight your friends in the arena.";

    // Display pieces named by the match.
    Text* attackCounter = nullptr;
    Text* defenseCounter = nullptr;
    GameObject* spectatorCam = nullptr;
    GameObject* waitPanel = nullptr;
    GameObject* PlayerCamera = nullptr;
    GameObject* QuitPanel = nullptr;
    GameObject* loading_screen = nullptr;
    GameObject* FB_Share_BT = nullptr;
    GameObject* WA_Share_BT = nullptr;
    int alternateAds = 0;
    /// How the arena shows adverts (0 none, 1 match end, 2 every other round, 3 every round).
    int adMode = 0;
    int interstitialsShown = 0;
    MatchHud hud;
    /// Practice rooms: the instruction labels of the attack buttons and of the special attack.
    Text* SliceIndicator = nullptr;
    Text* KickIndicator = nullptr;
    Text* MiniIndicator = nullptr;
    Text* UltimateCastIndicator = nullptr;
    Text* UltimateAttackIndicator = nullptr;
    /// Icons of the attack buttons, by variation (sprite names).
    std::vector<std::string> punchVariationIcons{"icon_punch", "icon_gun_punch", "icon_fist"};
    std::vector<std::string> kickVariationIcons{"icon_kick", "icon_beam"};
    std::vector<std::string> UltimateIcons{"icon_ult_sword", "icon_ult_axe", "icon_ult_hammer", "icon_ult_daggers",
                                           "icon_ult_grenade"};
    std::vector<std::string> rollVariationIcons{"icon_roll", "icon_throw_daggers", "icon_throw_hammer",
                                                "icon_throw_axe", "icon_smash"};

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnEnable() override;
    void OnDisable() override;

    // Flow.
    void PlayerSequencing();
    void SequenceOtherPlayers(bool initiate);
    void PlayerRoleCheck();
    void InitiatePlayerProfile();
    void AssignPlayerData();
    void SetReadyTimer(int time);
    void TimerFormat(float time);
    void UpdateLives(int count);
    void UpdatePlayerCount();
    void UpdatePlayersAlive(int count);
    void InitiateSpectatorView(int count);
    void CheckGameComplete();
    void SetTestControl(GameObject* fighter);
    void SetBufferTime(int timer);
    void LeaveRoom();

    // Scoring and results.
    void CalculateScore(int status);
    void GameFinished();
    void ShowAds(int status);

    /// "{0:00}:{1:00}" of whole minutes and seconds; "00:00" at zero or below.
    static std::string FormatClock(float time);

    // Room events.
    void OnPlayerLeftRoom(const platform::PlayerInfo& player) override;
    void OnLeftRoom() override;

    /// The own fighter's stats (null before it exists).
    PlayerStats* MyStats() const;

    // What the fighting components ask of the match.
    bool MatchStarted() const override { return startmatch; }
    void UpdateIcons(int type) override;
    void DefaultIcons() override;
    void ReattachControls() override { InitiatePlayerProfile(); }
    void SetInstructionLabels(const std::string& slice, const std::string& kick, const std::string& mini,
                              const std::string& ultimateCast) override;
    void SetUltimateIndicator(const std::string& text) override;
    PlayerStats* StatsOf(GameObject* fighter) const;
    net::NetworkIdentity* identity() const { return identity_; }

private:
    Sequence PlayActionCam();
    Sequence CountDownMatchTimer();
    Sequence StartBufferTime();
    Sequence ResultSequence(int status);
    void StartTestMode();
    void UpdateRechargeBar();
    void SpectatorSwitch();
    void BindLocal(PlayerStats& stats, bool attacker);
    void AttachCombatControls(PlayerStats& stats);
    void WriteProfileDamage(PlayerStats& stats);
    void FillResultBoard(PlayerBoard& board, PlayerStats& stats);
    void EndMatchHere();
    void ShowInterstitial();
    std::string AvatarSprite(int index) const;
    void Show(GameObject* obj, bool on);

    net::NetworkIdentity* identity_ = nullptr;
    bool leaving_ = false;
};

}  // namespace vantrel::game
