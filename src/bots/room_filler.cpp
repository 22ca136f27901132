/*
 * Watches the waiting rooms of this program's clients and sends bots into one that stays short of
 * players. Step finds a watched client that is master of an open public room, adds the bots still
 * on their way to the players inside, and makes up the difference once the wait is over or the
 * countdown presses. The room name, the start of the wait and the list of bots sent belong to one
 * room at a time and start afresh when another room is found.
 */
#include "bots/room_filler.h"

#include "bots/local_match.h"
#include "engine/game_object.h"
#include "engine/net/network_session.h"
#include "engine/world.h"
#include "lobby/network_manager.h"
#include "lobby/time_countdown_manager.h"

namespace vantrel::bots {

// Counts bots that can still be expected in the room. One that was dropped, has finished, failed
// or already played a match will not come, so its place is free for another.
int RoomFiller::OnTheirWay(LocalMatch& match) const {
    int n = 0;
    for (int b : sentHere_) {
        if (!match.alive(b)) continue;
        World& w = match.world(b);
        auto* session = w.GetSystem<net::NetworkSession>();
        GameObject* botObject = w.Find("LobbyBot");
        auto* bot = botObject ? botObject->GetComponent<LobbyBot>() : nullptr;
        if (!bot || bot->done || !bot->failure.empty() || bot->matchesPlayed > 0) continue;
        // In a room already (this one: counted there) or in the arena: not on its way any more.
        if (session && session->InRoom()) continue;
        if (w.activeScene() != "Main" && w.activeScene() != "Login") continue;
        ++n;
    }
    return n;
}

// Handles at most one room per call: the first watched client that qualifies ends the search,
// whether or not bots are made.
void RoomFiller::Step(LocalMatch& match, const std::vector<int>& watched) {
    for (int i : watched) {
        if (!match.alive(i)) continue;
        World& w = match.world(i);
        auto* nm = w.Instance<game::NetworkManager>();
        auto* session = w.GetSystem<net::NetworkSession>();
        const platform::CurrentRoom* room = session && session->InRoom() ? session->client()->Room() : nullptr;
        bool waitingPublic = nm && room && w.activeScene() == "Main" && nm->roomType == 0 && !nm->testmode &&
                             session->IsMasterClient() && room->isOpen && !room->hasPassword;
        if (!waitingPublic) continue;
        if (room->name != room_) {
            room_ = room->name;
            // The wait runs from the first sight of the room and is not restarted later, so a
            // place that falls empty after it has passed is refilled at once.
            shortSince_ = match.elapsed();
            sentHere_.clear();
        }
        // With 1 player inside, 1 bot on its way and 4 wanted, `have` is 2 and two more bots are
        // made.
        int have = static_cast<int>(room->players.size()) + OnTheirWay(match);
        if (have >= wantedPlayers) return;
        // The countdown closes the room with 5 s left; bots made later would find it closed.
        const game::TimeCountDownManager* countdown = nm->countdownTimer;
        // With the default 12 s to walk in, bots are sent without waiting once 17 s or less are
        // left on the countdown.
        bool hurry = countdown && countdown->counts() && countdown->timeToStartMatch <= 5 + walkInSeconds;
        if (match.elapsed() - shortSince_ < waitSeconds && !hurry) return;
        if (onLine)
            onLine(i, (hurry ? std::string("the room's wait is nearly over") : "the room waited " + std::to_string(static_cast<int>(waitSeconds)) + " s") +
                          " short of players: " + std::to_string(wantedPlayers - have) + " bots come to fill it");
        for (; have < wantedPlayers; ++have) {
            int index = match.AddClient();
            World& bw = match.world(index);
            auto* bot = bw.CreateObject("LobbyBot")->AddComponent<LobbyBot>();
            bot->plan.way = LobbyPlan::Way::Public;
            bot->plan.playerName = namePrefix + std::to_string(index + 1);
            bot->plan.joinByName = room_;
            bot->plan.skipFirstPractice = true;
            // The choices follow from the world index, so bots made one after another differ.
            // Index 13 gives 1 hero step, weapon 3 and power 0.
            bot->plan.heroSteps = index % 12;
            bot->plan.avatar = static_cast<int>((seed + static_cast<std::uint64_t>(index)) % kAvatarChoices);
            bot->plan.weapon = index % 5;
            bot->plan.power = (index + 2) % 5;
            bot->seed = seed * 1000003 + static_cast<std::uint64_t>(index);
            // Runs after the defaults are filled in, so the caller can override any of them.
            if (adjustPlan) adjustPlan(bot->plan);
            // The callback keeps a pointer to this filler, which must therefore stay in place for
            // as long as the bot can report lines.
            if (onLine) bot->onLine = [this, index](const std::string& line) { onLine(index, line); };
            bots_.push_back(index);
            sentHere_.push_back(index);
        }
        return;
    }
}

}  // namespace vantrel::bots
