// The sequence, the Attacker walk, the ready countdown, the match clock, deaths, round ends and
// players leaving.

#include <algorithm>
#include <charconv>
#include <cmath>

#include "combat/attack_controller.h"
#include "combat/defender_controller.h"
#include "engine/game_object.h"
#include "engine/net/network_session.h"
#include "engine/world.h"
#include "fighter/fighter_sync.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "fighter/touch_buttons.h"
#include "match/fighter_stand_in.h"
#include "match/mobile_game_manager.h"
#include "profile/game_system.h"

namespace vantrel::game {

namespace {
using net::Delivery;

net::NetworkSession* Session(World& w) { return w.GetSystem<net::NetworkSession>(); }

// Without a network session this client counts as the master, so the steps only a master takes
// still run in a local match.
bool IsMasterClient(World& w) {
    auto* s = Session(w);
    return !s || s->IsMasterClient();
}

// A match without a session has one player, in line with IsMasterClient.
int RoomPlayerCount(World& w) {
    auto* s = Session(w);
    return s ? s->PlayerCount() : 1;
}

// Takes null stats, so that the result of StatsOf can be passed on directly; the callers then test
// just the identity.
net::NetworkIdentity* IdOf(PlayerStats* stats) { return stats ? stats->identity() : nullptr; }

/// Shortest text that reads back as the same float, always with a point.
std::string DecimalText(float v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}
}  // namespace

// Falls back to 120 seconds when there is no profile or its timer is not above zero.
float MobileGameManager::RoundSeconds() const {
    return gameSystem && gameSystem->game_match_timer > 0 ? static_cast<float>(gameSystem->game_match_timer) : 120.0f;
}

void MobileGameManager::ShowRoundClock() {
    if (hud.timerText) hud.timerText->text = FormatClock(RoundSeconds());
}

std::string MobileGameManager::FormatClock(float time) {
    if (time <= 0) return "00:00";
    int minutes = static_cast<int>(std::floor(time / 60.0f));
    int seconds = static_cast<int>(std::floor(time - static_cast<float>(minutes) * 60.0f));
    // At least two digits each ("%02d"), written by hand: every client shows the clock every frame.
    auto twoDigits = [](int v) {
        return v >= 0 && v < 10 ? std::string{'0', static_cast<char>('0' + v)} : std::to_string(v);
    };
    return twoDigits(minutes) + ':' + twoDigits(seconds);
}

// Opens the match on the master: fixes the order of the fighters, starts the ready countdown and
// names the first Attacker. The order of warriors decides who attacks when.
void MobileGameManager::PlayerSequencing() {
    if (!IsMasterClient(world())) return;
    warriors = world().FindGameObjectsWithTag("Player");
    for (std::size_t i = 0; i < warriors.size(); ++i)
        if (auto* id = IdOf(StatsOf(warriors[i]))) id->RPC("SetSequence", Delivery::AllBuffered, static_cast<int>(i));
    // Sent after the sequence numbers, because the other clients sort their fighters by them on
    // this call.
    if (identity_) identity_->RPC("SequenceOtherPlayers", Delivery::AllBuffered, true);
    timeToStartMatch = 10;
    phase = MatchPhase::Ready;
    // The countdown loop runs only in the Ready phase with time left, so both are set before it
    // starts.
    StartReadyCountdown();
    PlayerRoleCheck();
}

void MobileGameManager::StartReadyCountdown() {
    // One countdown per client, even when a hand-over and a pause end meet.
    if (countdownRunning_) return;
    StartSequence(CountDownMatchTimer());
}

// Puts this client's fighters into the master's order. The master returns at once, as its own list
// is where the numbers came from.
void MobileGameManager::SequenceOtherPlayers(bool initiate) {
    if (IsMasterClient(world()) || !initiate) return;
    if (phase == MatchPhase::Arrival) phase = MatchPhase::Ready;
    warriors = world().FindGameObjectsWithTag("Player");
    tempWarriors = warriors;
    // Searches the copy while warriors is overwritten. If the fighters were found with the numbers
    // 1 and 0, place 0 gets the second and place 1 the first. A number that no fighter carries
    // leaves its place as it was found.
    for (std::size_t i = 0; i < tempWarriors.size(); ++i)
        for (GameObject* f : tempWarriors)
            if (auto* s = StatsOf(f); s && s->sequenceNum == static_cast<int>(i)) {
                warriors[i] = f;
                break;
            }
}

// Names the next Attacker: the first fighter in order whose roleComplete is not set. Those before
// it have attacked already and become Defenders; those after it are not touched. With three
// fighters of which the first has attacked, the first becomes a Defender, the second the Attacker,
// and the third keeps its role.
void MobileGameManager::PlayerRoleCheck() {
    for (std::size_t i = 0; i < warriors.size(); ++i) {
        PlayerStats* s = StatsOf(warriors[i]);
        if (!s) continue;
        if (gameSystem) s->HealthBarInitialize(gameSystem->playerHealth);
        auto* id = IdOf(s);
        if (!id) continue;
        if (!s->roleComplete) {
            id->RPC("SetPlayerRole", Delivery::AllBuffered, "Attacker");
            // Marks the turn as taken when the round is handed out, not when it ends.
            // MasterEndsRound counts these marks to tell whether this was the last round.
            id->RPC("PlayerRoleComplete", Delivery::All, true);
            id->RPC("UpdateWeaponStatus", Delivery::AllBuffered, false);
            int round = 0;
            for (GameObject* w : warriors)
                if (auto* o = StatsOf(w); o && o->roleComplete) ++round;
            world().log().Log("match", "round " + std::to_string(round) + ": Attacker is " +
                                           (s->playerName.empty() ? s->gameObject().name() : s->playerName));
            // Stops at the first one found, so a single call names at most one Attacker.
            return;
        }
        id->RPC("SetPlayerRole", Delivery::AllBuffered, "Defender");
        id->RPC("DisableWeapons", Delivery::AllBuffered);
    }
}

// Ties the HUD to the own fighter for its role. The jump and roll buttons depend on the role and
// the attack buttons go to an Attacker only, while a DefenderController is given its buttons in
// either role.
void MobileGameManager::BindLocal(PlayerStats& stats, bool attacker) {
    myPlayer = &stats.gameObject();
    if (hud.roleText) hud.roleText->text = attacker ? "You are an Attacker" : "You are an Defender";
    if (!attacker) Show(hud.defenseControlPanel, true);
    if (auto* pc = stats.gameObject().GetComponent<PlayerController>())
        pc->ChangeController(attacker ? hud.attackerJump : hud.defenderJump,
                             attacker ? hud.attackerRoll : hud.defenderRoll);
    if (attacker) AttachCombatControls(stats);
    // The attack and defender controllers take their buttons from the HUD when they bind.
    if (auto* defense = stats.gameObject().GetComponent<DefenderController>()) {
        auto& powers = hud.defenseButtons;
        DefenseFixedButton* button = powers.empty() ? nullptr : powers[0];
        // A HUD with a single power button uses it for both controls; with none, both are null.
        defense->AttachControl(button, powers.size() > 1 ? powers[1] : button);
    }
}

// Fills the HUD with names and avatars from the roles. A Defender uses the slot of its place in
// warriors, so with the Attacker at place 1 of three, slots 0 and 2 are filled. The roles must
// have been given before, because a fighter that is not \"Attacker\" is treated as a Defender.
void MobileGameManager::InitiatePlayerProfile() {
    for (std::size_t i = 0; i < warriors.size(); ++i) {
        PlayerStats* s = StatsOf(warriors[i]);
        if (!s) continue;
        if (s->playerRole == "Attacker") {
            if (hud.attackerName) hud.attackerName->text = s->playerName;
            if (hud.attackerAvatar) hud.attackerAvatar->sprite = AvatarSprite(s->profilePic);
            if (s->isMyself) {
                BindLocal(*s, true);
                myplayer_roleassigned = true;
            }
        } else {
            if (i < hud.defenderSlots.size()) Show(hud.defenderSlots[i], true);
            if (i < hud.defenderNames.size() && hud.defenderNames[i]) hud.defenderNames[i]->text = s->playerName;
            if (i < hud.defenderAvatars.size() && hud.defenderAvatars[i])
                hud.defenderAvatars[i]->sprite = AvatarSprite(s->profilePic);
            if (s->isMyself) {
                BindLocal(*s, false);
                myplayer_roleassigned = true;
            }
        }
    }
}

// Writes the profile's values into the own fighter and sends them to the room. The flag is set
// even when there is no fighter or profile to work with.
void MobileGameManager::AssignPlayerData() {
    playerDataAssign = true;
    PlayerStats* me = MyStats();
    if (!me || !gameSystem) return;
    if (auto* pc = me->gameObject().GetComponent<PlayerController>()) pc->MoveSpeed = gameSystem->playerSpeed;
    auto* id = me->identity();
    if (!id) return;
    std::string h = DecimalText(gameSystem->playerHealth);
    // Health goes in twice, then avatar and power count, split by slashes: 87.5, 2 and 3 give
    // \"87.5/87.5/2/3\". The receiver depends on this order.
    std::string text = h + "/" + h + "/" + std::to_string(gameSystem->playerAvatar) + "/" +
                       std::to_string(gameSystem->powerCount);
    id->RPC("SetGameSystemData", Delivery::AllBuffered, text);
    id->RPC("SyncDefenseType", Delivery::AllBuffered, gameSystem->DefensePower);
    if (defenseCounter) defenseCounter->text = std::to_string(gameSystem->powerCount);
    // The time UpdateRechargeBar and RechargeStandIns measure against.
    fillTime = gameSystem->rechargeTime;
    if (me->playerRole == "Attacker") {
        WriteProfileDamage(*me);
        id->RPC("SyncWeaponType", Delivery::AllBuffered, gameSystem->Weapon);
        if (attackCounter) attackCounter->text = std::to_string(gameSystem->powerCount);
    }
}

// Counts the seconds to the round and sends each number to the room: from 10 it sends 9 down to 0.
// The clients act on the calls in SetReadyTimer, and the 0 starts the round there.
Sequence MobileGameManager::CountDownMatchTimer() {
    countdownRunning_ = true;
    while (timeToStartMatch > 0 && phase == MatchPhase::Ready) {
        co_await Seconds{1};
        // The phase can change during the wait, for example when the match ends because players
        // left; a number sent then would come too late.
        if (phase != MatchPhase::Ready) break;
        --timeToStartMatch;
        if (identity_) identity_->RPC("SetReadyTimer", Delivery::AllBuffered, timeToStartMatch);
    }
    // Cleared however the loop ended, or StartReadyCountdown would refuse the countdown of the
    // next round.
    countdownRunning_ = false;
}

void MobileGameManager::SetReadyTimer(int time) {
    // Every client keeps the last number, so that a new master counts on from it.
    timeToStartMatch = time;
    // A number that arrives after the match has ended must not bring the phase back to Ready or
    // Running.
    if (final_round) return;
    if (time > 0) {
        phase = MatchPhase::Ready;
        Show(hud.readyPanel, true);
        if (hud.readyText) hud.readyText->text = std::to_string(time);
        ShowRoundClock();
        return;
    }
    Show(hud.readyPanel, false);
    if (hud.readyText) hud.readyText->text = "0";
    // Reached when the count arrives at zero: each client enters the round on this call and sets
    // its own clock to the full length.
    phase = MatchPhase::Running;
    startmatch = true;
    countdownTime = RoundSeconds();
    world().log().Log("match", "round " + std::to_string(roundNumber) + " starts");
}

void MobileGameManager::TimerFormat(float time) {
    // Every client keeps the time the room last saw: a new master's clock goes on from there.
    // The round itself ends only on the master's round-end call.
    if (phase == MatchPhase::Running && !IsMasterClient(world())) countdownTime = time;
    if (hud.timerText) hud.timerText->text = FormatClock(time);
}

const char* RoundEndText(RoundEnd how) {
    switch (how) {
        case RoundEnd::Clock: return "the clock ran out";
        case RoundEnd::Fallen: return "at most one fighter is left standing";
        case RoundEnd::Leave: return "a player left";
        case RoundEnd::None: break;
    }
    return "unknown";
}

// Tells the room that the round is over, with the fallen view ids as text such as \"12,7\". It
// changes nothing here; EndRound does that on each client. It does not test for the master itself:
// UpdateLives and UpdatePlayerCount do so before they call it.
void MobileGameManager::MasterEndsRound(RoundEnd how) {
    // Away from the room the match goes on without this client: the room's master ends rounds.
    if (!identity_ || final_round || phase != MatchPhase::Running || rejoinPending_) return;
    std::string views;
    for (int v : fallen) views += (views.empty() ? "" : ",") + std::to_string(v);
    int attacked = 0, present = 0;
    for (GameObject* w : warriors)
        if (auto* s = StatsOf(w)) {
            ++present;
            if (s->roleComplete) ++attacked;
        }
    // The match ends with the round in which the last fighter still present has attacked: 2 of 3
    // means another round, 3 of 3 means the end. Entries without stats count on neither side.
    bool last = attacked >= present;
    identity_->RPC("EndRound", Delivery::AllBuffered, roundNumber, static_cast<int>(how), views, last);
}

// Closes the round on this client from the master's call. It first turns away a wrong sender or
// round, then reads the fallen list, and then either ends the match between rounds or settles the
// running round and goes on to CheckGameComplete.
void MobileGameManager::EndRound(int round, int how, std::string fallenViews, bool last) {
    auto* session = Session(world());
    // The sender can be compared only inside a room; without one the call is taken as it comes.
    if (session && session->InRoom() && session->client()->Room() &&
        session->CurrentSender() != session->client()->Room()->masterActor) {
        world().log().Warning("match", "end of round " + std::to_string(round) + " from actor " +
                                           std::to_string(session->CurrentSender()) +
                                           " ignored: only the room's master ends rounds");
        return;
    }
    // Also drops a second end of the same round, since the first one has raised roundNumber or set
    // final_round by then.
    if (final_round || round != roundNumber) {
        world().log().Log("match", "end of round " + std::to_string(round) + " ignored: this client is in round " +
                                       std::to_string(roundNumber) + (final_round ? " and the match is over" : ""));
        return;
    }
    std::vector<int> settled;
    std::size_t start = 0;
    while (start < fallenViews.size()) {
        std::size_t comma = fallenViews.find(',', start);
        std::string item = fallenViews.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int view = 0;
        // The number must use up the whole item, so \"12x\" and an empty item are skipped with a
        // warning. A repeated id is kept once: \"12,7,12\" gives two fallen fighters, not three.
        auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), view);
        if (ec != std::errc() || end != item.data() + item.size())
            world().log().Warning("match", "round end lists a fallen fighter '" + item + "' that is no view id; skipped");
        else if (std::find(settled.begin(), settled.end(), view) == settled.end())
            settled.push_back(view);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (how < static_cast<int>(RoundEnd::None) || how > static_cast<int>(RoundEnd::Leave)) {
        world().log().Warning("match", "round end of unknown kind " + std::to_string(how));
        how = static_cast<int>(RoundEnd::None);
    }
    if (phase != MatchPhase::Running) {
        // Only a leave ends a round that is not running: nobody is left to attack.
        FinishBetweenRounds();
        return;
    }
    lastRound_ = last;
    // The master's list replaces whatever this client had counted. It must be in place before
    // CheckGameComplete, because scoring reads both fallen and deadPlayers.
    fallen = std::move(settled);
    deadPlayers = static_cast<int>(fallen.size());
    lastRoundEnd = static_cast<RoundEnd>(how);
    spectatorMode = false;
    countdownTime = 0;
    if (hud.timerText) hud.timerText->text = "00:00";
    startmatch = false;
    world().log().Log("match", "round " + std::to_string(roundNumber) + " is over: " + RoundEndText(lastRoundEnd));
    CheckGameComplete();
}

