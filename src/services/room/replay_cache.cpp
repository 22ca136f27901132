#include "services/room/replay_cache.h"

#include <memory>
#include <optional>
#include <variant>

namespace vantrel::room {

namespace {

/// Heap blocks are rounded up to 16 bytes and carry a header of about that size.
constexpr std::size_t HeapBlock(std::size_t bytes) {
    return (bytes + 16 + 15) / 16 * 16;
}

/// The first argument as a number, when it is one.
std::optional<double> FirstNumber(const platform::NetArgs& args) {
    if (args.empty()) return std::nullopt;
    if (const auto* f = std::get_if<float>(&args[0])) return *f;
    if (const auto* i = std::get_if<std::int32_t>(&args[0])) return *i;
    return std::nullopt;
}

}  // namespace

ReplayRules GameReplayRules() {
    using R = ReplayRule;
    return {
        // The master's clocks: the match clock every frame, the ready and room countdowns every
        // second. A value at or below zero ends a round or starts the match.
        {"TimerFormat", R::LatestRunning},
        {"SetReadyTimer", R::LatestRunning},
        {"SetTime", R::LatestRunning},
        // Values a newer call simply overwrites on the fighter.
        {"SetPlayerRole", R::Latest},
        {"SetSequence", R::Latest},
        {"SetGameSystemData", R::Latest},
        {"SyncPlayerName", R::Latest},
        {"UpdateWinScore", R::Latest},
        {"UpdateLoseScore", R::Latest},
        {"SyncDefenseType", R::Latest},
        {"SyncWeaponType", R::Latest},
        {"UpdateWeapon", R::Latest},
        {"UpdateWeaponStatus", R::Latest},
    };
}

std::size_t ReplayCache::CostOf(const room::Bytes& bytes) {
    // The packet's buffer, the vector and shared holder around it (one block from make_shared),
    // the list node with the entry, and the index node a replaceable call adds on top.
    return HeapBlock(bytes.capacity()) + HeapBlock(sizeof(Bytes) + 2 * sizeof(long)) +
           HeapBlock(sizeof(ReplayEntry) + 2 * sizeof(void*));
}

std::string ReplayCache::KeyOf(std::int32_t viewId, std::string_view name) {
    std::string key = std::to_string(viewId);
    key += '/';
    key += name;
    return key;
}

ReplayCache::Plan ReplayCache::PlanCall(std::int32_t viewId, std::string_view name,
                                        const platform::NetArgs& args, const room::Bytes& bytes) const {
    Plan plan;
    plan.cost = CostOf(bytes);
    if (rules_ == nullptr) return plan;
    auto rule = rules_->find(name);
    if (rule == rules_->end() || rule->second == ReplayRule::KeepAll) return plan;
    if (rule->second == ReplayRule::LatestRunning) {
        auto value = FirstNumber(args);
        // A clock at or below zero is an event of its own: kept, and it replaces nothing.
        if (!value || *value <= 0) return plan;
    }
    plan.key = KeyOf(viewId, name);
    // The index node: its key text and the map's own node.
    plan.cost += HeapBlock(plan.key.capacity() + 1) + HeapBlock(64);
    auto it = latest_.find(plan.key);
    if (it != latest_.end()) plan.replaces = &*it->second;
    return plan;
}

void ReplayCache::AddCall(Plan plan, ReplayEntry entry, const Released& released) {
    entry.isObject = false;
    entry.cost = plan.cost;
    if (!plan.key.empty()) {
        auto it = latest_.find(plan.key);
        if (it != latest_.end()) {
            bytes_ -= it->second->cost;
            if (released) released(*it->second);
            entries_.erase(it->second);
            latest_.erase(it);
        }
        entry.replaceKey = plan.key;
    }
    bytes_ += entry.cost;
    entries_.push_back(std::move(entry));
    if (!plan.key.empty()) latest_.emplace(std::move(plan.key), std::prev(entries_.end()));
}

void ReplayCache::AddObject(ReplayEntry entry) {
    entry.isObject = true;
    entry.cost = CostOf(*entry.bytes);
    bytes_ += entry.cost;
    entries_.push_back(std::move(entry));
}

void ReplayCache::EraseWhere(const std::function<bool(const ReplayEntry&)>& match,
                             const Released& released) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!match(*it)) {
            ++it;
            continue;
        }
        bytes_ -= it->cost;
        if (!it->replaceKey.empty()) latest_.erase(it->replaceKey);
        if (released) released(*it);
        it = entries_.erase(it);
    }
}

void ReplayCache::Clear(const Released& released) {
    EraseWhere([](const ReplayEntry&) { return true; }, released);
}

}  // namespace vantrel::room
