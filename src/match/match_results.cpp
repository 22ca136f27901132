// Scoring each round for the local player, the result panel, ranking and the winner's reward.

#include <algorithm>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/game_object.h"
#include "engine/net/network_session.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "match/mobile_game_manager.h"
#include "profile/game_system.h"

namespace vantrel::game {

namespace {
using net::Delivery;
}

void MobileGameManager::CalculateScore(int status) { ShowResults(status, true); }

// Opens the results for the local player. Status 1 means the match is over and 0 that another
// round follows, as CheckGameComplete passes them. With scoreRound false the win and loss counters
// and the score calls are skipped and only the panel runs.
void MobileGameManager::ShowResults(int status, bool scoreRound) {
    spectatorMode = false;
    Show(PlayerCamera, false);
    if (hud.canvas) hud.canvas->renderMode = Canvas::Mode::ScreenSpaceCamera;
    PlayerStats* me = MyStats();
    playerDataAssign = false;
    if (!me) return;
    Show(me->ScoreCam, true);
    if (!scoreRound) {
        // The match ended between rounds: the results of the rounds played stand.
        StartSequence(ResultSequence(status));
        return;
    }

    int kills = 0, survival = 0, win = 0, loss = 0, mood = 2;
    if (me->playerRole == "Attacker") {
        if (PlayerRole) PlayerRole->text = "You were Attacker";
        kills = deadPlayers;
        matchKillScore += kills;
        // The Attacker wins only when everybody else fell: with 4 players, 3 dead gives 4 == 3 +
        // 1. With 2 dead the round is lost, but the 2 kills still count.
        if (Totalplayers == deadPlayers + 1) {
            ++matchWinScore;
            win = 1;
            mood = 4;
        } else {
            ++matchLostScore;
            loss = 1;
        }
    } else {
        if (PlayerRole) PlayerRole->text = "You were Defender";
        // The master's settled list decides, not the local body: a fall that reached the master
        // after the round's end does not count.
        if (Fell(*me)) {
            ++matchLostScore;
            loss = 1;
        } else {
            ++matchWinScore;
            ++matchSurviveScore;
            win = 1;
            survival = 1;
            mood = 4;
        }
    }
    // 4 for a won round and 2 for a lost one; SetBufferTime puts it back to 0 when the pause ends.
    if (me->damageAnim) me->damageAnim->SetInteger("Mood", mood);
    if (auto* id = me->identity()) {
        id->RPC("EnablePlayerBody", Delivery::AllBuffered);
        id->RPC("MasterDisable", Delivery::AllBuffered);
        id->RPC("DisableWeapons", Delivery::AllBuffered);
        // Sends the totals so far and not a difference, so the counters must be raised above
        // before this call.
        id->RPC("UpdateWinScore", Delivery::AllBuffered, matchWinScore);
        id->RPC("UpdateLoseScore", Delivery::AllBuffered, matchLostScore);
    }
    StartSequence(ResultSequence(status));
    if (gameSystem) gameSystem->UpdateMatchData(kills, survival, win, loss);
    world().log().Log("match", std::string(win ? "won" : "lost") + " the round as " + me->playerRole +
                                   " (kills " + std::to_string(kills) + ")");
}

void MobileGameManager::FillResultBoard(PlayerBoard& board, PlayerStats& stats) {
    Show(board.board, true);
    if (board.ScoreAvatar) board.ScoreAvatar->sprite = AvatarSprite(stats.profilePic);
    bool standIn = stats.identity() && std::find(standInActors.begin(), standInActors.end(),
                                                 stats.identity()->ownerActor) != standInActors.end();
    // A player who dropped out had a bot play for them: the board says so.
    if (board.PlayerName) board.PlayerName->text = stats.playerName + (standIn ? " (a bot played for them)" : "");
    if (board.PlayerWinScore) board.PlayerWinScore->text = "Wins : " + std::to_string(stats.winscore);
    if (board.PlayerLostScore) board.PlayerLostScore->text = "Lost : " + std::to_string(stats.losescore);
}

Sequence MobileGameManager::ResultSequence(int status) {
    Show(ScorePanel, true);
    // The rank is worked out from the win scores the fighters hold after this wait; scores that
    // arrive later do not enter it.
    co_await Seconds{2};
    PlayerStats* me = MyStats();
    if (status == 1) {
        if (PlayerReward) Show(&PlayerReward->gameObject(), true);
        // Starts at the last place and moves up one for each fighter with fewer wins; a tie does
        // not move it. With 4 fighters, 2 own wins and 0, 1 and 2 for the others, the rank is 4 -
        // 2 = 2. An entry without stats shortens the field by one.
        int rank = static_cast<int>(warriors.size());
        for (GameObject* w : warriors) {
            PlayerStats* s = StatsOf(w);
            if (!s) {
                --rank;
                continue;
            }
            if (s != me && me && s->winscore < me->winscore) --rank;
        }
        int entryFee = gameSystem ? gameSystem->roomEntryFee : 50;
        // The winner gets 70 per cent of all entry fees. Multiplying before dividing keeps the
        // whole-number result close: 4 players at 50 give 200 * 70 / 100 = 140.
        ShowPlace(rank, rank == 1 ? Totalplayers * entryFee * 70 / 100 : 0);
        // Must follow ShowPlace, since the report compares the room's result with the rank and
        // reward stored there.
        StartSequence(ReportMatch());
        Show(DoneBT, true);
    }
    co_await Seconds{2};
    // Looked up again because the fighter may have changed or gone while the sequence was waiting.
    me = MyStats();
    if (StandInNote) {
        std::string names;
        for (GameObject* w : warriors)
            if (PlayerStats* s = StatsOf(w); s && s->identity() &&
                std::find(standInActors.begin(), standInActors.end(), s->identity()->ownerActor) != standInActors.end())
                names += (names.empty() ? "" : ", ") + s->playerName;
        StandInNote->text = names.empty() ? "" : "A bot played for " + names + " after they dropped out";
    }
    for (std::size_t i = 0; i < warriors.size() && i < PlayerBoards.size(); ++i) {
        PlayerStats* shown = nullptr;
        if (i == 0) {
            shown = me;
        } else {
            shown = StatsOf(warriors[i]);
            if (shown && shown == me) {
                std::size_t other = i + 1 < warriors.size() ? i + 1 : i - 1;
                shown = StatsOf(warriors[other]);
            }
        }
        if (shown) FillResultBoard(PlayerBoards[i], *shown);
    }
}

// Sets the place, the reward and the share text together. It can run twice for one match: first
// with this client's own count, then from ReportMatch with the room's figures when they differ.
void MobileGameManager::ShowPlace(int rank, int reward) {
    rankposition = rank;
    rewardCoins = reward;
    if (PlayerReward) PlayerReward->text = "Reward Coins : " + std::to_string(rank == 1 ? reward : 0);
    share_caption = rank == 1 ? "Just played a thrilling match and won " + std::to_string(reward) + " coins"
                              : "Just played a thrilling match very close to a win";
}

namespace {

/// The place and reward a signed result states, when its payload says them.
std::optional<std::pair<int, int>> PlaceInResult(const platform::SignedMatchResult& result) {
    // With exceptions switched off, a payload that does not parse gives a discarded value, which
    // is no object and so ends in nullopt below.
    const auto payload = nlohmann::json::parse(result.payload, nullptr, false);
    if (!payload.is_object()) return std::nullopt;
    const auto place = payload.find("place");
    const auto reward = payload.find("reward");
    // Both entries must be there as whole numbers; a place given as text or as 1.5 counts as not
    // stated.
    if (place == payload.end() || reward == payload.end() || !place->is_number_integer() ||
        !reward->is_number_integer())
        return std::nullopt;
    return std::pair{place->get<int>(), reward->get<int>()};
}

}  // namespace

// Waits for the room's signed result, corrects the shown place by it, then reports the statistics
// and any coins. Without a usable result the local count stands.
Sequence MobileGameManager::ReportMatch() {
    auto* session = world().GetSystem<net::NetworkSession>();
    // Leaving the room ends the wait too. The lambda refers to a local of this sequence, which
    // lives on across each co_await.
    const auto waiting = [&] { return session && session->InRoom() && session->MatchResult().Empty(); };
    for (double waited = 0; waiting() && waited < kMatchResultWaitSeconds; waited += 0.25) co_await Seconds{0.25};
    const platform::SignedMatchResult result = session ? session->MatchResult() : platform::SignedMatchResult{};
    if (result.Empty()) {
        world().log().Log("match", "the room sent no signed result of this match");
    } else if (const auto stated = PlaceInResult(result); !stated) {
        world().log().Log("match", "the room's signed result does not state a place");
    } else if (stated->first != rankposition || (stated->first == 1 && stated->second != rewardCoins)) {
        // The room counted every call it relayed; this client may have missed or reordered one.
        // The room's count is what the backend pays, so it is what the player is shown.
        world().log().Log("match", "the room's signed result says rank " + std::to_string(stated->first) +
                                       ", reward " + std::to_string(stated->second) + " where this client counted rank " +
                                       std::to_string(rankposition) + ", reward " +
                                       std::to_string(rankposition == 1 ? rewardCoins : 0));
        ShowPlace(stated->first, stated->second);
    }
    // Worked out after a possible correction, so the coins follow the room's figures when it
    // stated them.
    const int coins = rankposition == 1 ? rewardCoins : 0;
    world().log().Log("match", "rank " + std::to_string(rankposition) + ", reward " + std::to_string(coins) + " coins");
    if (!gameSystem) co_return;
    gameSystem->ReportMatchStatistics(result);
    if (coins > 0) gameSystem->CoinsRewarded(coins, result);
}

void MobileGameManager::GameFinished() {
    if (PlayerStats* me = MyStats(); me && me->identity())
        me->identity()->RPC("EnablePlayerBody", Delivery::AllBuffered);
    Show(FB_Share_BT, world().settings().GetString("LOGIN_TYPE") == "Facebook");
    Show(WA_Share_BT, true);
    if (adMode > 0) ShowInterstitial();
}

// Status is 1 at the end of the match and 0 after a round before it. Mode 1 shows an advert only
// at the end of the match, mode 2 on every other call, mode 3 on each call; other modes show none.
void MobileGameManager::ShowAds(int status) {
    switch (adMode) {
        case 1:
            if (status == 1) ShowInterstitial();
            break;
        case 2:
            if (alternateAds == 0) {
                alternateAds = 1;
                ShowInterstitial();
            } else {
                alternateAds = 0;
            }
            break;
        case 3: ShowInterstitial(); break;
        default: break;
    }
}

}  // namespace vantrel::game