void MobileGameManager::InitiateSpectatorView(int) {
    // alivePlayers still includes the fighter who is falling. With 3 alive two remain and the
    // fight goes on to be watched; with 2 alive the round is about to end.
    if (alivePlayers - 1 > 1) spectatorMode = true;
}

void MobileGameManager::UpdatePlayersAlive(int) {
    if (PlayerStats* me = MyStats()) ReportFall(*me);
}

// Tells the room about one fall. The body is taken away only if the round goes on afterwards, by
// the same count as in InitiateSpectatorView. The round number goes along so that a late report
// can be told from one of the current round.
void MobileGameManager::ReportFall(PlayerStats& fighter) {
    if (alivePlayers - 1 > 1 && fighter.identity())
        fighter.identity()->RPC("DisablePlayerBody", Delivery::AllBuffered, true);
    // A fighter without an identity is reported as view 0, which UpdateLives turns down.
    int view = fighter.identity() ? fighter.identity()->viewId : 0;
    if (identity_) identity_->RPC("UpdateLives", Delivery::AllBuffered, 1, roundNumber, view);
}

// True if the fighter's view id is on the fallen list. During a round that is this client's own
// count; once EndRound has run it is the master's list.
bool MobileGameManager::Fell(const PlayerStats& fighter) const {
    int view = fighter.identity() ? fighter.identity()->viewId : 0;
    return view != 0 && std::find(fallen.begin(), fallen.end(), view) != fallen.end();
}

