// The sequence, the Attacker walk, the ready countdown, the match clock, deaths, round ends and
// players leaving.

#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/game_object.h"
#include "engine/net/network_session.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "fighter/touch_buttons.h"
#include "match/mobile_game_manager.h"
#include "profile/game_system.h"

namespace vantrel::game {

namespace {
using net::Delivery;

net::NetworkSession* Session(World& w) { return w.GetSystem<net::NetworkSession>(); }

bool IsMasterClient(World& w) {
    auto* s = Session(w);
    return !s || s->IsMasterClient();
}

int RoomPlayerCount(World& w) {
    auto* s = Session(w);
    return s ? s->PlayerCount() : 1;
}

net::NetworkIdentity* IdOf(PlayerStats* stats) { return stats ? stats->identity() : nullptr; }

/// Shortest text that reads back as the same float, always with a point.
std::string DecimalText(float v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}
}  // namespace

std::string MobileGameManager::FormatClock(float time) {
    if (time <= 0) return "00:00";
    int minutes = static_cast<int>(std::floor(time / 60.0f));
    int seconds = static_cast<int>(std::floor(time - static_cast<float>(minutes) * 60.0f));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", minutes, seconds);
    return buf;
}

void MobileGameManager::PlayerSequencing() {
    if (!IsMasterClient(world())) return;
    warriors = world().FindGameObjectsWithTag("Player");
    for (std::size_t i = 0; i < warriors.size(); ++i)
        if (auto* id = IdOf(StatsOf(warriors[i]))) id->RPC("SetSequence", Delivery::AllBuffered, static_cast<int>(i));
    if (identity_) identity_->RPC("SequenceOtherPlayers", Delivery::AllBuffered, true);
    timeToStartMatch = 10;
    StartSequence(CountDownMatchTimer());
    PlayerRoleCheck();
}

void MobileGameManager::SequenceOtherPlayers(bool initiate) {
    if (IsMasterClient(world()) || !initiate) return;
    warriors = world().FindGameObjectsWithTag("Player");
    tempWarriors = warriors;
    for (std::size_t i = 0; i < tempWarriors.size(); ++i)
        for (GameObject* f : tempWarriors)
            if (auto* s = StatsOf(f); s && s->sequenceNum == static_cast<int>(i)) {
                warriors[i] = f;
                break;
            }
}

void MobileGameManager::PlayerRoleCheck() {
    for (std::size_t i = 0; i < warriors.size(); ++i) {
        PlayerStats* s = StatsOf(warriors[i]);
        if (!s) continue;
        if (gameSystem) s->HealthBarInitialize(gameSystem->playerHealth);
        auto* id = IdOf(s);
        if (!id) continue;
        if (!s->roleComplete) {
            id->RPC("SetPlayerRole", Delivery::AllBuffered, "Attacker");
            id->RPC("PlayerRoleComplete", Delivery::All, true);
            id->RPC("UpdateWeaponStatus", Delivery::AllBuffered, false);
            int round = 0;
            for (GameObject* w : warriors)
                if (auto* o = StatsOf(w); o && o->roleComplete) ++round;
            world().log().Log("match", "round " + std::to_string(round) + ": Attacker is " +
                                           (s->playerName.empty() ? s->gameObject().name() : s->playerName));
            return;
        }
        id->RPC("SetPlayerRole", Delivery::AllBuffered, "Defender");
        id->RPC("DisableWeapons", Delivery::AllBuffered);
    }
}

void MobileGameManager::BindLocal(PlayerStats& stats, bool attacker) {
    myPlayer = &stats.gameObject();
    if (hud.roleText) hud.roleText->text = attacker ? "You are an Attacker" : "You are an Defender";
    if (!attacker) Show(hud.defenseControlPanel, true);
    if (auto* pc = stats.gameObject().GetComponent<PlayerController>())
        pc->ChangeController(attacker ? hud.attackerJump : hud.defenderJump,
                             attacker ? hud.attackerRoll : hud.defenderRoll);
    // The attack and defender controllers take their buttons from the HUD when they bind.
}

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

void MobileGameManager::AssignPlayerData() {
    playerDataAssign = true;
    PlayerStats* me = MyStats();
    if (!me || !gameSystem) return;
    if (auto* pc = me->gameObject().GetComponent<PlayerController>()) pc->MoveSpeed = gameSystem->playerSpeed;
    auto* id = me->identity();
    if (!id) return;
    std::string h = DecimalText(gameSystem->playerHealth);
    std::string text = h + "/" + h + "/" + std::to_string(gameSystem->playerAvatar) + "/" +
                       std::to_string(gameSystem->powerCount);
    id->RPC("SetGameSystemData", Delivery::AllBuffered, text);
    id->RPC("SyncDefenseType", Delivery::AllBuffered, gameSystem->DefensePower);
    if (defenseCounter) defenseCounter->text = std::to_string(gameSystem->powerCount);
    fillTime = gameSystem->rechargeTime;
    if (me->playerRole == "Attacker") {
        // Weapon and hit-volume damage is set by the attack controller from the profile.
        id->RPC("SyncWeaponType", Delivery::AllBuffered, gameSystem->Weapon);
        if (attackCounter) attackCounter->text = std::to_string(gameSystem->powerCount);
    }
}

Sequence MobileGameManager::CountDownMatchTimer() {
    while (timeToStartMatch > 0) {
        co_await Seconds{1};
        --timeToStartMatch;
        if (identity_) identity_->RPC("SetReadyTimer", Delivery::AllBuffered, timeToStartMatch);
    }
}

void MobileGameManager::SetReadyTimer(int time) {
    if (time > 0) {
        Show(hud.readyPanel, true);
        if (hud.readyText) hud.readyText->text = std::to_string(time);
        return;
    }
    Show(hud.readyPanel, false);
    if (hud.readyText) hud.readyText->text = "0";
    startmatch = true;
    // A profile without a usable match clock (no title settings arrived) plays the default one.
    countdownTime = gameSystem && gameSystem->game_match_timer > 0 ? static_cast<float>(gameSystem->game_match_timer)
                                                                   : 120.0f;
    world().log().Log("match", "round " + std::to_string(roundNumber) + " starts");
}

void MobileGameManager::TimerFormat(float time) {
    if (hud.timerText) hud.timerText->text = FormatClock(time);
    if (time > 0) return;
    if (hud.timerText) hud.timerText->text = "00:00";
    startmatch = false;
    CheckGameComplete();
}

void MobileGameManager::InitiateSpectatorView(int) {
    if (alivePlayers - 1 > 1) spectatorMode = true;
}

void MobileGameManager::UpdatePlayersAlive(int) {
    PlayerStats* me = MyStats();
    if (alivePlayers - 1 > 1 && me && me->identity())
        me->identity()->RPC("DisablePlayerBody", Delivery::AllBuffered, true);
    if (identity_) identity_->RPC("UpdateLives", Delivery::AllBuffered, 1);
}

void MobileGameManager::UpdateLives(int count) {
    alivePlayers -= count;
    deadPlayers += count;
    if (alivePlayers >= 2) return;
    spectatorMode = false;
    countdownTime = 0;
    if (hud.timerText) hud.timerText->text = "00:00";
    startmatch = false;
    CheckGameComplete();
}

void MobileGameManager::CheckGameComplete() {
    for (GameObject* w : warriors)
        if (auto* s = StatsOf(w); s && s->roleComplete) ++attackersComplete;
    bool isMaster = IsMasterClient(world());
    if (attackersComplete >= static_cast<int>(warriors.size())) {
        world().log().Log("match", "round " + std::to_string(roundNumber) + " ends; the match is over");
        final_round = true;
        CalculateScore(1);
        GameFinished();
        if (!isMaster) ShowAds(1);
        return;
    }
    world().log().Log("match", "round " + std::to_string(roundNumber) + " ends");
    AssignPlayerData();
    CalculateScore(0);
    if (isMaster) PlayerRoleCheck();
    buffertime = 10;
    StartSequence(StartBufferTime());
    ++roundNumber;
    deadPlayers = 0;
    attackersComplete = 0;
    alivePlayers = Totalplayers;
    if (!isMaster) ShowAds(0);
}

Sequence MobileGameManager::StartBufferTime() {
    while (buffertime > 0) {
        co_await Seconds{1};
        --buffertime;
        SetBufferTime(buffertime);
    }
}

void MobileGameManager::SetBufferTime(int timer) {
    if (timer > 0) return;
    if (IsMasterClient(world())) {
        timeToStartMatch = 10;
        StartSequence(CountDownMatchTimer());
    }
    Show(PlayerCamera, true);
    PlayerStats* me = MyStats();
    if (me && me->damageAnim) me->damageAnim->SetInteger("Mood", 0);
    if (hud.canvas) hud.canvas->renderMode = Canvas::Mode::ScreenSpaceOverlay;
    if (me) Show(me->ScoreCam, false);
    Show(ScorePanel, false);
    Show(hud.readyPanel, true);
}

void MobileGameManager::UpdatePlayerCount() {
    Totalplayers = alivePlayers = RoomPlayerCount(world());
    if (!IsMasterClient(world())) return;
    warriors = world().FindGameObjectsWithTag("Player");
    bool attackerPresent = false;
    for (GameObject* w : warriors)
        if (auto* s = StatsOf(w); s && s->playerRole == "Attacker") attackerPresent = true;
    for (std::size_t i = 0; i < warriors.size(); ++i)
        if (auto* id = IdOf(StatsOf(warriors[i]))) id->RPC("SetSequence", Delivery::All, static_cast<int>(i));
    if (identity_) identity_->RPC("SequenceOtherPlayers", Delivery::AllBuffered, true);
    int count = Totalplayers;
    if (attackerPresent) {
        if (count == 1) {
            countdownTime = 0;
            EndMatchHere();
        }
        return;
    }
    countdownTime = 0;
    if (count != 1) {
        if (identity_) identity_->RPC("TimerFormat", Delivery::AllBuffered, 0.0f);
    } else {
        EndMatchHere();
    }
}

void MobileGameManager::EndMatchHere() {
    if (final_round) return;  // every remaining client's count call lands here once it is over
    world().log().Log("match", "only one player is left; the match is over");
    final_round = true;
    CalculateScore(1);
    GameFinished();
}

}  // namespace vantrel::game
