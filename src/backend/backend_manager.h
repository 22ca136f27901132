#pragma once
// The game's only path to the game backend, a single instance kept across scene changes. It
// holds copies of the player's statistics, balance and title settings in its fields, which the
// profile copies when it starts.

#include <string>

#include "engine/component.h"

namespace vantrel::game {

class BackendManager : public Component {
public:
    // Player data copies.
    int player_wins = 0, player_lose = 0, total_matches = 0, player_kills = 0, player_survives = 0;
    int avatar_code = 0, demo_play = 0, rewardDate = 0, rewardCounter = 0, rewardStatus = 0;
    int player_level = 0;
    std::string playerFeeback;
    int player_coins = 0;
    // Title settings copies.
    std::string playstore_url, appstore_url;
    int matchTimer = 0, roomTimer = 0;
    float gameVersion = 0;

    void Awake() override;
    void OnDestroy() override;

    /// Records the statistics in the copies and on the backend.
    virtual void SendPlayerStats(int lvl, int totalmatches, int wins, int lose, int kills, int survives,
                                 int avatarcode, int demogame, int rewardday, int rewardCount,
                                 int rewardStat, const std::string& feed);
    /// Credits a match reward to the backend balance.
    virtual void MatchReward(int amount);
    /// kind 0: grant by reward type; kind 1: subtract `amount`.
    virtual void UpdateVirtualCurrency(int kind, int amount, const std::string& rewardType);
    virtual void RefundCoins(int amount);
};

}  // namespace vantrel::game
