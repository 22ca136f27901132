#pragma once
// The spine of a match, one per arena under the object name "GameManager": brings each player's
// fighter in, waits for all of them, fixes the sequence, walks the Attacker role along it round
// by round, runs the ready countdown and the match clock, counts deaths, ends rounds and the
// match, and reacts to players leaving. The room's master client decides; the others follow its
// remote calls. Every client counts deaths and scores its own player.

#include <map>
#include <string>
#include <vector>

#include "combat/combat_host.h"
#include "fighter/fighter_host.h"
#include "engine/component.h"
#include "engine/net/network_identity.h"
#include "engine/scene_components.h"
#include "engine/ui.h"
#include "platform/room.h"
#include "platform/voice.h"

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
    /// A practice room's button captions, each with the button's own caption that it replaces
    /// while it has something to say.
    struct PracticeCaption {
        Text* text = nullptr;
        GameObject* own = nullptr;
    };
    std::vector<PracticeCaption> practiceCaptions;
    std::vector<GameObject*> trainingArrows;
    std::vector<GameObject*> trainingObjects;
    std::vector<GameObject*> arenaProps;
    AudioSource* entrySound = nullptr;
    AudioSource* portalExitSound = nullptr;
    std::vector<AudioSource*> music;
    /// Avatar sprites by avatar index.
    std::vector<std::string> avatarSprites;
    /// Everything shown while playing; hidden while a panel (result, quit, settings, loading)
    /// covers the screen, so nothing of the play shows through or over a panel.
    GameObject* playLayer = nullptr;
    GameObject* settingsPanel = nullptr;
    /// The quit panel's two buttons: leave the room, or stay.
    Button* quitConfirm = nullptr;
    Button* quitCancel = nullptr;
    /// The line under the share buttons that says where a shared picture went.
    Text* shareStatus = nullptr;
    /// The caption line on the result panel (the share caption, part of the shared picture).
    Text* shareCaptionText = nullptr;
    /// A tick for each second of the ready countdown, the call when the round starts, and the
    /// click of every HUD button.
    AudioSource* countdownSound = nullptr;
    AudioSource* goSound = nullptr;
    AudioSource* clickSound = nullptr;
};

/// How the master ended a round; named in its round-end call so every client reports the same.
enum class RoundEnd : int {
    None = 0,
    Clock = 1,   // the match clock ran out
    Fallen = 2,  // at most one fighter was left standing
    Leave = 3,   // a player left and took the round's Attacker (or its last opponent) along
};
const char* RoundEndText(RoundEnd how);

/// Where the local client stands in the flow of rounds.
enum class MatchPhase { Arrival, Ready, Running, Pause, Over };

