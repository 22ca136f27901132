#pragma once
// Stands in for blows until fighters fight: on the client whose own fighter is this round's
// Attacker, each Defender is given a random second of the round at which the Attacker strikes
// it down (two hits through the real damage calls: the first takes its health below zero, the
// second kills), or no second at all, in which case it survives the round.

#include <map>

#include "engine/component.h"

namespace vantrel::bots {

class ScriptedDeaths : public Component {
public:
    /// Chance that a Defender survives a round untouched.
    float surviveChance = 0.25f;
    /// Earliest and latest second of a round at which a Defender can fall.
    float earliestFall = 3;
    float latestFall = 100;
    /// When false nobody is struck down.
    bool enabled_ = true;

    void Update() override;

private:
    Sequence StrikeDown(GameObject* victim);
    bool roundRunning_ = false;
    double roundStart_ = 0;
    std::map<GameObject*, double> fallAt_;
};

}  // namespace vantrel::bots
