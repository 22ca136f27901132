#pragma once
// A room's replay cache: the networked objects and buffered calls that a player who joins later
// receives, in sending order, so that it ends up where the others are.
//
// The cache grows with the room's state, not with time. Some calls only ever set a value: a newer
// one makes the older one pointless (the fighter's role, its weapon, a score, the player's name).
// Their rule says so, and the newer call replaces the older one instead of being appended: the
// older entry leaves the cache and the newer one takes its place at the end, so everything in
// between keeps its order. A clock that the master sends every frame keeps only its latest
// running value (above zero) plus every value at or below zero, because replaying those ends
// rounds for the joiner. Calls without a rule are all kept. Objects and every call on them leave
// together when the object is destroyed.
//
// Sizes are counted as the memory the entries really take (the packet, its shared holder, the
// entry and its index), so that budgets hold for small entries too.
//
// Threading: none; owned by one room of one RoomCore.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/room.h"
#include "services/room/wire.h"

namespace vantrel::room {

enum class ReplayRule : std::uint8_t {
    KeepAll,        // every call is replayed (damage, effects, one-off events)
    Latest,         // a newer call with the same name on the same object replaces the older one
    LatestRunning,  // as Latest while the first argument is above zero; values at or below zero
                    // (a clock running out) are all kept
};
using ReplayRules = std::map<std::string, ReplayRule, std::less<>>;

/// The rules for this game's buffered calls: the match clock and the countdowns keep their latest
/// running value; role, sequence, weapon, defense power, score, name and profile calls keep their
/// latest value per fighter. Every other call is kept. They live here, with the calls, and not
/// in the operator's settings: they say what the game's own handlers do with a call, so they
/// change with the game's code, and a wrong rule would quietly hand late joiners another match
/// than the one being played.
ReplayRules GameReplayRules();

/// One replayed item. `connection` is whoever put it there (for that sender's budget).
struct ReplayEntry {
    bool isObject = false;
    std::int32_t sender = 0;
    std::int32_t viewId = 0;
    std::uint32_t connection = 0;
    SharedBytes bytes;
    std::size_t cost = 0;  // memory charged for it, bytes
    std::string replaceKey;  // set by the cache: the object and call a newer call replaces
};

class ReplayCache {
  public:
    using Entries = std::list<ReplayEntry>;
    using Released = std::function<void(const ReplayEntry&)>;

    /// `rules` must outlive the cache; null means every call is kept.
    explicit ReplayCache(const ReplayRules* rules) : rules_(rules) {}

    /// What keeping `bytes` as an entry costs in memory.
    static std::size_t CostOf(const room::Bytes& bytes);

    /// A buffered call about to be cached: the entry it would replace (null when none) and what
    /// the new entry costs, its index included.
    struct Plan {
        const ReplayEntry* replaces = nullptr;
        std::size_t cost = 0;
        std::string key;  // empty: not indexed
    };
    /// `bytes` is the call as it is sent to the room.
    Plan PlanCall(std::int32_t viewId, std::string_view name, const platform::NetArgs& args,
                  const Bytes& bytes) const;
    /// Adds a planned call (removing the entry it replaces, reported through `released`).
    /// The entry's cost is set from the plan.
    void AddCall(Plan plan, ReplayEntry entry, const Released& released);
    /// Adds an object's creation; its cost is set from its bytes.
    void AddObject(ReplayEntry entry);

    /// Removes every entry `match` selects, reporting each through `released`.
    void EraseWhere(const std::function<bool(const ReplayEntry&)>& match,
                    const Released& released);
    void Clear(const Released& released);

    const Entries& InOrder() const { return entries_; }
    std::size_t Size() const { return entries_.size(); }
    std::size_t MemoryBytes() const { return bytes_; }

  private:
    static std::string KeyOf(std::int32_t viewId, std::string_view name);

    const ReplayRules* rules_;
    Entries entries_;
    std::size_t bytes_ = 0;
    // Replaceable calls by (object, call name): where the current one sits.
    std::map<std::string, Entries::iterator, std::less<>> latest_;
};

}  // namespace vantrel::room
