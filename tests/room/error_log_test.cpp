/*
 * Drives a rate-limited log against a hand-moved clock and collects the lines it writes. The first
 * message of a kind goes out at once; repeats are counted, and Flush() turns them into one summary
 * line once the 5000 ms interval is over.
 */
#include "services/room/error_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::room {
namespace {

TEST(RateLimitedLog, FirstAtOnceThenACountPerIntervalAndNeverSilenced) {
    std::int64_t now = 0;
    std::vector<std::string> lines;
    RateLimitedLog log([&](LogLevel, std::string_view l) { lines.emplace_back(l); },
                       [&] { return now; }, LogLevel::Error, 5000);
    log.Count("network service error", "first");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "network service error: first");
    // These are messages 2 to 1001 of this kind, so the later summary reports 1000 more, 1001 in
    // all, and quotes the newest text, "again 999".
    for (int i = 0; i < 1000; ++i) log.Count("network service error", "again " + std::to_string(i));
    log.Count("dropped a malformed packet", "other kind");
    EXPECT_EQ(lines.size(), 2u) << "each kind starts with a line of its own";
    now = 4999;
    log.Flush();
    EXPECT_EQ(lines.size(), 2u);
    now = 5000;
    log.Flush();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2],
              "network service error: 1000 more in the last 5 s (1001 in all); last: again 999");
    log.Flush();
    EXPECT_EQ(lines.size(), 3u) << "nothing new, nothing written";

    // Quiet for a whole interval: the next one is written at once again.
    now = 20000;
    log.Count("network service error", "much later");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "network service error: much later");
    EXPECT_EQ(log.Total("network service error"), 1002u);
}

}  // namespace
}  // namespace vantrel::room
