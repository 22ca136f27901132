/*
 * Checks the password hashing, the session tickets and the signing of match results as plain
 * functions, with no store or server behind them. Each test makes a value, then changes one input
 * at a time and expects the check to fail.
 */
#include "services/backend/security.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace vantrel::backend {
namespace {

TEST(PasswordHasher, MakesSaltedArgon2idHashesThatOnlyTheirPasswordOpens) {
    const PasswordHasher hasher(PasswordCost::Min);
    const std::string hash = hasher.Hash("secret-1");
    // rfind with position 0 matches at the very start or not at all, so this is a prefix check.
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
    // The set is sorted and holds 100 different tickets, so its first and last are two different
    // ones.
    EXPECT_NE(TicketHash(ticket), TicketHash(*tickets.rbegin()));
    EXPECT_EQ(NewPlayerId().find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(MatchResultSignatures, HoldOnlyForTheirPayloadAndKey) {
    const std::string key(64, 'a');
    const std::string other(64, 'b');
    const std::string payload = R"({"playerId":"P1","Wins":1,"TotalKills":2,"Survivals":0})";
    const std::string signature = SignMatchResult(key, payload);
    ASSERT_EQ(signature.size(), 64u);
    EXPECT_TRUE(VerifyMatchResult(key, payload, signature));
    EXPECT_FALSE(VerifyMatchResult(other, payload, signature));
    // A trailing space leaves the JSON's meaning alone, but the signature covers the exact bytes.
    EXPECT_FALSE(VerifyMatchResult(key, payload + " ", signature));
    std::string flipped = signature;
    // Picks a digit that is sure to differ from the one there, whatever the signature begins with.
    flipped[0] = flipped[0] == '0' ? '1' : '0';
    EXPECT_FALSE(VerifyMatchResult(key, payload, flipped));
    // Each string is tried as key and as signature: empty, too short, right length but not hex,
    // and one digit short. A bad key signs to an empty string, and the empty signature has to be
    // refused too.
    for (const std::string& bad : std::vector<std::string>{"", "zz", std::string(64, 'g'), std::string(63, 'a')}) {
        EXPECT_FALSE(IsMatchResultKey(bad)) << bad;
        EXPECT_TRUE(SignMatchResult(bad, payload).empty()) << bad;
        EXPECT_FALSE(VerifyMatchResult(bad, payload, signature)) << bad;
        EXPECT_FALSE(VerifyMatchResult(key, payload, bad)) << bad;
    }
}

}  // namespace
}  // namespace vantrel::backend
