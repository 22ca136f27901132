// The replay cache's compaction: a whole long match is played into two cores, one that keeps
// every buffered call and one that lets newer calls replace older ones, and a late joiner's state
// after each replay is compared.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "common/fake_sessions.h"
#include "services/room/protocol.h"
#include "services/room/room_core.h"

namespace vantrel::room {
namespace {

using platform::Delivery;
using platform::NetArgs;

constexpr std::int32_t kManagerView = 1;  // the arena's match manager, a scene object

/// A core driven directly; only one connection's packets are kept (decoded).
class Driver {
  public:
    explicit Driver(RoomCoreConfig config) : core_(std::move(config)) {}

    // Hello alone leaves a ticket check pending, so Login answers it here with the owner the fake
    // sessions give. Send has already drained its own outputs by then, so what the answer produces
    // is taken and dropped here, and the core's queue is empty when the id is returned.
    ConnectionId Login(const std::string& nickname) {
        ConnectionId id = next_++;
        core_.OnConnected(id);
        Send(id, msg::Hello{kProtocolMagic, kProtocolVersion, nickname, testing::TicketFor(nickname)});
        std::vector<RoomCore::TicketCheck> checks;
        core_.TakeTicketChecks(checks);
        for (const auto& check : checks)
            core_.OnTicketChecked(check.connection, check.serial, testing::FakeOwnerOf(check.ticket));
        outputs_.clear();
        core_.TakeOutputs(outputs_);
        return id;
    }
    template <class M>
    void Send(ConnectionId id, const M& message) {
        Bytes bytes;
        // ASSERT in a void function returns from Send alone. The test is marked failed, but the
        // caller carries on with its next message.
        ASSERT_EQ(EncodeMessage(message, bytes), WireError::None);
        core_.OnPacket(id, bytes);
        outputs_.clear();
        core_.TakeOutputs(outputs_);
        for (const Output& o : outputs_) {
            // Outputs for other connections are dropped undecoded, which keeps a match of several
            // hundred thousand packets cheap. An output may also carry no bytes, so the pointer is
            // tested before it is read.
            if (o.connection != watched_ || !o.bytes) continue;
            auto d = DecodeServerMessage(*o.bytes);
            ASSERT_TRUE(d.Ok());
            received_.push_back(std::move(d.message));
        }
    }
    // Ids start at 1, so the initial 0 matches no connection and nothing is kept until this is
    // called. Packets drained earlier are not recovered, so call it before the message whose
    // replies matter.
    void Watch(ConnectionId id) { watched_ = id; }
    std::vector<ServerMessage>& Received() { return received_; }
    RoomCore& Core() { return core_; }

  private:
    RoomCore core_;
    ConnectionId next_ = 1;
    ConnectionId watched_ = 0;
    std::vector<Output> outputs_;
    std::vector<ServerMessage> received_;
};

/// What a late joiner's arena makes of the replay: the objects, and for each fighter the values
/// its handlers keep (a role resets health, damage lowers it, the rest are set as sent), the
/// match manager's clock text, rounds ended, deaths, and every one-off event in order.
struct JoinerState {
    // Apply adds ids and has no case for a removal, so an object that the replay still creates
    // stays in this set even if a destroy follows it.
    std::set<std::int32_t> objects;
    std::map<std::int32_t, int> health;
    std::map<std::pair<std::int32_t, std::string>, NetArgs> values;
    float clock = -1;
    int roundsEnded = 0;
    int deaths = 0;
    int readyCountdownsDone = 0;
    std::vector<std::pair<std::int32_t, std::string>> events;

