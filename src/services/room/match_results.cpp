/*
 * Scores a match from its remote calls, signs players' results and keeps signed results for
 * players who are absent. MatchTally learns fighters, roles and falls through OnCall, scores a
 * running round at its EndRound and settles the standings at the last one. MatchResultSigner turns
 * one standing into a JSON payload with a MAC over its exact text. KeptMatchResults holds signed
 * results in memory, bounded in total and per player, until they expire, are pushed out or have
 * been handed over often enough.
 */
#include "services/room/match_results.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <nlohmann/json.hpp>

#include "services/room/invitation.h"
#include "services/room/protocol.h"

namespace vantrel::room {

namespace {

template <class T>
const T* Arg(const platform::RemoteCall& call, std::size_t i) {
    // Null when the argument is missing or has another type; OnCall tests for that and ignores the
    // call.
    return i < call.args.size() ? std::get_if<T>(&call.args[i]) : nullptr;
}

bool Has(const std::vector<std::int32_t>& list, std::int32_t actor) {
    return std::find(list.begin(), list.end(), actor) != list.end();
}

std::string Hex(const unsigned char* bytes, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

bool KeyBytes(std::string_view hex, unsigned char (&key)[crypto_auth_hmacsha256_KEYBYTES]) {
    std::size_t used = 0;
    return hex.size() == 2 * sizeof key &&
           sodium_hex2bin(key, sizeof key, hex.data(), hex.size(), nullptr, &used, nullptr) == 0 &&
           used == sizeof key;
}

}  // namespace

// The tally ----------------------------------------------------------------------------------------

std::map<std::int32_t, std::int32_t> MatchTally::FightersOf(const Seats& seats) const {
    std::map<std::int32_t, std::int32_t> out;
    for (std::int32_t view : fighters_) {
        const std::int32_t owner = seats.ownerOf(view);
        // try_emplace keeps the first view met, so an actor that owns two fighters counts once.
        // Views without an owner, or whose owner is not seated, are left out.
        if (owner != 0 && Has(seats.seated, owner)) out.try_emplace(owner, view);
    }
    return out;
}

// Lists the names OnCall has a branch for; a branch added there needs its name here too, or
// callers that filter by this would not pass the call on.
bool MatchTally::Watches(std::string_view name) {
    return name == "SetSequence" || name == "SetPlayerRole" || name == "SetReadyTimer" || name == "UpdateLives" ||
           name == "EndRound";
}

// Returns true for one call only, the EndRound that ends the match, after Finish has filled
// outcome_; from then on every call is ignored. Changes are accepted from the master alone, except
// that UpdateLives is also taken from the owner of the fallen fighter.
bool MatchTally::OnCall(const platform::RemoteCall& call, std::int32_t sender, const Seats& seats) {
    if (finished_) return false;
    const bool sceneView = ActorOfViewId(call.viewId) == 0;
    const bool fromMaster = sender == seats.master;
    const std::string& name = call.name;
    if (name == "SetSequence") {
        if (fromMaster && !sceneView && seats.ownerOf(call.viewId) != 0) fighters_.insert(call.viewId);
    } else if (name == "SetPlayerRole") {
        const auto* role = Arg<std::string>(call, 0);
        if (fromMaster && !sceneView && role) {
            roles_[call.viewId] = *role;
            // Remembers the view named last. An earlier attacker may still have that role in
            // roles_, so this field and not the map decides who attacks.
            if (*role == "Attacker") attackerView_ = call.viewId;
        }
    } else if (name == "SetReadyTimer") {
        const auto* time = Arg<std::int32_t>(call, 0);
        // The round runs once the timer reaches 0 or less. A later value above 0 does not undo
        // this; EndRound does.
        if (fromMaster && sceneView && time && *time <= 0) running_ = true;
    } else if (name == "UpdateLives") {
        const auto* count = Arg<std::int32_t>(call, 0);
        const auto* round = Arg<std::int32_t>(call, 1);
        const auto* view = Arg<std::int32_t>(call, 2);
        // Only a count of exactly 1 is taken as a fall. Reports for ended rounds are refused: with
        // lastEnded_ at 3, rounds up to 3 no longer count.
        if (!sceneView || !count || !round || !view || *count != 1 || *round <= lastEnded_) return false;
        const std::int32_t owner = seats.ownerOf(*view);
        // A player reports its own fighter's fall; the master reports those it plays for.
        const bool byOwner = owner != 0 && owner == sender;
        const bool byStandIn = owner != 0 && fromMaster && seats.isAway(owner);
        // This is a claim until EndRound lists the same view. A repeated report changes nothing,
        // because ScoreRound only asks whether the view is in.
        if (byOwner || byStandIn) falls_[*round].insert(*view);
    } else if (name == "EndRound") {
        const auto* round = Arg<std::int32_t>(call, 0);
        const auto* fallen = Arg<std::string>(call, 2);
        const auto* last = Arg<bool>(call, 3);
        if (!fromMaster || !sceneView || !round || !fallen || !last || *round <= lastEnded_) return false;
        // A round ends that never started when everybody left between rounds: nothing to score.
        if (running_) ScoreRound(*round, *fallen, seats);
        running_ = false;
        lastEnded_ = *round;
        // Drops this round's falls and those of earlier rounds. After round 3, reports that
        // already came in for round 4 stay.
        falls_.erase(falls_.begin(), falls_.upper_bound(*round));
        if (*last) {
            Finish(seats);
            return true;
        }
    }
    return false;
}

// Counts a view as fallen only if it is a known fighter and two sources agree: the master's list
// in fallenViews and an UpdateLives report accepted for this round. The attacker is then judged by
// how many others fell, everyone else by not having fallen.
void MatchTally::ScoreRound(int round, const std::string& fallenViews, const Seats& seats) {
    const auto reported = falls_.find(round);
    std::set<std::int32_t> fallenActors;
    std::size_t start = 0;
    // For the text 12,15 the pieces start at 0 and 3; the last has no comma, so its end is the
    // text's size, 5, and start becomes 6, which ends the loop. Empty pieces and pieces that are
    // not wholly a number are skipped.
    while (start <= fallenViews.size() && !fallenViews.empty()) {
        const std::size_t comma = std::min(fallenViews.find(',', start), fallenViews.size());
        std::int32_t view = 0;
        const char* first = fallenViews.data() + start;
        const char* end = fallenViews.data() + comma;
        const auto [at, ec] = std::from_chars(first, end, view);
        if (ec == std::errc() && at == end && reported != falls_.end() && reported->second.count(view) &&
            fighters_.count(view))
            fallenActors.insert(seats.ownerOf(view));
        start = comma + 1;
    }
    const auto fighters = FightersOf(seats);
    const auto roleIt = roles_.find(attackerView_);
    // The view named last counts only if its role has not changed since. Otherwise attacker is 0,
    // which matches no fighter, and everybody is scored on survival.
    const bool attackerNamed = roleIt != roles_.end() && roleIt->second == "Attacker";
    const std::int32_t attacker = attackerNamed ? seats.ownerOf(attackerView_) : 0;
    for (const auto& [actor, view] : fighters) {
        Score& score = scores_[actor];
        bool won = false;
        if (actor == attacker) {
            int othersFallen = 0;
            for (const auto& [other, otherView] : fighters)
                if (other != actor && fallenActors.count(other)) ++othersFallen;
            score.kills += othersFallen;
            // Among four fighters the attacker gets a kill for each other one that fell but wins
            // only when all three did. As the only fighter it wins with 0 of 0.
            won = othersFallen == static_cast<int>(fighters.size()) - 1;
        } else {
            won = !fallenActors.count(actor);
            if (won) ++score.survivals;
        }
        ++(won ? score.wins : score.losses);
    }
    ++outcome_.rounds;
}

void MatchTally::Finish(const Seats& seats) {
    finished_ = true;
    // Counts everyone seated, with or without a fighter. The standings below hold only fighters
    // whose owner is seated now, so an actor who has left gets no line, whatever it scored.
    outcome_.players = static_cast<int>(seats.seated.size());
    for (const auto& [actor, view] : FightersOf(seats)) {
        const Score& s = scores_[actor];
        outcome_.standings.push_back({actor, s.wins, s.losses, s.kills, s.survivals, 1});
    }
    // Each other player with as many or more wins moves a player down one place, so equals share
    // the lower place: wins of 3, 3 and 1 give places 2, 2 and 3. First place then goes to nobody,
    // and Sign gives a reward for place 1 only.
    for (MatchStanding& a : outcome_.standings)
        for (const MatchStanding& b : outcome_.standings)
            if (b.actor != a.actor && b.wins >= a.wins) ++a.place;
}

// Signing -------------------------------------------------------------------------------------------

MatchResultSigner::MatchResultSigner(MatchResultSettings settings) : settings_(std::move(settings)) {
    // Filled in when the caller gives none, so that Sign can call it without a test. Expiry uses
    // the system clock because a steady clock's numbers mean nothing outside this machine's run.
    if (!settings_.wallClockMs)
        settings_.wallClockMs = [] {
            using namespace std::chrono;
            return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        };
}

std::optional<MatchResultSigner> MatchResultSigner::Make(MatchResultSettings settings) {
    if (sodium_init() < 0) return std::nullopt;
    unsigned char key[crypto_auth_hmacsha256_KEYBYTES];
    const bool ok = KeyBytes(settings.keyHex, key);
    // This copy only served to check the text; Signature decodes keyHex again for each payload.
    // sodium_memzero is used because a compiler may drop a plain memset of memory that is not read
    // again.
    sodium_memzero(key, sizeof key);
    if (!ok) return std::nullopt;
    return MatchResultSigner(std::move(settings));
}

std::string MatchResultSigner::Signature(std::string_view payload) const {
    unsigned char key[crypto_auth_hmacsha256_KEYBYTES];
    if (!KeyBytes(settings_.keyHex, key)) return {};
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), key);
    sodium_memzero(key, sizeof key);
    return Hex(mac, sizeof mac);
}

