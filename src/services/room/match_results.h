#pragma once
// What the room service vouches for at the end of a match: who won it, counted by the room
// itself from the calls it relays, and a result for each player signed with the server's
// match-result key (platform/match_result.h), so that the backend pays rewards and counts
// statistics on the room's word, not a client's.
//
// How the room counts (MatchTally), from the calls of the arena's round flow:
// - the master's "SetSequence" on a fighter marks it as one of the match's fighters, its
//   "SetPlayerRole" names the round's Attacker, its "SetReadyTimer" reaching 0 starts a round;
// - a fighter's fall counts only when the fighter's own client reported it ("UpdateLives" on a
//   scene object), or the master did for a fighter whose player is away (a bot plays for them);
// - the master's "EndRound" closes the round: the falls it lists count when they were reported
//   as above (the master may leave one out, as its clients do, but never adds one). Each fighter
//   whose player is seated is scored like the clients score themselves: the Attacker wins when
//   every other fighter fell, a Defender when it did not fall.
// - an "EndRound" that says the match is over ranks the players seated then by rounds won: a
//   player is first only when every other has fewer wins; the first is paid
//   players × entry fee × winner percent / 100.
// The master alone still decides when rounds end, as it does for its clients; what it cannot do
// is make a fighter fall, or name a winner the rounds do not give.
//
// Threading: a tally belongs to its room (the core's owner thread); the signer is immutable
// and thread-safe.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/match_result.h"
#include "platform/room.h"

namespace vantrel::room {

/// One player's match as the room counted it.
struct MatchStanding {
    std::int32_t actor = 0;
    int wins = 0;
    int losses = 0;
    int kills = 0;      // Defenders fallen in the rounds this player attacked
    int survivals = 0;  // rounds survived as Defender
    int place = 0;      // 1 + players with at least as many wins
    friend bool operator==(const MatchStanding&, const MatchStanding&) = default;
};

struct MatchOutcome {
    /// The fighters' players seated when the match ended, by actor.
    std::vector<MatchStanding> standings;
    /// Players seated in the room then (the reward's multiplier).
    int players = 0;
    int rounds = 0;  // rounds scored
};

class MatchTally {
  public:
    /// What the room knows when a call passes.
    struct Seats {
        std::int32_t master = 0;
        /// The owner of an object's view id; 0 when the room has no such object.
        std::function<std::int32_t(std::int32_t viewId)> ownerOf;
        std::function<bool(std::int32_t actor)> isAway;
        /// Actors seated now (connected and away).
        std::vector<std::int32_t> seated;
    };

    /// Whether a call of this name can change the count (the others need not be shown to it).
    static bool Watches(std::string_view name);
    /// Looks at one relayed call from `sender`. True when this call ended the match (outcome()
    /// holds it from then on; later calls change nothing).
    bool OnCall(const platform::RemoteCall& call, std::int32_t sender, const Seats& seats);
    bool finished() const { return finished_; }
    const MatchOutcome& outcome() const { return outcome_; }

  private:
    struct Score {
        int wins = 0, losses = 0, kills = 0, survivals = 0;
    };
    void ScoreRound(int round, const std::string& fallenViews, const Seats& seats);
    void Finish(const Seats& seats);
    /// Each seated actor's fighter view (the first the master sequenced).
    std::map<std::int32_t, std::int32_t> FightersOf(const Seats& seats) const;

    std::set<std::int32_t> fighters_;                // views the master sequenced
    std::map<std::int32_t, std::string> roles_;      // view -> the master's last role for it
    std::int32_t attackerView_ = 0;                  // the last view named Attacker
    std::map<int, std::set<std::int32_t>> falls_;    // round -> views whose fall was reported
    std::map<std::int32_t, Score> scores_;           // actor -> tallies
    int lastEnded_ = 0;
    bool running_ = false;
    bool finished_ = false;
    MatchOutcome outcome_;
};

/// The facts one signed result states.
struct MatchResultFacts {
    std::string matchId;
    std::string room;
    std::string playerId;
    MatchStanding standing;
    int players = 0;
};

struct MatchResultSettings {
    /// 64 hex digits; the backend's "matchResultKey" must be the same.
    std::string keyHex;
    /// How long the backend accepts a result after the match (ms).
    std::int64_t ttlMs = 15 * 60 * 1000;
    /// The public entry fee and the winner's share of all players' fees.
    int entryFee = 50;
    int winnerPercent = 70;
    /// Unix time in ms (the backend compares the expiry with its own clock); empty: the system
    /// clock.
    std::function<std::int64_t()> wallClockMs;
};

class MatchResultSigner {
  public:
    /// Nullopt when `settings.keyHex` is not 64 hex digits.
    static std::optional<MatchResultSigner> Make(MatchResultSettings settings);

