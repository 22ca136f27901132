// The headless walk through the front screens: each bot logs in as a guest, names itself, goes
// the way of the chosen room type, and plays its match; the program prints every step.

#include <algorithm>
#include <ostream>

#include <unistd.h>

#include "backend/backend_manager.h"
#include "bots/chat_bot.h"
#include "bots/lobby_bot.h"
#include "bots/local_match.h"
#include "bots/room_filler.h"
#include "client/headless_match.h"
#include "client/match_report.h"
#include "engine/world.h"
#include "profile/game_system.h"

namespace vantrel::client {

namespace {

bots::LobbyPlan PlanFor(const HeadlessOptions& o, int index, int players, const std::string& prefix) {
    bots::LobbyPlan p;
    p.playerName = prefix + std::to_string(index + 1);
    p.heroSteps = index % 12;
    p.avatar = static_cast<int>((o.seed + static_cast<std::uint64_t>(index)) % bots::kAvatarChoices);
    p.weapon = index % 5;
    p.power = (index + 2) % 5;
    p.matches = o.matches;
    p.matchTimerOverride = static_cast<int>(o.roundSeconds);
    p.fights = o.deaths != "never";
    p.practiceSeconds = 3;
    std::string room = o.roomName.empty() || o.roomName == "Room 1000" ? "Duel " + std::to_string(o.seed) : o.roomName;
    if (o.roomType == "practice") {
        p.way = bots::LobbyPlan::Way::Practice;
        p.skipFirstPractice = true;  // the practice room is the plan itself
        p.practiceSeconds = 20;
    } else if (o.roomType == "private") {
        bool creator = index == 0 && !o.joinPrivate;
        p.way = creator ? bots::LobbyPlan::Way::PrivateCreate : bots::LobbyPlan::Way::PrivateJoin;
        p.roomName = room;
        p.password = o.roomPassword;
        p.fee = std::to_string(o.roomFee);
        p.arena = static_cast<int>(o.seed % 6);
        if (!o.scene.empty()) p.arena = o.scene[3] - '1';
        p.startWithPlayers = players;
        bool firstJoiner = o.joinPrivate ? index == 0 : index == 1;
        if (!creator && firstJoiner) p.wrongPassword = o.wrongPassword;
        // The creator has its room up before the others look for it.
        p.startDelay = creator ? 0 : 2.0 + index;
    } else {
        p.way = bots::LobbyPlan::Way::Public;
        // One after another, so the first one's room is there when the next ones look.
        p.startDelay = 1.0 + 2.0 * index;
    }
    return p;
}

}  // namespace

HeadlessLobbyResult RunHeadlessLobby(const HeadlessOptions& options, std::ostream& out) {
    HeadlessLobbyResult result;
    int players = std::clamp(options.players, 2, 8);
    if (options.roomType == "practice") players = 1;
    // Fewer bots of our own than players: a public room is filled by the filler bots.
    int local = options.localPlayers <= 0 ? players : std::min(options.localPlayers, players);
    std::string setupError;
    bots::LocalMatchOptions mo = MatchOptionsFor(options, local, !options.serverHost.empty(), &setupError);
    mo.walkLobby = true;
    // Programs meeting on one server must not draw the same room names from the same seed.
    if (!options.serverHost.empty()) mo.seed ^= static_cast<std::uint64_t>(::getpid()) * 0x9e3779b97f4a7c15ULL;
    // Logins and payments are answered in real time, also by the embedded backend: frames keep
    // a little of it, so a bot's answers come within the game seconds the lobby allows.
    if (mo.realTimePerFrameMs == 0) mo.realTimePerFrameMs = 1;
    bots::LocalMatch match(mo);
    if (!setupError.empty()) out << setupError << "\n";
    std::vector<std::string> names(static_cast<std::size_t>(local));
    auto print = [&](int world, const std::string& line) {
        std::string who = world < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(world)]
                                                                 : mo.namePrefix + std::to_string(world + 1);
        out << "[" << who << "] " << line << "\n";
    };
    out << "Vantrel headless lobby: " << local << " bot" << (local == 1 ? "" : "s") << " walk the front screens to a "
        << options.roomType << " room" << (options.roomType == "practice" ? "" : " for a match of " + std::to_string(players))
        << ", seed " << options.seed << "\n";
    for (int i = 0; i < local; ++i) {
        World& w = match.world(i);
        if (options.verbose) w.log().SetSink(StderrSink(w.log()));
        auto* bot = w.CreateObject("LobbyBot")->AddComponent<bots::LobbyBot>();
        bot->plan = PlanFor(options, i, players, mo.namePrefix);
        bot->seed = options.seed * 1000003 + static_cast<std::uint64_t>(i);
        names[static_cast<std::size_t>(i)] = bot->plan.playerName;
        bot->onLine = [print, i](const std::string& line) { print(i, line); };
        // A few words in the menu's chat (the game's own, or the server's on --chat-port); its
        // lobby plan, not a friend's invitation, decides where this bot plays.
        auto* chatter = bot->gameObject().AddComponent<bots::ChatBot>();
        chatter->acceptInvitations = false;
        chatter->onLine = [print, i](const std::string& line) { print(i, line); };
    }
    bots::RoomFiller filler;
    filler.wantedPlayers = players;
    filler.waitSeconds = options.fillSeconds;
    filler.namePrefix = mo.namePrefix;
    filler.seed = options.seed;
    filler.onLine = [&](int world, const std::string& line) {
        if (world >= static_cast<int>(names.size())) names.resize(static_cast<std::size_t>(world) + 1);
        if (names[static_cast<std::size_t>(world)].empty())
            names[static_cast<std::size_t>(world)] = mo.namePrefix + std::to_string(world + 1);
        print(world, line);
    };
    filler.adjustPlan = [&](bots::LobbyPlan& p) {
        p.matches = options.matches;
        p.matchTimerOverride = static_cast<int>(options.roundSeconds);
        p.fights = options.deaths != "never";
    };
    std::vector<int> watched;
    for (int i = 0; i < local; ++i) watched.push_back(i);