int MatchResultSigner::RewardFor(int players) const {
    // Multiplies in 64 bits and divides last, so only the final fraction is cut: 3 players at a
    // fee of 5 with 90 percent give 1350 / 100 = 13.
    return static_cast<int>(std::int64_t{players} * settings_.entryFee * settings_.winnerPercent / 100);
}

platform::SignedMatchResult MatchResultSigner::Sign(const MatchResultFacts& facts) const {
    const MatchStanding& s = facts.standing;
    // ordered_json writes the keys in the order given here, where plain json would sort them.
    nlohmann::ordered_json payload = {
        {"v", 1},
        {"matchId", facts.matchId},
        {"room", facts.room},
        {"playerId", facts.playerId},
        {"actor", s.actor},
        {"players", facts.players},
        {"place", s.place},
        {"Wins", s.wins},
        {"Losses", s.losses},
        {"TotalKills", s.kills},
        {"Survivals", s.survivals},
        {"reward", s.place == 1 ? RewardFor(facts.players) : 0},
        {"expires", settings_.wallClockMs() + settings_.ttlMs},
    };
    platform::SignedMatchResult result;
    // The signature covers exactly these bytes, so the payload must be passed on as it is; parsing
    // and writing it again could change them. With the replace handler, invalid UTF-8 in a text
    // becomes a replacement character instead of making dump throw.
    result.payload = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    result.signature = Signature(result.payload);
    return result;
}

