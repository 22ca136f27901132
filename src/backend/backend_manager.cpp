#include "backend/backend_manager.h"

#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel::game {

void BackendManager::Awake() {
    if (auto* old = world().Instance<BackendManager>(); old && old != this)
        world().Destroy(&old->gameObject());
    world().SetInstance(this);
    world().DontDestroyOnLoad(&gameObject());
}

void BackendManager::OnDestroy() { world().ClearInstance(this); }

void BackendManager::SendPlayerStats(int lvl, int totalmatches, int wins, int lose, int kills,
                                     int survives, int avatarcode, int demogame, int rewardday,
                                     int rewardCount, int rewardStat, const std::string& feed) {
    player_level = lvl;
    total_matches = totalmatches;
    player_wins = wins;
    player_lose = lose;
    player_kills = kills;
    player_survives = survives;
    avatar_code = avatarcode;
    demo_play = demogame;
    rewardDate = rewardday;
    rewardCounter = rewardCount;
    rewardStatus = rewardStat;
    playerFeeback = feed;
}

void BackendManager::MatchReward(int amount) { player_coins += amount; }

void BackendManager::UpdateVirtualCurrency(int kind, int amount, const std::string&) {
    if (kind == 1) player_coins -= amount;
}

void BackendManager::RefundCoins(int amount) { player_coins += amount; }

}  // namespace vantrel::game