// Counts one fall on each client. The view id makes a repeated report harmless, which a bare count
// could not.
void MobileGameManager::UpdateLives(int count, int round, int fighterView) {
    if (final_round || round != roundNumber) {
        // Its round is over everywhere (or will be, by the master's call): it counts for nothing.
        world().log().Log("match", "a fall in round " + std::to_string(round) + " came after that round ended; not counted");
        return;
    }
    if (count != 1 || fighterView == 0) {
        world().log().Warning("match", "UpdateLives(" + std::to_string(count) + ", " + std::to_string(round) + ", " +
                                           std::to_string(fighterView) + ") ignored: one named fighter falls at a time");
        return;
    }
    if (std::find(fallen.begin(), fallen.end(), fighterView) != fallen.end()) return;  // counted already
    fallen.push_back(fighterView);
    alivePlayers -= count;
    deadPlayers += count;
    // With three players the first fall leaves 2 and the round goes on; the second leaves 1 and
    // the master ends it.
    if (alivePlayers >= 2) return;
    spectatorMode = false;
    // The master alone ends rounds, so every client scores the same falls.
    if (IsMasterClient(world())) MasterEndsRound(RoundEnd::Fallen);
}

// Scores the round that EndRound has just settled, then either ends the match or sets everything
// up for the next round. It runs on each client; handing out roles, scoring the bots and closing
// the seats are the master's part.
void MobileGameManager::CheckGameComplete() {
    for (GameObject* w : warriors)
        if (auto* s = StatsOf(w); s && s->roleComplete) ++attackersComplete;
    bool isMaster = IsMasterClient(world());
    // Rounds of the replay after a rejoin were scored when they were played.
    bool history = CatchingUp();
    // Has to run before the roles are handed out anew and the falls are cleared, since it reads
    // both.
    if (isMaster && !history) ScoreStandIns();
    // The master's count says whether this was the last round: a client that came back late
    // has not seen who attacked before it returned.
    if (lastRound_) {
        world().log().Log("match", "round " + std::to_string(roundNumber) + " ends; the match is over");
        // Set during a replay as well, so that calls arriving later find the match over.
        final_round = true;
        phase = MatchPhase::Over;
        if (history) return;
        CalculateScore(1);
        GameFinished();
        CloseSeatsIfMaster();
        if (!isMaster) ShowAds(1);
        return;
    }
    world().log().Log("match", "round " + std::to_string(roundNumber) + " ends");
    phase = MatchPhase::Pause;
    if (!history) {
        AssignPlayerData();
        // Comes before PlayerRoleCheck, which may change the playerRole that scoring reads, and
        // before the counters below are reset.
        CalculateScore(0);
        if (isMaster) PlayerRoleCheck();
        buffertime = 10;
        StartSequence(StartBufferTime());
    }
    // Done in a replay too: a returning client has to count through the old rounds, or it would
    // ignore the calls of the current one.
    ++roundNumber;
    deadPlayers = 0;
    fallen.clear();
    attackersComplete = 0;
    alivePlayers = Totalplayers;
    // A round that ended while this player was away asks for no advert: it is over, and what
    // the player came back to may be the next round's fight.
    if (!isMaster && !history) ShowAds(0);
}