    auto botOf = [&](int i) -> bots::LobbyBot* {
        if (!match.alive(i)) return nullptr;
        GameObject* g = match.world(i).Find("LobbyBot");
        return g ? g->GetComponent<bots::LobbyBot>() : nullptr;
    };
    auto allDone = [&] {
        for (int i = 0; i < match.size(); ++i)
            if (auto* b = botOf(i); b && !b->done) return false;
        return true;
    };
    double limit = 300.0 + options.matches * players * (options.roundSeconds + 45.0);
    // The fights themselves, as the direct match prints them.
    MatchReport report(match, out);
    while (match.elapsed() < limit && !allDone()) {
        match.Step();
        report.Step();
        if (options.roomType == "public") filler.Step(match, watched);
    }
    // Fresh balances from the backend before they are printed.
    for (int i = 0; i < match.size(); ++i)
        if (auto* b = match.backend(i)) b->GetCoinBalance();
    match.RunUntil([] { return false; }, 1.0);
    result.finished = allDone();
    out << "\n" << (result.finished ? "Every bot is back in the main menu." : "The run did not finish in time.") << "\n";
    int failed = 0;
    for (int i = 0; i < match.size(); ++i) {
        auto* bot = botOf(i);
        if (!bot) continue;
        HeadlessLobbyResult::Bot r;
        r.name = i < static_cast<int>(names.size()) && !names[static_cast<std::size_t>(i)].empty()
                     ? names[static_cast<std::size_t>(i)]
                     : bot->plan.playerName;
        r.startCoins = bot->startCoins;
        auto* backend = match.backend(i);
        r.endCoins = backend ? backend->player_coins : -1;
        r.rank = bot->lastRank;
        r.reward = bot->lastReward;
        r.matches = bot->matchesPlayed;
        r.failure = bot->failure;
        r.path = bot->lines;
        out << "  " << r.name << ": " << r.matches << " match" << (r.matches == 1 ? "" : "es") << ", rank " << r.rank
            << ", reward " << r.reward << ", coins " << r.startCoins << " -> " << r.endCoins
            << (!r.failure.empty() ? " (" + r.failure + ")" : !bot->notNeeded.empty() ? " (" + bot->notNeeded + ")" : "")
            << "\n";
        if (!r.failure.empty()) {
            result.finished = false;
            ++failed;
        }
        result.bots.push_back(std::move(r));
    }
    if (failed > 0)
        out << (failed == 1 ? "One bot" : std::to_string(failed) + " bots") << " could not carry out "
            << (failed == 1 ? "its" : "their") << " plan: the run failed.\n";
    return result;
}

}  // namespace vantrel::client