    /// The payload of platform/match_result.h for these facts, and its signature.
    platform::SignedMatchResult Sign(const MatchResultFacts& facts) const;
    /// HMAC-SHA-256 of `payload` under the key, in hex.
    std::string Signature(std::string_view payload) const;
    /// What first place pays in a match of `players`.
    int RewardFor(int players) const;
    /// How long the backend takes a result after the match (ms).
    std::int64_t TtlMs() const { return settings_.ttlMs; }
    /// A fresh match id: 16 random bytes in hex.
    static std::string NewMatchId();

  private:
    explicit MatchResultSigner(MatchResultSettings settings);
    MatchResultSettings settings_;
};

/// How long results of absent players are kept and how they are handed over.
struct KeptResultRules {
    /// Results kept in all (the soonest to expire go first when more come) and for one player
    /// (its oldest go first).
    std::size_t maxResults = 20000;
    std::size_t perPlayer = 8;
    /// A result handed over stays kept: the player's program may die before it claims it. It
    /// goes again to a login this long after the last hand-over or later, ...
    std::int64_t redeliverAfterMs = 30000;
    /// ... at most this many times in all, until it expires. The backend pays and counts a
    /// signed result once, so a result handed over again pays nothing twice.
    int handOvers = 3;
};

/// Where the results of players who were away (their connection dropped, their seat kept) when
/// their match ended wait for the player's next login, so that the backend can still pay them.
/// Two logins at the same moment, on any cores or servers sharing the store, never both get one
/// result; a later login gets it again only as KeptResultRules say.
/// Thread-safe: every core of a server (and, for a store in a database, of a fleet) shares it.
class KeptResultStore {
  public:
    virtual ~KeptResultStore() = default;
    /// Keeps `result` of match `matchId` for `playerId` for `ttlMs` from `now` (the caller's
    /// monotonic clock in ms; a database uses its own). Never waits for long: a database store
    /// writes behind. Returns how many older results had to make room when that is known at
    /// once (a database store logs it instead).
    virtual std::size_t Keep(const std::string& playerId, const std::string& matchId,
                             platform::SignedMatchResult result, std::int64_t ttlMs, std::int64_t now) = 0;
    /// The player's results to hand over now, oldest first; each is marked handed over.
    virtual std::vector<platform::SignedMatchResult> Take(const std::string& playerId, std::int64_t now) = 0;
    /// True when Take waits for a database: a core then asks its transport to call it on
    /// another thread (RoomCore::TakeKeptResultFetches).
    virtual bool Waits() const { return false; }
};

/// The store of one process (the cores of one vantrel-server, or several in-process hubs).
class KeptMatchResults final : public KeptResultStore {
  public:
    explicit KeptMatchResults(KeptResultRules rules = {});
    KeptMatchResults(std::size_t maxResults, std::size_t perPlayer);

    std::size_t Keep(const std::string& playerId, const std::string& matchId, platform::SignedMatchResult result,
                     std::int64_t ttlMs, std::int64_t now) override;
    /// Keeps `result` for `playerId` until `expiresAt` (the caller's clock, ms).
    std::size_t Keep(const std::string& playerId, platform::SignedMatchResult result, std::int64_t expiresAt,
                     std::int64_t now);
    std::vector<platform::SignedMatchResult> Take(const std::string& playerId, std::int64_t now) override;
    /// Results kept now (handed over or not).
    std::size_t Size() const;

  private:
    struct Entry {
        std::uint64_t serial = 0;
        std::int64_t expiresAt = 0;
        std::optional<std::int64_t> handedAt;
        int handOvers = 0;
        platform::SignedMatchResult result;
    };
    /// Drops what has expired, and the soonest to expire while more than `keep` are held.
    /// Returns how many unexpired ones went. With the lock held.
    std::size_t Prune(std::int64_t now, std::size_t keep);

    mutable std::mutex mutex_;
    const KeptResultRules rules_;
    std::unordered_map<std::string, std::deque<Entry>> byPlayer_;
    /// Every result kept, in the order they were kept (= expiry order, every result living
    /// equally long); entries whose result went meanwhile are skipped when reached.
    std::deque<std::pair<std::uint64_t, std::string>> order_;
    std::uint64_t nextSerial_ = 1;
    std::size_t size_ = 0;
};

/// The match-result key in `file` (64 hex digits), made with random bytes and written (mode
/// 0600) when the file is missing. Nullopt with `error` set when it holds something else or
/// cannot be written.
std::optional<std::string> LoadOrCreateMatchResultKey(const std::filesystem::path& file, std::string* error);

}  // namespace vantrel::room
