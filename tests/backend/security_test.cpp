#include "services/backend/security.h"

#include <gtest/gtest.h>

#include <set>

namespace vantrel::backend {
namespace {

TEST(PasswordHasher, MakesSaltedArgon2idHashesThatOnlyTheirPasswordOpens) {
    const PasswordHasher hasher(PasswordCost::Min);
    const std::string hash = hasher.Hash("secret-1");
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    EXPECT_EQ(hash.find("secret-1"), std::string::npos);
    EXPECT_NE(hasher.Hash("secret-1"), hash) << "salted";
    EXPECT_TRUE(hasher.Verify("secret-1", hash));
    EXPECT_FALSE(hasher.Verify("secret-2", hash));
    EXPECT_FALSE(hasher.Verify("secret-1", ""));
    EXPECT_FALSE(hasher.Verify("secret-1", "$argon2id$garbage"));
    EXPECT_TRUE(PasswordHasher(PasswordCost::Interactive).Verify("secret-1", hash))
        << "the cost is in the hash";
}

TEST(SessionTickets, AreRandomAndStoredOnlyAsTheirHash) {
    std::set<std::string> tickets;
    for (int i = 0; i < 100; ++i) tickets.insert(NewSessionTicket());
    EXPECT_EQ(tickets.size(), 100u);
    const std::string ticket = *tickets.begin();
    EXPECT_EQ(ticket.size(), 43u);
    EXPECT_EQ(TicketHash(ticket).size(), 64u);
    EXPECT_EQ(TicketHash(ticket), TicketHash(ticket));
    EXPECT_NE(TicketHash(ticket), TicketHash(*tickets.rbegin()));
    EXPECT_EQ(NewPlayerId().find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(LoginThrottle, BlocksAKeyWithTooManyRecentFailures) {
    LoginThrottle throttle(3, std::chrono::seconds(60), 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(throttle.IsBlocked("a", 1000 * i));
        throttle.RecordFailure("a", 1000 * i);
    }
    EXPECT_TRUE(throttle.IsBlocked("a", 3000));
    EXPECT_FALSE(throttle.IsBlocked("b", 3000));
    EXPECT_FALSE(throttle.IsBlocked("a", 60000)) << "the oldest failure left the window";
    throttle.RecordFailure("a", 60000);
    EXPECT_TRUE(throttle.IsBlocked("a", 60001));
    throttle.Clear("a");
    EXPECT_FALSE(throttle.IsBlocked("a", 60001));

    for (const char* key : {"x", "y", "z"}) {
        for (int i = 0; i < 3; ++i) throttle.RecordFailure(key, 70000 + i);
    }
    EXPECT_TRUE(throttle.IsBlocked("z", 70010));
    EXPECT_EQ(throttle.IsBlocked("x", 70010) + throttle.IsBlocked("y", 70010), 1)
        << "bounded: one key was forgotten";
}

}  // namespace
}  // namespace vantrel::backend