// Runs the pause between rounds on this client's own clock. SetBufferTime is called each second
// but acts only when the count reaches 0.
Sequence MobileGameManager::StartBufferTime() {
    while (buffertime > 0) {
        co_await Seconds{1};
        --buffertime;
        SetBufferTime(buffertime);
    }
}

void MobileGameManager::SetBufferTime(int timer) {
    // The match can end while the pause timer is still running; its last tick must not open
    // another round then.
    if (timer > 0 || final_round) return;
    // Every client enters the countdown, so that whoever is master now or later counts it.
    phase = MatchPhase::Ready;
    timeToStartMatch = 10;
    if (IsMasterClient(world())) StartReadyCountdown();
    // From here on the screen changes of ShowResults are taken back: camera, mood, canvas mode,
    // score camera and panel.
    Show(PlayerCamera, true);
    PlayerStats* me = MyStats();
    if (me && me->damageAnim) me->damageAnim->SetInteger("Mood", 0);
    if (hud.canvas) hud.canvas->renderMode = Canvas::Mode::ScreenSpaceOverlay;
    if (me) Show(me->ScoreCam, false);
    Show(ScorePanel, false);
    Show(hud.readyPanel, true);
    ShowRoundClock();
}

// Brings the counts, the order and the round back in line after the number of players has changed.
// Each client does the counting; the master also renumbers the fighters and decides whether the
// round or the match can go on.
void MobileGameManager::UpdatePlayerCount() {
    Totalplayers = RoomPlayerCount(world());
    // Falls of fighters that are still here keep counting; a leaver's fighter is gone.
    int fallenHere = 0;
    for (GameObject* f : world().FindGameObjectsWithTag("Player"))
        if (auto* s = StatsOf(f); s && Fell(*s)) ++fallenHere;
    // Counted afresh from the fighters still here. Of 4 players with 1 fallen, a standing one who
    // leaves gives 3 - 1 = 2 alive; if the fallen one leaves, it is 3 - 0 = 3.
    alivePlayers = Totalplayers - fallenHere;
    if (!IsMasterClient(world())) return;
    warriors = world().FindGameObjectsWithTag("Player");
    bool attackerPresent = false;
    for (GameObject* w : warriors)
        if (auto* s = StatsOf(w); s && s->playerRole == "Attacker") attackerPresent = true;
    // The list has just been rebuilt and may have gaps or a new order, so the numbers are given
    // out again before the other clients are told to sort.
    for (std::size_t i = 0; i < warriors.size(); ++i)
        if (auto* id = IdOf(StatsOf(warriors[i]))) id->RPC("SetSequence", Delivery::All, static_cast<int>(i));
    if (identity_) identity_->RPC("SequenceOtherPlayers", Delivery::AllBuffered, true);
    int count = Totalplayers;
    // Before the start there is no round to repair, and after the end none to finish.
    if (final_round || phase == MatchPhase::Arrival) return;
    // One player cannot go on in any phase, so this is settled before the phase is looked at.
    if (count == 1) {
        countdownTime = 0;
        EndMatchHere();
        return;
    }
    if (phase != MatchPhase::Running) {
        // Between rounds the next Attacker may be the one who left: name another, or, when
        // everybody left has attacked, the match is over.
        if (attackerPresent) return;
        bool someoneToAttack = false;
        for (GameObject* w : warriors)
            if (auto* s = StatsOf(w); s && !s->roleComplete) someoneToAttack = true;
        // The end is sent as a leave with no fallen fighters. As the phase is not Running,
        // EndRound passes it to FinishBetweenRounds and scores no round.
        if (someoneToAttack) PlayerRoleCheck();
        else if (identity_)
            identity_->RPC("EndRound", Delivery::AllBuffered, roundNumber, static_cast<int>(RoundEnd::Leave), std::string(), true);
        return;
    }
    // A running round cannot go on without its Attacker. If the Attacker is still here, the leaver
    // may have been the second to last one standing, which ends the round like a fall.
    if (!attackerPresent) {
        countdownTime = 0;
        MasterEndsRound(RoundEnd::Leave);
    } else if (alivePlayers < 2) {
        MasterEndsRound(RoundEnd::Fallen);
    }
}