class MobileGameManager : public Component,
                          public platform::RoomListener,
                          public FighterHost,
                          public CombatHost {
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
    bool spectatorMode = false;
    Image* rechargebar = nullptr;
    float fillTime = 40, leftTime = 0;
    GameSystem* gameSystem = nullptr;
    /// Fighters (view ids) counted fallen in the current round, in counting order; at a round end
    /// it holds the master's settled list, which is what every client scores from.
    std::vector<int> fallen;
    /// How the last round ended, as the master said.
    RoundEnd lastRoundEnd = RoundEnd::None;
    MatchPhase phase = MatchPhase::Arrival;

    // Scoring.
    int matchWinScore = 0, matchLostScore = 0, matchKillScore = 0, matchSurviveScore = 0;
    int matchDrawScore = 0;
    int rankposition = 0;
    int rewardCoins = 0;
    GameObject* ScorePanel = nullptr;
    Text* PlayerRole = nullptr;
    std::vector<PlayerBoard> PlayerBoards;
    Text* PlayerReward = nullptr;
    /// Names the players a bot played for after they dropped out ("" when nobody dropped).
    Text* StandInNote = nullptr;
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
    // Action icons: the icon images of the fist, kick and roll buttons, the left-fire button and
    // the attack button (whose first child image is its icon), and the icon sprites for them.
    Image* AFist = nullptr;
    Image* AKick = nullptr;
    GameObject* AFireLeft = nullptr;
    GameObject* Abtn = nullptr;
    Image* Arollbtn = nullptr;
    std::vector<std::string> UltimateIcons, punchVariationIcons, kickVariationIcons, rollVariationIcons;
    // Voice switch: transmitting while set.
    bool voiceEnable = true;
    platform::VoiceService* voicemanager = nullptr;  // this client's voice service (may be absent)
    Image* voice_button = nullptr;
    std::string voice_on = "icon_voice_on", voice_off = "icon_voice_off";
    std::string promo_image_url = "https://vantrel.example/promo.png";
    int alternateAds = 0;
    /// How the arena shows adverts (0 none, 1 match end, 2 every other round, 3 every round):
    /// the advert controller's mode from the title setting "adFrequency", kept here by the HUD view.
    int adMode = 0;
    /// Interstitials the match asked the advert controller for.
    int interstitialsShown = 0;
    MatchHud hud;
    /// Practice rooms: the instruction labels of the attack buttons and of the special attack.
    Text* SliceIndicator = nullptr;
    Text* KickIndicator = nullptr;
    Text* MiniIndicator = nullptr;
    Text* UltimateCastIndicator = nullptr;
    Text* UltimateAttackIndicator = nullptr;
    Text* PowerIndicator = nullptr;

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
    /// A fighter fell: `count` is always 1, `round` the round its owner was in, `fighterView` the
    /// fallen fighter's view id. A fall that names a round already ended is not counted.
    void UpdateLives(int count, int round, int fighterView);
    /// The master's end of `round`: `how` is a RoundEnd, `fallenViews` the view ids it counted
    /// fallen, comma-separated. Every client ends each round once, on this call alone.
    /// `last`: every fighter has been Attacker, the match is over (the master's count decides, so
    /// that a client that came back late agrees).
    void EndRound(int round, int how, std::string fallenViews, bool last);
    void UpdatePlayerCount();
    void UpdatePlayersAlive(int count);
    void InitiateSpectatorView(int count);
    void CheckGameComplete();
    void SetTestControl(GameObject* fighter) override;
    void SetBufferTime(int timer);
    void LeaveRoom();

    // HUD operations.
    void UpdateIcons(int type) override;
    void DefaultIcons() override;
    void UpdateAttackCounter();
    void UpdateDefenseCounter();
    void ChangeVoiceChatStatus();
    void ShowQuitPanel();
    void ClosePanel();
    void ShareFB();
    void ShareWhatsApp();
    /// Sets the own fighter's animator int "Mood" to `mood` 2 s from now.
    void SetMood(int mood);
    /// Binds the HUD's own buttons (quit panel, voice, share) and the voice service; from Start.
    void BindHudButtons();

    // Scoring and results.
    void CalculateScore(int status);
    void GameFinished();
    void ShowAds(int status);

    /// "{0:00}:{1:00}" of whole minutes and seconds; "00:00" at zero or below.
    static std::string FormatClock(float time);
    /// Seconds on the match clock when a round starts: the profile's match clock, or 120 s for a
    /// profile without a usable one (no title settings arrived).
    float RoundSeconds() const;
    /// Before a round starts (the arrival, the ready count) the clock reads RoundSeconds().
    void ShowRoundClock();

    // Room events.
    void OnPlayerLeftRoom(const platform::PlayerInfo& player) override;
    void OnLeftRoom() override;
    /// A connection lost in the middle of a match: connect again and come back into the seat
    /// the room keeps (the level is rebuilt from the room's replay).
    void OnDisconnected(platform::DisconnectCause cause) override;
    void OnConnectedToMaster() override;
    /// A refused return says why and goes back to the menu.
    void OnJoinRoomFailed(platform::RoomError error, const std::string& message) override;
    /// The new master takes over every duty at once: the clock goes on from the last value the
    /// room saw, a ready countdown from its last number.
    void OnMasterClientSwitched(const platform::PlayerInfo& newMaster) override;
    /// A player dropped: the master's stand-in plays its fighter until it comes back.
    void OnPlayerAway(const platform::PlayerInfo& player) override;
    void OnPlayerBack(const platform::PlayerInfo& player) override;
    /// After a rejoin's replay: the own scores are the ones the room kept.
    void OnReplayDone() override;
    /// Actors whose fighter a stand-in played in this match (the result panel says so).
    std::vector<int> standInActors;
    /// Reports the fall of `fighter` (the own one, or one this client runs for a dropped player).
    void ReportFall(PlayerStats& fighter);
    /// Whether `fighter` is in the round's fallen list.
    bool Fell(const PlayerStats& fighter) const;

    /// The own fighter's stats (null before it exists).
    PlayerStats* MyStats() const;

    // What the fighting components ask of the match.
    bool MatchStarted() const override { return startmatch; }
    // What the fighters ask of the match.
    bool MatchOver() const override { return final_round; }
    void OwnRoleSet() override {
        InitiatePlayerProfile();
        AssignPlayerData();
    }
    void OwnFighterFell() override {
        InitiateSpectatorView(1);
        UpdatePlayersAlive(1);
    }
    void StandInFighterFell(PlayerStats& fighter) override { ReportFall(fighter); }
    bool SpawnPoint(bool attacker, Vec3& at) const override;
    Text* PowerCounter(bool attacker) const override { return attacker ? attackCounter : defenseCounter; }
    void ShowRole(const std::string& role) override;
    void ShowControlPanels(bool attacker) override;
    void ShowOwnHealth(float ratio) override;
    GameObject* DamageFlash() const override { return hud.damageFlash; }
    void ReleaseAttackButtons() override;
    void ReattachControls() override { InitiatePlayerProfile(); }
    void SetInstructionLabels(const std::string& slice, const std::string& kick, const std::string& mini,
                              const std::string& ultimateCast) override;
    void SetUltimateIndicator(const std::string& text) override;
    void SetPowerIndicator(const std::string& text) override;
    void SwitchPracticeControls(bool attacker) override;
    PlayerStats* StatsOf(GameObject* fighter) const;
    /// The avatar picture of avatar index `index`.
    std::string AvatarSprite(int index) const;
    /// The picture's name when `index` is one of the listed avatars, else null (AvatarSprite then
    /// makes one up from the index).
    const std::string* ListedAvatar(int index) const;
    net::NetworkIdentity* identity() const { return identity_; }

private:
    Sequence PlayActionCam();
    Sequence CountDownMatchTimer();
    Sequence StartBufferTime();
    Sequence ResultSequence(int status);
    /// At the match's end: hands the room's signed result to the profile with the lifetime
    /// statistics and, for the winner, the claim of the reward. The room sends the result as the
    /// match ends; one that is late is waited for up to kMatchResultWaitSeconds. Where the room's
    /// place or reward differs from this client's own count, the room's is shown and claimed.
    Sequence ReportMatch();
    /// Sets the rank and the reward the result panel shows and the share card tells.
    void ShowPlace(int rank, int reward);
    static constexpr double kMatchResultWaitSeconds = 5;
    Sequence MoodLater(int mood);
    Sequence ShareScreenshot();
    void SetShareStatus(const std::string& text);
    void StartTestMode();
    /// In a practice room each button shows its practice caption, or its own when that is empty.
    void ShowPracticeCaptions();
    void UpdateRechargeBar();
    /// Master: the fighters its bots play for dropped players recharge as the own one does.
    void RechargeStandIns();
    /// Seconds each such fighter (by view id) has been recharging.
    std::map<int, float> standInRecharge_;
    void SpectatorSwitch();
    void BindLocal(PlayerStats& stats, bool attacker);
    void AttachCombatControls(PlayerStats& stats);
    void WriteProfileDamage(PlayerStats& stats);
    void FillResultBoard(PlayerBoard& board, PlayerStats& stats);
    void EndMatchHere();
    /// Master: settles the running round for everybody.
    void MasterEndsRound(RoundEnd how);
    /// The match is over between rounds (nobody left to attack): results without a new round.
    void FinishBetweenRounds();
    void ShowResults(int status, bool scoreRound);
    void StartReadyCountdown();
    void StartRejoined();
    /// Fighter copies follow who runs them now; the master's stand-in takes over away fighters.
    void RefreshControls();
    /// Master: scores a round for each fighter a stand-in plays here.
    void ScoreStandIns();
    bool CatchingUp() const;
    void CloseSeatsIfMaster();
    void ShowInterstitial();
    void Show(GameObject* obj, bool on);

    net::NetworkIdentity* identity_ = nullptr;
    bool leaving_ = false;
    bool countdownRunning_ = false;  // this client's ready countdown sequence is running
    bool lastRound_ = false;         // the master said the round that ends now is the last
    platform::RejoinTicket rejoinTicket_;
    bool rejoinPending_ = false;
    int reconnectTries_ = 0;
    Sequence ReconnectLater();
};

}  // namespace vantrel::game
