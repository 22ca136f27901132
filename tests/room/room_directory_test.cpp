// The directory's placement questions: which core gets a new room, and which room a random join
// takes, when some cores' heartbeats are late (a server that may have just died).

#include <gtest/gtest.h>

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
        if (row.beatAgoMs) core.beatAtMs = kNow - *row.beatAgoMs;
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

}  // namespace
}  // namespace vantrel::room