// Ends the match from the ready countdown or the pause. No round is being played, so the results
// are shown without scoring one.
void MobileGameManager::FinishBetweenRounds() {
    if (final_round) return;
    world().log().Log("match", "everybody left in the room has attacked; the match is over");
    final_round = true;
    phase = MatchPhase::Over;
    ShowResults(1, false);
    GameFinished();
    CloseSeatsIfMaster();
}

bool MobileGameManager::CatchingUp() const {
    auto* s = Session(world());
    return s && s->CatchingUp();
}

void MobileGameManager::CloseSeatsIfMaster() {
    // Once the match is over nobody comes back into it.
    auto* s = Session(world());
    if (s && s->InRoom() && s->IsMasterClient()) s->client()->CloseSeats();
}

// Lets each fighter's components look again at who controls them, then gives the fighters of
// absent players to a bot and takes the others back. It is called whenever a player drops out or
// returns or the master changes.
void MobileGameManager::RefreshControls() {
    auto* standIn = world().GetSystem<FighterStandIn>();
    auto* session = Session(world());
    for (GameObject* f : world().FindGameObjectsWithTag("Player")) {
        if (auto* pc = f->GetComponent<PlayerController>()) pc->RefreshControl();
        if (auto* sync = f->GetComponent<FighterSync>()) sync->RefreshControl();
        if (auto* attack = f->GetComponent<AttackController>()) attack->RefreshControl();
        if (auto* power = f->GetComponent<DefenderController>()) power->RefreshControl();
        PlayerStats* s = StatsOf(f);
        if (!s || !s->identity() || !standIn || !session) continue;
        bool away = session->IsAway(s->identity()->ownerActor);
        // Only the client that owns the fighter runs the bot, so it is not played from several
        // clients at once.
        if (away && s->identity()->isMine()) standIn->TakeOver(*s);
        else if (!away) standIn->HandBack(*s);
    }
}