    // Messages must be applied in the order they arrived, because health depends on whether damage
    // comes before or after a role. Message types other than the two handled here are ignored.
    void Apply(const ServerMessage& message) {
        if (const auto* made = std::get_if<msg::Instantiated>(&message)) {
            objects.insert(made->info.viewId);
            health[made->info.viewId] = 100;
            return;
        }
        const auto* from = std::get_if<msg::RemoteCallFrom>(&message);
        if (from == nullptr) return;
        const platform::RemoteCall& call = from->call;
        // Evaluated only in the branches that call it, so calls without arguments pass through. A
        // missing argument or one of another type throws and fails the test.
        auto intArg = [&] { return std::get<std::int32_t>(call.args.at(0)); };
        if (call.name == "TimerFormat") {
            clock = std::get<float>(call.args.at(0));
            // Counts calls, not changes of the clock: a round end dropped from the replay lowers
            // the total even when the final clock value is right.
            if (clock <= 0) ++roundsEnded;
        } else if (call.name == "SetReadyTimer") {
            if (intArg() <= 0) ++readyCountdownsDone;
        } else if (call.name == "SetPlayerRole") {
            // A reset makes the place of the call matter. Damage 10 and then a role leaves 100,
            // while the same role replayed ahead of that damage leaves 90. A newer role that
            // replaces an old one must therefore take the newer position.
            health[call.viewId] = 100;
            values[{call.viewId, call.name}] = call.args;
        } else if (call.name == "UpdateHealth") {
            health[call.viewId] -= intArg();
        } else if (call.name == "UpdateLives") {
            deaths += intArg();
        } else if (call.name == "SyncWeaponType" || call.name == "SyncDefenseType" ||
                   call.name == "UpdateWinScore" || call.name == "UpdateLoseScore" ||
                   call.name == "SetSequence" || call.name == "SyncPlayerName" ||
                   call.name == "UpdateWeaponStatus" || call.name == "SetGameSystemData") {
            values[{call.viewId, call.name}] = call.args;
        } else {
            // Whatever is not named above lands here, such as DisableWeapons or WeaponCast. Order
            // and repeats count in the comparison, but the arguments are not kept.
            events.emplace_back(call.viewId, call.name);
        }
    }
    friend bool operator==(const JoinerState&, const JoinerState&) = default;
};

/// Eight fighters play `rounds` rounds of `roundSeconds` at 60 frames a second; the master sends
/// the clock every frame. Damage, deaths, effects, a grenade per round and the scores at each
/// round's end, all from one seeded random source.
void PlayMatch(Driver& d, int rounds, int roundSeconds) {
    // Needs a fresh Driver: connection ids, the room id 1 used below and the actor numbers behind
    // the view ids all rest on this being the core's first room. The first player creates it and
    // so is the master that sends roles and the clock.
    std::vector<ConnectionId> players;
    for (int i = 0; i < 8; ++i) players.push_back(d.Login("P" + std::to_string(i + 1)));
    platform::RoomOptions options;
    options.maxPlayers = 9;  // and the late joiner
    d.Send(players[0], msg::CreateRoom{"Arena", options});
    RoomId room = 1;
    for (int i = 1; i < 8; ++i) d.Send(players[i], msg::JoinRoom{"Arena", ""});
    auto fighter = [](int i) { return (i + 1) * kViewIdsPerActor + 1; };
    // The sender and the target are separate, since the master and the attacker also call on other
    // players' fighters. The delivery is AllBuffered throughout, which makes every call sent here
    // a candidate for the replay.
    auto call = [&](int from, std::int32_t view, const std::string& name, NetArgs args) {
        d.Send(players[from], msg::RemoteCall{room, {view, name, std::move(args),
                                                     Delivery::AllBuffered, 0}});
    };
    for (int i = 0; i < 8; ++i) {
        d.Send(players[i], msg::Instantiate{room, {"Hero" + std::to_string(i), fighter(i), 0,
                                                   {}, {}, 0}});
        call(i, fighter(i), "SyncPlayerName", {std::string("P") + std::to_string(i + 1)});
        call(i, fighter(i), "SetGameSystemData", {std::string("100/20/3/") + std::to_string(i)});
        call(i, fighter(i), "SyncDefenseType", {std::int32_t{i % 5}});
        call(0, fighter(i), "SetSequence", {std::int32_t{i}});
    }
    // The fixed seed gives two matches of equal length the same calls, which is what makes their
    // joiners comparable. Plain remainders are used on the raw numbers because the standard fixes
    // the engine's sequence but not the results of its distributions.
    std::mt19937 random(7);
    std::vector<int> wins(8, 0), losses(8, 0);
    for (int round = 0; round < rounds; ++round) {
        int attacker = round % 8;
        for (int i = 0; i < 8; ++i) {
            call(0, fighter(i), "SetPlayerRole", {std::string(i == attacker ? "Attacker" : "Defender")});
            if (i == attacker) {
                call(0, fighter(i), "UpdateWeaponStatus", {false});
                call(i, fighter(i), "SyncWeaponType", {std::int32_t{round % 5}});
            } else {
                call(0, fighter(i), "DisableWeapons", {});
            }
        }
        for (int t = 10; t >= 0; --t) call(0, kManagerView, "SetReadyTimer", {std::int32_t{t}});
        // The id lies in the attacker's block, just past the fighter's own. Adding the round keeps
        // it unique when an attacker's turn comes again: player 0 uses offset 2 in round 0 and
        // offset 10 in round 8.
        std::int32_t grenade = (attacker + 1) * kViewIdsPerActor + 2 + round;
        d.Send(players[attacker], msg::Instantiate{room, {"Grenade", grenade, 0, {}, {}, 0}});
        call(attacker, grenade, "AssignVFXPosition", {platform::NetVec3{1, 2, 3}});
        const int frames = roundSeconds * 60;
        std::set<int> dead;
        for (int frame = 1; frame <= frames; ++frame) {
            float left = static_cast<float>(roundSeconds) - static_cast<float>(frame) / 60.0f;
            // Halfway through the round the grenade goes, at frame 18,000 of 36,000 for 600 s. Its
            // creation and its AssignVFXPosition call should then both be absent from a later
            // replay.
            if (frame == frames / 2)
                d.Send(players[attacker], msg::Destroy{room, grenade});
            if (random() % 40 == 0) {
                int victim = static_cast<int>(random() % 8);
                if (victim != attacker && dead.count(victim) == 0) {
                    call(attacker, fighter(victim), "UpdateHealth", {std::int32_t{5}});
                    // Death is a separate 1 in 30 draw on each hit and is not tied to health, so a
                    // fighter can die on the first hit or drop below zero alive. The dead take no
                    // more hits until the next round empties the set.
                    if (random() % 30 == 0) {
                        dead.insert(victim);
                        call(victim, fighter(victim), "DisablePlayerBody", {true});
                        call(0, kManagerView, "UpdateLives", {std::int32_t{1}});
                    }
                }
            }
            if (random() % 300 == 0) call(attacker, fighter(attacker), "WeaponCast", {});
            // The last frame sends a literal zero, so the round end does not hang on float
            // rounding. Frames before it stay above zero, which gives one counted end per round.
            call(0, kManagerView, "TimerFormat", {frame == frames ? 0.0f : left});
        }
        for (int i = 0; i < 8; ++i) {
            // The attacker wins with at least four of the seven defenders dead, and a defender
            // wins by surviving. With three dead, the attacker and those three lose and the other
            // four win.
            bool won = i == attacker ? dead.size() > 3 : dead.count(i) == 0;
            (won ? wins : losses)[static_cast<std::size_t>(i)]++;
            // Scores are sent as running totals, not as steps, so the newest call alone is enough
            // for a joiner.
            call(i, fighter(i), "UpdateWinScore", {std::int32_t{wins[static_cast<std::size_t>(i)]}});
            call(i, fighter(i), "UpdateLoseScore", {std::int32_t{losses[static_cast<std::size_t>(i)]}});
        }
    }
}

// The limits of 16 GiB per room and per client and 32 GiB for the server keep eviction or refusal
// out of the measurement; the shifts need a 64-bit size_t. The client limit matters too, since one
// player sends the whole clock. With the rules cleared, no buffered call replaces another.
RoomCoreConfig Unbounded(bool compact) {
    RoomCoreConfig config;
    config.limits.cacheBytesPerRoom = std::size_t{1} << 34;
    config.limits.cacheBytesPerClient = std::size_t{1} << 34;
    config.serverCacheBytes = std::size_t{1} << 35;
    if (!compact) config.replayRules.clear();
    return config;
}

// Watch comes after Login and before JoinRoom, so what is collected starts with the answer to the
// join. Send drains the core before it returns, so the replay is complete when the loop runs. Use
// it once per Driver, because the received messages are not cleared.
JoinerState LateJoin(Driver& d) {
    ConnectionId joiner = d.Login("Late");
    d.Watch(joiner);
    d.Send(joiner, msg::JoinRoom{"Arena", ""});
    JoinerState state;
    for (const ServerMessage& m : d.Received()) state.Apply(m);
    return state;
}

TEST(ReplayCompaction, ALateJoinerOfALongMatchEndsUpTheSameWithAFewThousandEntries) {
    // Eight rounds of 600 s: 288,000 clock calls alone.
    Driver full(Unbounded(false)), compact(Unbounded(true));
    PlayMatch(full, 8, 600);
    PlayMatch(compact, 8, 600);
    std::size_t fullEntries = full.Core().CacheEntries("Arena");
    std::size_t compactEntries = compact.Core().CacheEntries("Arena");
    EXPECT_GT(fullEntries, 288000u);
    EXPECT_LT(compactEntries, 3000u);
    // Entries could shrink while their bytes stay, so size is checked too: the compacted cache
    // must take less than a fiftieth, or 2%, of the full one.
    EXPECT_LT(compact.Core().CacheBytes("Arena") * 50, full.Core().CacheBytes("Arena"));
    EXPECT_GT(compact.Core().Stats().replacedCalls, 280000u);

    JoinerState before = LateJoin(full), after = LateJoin(compact);
    EXPECT_EQ(after.roundsEnded, 8) << "every round end is replayed";
    EXPECT_EQ(after.readyCountdownsDone, 8);
    EXPECT_EQ(after.clock, 0.0f);
    EXPECT_EQ(after.objects.size(), 8u) << "the grenades went with their calls";
    EXPECT_GT(after.deaths, 0);
    EXPECT_FALSE(after.events.empty());
    // The fields are compared one by one first so that a failure names the part that differs. The
    // whole comparison at the end adds the clock and the counters.
    EXPECT_EQ(before.objects, after.objects);
    EXPECT_EQ(before.health, after.health);
    EXPECT_EQ(before.values, after.values);
    EXPECT_EQ(before.events, after.events);
    EXPECT_TRUE(before == after);
}

TEST(ReplayCompaction, TheCacheGrowsWithObjectsAndCallsNotWithTime) {
    // Both start from the same seed, but the longer rounds draw more numbers, so the matches
    // differ from the second round on. For that reason entry counts are compared here and not the
    // joiners' states.
    Driver shortMatch(Unbounded(true)), longMatch(Unbounded(true));
    PlayMatch(shortMatch, 8, 60);
    PlayMatch(longMatch, 8, 600);
    // Ten times the play time: only the damage and one-off events grow with it.
    std::size_t a = shortMatch.Core().CacheEntries("Arena");
    std::size_t b = longMatch.Core().CacheEntries("Arena");
    EXPECT_LT(b, a * 10);
    JoinerState s = LateJoin(longMatch);
    EXPECT_EQ(s.roundsEnded, 8);
}

TEST(ReplayCompaction, RulesReplaceOnlyTheSameCallOnTheSameObject) {
    Driver d(Unbounded(true));
    ConnectionId a = d.Login("A");
    d.Send(a, msg::CreateRoom{"Arena", {}});
    RoomId room = 1;
    d.Send(a, msg::Instantiate{room, {"Hero", 1001, 0, {}, {}, 0}});
    d.Send(a, msg::Instantiate{room, {"Hero", 1002, 0, {}, {}, 0}});
    auto call = [&](std::int32_t view, const std::string& name, NetArgs args) {
        d.Send(a, msg::RemoteCall{room, {view, name, std::move(args), Delivery::AllBuffered, 0}});
    };
    call(1001, "SetPlayerRole", {std::string("Attacker")});
    call(1002, "SetPlayerRole", {std::string("Defender")});
    call(1001, "UpdateHealth", {std::int32_t{10}});
    call(1001, "SetPlayerRole", {std::string("Defender")});  // replaces the first, not 1002's
    call(1, "TimerFormat", {5.0f});
    call(1, "TimerFormat", {0.0f});
    call(1, "TimerFormat", {-1.0f});
    call(1, "TimerFormat", {4.0f});  // replaces 5, keeps 0 and -1
    call(1, "SetTime", {std::int32_t{3}});
    // Destroying 1002 must take its creation and its buffered role out of the replay, while 1001's
    // entries stay.
    d.Send(a, msg::Destroy{room, 1002});

    ConnectionId late = d.Login("Late");
    d.Watch(late);
    d.Send(late, msg::JoinRoom{"Arena", ""});
    std::vector<std::string> replay;
    for (const ServerMessage& m : d.Received()) {
        if (const auto* c = std::get_if<msg::RemoteCallFrom>(&m)) {
            // Numbers are cut to whole ones and types not handled become \"?\", so each replayed
            // call fits one comparable string. Reading argument 0 is fine because every call sent
            // in this test has exactly one.
            std::string arg = std::visit(
                [](const auto& v) -> std::string {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::string>) return v;
                    else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, std::int32_t>)
                        return std::to_string(static_cast<int>(v));
                    else return "?";
                },
                c->call.args.at(0));
            replay.push_back(std::to_string(c->call.viewId) + " " + c->call.name + " " + arg);
        } else if (const auto* o = std::get_if<msg::Instantiated>(&m)) {
            replay.push_back("object " + std::to_string(o->info.viewId));
        }
    }
    // Of nine calls, six remain. The first role of 1001, the role of 1002 and the clock value 5
    // are gone. The surviving role of 1001 stands after the damage, where the newer call was made,
    // not where the replaced one stood.
    EXPECT_EQ(replay, (std::vector<std::string>{
                          "object 1001",
                          "1001 UpdateHealth 10",
                          "1001 SetPlayerRole Defender",
                          "1 TimerFormat 0",
                          "1 TimerFormat -1",
                          "1 TimerFormat 4",
                          "1 SetTime 3",
                      }));
}

}  // namespace
}  // namespace vantrel::room