std::string MatchResultSigner::NewMatchId() {
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    return Hex(bytes, sizeof bytes);
}

// Results kept for absent players -------------------------------------------------------------

KeptMatchResults::KeptMatchResults(KeptResultRules rules) : rules_([&] {
        // Each limit is raised to a value the code can work with. Keep passes maxResults - 1 to
        // Prune, which would wrap around at 0, and with perPlayer at 0 its loop would pop from an
        // empty list.
        rules.maxResults = std::max<std::size_t>(1, rules.maxResults);
        rules.perPlayer = std::max<std::size_t>(1, rules.perPlayer);
        rules.handOvers = std::max(1, rules.handOvers);
        rules.redeliverAfterMs = std::max<std::int64_t>(0, rules.redeliverAfterMs);
        return rules;
    }()) {}

KeptMatchResults::KeptMatchResults(std::size_t maxResults, std::size_t perPlayer)
    : KeptMatchResults(KeptResultRules{maxResults, perPlayer}) {}

// Expects mutex_ to be held. Removes entries from the oldest on until the front one is live,
// unexpired and the list is no longer than keep, and returns how many unexpired results were
// pushed out. Expired entries behind a live one stay until they are reached, so Take checks the
// expiry itself.
std::size_t KeptMatchResults::Prune(std::int64_t now, std::size_t keep) {
    std::size_t evicted = 0;
    // Stale entries (gone or pushed out) count towards the bound too, so that the order list
    // cannot outgrow it.
    while (!order_.empty()) {
        auto& [serial, player] = order_.front();
        auto it = byPlayer_.find(player);
        // order_ is worked through from the oldest, so a result that is still kept is the first in
        // its player's list. Another serial there means this one was removed earlier.
        const bool live = it != byPlayer_.end() && !it->second.empty() && it->second.front().serial == serial;
        const bool expired = live && it->second.front().expiresAt <= now;
        if (live && !expired && order_.size() <= keep) break;
        if (live) {
            if (!expired) ++evicted;
            it->second.pop_front();
            --size_;
            if (it->second.empty()) byPlayer_.erase(it);
        }
        order_.pop_front();
    }
    return evicted;
}

