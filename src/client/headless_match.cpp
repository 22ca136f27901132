#include "client/headless_match.h"

#include <cstdio>
#include <map>
#include <ostream>

#include "bots/fighter_bot.h"
#include "bots/local_match.h"
#include "bots/scripted_deaths.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "match/mobile_game_manager.h"
#include "profile/game_system.h"

namespace vantrel::client {

namespace {

std::string Name(game::PlayerStats* s) {
    if (!s) return "?";
    return s->playerName.empty() ? s->gameObject().name() : s->playerName;
}

std::string Clock(double seconds) {
    char buf[32];
    int total = static_cast<int>(seconds);
    std::snprintf(buf, sizeof buf, "%02d:%02d", total / 60, total % 60);
    return buf;
}

}  // namespace

HeadlessResult RunHeadlessMatch(const HeadlessOptions& options, std::ostream& out) {
    HeadlessResult result;
    int players = options.players < 2 ? 2 : (options.players > 8 ? 8 : options.players);
    bots::LocalMatchOptions mo;
    mo.players = players;
    mo.seed = options.seed;
    mo.frameTime = options.frameTime;
    mo.matchSeconds = static_cast<int>(options.roundSeconds);
    bots::LocalMatch match(mo);
    for (int i = 0; i < match.size(); ++i) {
        auto& log = match.world(i).log();
        if (options.verbose) log.SetSink(StderrSink(log));
    }
    std::string scene = options.scene;
    if (scene.empty()) scene = "Map" + std::to_string(1 + static_cast<int>(options.seed % 6));

    out << "Vantrel headless match: " << players << " bots on " << scene << ", seed " << options.seed
        << ", rounds of " << static_cast<int>(options.roundSeconds) << " s\n";
    if (options.deaths == "never")
        out << "Deaths are scripted: nobody falls, every round runs until the clock ends it.\n";
    else
        out << "Deaths are scripted until fighters fight: in each round the Attacker strikes every Defender\n"
               "down at a random second of the round (two real damage calls), or spares it (1 in 4).\n";

    out << "Every bot plays its own fighter through the stick and the jump and roll buttons: the Attacker\n"
           "chases, Defenders flee or wander; they walk, run, jump and roll on the arena's physics.\n";

    if (!match.ConnectAll() || !match.JoinRoom() || !match.LoadArena(scene)) {
        out << "could not bring the bots into one room\n";
        return result;
    }
    for (int i = 0; i < match.size(); ++i) {
        GameObject* holder = match.world(i).CreateObject("ScriptedDeaths");
        auto* d = holder->AddComponent<bots::ScriptedDeaths>();
        d->enabled_ = options.deaths != "never";
        d->latestFall = options.roundSeconds * 0.9f;
        // Each bot plays its own fighter through the stick and the buttons.
        GameObject* player = match.world(i).CreateObject("FighterBot");
        player->AddComponent<bots::FighterBot>()->seed = options.seed * 1000003 + static_cast<std::uint64_t>(i);
    }
    out << "All " << players << " bots are in the room; the arena loads.\n";

    game::MobileGameManager* masterGm = match.manager(0);
    bool wasRunning = false;
    double roundStartedAt = 0;
    std::map<int, bool> wasDead;
    std::map<int, float> walkedAtRoundStart;
    std::map<int, std::string> roleAtRoundStart;
    double maxSeconds = players * (options.roundSeconds + 40.0) + 60.0;
    auto allFinished = [&] {
        for (int i = 0; i < match.size(); ++i) {
            auto* gm = match.manager(i);
            if (!gm || !gm->final_round) return false;
        }
        return true;
    };
    double finishedAt = -1;
    while (match.elapsed() < maxSeconds) {
        match.Step();
        if (!masterGm) masterGm = match.manager(0);
        if (!masterGm) continue;
        bool running = masterGm->startmatch;
        if (running && !wasRunning) {
            ++result.rounds;
            roundStartedAt = match.elapsed();
            std::string attacker = "?";
            for (GameObject* f : match.world(0).FindGameObjectsWithTag("Player"))
                if (auto* s = f->GetComponent<game::PlayerStats>(); s && s->playerRole == "Attacker") attacker = Name(s);
            result.attackers.push_back(attacker);
            out << "\nRound " << result.rounds << ": Attacker is " << attacker << "\n";
            for (int i = 0; i < match.size(); ++i)
                if (auto* own = match.ownFighter(i); own && own->playerCon) {
                    walkedAtRoundStart[i] = own->playerCon->distanceWalked;
                    roleAtRoundStart[i] = own->playerRole;
                }
        }
        for (int i = 0; i < match.size(); ++i) {
            auto* own = match.ownFighter(i);
            bool dead = own && own->playerCon && own->playerCon->dead;
            if (dead && !wasDead[i])
                out << "  " << Clock(match.elapsed() - roundStartedAt) << "  " << Name(own) << " falls\n";
            wasDead[i] = dead;
        }
        if (!running && wasRunning) {
            int alive = masterGm->alivePlayers;
            bool clock = masterGm->countdownTime <= 0 && alive > 1;
            out << "  Round " << result.rounds << " ends after " << Clock(match.elapsed() - roundStartedAt) << ": "
                << (clock ? "the clock ran out" : "at most one fighter is left standing") << "\n";
            for (int i = 0; i < match.size(); ++i)
                if (auto* own = match.ownFighter(i); own && own->playerCon) {
                    char buf[64];
                    std::snprintf(buf, sizeof buf, "%.1f", own->playerCon->distanceWalked - walkedAtRoundStart[i]);
                    out << "    " << Name(own) << " (" << roleAtRoundStart[i] << ") moved " << buf << " units\n";
                }
        }
        wasRunning = running;
        if (finishedAt < 0 && allFinished()) finishedAt = match.elapsed();
        // The result panel ranks 2 s after the match ends and fills the boards 2 s later.
        if (finishedAt >= 0 && match.elapsed() - finishedAt > 5) break;
    }
    result.finished = finishedAt >= 0;
    out << "\n" << (result.finished ? "Match over" : "Match did not finish in time") << " after "
        << result.rounds << " rounds.\n";
    for (int i = 0; i < match.size(); ++i) {
        auto* gm = match.manager(i);
        auto* own = match.ownFighter(i);
        HeadlessPlayerResult r;
        r.name = Name(own);
        if (gm) {
            r.wins = gm->matchWinScore;
            r.losses = gm->matchLostScore;
            r.kills = gm->matchKillScore;
            r.survivals = gm->matchSurviveScore;
            r.rank = gm->rankposition;
            r.reward = gm->rankposition == 1 ? gm->rewardCoins : 0;
        }
        if (own && own->playerCon) r.distanceWalked = own->playerCon->distanceWalked;
        out << "  " << r.name << ": " << r.wins << " wins, " << r.losses << " losses, " << r.kills << " kills, "
            << r.survivals << " survivals, rank " << r.rank << ", " << r.reward << " coins\n";
        result.players.push_back(r);
    }
    return result;
}

}  // namespace vantrel::client