// Gives absent players the result of the round, as their own client is not there to do it. The
// rule is that of ShowResults: an Attacker wins if all others fell, a Defender by not having
// fallen.
void MobileGameManager::ScoreStandIns() {
    auto* session = Session(world());
    if (!session) return;
    for (GameObject* f : world().FindGameObjectsWithTag("Player")) {
        PlayerStats* s = StatsOf(f);
        if (!s || s->isMyself || !s->identity() || !session->IsAway(s->identity()->ownerActor)) continue;
        bool win = s->playerRole == "Attacker" ? Totalplayers == deadPlayers + 1 : !Fell(*s);
        // Builds on the score the fighter already carries: 2 wins and 1 loss become 3 and 1 after
        // a win. Calling this twice for a round would count it twice.
        s->identity()->RPC("UpdateWinScore", Delivery::AllBuffered, s->winscore + (win ? 1 : 0));
        s->identity()->RPC("UpdateLoseScore", Delivery::AllBuffered, s->losescore + (win ? 0 : 1));
        world().log().Log("match", "a bot " + std::string(win ? "won" : "lost") + " the round for " + s->playerName);
    }
}

void MobileGameManager::OnPlayerAway(const platform::PlayerInfo& player) {
    world().log().Log("match", player.nickname + " dropped out; a bot plays for them until they are back");
    // A player who drops out a second time is listed once.
    if (std::find(standInActors.begin(), standInActors.end(), player.actorNumber) == standInActors.end())
        standInActors.push_back(player.actorNumber);
    RefreshControls();
}