std::size_t KeptMatchResults::Keep(const std::string& playerId, const std::string&,
                                   platform::SignedMatchResult result, std::int64_t ttlMs, std::int64_t now) {
    return Keep(playerId, std::move(result), now + ttlMs, now);
}

std::size_t KeptMatchResults::Keep(const std::string& playerId, platform::SignedMatchResult result,
                                   std::int64_t expiresAt, std::int64_t now) {
    std::lock_guard lock(mutex_);
    // Makes room for one more: with maxResults at 100 at most 99 order entries remain, and the one
    // added below makes 100. It has to run before mine is looked up, because it may erase this
    // player's list and leave the reference dangling.
    std::size_t evicted = Prune(now, rules_.maxResults - 1);
    auto& mine = byPlayer_[playerId];
    while (mine.size() >= rules_.perPlayer) {
        // Its order entry becomes stale and is skipped when reached.
        mine.pop_front();
        --size_;
        ++evicted;
    }
    const std::uint64_t serial = nextSerial_++;
    mine.push_back({serial, expiresAt, std::nullopt, 0, std::move(result)});
    order_.emplace_back(serial, playerId);
    ++size_;
    return evicted;
}

std::vector<platform::SignedMatchResult> KeptMatchResults::Take(const std::string& playerId, std::int64_t now) {
    std::lock_guard lock(mutex_);
    std::vector<platform::SignedMatchResult> out;
    auto it = byPlayer_.find(playerId);
    if (it == byPlayer_.end()) return out;
    auto& mine = it->second;
    for (Entry& e : mine) {
        if (e.expiresAt <= now) continue;
        // A result handed over a short while ago is held back, then given again. With
        // redeliverAfterMs at 30000, one handed over at 0 is skipped at 10000 and returned again
        // at 30000, until handOvers is reached.
        if (e.handedAt && now - *e.handedAt < rules_.redeliverAfterMs) continue;
        e.handedAt = now;
        ++e.handOvers;
        // A copy, since the entry may be handed over again later.
        out.push_back(e.result);
    }
    // Expired ones, and those handed over as often as allowed, go (their order entries become
    // stale; the list stays in serial order).
    const std::size_t before = mine.size();
    std::erase_if(mine, [&](const Entry& e) { return e.expiresAt <= now || e.handOvers >= rules_.handOvers; });
    size_ -= before - mine.size();
    if (mine.empty()) byPlayer_.erase(it);
    return out;
}

std::size_t KeptMatchResults::Size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

std::optional<std::string> LoadOrCreateMatchResultKey(const std::filesystem::path& file, std::string* error) {
    // The same file format as the invitation key: 64 hex digits, made 0600 when missing.
    std::string why;
    const auto key = LoadOrCreateInvitationKey(file, &why);
    if (!key) {
        // 17 is the length of the words searched for. Messages without them, such as a failed
        // write, pass unchanged.
        if (const auto at = why.find("an invitation key"); at != std::string::npos)
            why.replace(at, 17, "a match-result key");
        if (error) *error = why;
        return std::nullopt;
    }
    return Hex(key->data(), key->size());
}

}  // namespace vantrel::room
