/*
 * Plays a match between bots from setup to final scores and prints its course. RunHeadlessMatch
 * turns the options into a LocalMatch, walks each client through the menu, gathers them in the
 * arena and gives each a FighterBot. It then steps the match and a MatchReport in lockstep until
 * the managers reach the final round or the time budget runs out. The closing tables are read from
 * counters that the fighters' components and the managers still hold, so the match must stay alive
 * until they are printed. The seed fixes weapons, heroes, powers and the default map.
 */
#include "client/headless_match.h"

#include <ostream>

#include <unistd.h>

#include "bots/client_services.h"
#include "bots/fighter_bot.h"
#include "bots/local_match.h"
#include "bots/menu_bot.h"
#include "client/match_report.h"
#include "combat/attack_controller.h"
#include "combat/defender_controller.h"
#include "combat/grenade.h"
#include "combat/shooter_weapon.h"
#include "combat/ultimate_attack.h"
#include "combat/throw_dagger.h"
#include "combat/throw_weapon.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "match/mobile_game_manager.h"
#include "profile/game_system.h"
#include "services/room/enet_client.h"

namespace vantrel::client {

namespace {

std::string Name(game::PlayerStats* s) { return MatchReport::Name(s); }

}  // namespace

namespace {

// One line per bot: what it did with its weapon as the Attacker and with its power as a Defender.
void ReportArsenal(bots::LocalMatch& match, std::uint64_t seed, HeadlessResult& result, std::ostream& out) {
    // Reads totals that the components gathered while the match was stepped, so it belongs after
    // the stepping loop. Besides printing, it fills weaponsUsed and powersUsed in the result.
    out << "What each bot fought with:\n";
    for (int i = 0; i < match.size(); ++i) {
        game::PlayerStats* own = match.ownFighter(i);
        // A client without a fighter gets no line and adds nothing to the sets of used weapons and
        // powers.
        if (!own) continue;
        GameObject& f = own->gameObject();
        // The profile holds the weapon set before the first step. Without a profile the same
        // formula is worked out again, so both paths agree.
        int weapon = match.profile(i) ? match.profile(i)->Weapon : BotWeapon(seed, i);
        std::vector<std::string> deeds;
        // Drops a deed that never happened, words a single one without a number and appends the
        // count otherwise: 0 blows add nothing, 1 adds "strikes a blow", 3 add "strikes blows
        // (3)".
        auto add = [&](int n, const std::string& one, const std::string& many) {
            if (n > 0) deeds.push_back(n == 1 ? one : many + " (" + std::to_string(n) + ")");
        };
        // A fighter need not carry all of these components. Each missing one is read as a count of
        // zero below.
        auto* attack = f.GetComponent<game::AttackController>();
        auto* special = f.GetComponent<game::SpecialAttack>();
        auto* thrower = f.GetComponent<game::ThrowWeapon>();
        auto* daggers = f.GetComponent<game::ThrowDagger>();
        auto* gun = f.GetComponent<game::ShooterWeapon>();
        auto* grenades = f.GetComponent<game::GrenadeLaunch>();
        auto* powers = f.GetComponent<game::DefenderController>();
        int swings = attack ? attack->blowsStarted : 0;
        int casts = special ? special->castsReleased : 0;
        int thrown = thrower ? thrower->throwsLaunched : 0;
        int daggerThrows = daggers ? daggers->throwsSent : 0;
        // Whirls are counted on the player controller, not on the dagger component, so both
        // sources are needed to judge the daggers.
        int whirls = own->playerCon ? own->playerCon->spins : 0;
        int bullets = gun ? gun->bulletsFired : 0;
        int beams = gun ? gun->beamsFired : 0;
        int bombs = grenades ? grenades->grenadesThrown : 0;
        add(swings, "strikes a blow", "strikes blows");
        // substr(4) cuts the first four characters off the weapon's name before it goes into the
        // phrase. Names must have at least four characters, or substr throws.
        add(casts, "casts the " + game::AttackController::WeaponName(weapon).substr(4) + "'s special",
            "casts the " + game::AttackController::WeaponName(weapon).substr(4) + "'s special");
        add(thrown, weapon == 1 ? "throws the axe" : "throws the hammer", weapon == 1 ? "throws the axe" : "throws the hammer");
        add(daggerThrows, "throws a dagger", "throws daggers");
        add(whirls, "whirls its daggers", "whirls its daggers");
        add(bullets, "fires the gun", "fires bullets");
        add(beams, "burns with the laser beam", "burns with the laser beam");
        add(bombs, "throws a grenade", "throws grenades");
        if (powers)
            for (int p = 0; p < game::DefenderController::kPowers; ++p) {
                // The index p picks the counter, its phrase and the number stored in the result,
                // so all three must keep the same order of powers.
                add(powers->used[p], MatchReport::PowerDeed(p), MatchReport::PowerDeed(p));
                if (powers->used[p] > 0) result.powersUsed.insert(p);
            }
        // A weapon counts as used when its own moves were made with it.
        bool fought = weapon == 3 ? daggerThrows + whirls > 0
                    : weapon == 4 ? bullets + beams + bombs > 0
                                  : casts + thrown > 0 || (swings > 0 && attack && attack->weaponType == weapon);
        if (fought) result.weaponsUsed.insert(weapon);
        std::string text;
        // The separator goes before each deed except the first, so the list never ends in a comma.
        for (const auto& d : deeds) text += (text.empty() ? "" : ", ") + d;
        out << "  " << Name(own) << " (" << game::AttackController::WeaponName(weapon) << "): "
            << (text.empty() ? "nothing" : text) << "\n";
    }
}

}  // namespace

// Neighbouring players get neighbouring weapons, wrapping after 4: with seed 3, players 0 to 3 get
// 3, 4, 0 and 1. Five players in a row cover all five weapons, whatever the seed.
int BotWeapon(std::uint64_t seed, int player) {
    return static_cast<int>((seed + static_cast<std::uint64_t>(player)) % 5);
}


// Fills the settings common to both kinds of match first, then returns early when no server is
// named, so `pace` has an effect only with a server. A device id that cannot be loaded is reported
// through `error` but does not stop the setup.
bots::LocalMatchOptions MatchOptionsFor(const HeadlessOptions& options, int localPlayers, bool pace,
                                        std::string* error) {
    bots::LocalMatchOptions mo;
    mo.players = localPlayers;
    mo.seed = options.seed;
    mo.frameTime = options.frameTime;
    mo.matchSeconds = static_cast<int>(options.roundSeconds);
    // Each bot picks its hero; over a few seeds all twelve heroes take the field.
    for (int i = 0; i < localPlayers; ++i)
        mo.heroes.push_back(static_cast<int>((options.seed * 5 + static_cast<std::uint64_t>(i)) % 12));
    if (options.serverHost.empty()) return mo;
    mo.roomName = options.roomName;
    // Players of several processes meet in one room: keep their names and accounts apart.
    std::string process = std::to_string(::getpid() % 10000);
    // The prefix carries the last four digits of the process id, so process 123456 names its bots
    // "Bot 3456-" and so on.
    mo.namePrefix = "Bot " + process + "-";
    std::string deviceError;
    auto device = bots::LoadOrCreateDeviceId(bots::DefaultDeviceIdPath(), &deviceError);
    // When no device id could be loaded or stored, the process number stands in for it, and the
    // accounts then hang on this run alone.
    std::string base = device ? *device : "device-" + process;
    if (!device && error) *error = "device id: " + deviceError + " (using a temporary one)";
    std::string host = options.serverHost;
    int backendPort = options.backendPort;
    int chatPort = options.chatPort;
    auto roomPort = static_cast<std::uint16_t>(options.roomPort);
    // The factories are stored in the returned options and may run after this function has ended,
    // so they capture copies of the host, ports and ids instead of references.
    mo.makeClient = [host, roomPort] { return std::make_unique<room::EnetRoomClient>(host, roomPort); };
    mo.makeServices = [host, backendPort, chatPort, base, process](World& world, int index) {
        bots::ServerServicesOptions so;
        so.host = host;
        so.port = backendPort;
        so.chatPort = chatPort;
        // Device, process and client index together make the id, so two clients of one process
        // never share an account, nor do two processes on one device whose numbers differ.
        so.deviceUniqueIdentifier = base + "-" + process + "-" + std::to_string(index);
        std::string why;
        auto services = bots::MakeServerServices(world, so, &why);
        if (!services) world.log().Error("client", "no backend services: " + why);
        // A failed setup is logged in that client's own world and yields an empty ClientServices,
        // so the caller gets a value either way.
        return services ? std::move(*services) : app::ClientServices{};
    };
    // Network traffic needs real time to travel; the game's clock runs with the wall clock.
    if (pace) mo.realTimePerFrameMs = static_cast<int>(options.frameTime * 1000);
    return mo;
}

// Runs connect, join and load in that order and stops at the first step that fails. False means
// the clients are not together in the arena, and the caller must not start stepping the match.
bool BringIntoArena(bots::LocalMatch& match, const HeadlessOptions& options, const std::string& scene,
                    std::ostream& out) {
    if (options.serverHost.empty()) return match.ConnectAll() && match.JoinRoom() && match.LoadArena(scene);
    out << "Joining room \"" << options.roomName << "\" on " << options.serverHost << ":" << options.roomPort
        << "; the match starts with " << options.players << " players." << std::endl;
    if (!match.ConnectAll()) {
        out << "cannot reach the room service at " << options.serverHost << ":" << options.roomPort << std::endl;
        return false;
    }
    if (!match.JoinOrCreateRoom(8, 30)) {
        out << "cannot join or create the room (state " << platform::ToString(match.client(0).State()) << ")"
            << std::endl;
        return false;
    }
    // Client 0 speaks for the whole process. The count comes from the room itself, so it includes
    // players brought by other processes, and it is 0 when the client has no room.
    const platform::CurrentRoom* room = match.client(0).Room();
    out << "In the room with " << (room ? room->players.size() : 0) << " of " << options.players
        << " players; waiting for the rest." << std::endl;
    // Waits for the full `players`, not for the number of local clients, because other processes
    // may bring the rest.
    return match.AwaitArena(options.players, scene, 3600);
}

// When the bots cannot be brought together, the result comes back with `finished` false and only
// the menu visits filled in.
HeadlessResult RunHeadlessMatch(const HeadlessOptions& options, std::ostream& out) {
    HeadlessResult result;
    // Clamps the count to 2 through 8 for callers that did not check it: 1 becomes 2 and 12
    // becomes 8.
    int players = options.players < 2 ? 2 : (options.players > 8 ? 8 : options.players);
    // Without a server every player must come from here. With one, zero or less means all of them,
    // and a larger wish is capped: 6 local of 4 players gives 4.
    int local = options.serverHost.empty() || options.localPlayers <= 0 ? players
                                                                       : std::min(options.localPlayers, players);
    std::string setupError;
    bots::LocalMatch match(MatchOptionsFor(options, local, true, &setupError));
    if (!setupError.empty()) out << setupError << "\n";
    for (int i = 0; i < match.size(); ++i) {
        auto& log = match.world(i).log();
        if (options.verbose) log.SetSink(StderrSink(log));
    }
    std::string scene = options.scene;
    // Seed 1 gives "Map2" and seed 6 gives "Map1", so the number stays within 1 to 6.
    if (scene.empty()) scene = "Map" + std::to_string(1 + static_cast<int>(options.seed % 6));

    out << "Vantrel headless match: " << players << " bots on " << scene << ", seed " << options.seed
        << ", rounds of " << static_cast<int>(options.roundSeconds) << " s\n";
    if (options.deaths == "never")
        out << "Attackers do not strike (--deaths never): every round runs until the clock ends it.\n";
    out << "Every bot plays its own fighter through the stick and the buttons a person presses: the Attacker\n"
           "draws its weapon, chases, punches, kicks, swings, smashes, throws and casts its special; Defenders\n"
           "flee, wander, roll and use their defense power. Every fall comes from a blow on the arena's physics.\n";

    // Before the match every bot visits the menu the way a player does.
    out << "\nIn the menu:\n";
    // The visits run one client after another and are stored in client order, so menuVisits[i]
    // belongs to client i.
    for (int i = 0; i < match.size(); ++i) {
        World& w = match.world(i);
        const std::string name = w.settings().GetString("user_name", "Bot " + std::to_string(i + 1));
        const bots::MenuVisit visit = bots::VisitMenu(w, name);
        out << "  " << name << ": " << visit.Summary() << "\n";
        result.menuVisits.push_back(visit);
    }
    out << "\n";
    if (!BringIntoArena(match, options, scene, out)) {
        out << "could not bring the bots into one room\n";
        return result;
    }
    for (int i = 0; i < match.size(); ++i) {
        // Each bot has chosen its weapon for the match: the five weapons in turn.
        if (auto* profile = match.profile(i)) profile->Weapon = BotWeapon(options.seed, i);
        // Each bot plays its own fighter through the stick and the buttons.
        GameObject* player = match.world(i).CreateObject("FighterBot");
        auto* bot = player->AddComponent<bots::FighterBot>();
        // The multiplier keeps the bots of neighbouring runs apart: seed 1 starts at 1000003 and
        // seed 2 at 2000006, far more than the eight players of one match.
        bot->seed = options.seed * 1000003 + static_cast<std::uint64_t>(i);
        bot->fights = options.deaths != "never";
        // What it does outside the fight (closing an advert between rounds) joins the account.
        bot->onLine = [&out, &match, i](const std::string& line) {
            // The fighter is looked up when the line arrives, not when the bot is made. `i` is
            // copied because the loop variable is gone by then.
            out << "  " << Name(match.ownFighter(i)) << " " << line << "\n";
        };
        // The bots share the five defense powers out between them.
        if (auto* profile = match.profile(i))
            profile->DefensePower = static_cast<int>((options.seed + static_cast<std::uint64_t>(i)) % 5);
    }
    out << "All " << players << " bots are in the room; the arena loads.\n";

    MatchReport report(match, out);
    // The budget allows one round length plus 40 s for each player and 60 s on top: 4 players with
    // 120 s rounds get 4 * 160 + 60 = 700 s. It keeps a stuck match from running forever.
    double maxSeconds = players * (options.roundSeconds + 40.0) + 60.0;
    auto allFinished = [&] {
        for (int i = 0; i < match.size(); ++i) {
            // A client without a manager counts as unfinished, so one that dropped out holds the
            // loop until the budget ends.
            auto* gm = match.manager(i);
            if (!gm || !gm->final_round) return false;
        }
        return true;
    };
    // A negative value means the match has not finished yet.
    double finishedAt = -1;
    while (match.elapsed() < maxSeconds) {
        match.Step();
        // The report looks at the clients after the step, so it sees the frame just played.
        report.Step();
        // The moment is noted once. Noting it again on later frames would push the end of the wait
        // ahead without end.
        if (finishedAt < 0 && allFinished()) finishedAt = match.elapsed();
        // The result panel ranks 2 s after the match ends and fills the boards 2 s later.
        if (finishedAt >= 0 && match.elapsed() - finishedAt > 5) break;
    }
    result.rounds = report.rounds;
    result.falls = report.falls;
    result.attackers = report.attackers;
    // Also true when the budget ran out during the closing wait, since the final round had been
    // reached by then.
    result.finished = finishedAt >= 0;
    out << "\n" << (result.finished ? "Match over" : "Match did not finish in time") << " after "
        << result.rounds << " rounds.\n";
    ReportArsenal(match, options.seed, result, out);
    for (int i = 0; i < match.size(); ++i) {
        auto* gm = match.manager(i);
        auto* own = match.ownFighter(i);
        HeadlessPlayerResult r;
        r.name = Name(own);
        // Without a manager the scores, rank and reward keep their zeros, and the player is still
        // listed.
        if (gm) {
            r.wins = gm->matchWinScore;
            r.losses = gm->matchLostScore;
            r.kills = gm->matchKillScore;
            r.survivals = gm->matchSurviveScore;
            r.rank = gm->rankposition;
            // The coins are credited to rank 1 alone. Other ranks report 0, whatever their manager
            // holds.
            r.reward = gm->rankposition == 1 ? gm->rewardCoins : 0;
        }
        if (own && own->playerCon) r.distanceWalked = own->playerCon->distanceWalked;
        out << "  " << r.name << ": " << MatchReport::Counted(r.wins, "win", "wins") << ", "
            << MatchReport::Counted(r.losses, "loss", "losses") << ", " << MatchReport::Counted(r.kills, "kill", "kills")
            << ", " << MatchReport::Counted(r.survivals, "survival", "survivals") << ", rank " << r.rank << ", "
            << MatchReport::Counted(r.reward, "coin", "coins") << "\n";
        result.players.push_back(r);
    }
    return result;
}

}  // namespace vantrel::client