// Hands the fighter back but leaves the actor on standInActors, which the result board and the
// note about bots read.
void MobileGameManager::OnPlayerBack(const platform::PlayerInfo& player) {
    world().log().Log("match", player.nickname + " is back and plays their own fighter again");
    RefreshControls();
}

// Completes the state of a client that came back, once the room's past calls have been played to
// it. A first join has nothing to restore and returns early.
void MobileGameManager::OnReplayDone() {
    auto* session = Session(world());
    if (!session || !session->rejoined()) return;
    if (PlayerStats* me = MyStats()) {
        // Replayed rounds skip ShowResults, so the own counters did not grow. Without these values
        // the next round would send totals that leave out the earlier ones.
        matchWinScore = me->winscore;
        matchLostScore = me->losescore;
    }
    if (auto* room = session->client()->Room())
        for (int actor : room->awayActors)
            if (std::find(standInActors.begin(), standInActors.end(), actor) == standInActors.end())
                standInActors.push_back(actor);
    // The pause is every client's own timer: a client back in it waits a whole one.
    if (phase == MatchPhase::Pause) {
        buffertime = 10;
        StartSequence(StartBufferTime());
    }
    world().log().Log("match", "back in the match: round " + std::to_string(roundNumber) + ", " +
                                   std::to_string(matchWinScore) + " won and " + std::to_string(matchLostScore) + " lost so far");
}

