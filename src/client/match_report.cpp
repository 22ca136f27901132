/*
 * Turns the state of a running local match into lines of text by comparing it, after each frame,
 * with what the last frame left behind. Step first picks one living client as the source of the
 * round's state, then looks for a round start, new falls and power uses, and a round end, in that
 * order. It stores the running flag last, so that the next call can see the change. The counts
 * already reported are kept in maps keyed by client index, and they are cleared only while no
 * master can be found.
 */
#include "client/match_report.h"

#include <cstdio>

#include "bots/local_match.h"
#include "engine/game_object.h"
#include "engine/net/network_session.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "match/mobile_game_manager.h"
#include "profile/game_system.h"

namespace vantrel::client {

namespace {
// What the report says when a Defender uses its power, by power number.
constexpr const char* kPowerDeeds[game::DefenderController::kPowers] = {
    "turns invisible", "runs at super speed", "raises a shield", "teleports", "takes a high jump"};
}  // namespace

std::string MatchReport::Name(game::PlayerStats* s) {
    if (!s) return "?";
    // A fighter whose player has no name yet goes by the name of its game object.
    return s->playerName.empty() ? s->gameObject().name() : s->playerName;
}

const char* MatchReport::PowerDeed(int power) {
    // The range check keeps a bad power number from reading past the table.
    return power >= 0 && power < game::DefenderController::kPowers ? kPowerDeeds[power] : "uses no power";
}

std::string MatchReport::Counted(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string MatchReport::Clock(double seconds) {
    char buf[32];
    // The cast drops the fraction, and minutes do not roll over into hours: 82.9 gives "01:22" and
    // 3700 gives "61:40".
    int total = static_cast<int>(seconds);
    std::snprintf(buf, sizeof buf, "%02d:%02d", total / 60, total % 60);
    return buf;
}

game::MobileGameManager* MatchReport::Master() {
    // Kept while its client still has it: a new arena (the next match) brings a new one.
    if (master_ && masterClient_ >= 0 && match_.alive(masterClient_) && match_.manager(masterClient_) == master_)
        return master_;
    // The kept master no longer holds, so the lowest-numbered living client with a manager takes
    // over, if its session is the master or it has no session at all.
    master_ = nullptr;
    masterClient_ = -1;
    for (int i = 0; i < match_.size(); ++i) {
        if (!match_.alive(i)) continue;
        game::MobileGameManager* gm = match_.manager(i);
        if (!gm) continue;
        auto* session = match_.world(i).GetSystem<net::NetworkSession>();
        if (session && !session->IsMasterClient()) continue;
        master_ = gm;
        masterClient_ = i;
        break;
    }
    // The memory goes only when nobody qualifies. If another client takes over within the same
    // call, wasRunning_ and the counts carry on, so a round in progress is not announced twice.
    if (!master_) {
        wasRunning_ = false;
        fallsSeen_.clear();
        powersSeen_.clear();
    }
    return master_;
}

// "Bot 1 fells Bot 3 with the sword": the latest blow any client sent at the fallen fighter.
std::string MatchReport::FallText(int victim) {
    game::PlayerStats* own = match_.ownFighter(victim);
    const game::BlowRecord* last = nullptr;
    // Each living client may hold its own copy of the victim with its own last blow, so all copies
    // are asked. A time below 0 means no blow, and on equal times the lower client index wins
    // because the comparison is strict.
    for (int j = 0; j < match_.size(); ++j)
        if (match_.alive(j))
            if (auto* copy = match_.fighterOf(j, victim); copy && copy->lastBlow.at >= 0)
                if (!last || copy->lastBlow.at > last->at) last = &copy->lastBlow;
    if (!last) return Name(own) + " falls";
    return last->by + " fells " + Name(own) + " with " + last->with;
}

void MatchReport::ReportPowers(int client, const std::string& clock) {
    game::PlayerStats* own = match_.ownFighter(client);
    auto* powers = own ? own->gameObject().GetComponent<game::DefenderController>() : nullptr;
    if (!powers) return;
    // A client met for the first time gets an array of zeros. The loop below prints one line per
    // use: with 1 seen and 3 used, two lines follow.
    auto& seen = powersSeen_[client];
    for (int p = 0; p < game::DefenderController::kPowers; ++p)
        for (; seen[static_cast<std::size_t>(p)] < powers->used[p]; ++seen[static_cast<std::size_t>(p)])
            out_ << "  " << clock << "  " << Name(own) << " " << kPowerDeeds[p] << "\n";
}

void MatchReport::Step() {
    game::MobileGameManager* gm = Master();
    if (!gm) return;
    // A practice room has one fighter and no rounds to tell.
    if (gm->gameSystem && gm->gameSystem->testmodeON) return;
    bool running = gm->startmatch;
    World& w = match_.world(masterClient_);
    if (running && !wasRunning_) {
        ++rounds;
        // The round began during the frame just stepped, and its clock has run that frame.
        roundStartedAt_ = match_.elapsed() - match_.frameTime();
        std::string attacker = "?";
        for (GameObject* f : w.FindGameObjectsWithTag("Player"))
            if (auto* s = f->GetComponent<game::PlayerStats>(); s && s->playerRole == "Attacker") attacker = Name(s);
        // Pushed once per round started, even as "?" when no fighter has the role, so the list
        // stays in step with the count of rounds.
        attackers.push_back(attacker);
        roundNumber_ = gm->roundNumber;
        out_ << "\nRound " << roundNumber_ << ": Attacker is " << attacker << "\n";
        // distanceWalked is a running total, so its value now is what the round's end subtracts.
        // The role is kept as well, because the end line tells the role held at the start.
        for (int i = 0; i < match_.size(); ++i)
            if (auto* own = match_.alive(i) ? match_.ownFighter(i) : nullptr; own && own->playerCon) {
                walkedAtRoundStart_[i] = own->playerCon->distanceWalked;
                roleAtRoundStart_[i] = own->playerRole;
            }
    }
    std::string clock = Clock(match_.elapsed() - roundStartedAt_);
    // Falls are told before the round's end is checked, so a fall seen in the round's last frame
    // stands above the "ends after" line.
    for (int i = 0; i < match_.size(); ++i) {
        game::PlayerStats* own = match_.alive(i) ? match_.ownFighter(i) : nullptr;
        int seen = own ? own->falls : 0;
        if (seen > fallsSeen_[i]) {
            out_ << "  " << clock << "  " << FallText(i) << "\n";
            ++falls;
        }
        // Stored even when it is lower, so that after a reset to 0 the next fall counts as new
        // again.
        fallsSeen_[i] = seen;
        ReportPowers(i, clock);
    }
    if (!running && wasRunning_) {
        // The master names how the round ended in its round-end call; the counters are
        // already reset for the next round by now.
        out_ << "  Round " << roundNumber_ << " ends after " << clock << ": " << game::RoundEndText(gm->lastRoundEnd) << "\n";
        for (int i = 0; i < match_.size(); ++i)
            if (auto* own = match_.alive(i) ? match_.ownFighter(i) : nullptr; own && own->playerCon) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.1f", own->playerCon->distanceWalked - walkedAtRoundStart_[i]);
                out_ << "    " << Name(own) << " (" << roleAtRoundStart_[i] << ") moved " << buf << " units\n";
            }
    }
    wasRunning_ = running;
}

}  // namespace vantrel::client
