// The directory's placement questions: which core gets a new room, and which room a random join
// takes, when some cores' heartbeats are late (a server that may have just died).

#include <gtest/gtest.h>

#include <variant>

#include "services/room/room_directory.h"

namespace vantrel::room {
namespace {

struct CoreRow {
    const char* name;
    std::size_t load;
    std::optional<std::int64_t> beatAgoMs;  // unset: a core of this process
};

struct PlacementCase {
    const char* what;
    std::vector<CoreRow> cores;
    std::optional<std::string> leastLoaded;
};

class DirectoryPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

constexpr std::int64_t kNow = 100000;
constexpr std::int64_t kLate = 1500;

DirectoryCopy CopyOf(const std::vector<CoreRow>& rows) {
    DirectoryCopy copy;
    copy.lateAfterMs = kLate;
    for (const CoreRow& row : rows) {
        DirectoryCopy::Core core;
        core.load = row.load;
        if (row.beatAgoMs)
            core.beatAtMs = kNow - *row.beatAgoMs;
        else
            core.changed = [](const DirectoryListing&) {};
        copy.cores[row.name] = core;
    }
    return copy;
}

TEST_P(DirectoryPlacementTest, NewRoomsGoToTheLeastLoadedCoreWhoseHeartIsOnTime) {
    const PlacementCase& c = GetParam();
    auto least = CopyOf(c.cores).LeastLoaded(kNow);
    if (!c.leastLoaded) {
        EXPECT_FALSE(least.has_value()) << c.what;
        return;
    }
    ASSERT_TRUE(least.has_value()) << c.what;
    EXPECT_EQ(least->first, *c.leastLoaded) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectoryPlacementTest,
    ::testing::Values(
        PlacementCase{"all on time: the least loaded",
                      {{"a/0", 9, 100}, {"b/0", 2, 400}, {"own/0", 5, {}}},
                      "b/0"},
        PlacementCase{"the least loaded has a late heart: the next one",
                      {{"a/0", 9, 100}, {"dead/0", 0, 1600}, {"own/0", 5, {}}},
                      "own/0"},
        PlacementCase{"exactly at the limit is still on time",
                      {{"a/0", 9, 100}, {"slow/0", 1, kLate}},
                      "slow/0"},
        PlacementCase{"the cores of this process are never late",
                      {{"dead/0", 0, 2500}, {"dead/1", 0, 2500}, {"own/0", 40, {}}},
                      "own/0"},
        PlacementCase{"every other core late and none here: nowhere",
                      {{"dead/0", 0, 2500}},
                      std::nullopt}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(DirectoryRandomJoinTest, TheOldestJoinableRoomOnACoreWhoseHeartIsOnTime) {
    DirectoryCopy copy = CopyOf({{"dead/0", 0, 2000}, {"live/0", 3, 200}, {"own/0", 3, {}}});
    auto room = [&](const char* name, const char* core, std::uint64_t order, bool joinable) {
        DirectoryListing l;
        l.info.name = name;
        l.info.maxPlayers = 8;
        l.core = core;
        l.order = order;
        l.joinableAtRandom = joinable;
        copy.rooms[name] = l;
    };
    room("OldestOnDead", "dead/0", 1, true);
    room("FullOnLive", "live/0", 2, false);
    room("OnLive", "live/0", 3, true);
    room("OnOwn", "own/0", 4, true);
    auto oldest = copy.OldestJoinable(kNow);
    ASSERT_TRUE(oldest.has_value());
    EXPECT_EQ(oldest->info.name, "OnLive");
    // Its rooms are still listed: only new players stay away.
    EXPECT_EQ(copy.All().size(), 4u);

    // The dead core beats again: its room is the oldest once more.
    copy.cores["dead/0"].beatAtMs = kNow - 10;
    EXPECT_EQ(copy.OldestJoinable(kNow)->info.name, "OldestOnDead");
}

// New rooms asked for in a burst: each one sent to a core counts there before it arrives.

/// A room of `seats` asked for on `from` at kNow + `atMs`; where it goes (nullopt: stays).
struct PlaceStep {
    const char* from;
    std::size_t seats;
    std::int64_t atMs;
    std::optional<std::string> goesTo;
};
/// A room sent to `core` arrived there, which now counts `load`.
struct SettleStep {
    const char* core;
    std::size_t load;
};

struct ClaimCase {
    const char* what;
    std::vector<CoreRow> cores;
    std::vector<std::variant<PlaceStep, SettleStep>> steps;
};

class DirectoryClaimTest : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(DirectoryClaimTest, RoomsSentToACoreCountThereUntilTheyArrive) {
    const ClaimCase& c = GetParam();
    DirectoryCopy copy = CopyOf(c.cores);
    constexpr std::size_t kMargin = 2;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        if (const auto* place = std::get_if<PlaceStep>(&c.steps[i])) {
            EXPECT_EQ(copy.Place(place->from, place->seats, kMargin, kNow + place->atMs), place->goesTo)
                << c.what << ", step " << i;
        } else {
            const auto& settle = std::get<SettleStep>(c.steps[i]);
            copy.Settle(settle.core, settle.load);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectoryClaimTest,
    ::testing::Values(
        ClaimCase{"within the margin the room stays; beyond it, it goes",
                  {{"a", 9, {}}, {"b", 8, {}}},
                  {PlaceStep{"a", 8, 0, std::nullopt}, PlaceStep{"b", 8, 0, std::nullopt}}},
        ClaimCase{"a burst from one core spreads over the others",
                  {{"a", 24, {}}, {"b", 0, {}}, {"c", 0, {}}},
                  {PlaceStep{"a", 8, 0, "b"}, PlaceStep{"a", 8, 0, "c"},
                   PlaceStep{"a", 8, 0, "b"}, PlaceStep{"a", 8, 0, "c"},
                   PlaceStep{"a", 8, 0, "b"}, PlaceStep{"a", 8, 0, "c"},
                   // Three rooms on their way to each of b and c: a is within the margin.
                   PlaceStep{"a", 8, 0, std::nullopt}}},
        ClaimCase{"a room that arrived counts once, as the core's own",
                  {{"a", 17, {}}, {"b", 0, {}}},
                  {PlaceStep{"a", 8, 0, "b"}, SettleStep{"b", 8},
                   // Counted twice b would hold 16, and a's 17 would keep the room.
                   PlaceStep{"a", 8, 0, "b"}}},
        ClaimCase{"a claim whose room never came is forgotten; sooner on another server",
                  {{"a", 13, {}}, {"own", 4, {}}, {"remote", 4, 100}},
                  {PlaceStep{"a", 8, 0, "own"}, PlaceStep{"a", 8, 0, "remote"},
                   PlaceStep{"a", 8, 0, std::nullopt},
                   // The other server's core counts its room by now: its claim goes.
                   PlaceStep{"a", 8, 1000, "remote"}, PlaceStep{"a", 8, 1000, std::nullopt},
                   // This process's core never saw its room: after a while nor does its claim.
                   PlaceStep{"a", 8, 5000, "own"}}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace vantrel::room