// Takes over the work only a master does, depending on where the match stands. The state needed
// for it was kept up to date on each client by the room's calls.
void MobileGameManager::OnMasterClientSwitched(const platform::PlayerInfo& newMaster) {
    RefreshControls();
    if (!IsMasterClient(world())) return;
    world().log().Log("match", "this client is the room's master now (actor " + std::to_string(newMaster.actorNumber) + ")");
    if (final_round) return;
    switch (phase) {
        case MatchPhase::Arrival:
            // Everyone had arrived but the old master left before it sequenced them.
            if (initiateStart && warriors.empty()) PlayerSequencing();
            break;
        // Goes on from the last number SetReadyTimer stored: after a 6 the new master sends 5.
        case MatchPhase::Ready: StartReadyCountdown(); break;
        case MatchPhase::Running:
            // The clock goes on from the last value the room saw (Update sends it from here on).
            world().log().Log("match", "the clock goes on from " + FormatClock(countdownTime));
            break;
        case MatchPhase::Pause:  // every client runs the pause; its end starts the countdown here
        case MatchPhase::Over: break;
    }
}

// Ends the match at once because a single player is left, whichever phase it is in.
void MobileGameManager::EndMatchHere() {
    if (final_round) return;  // every remaining client's count call lands here once it is over
    world().log().Log("match", "only one player is left; the match is over");
    // Kept before the phase is overwritten, because it decides whether the round is scored: a
    // running one is, a pause or a countdown is not.
    bool running = phase == MatchPhase::Running;
    // Set before the call below goes out, so that EndRound drops it on this client and the results
    // are not opened twice.
    final_round = true;
    phase = MatchPhase::Over;
    // The room counts the match from the master's round ends: the last player, master now,
    // ends it there too (this client has ended it already and ignores its own call).
    if (IsMasterClient(world()) && identity_) {
        std::string views;
        for (int v : fallen) views += (views.empty() ? "" : ",") + std::to_string(v);
        identity_->RPC("EndRound", Delivery::AllBuffered, roundNumber, static_cast<int>(RoundEnd::Leave), views, true);
    }
    ShowResults(1, running);
    GameFinished();
    CloseSeatsIfMaster();
}

}  // namespace vantrel::game
