/*
 * Checks that a signer accepts the tokens it issued and names the right reason for refusing
 * others. Two helpers build the inputs: a key filled with one byte value, and a fixed set of
 * claims whose provider and expiry vary. Each test issues tokens and passes them to `Verify` with
 * an explicit current time, so no real clock is involved and the expiry checks give the same
 * result on every run.
 */
#include "services/device/identity_token.h"

#include <gtest/gtest.h>

namespace vantrel::device {
namespace {

// Different fills give different keys, which is how a test gets a second signer whose signatures
// the first must refuse.
IdentityKey KeyOf(unsigned char fill) {
    IdentityKey key;
    key.bytes.fill(fill);
    return key;
}

IdentityClaims Claims(IdentityProvider provider, std::int64_t expiresAt) {
    IdentityClaims claims;
    claims.provider = provider;
    claims.subject = "1000123";
    // The quotes inside the name show that the claims survive encoding even when a value contains
    // characters that need escaping.
    claims.name = "Ann \"the Axe\"";
    claims.email = "ann@example.com";
    claims.issuedAt = 1000;
    claims.expiresAt = expiresAt;
    return claims;
}

TEST(IdentityTokenSigner, AcceptsItsOwnTokenAndReturnsTheClaims) {
    const IdentityTokenSigner signer(KeyOf(7));
    const std::string token = signer.Issue(Claims(IdentityProvider::Facebook, 2000));
    const auto verified = signer.Verify(IdentityProvider::Facebook, token, 1500);
    ASSERT_EQ(verified.check, TokenCheck::Valid);
    EXPECT_EQ(verified.claims.subject, "1000123");
    EXPECT_EQ(verified.claims.name, "Ann \"the Axe\"");
    EXPECT_EQ(verified.claims.email, "ann@example.com");
    EXPECT_EQ(verified.claims.expiresAt, 2000);
    // The claims and the key are the same as before, so only the nonce can make the two tokens
    // differ.
    EXPECT_NE(signer.Issue(Claims(IdentityProvider::Facebook, 2000)), token)
        << "each token has a nonce";
}

TEST(IdentityTokenSigner, RefusesTokensItDidNotIssueUnchanged) {
    const IdentityTokenSigner signer(KeyOf(7));
    const IdentityTokenSigner stranger(KeyOf(8));
    const std::string good = signer.Issue(Claims(IdentityProvider::Facebook, 2000));
    // Swap the signed claims for those of another user while keeping the signature.
    const std::string other = signer.Issue([] {
        auto c = Claims(IdentityProvider::Facebook, 2000);
        c.subject = "999";
        return c;
    }());
    // The signature follows the last dot: everything before it comes from the token for subject
    // 999, the rest from the one for 1000123.
    const std::string spliced = other.substr(0, other.rfind('.')) + good.substr(good.rfind('.'));
    std::string flipped = good;
    // Picks a letter other than the one in place, so the token is sure to change.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';

    struct Case {
        const char* name;
        std::string token;
        TokenCheck expected;
    };
    // The first three keep the shape of a token and fail at the signature; the others are refused
    // for their shape or length.
    const Case cases[] = {
        {"signed with another key", stranger.Issue(Claims(IdentityProvider::Facebook, 2000)),
         TokenCheck::BadSignature},
        {"claims swapped", spliced, TokenCheck::BadSignature},
        {"one character changed", flipped, TokenCheck::BadSignature},
        {"empty", "", TokenCheck::Malformed},
        {"plain user id", "1000123", TokenCheck::Malformed},
        {"no signature", "vt1.abc", TokenCheck::Malformed},
        {"not base64", "vt1.!!!.???", TokenCheck::Malformed},
        {"too long", "vt1." + std::string(5000, 'a') + ".b", TokenCheck::Malformed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(signer.Verify(IdentityProvider::Facebook, c.token, 1500).check, c.expected)
            << c.name;
    }
}

TEST(IdentityTokenSigner, RefusesExpiredTokensAndTheOtherProvidersTokens) {
    const IdentityTokenSigner signer(KeyOf(7));
    const std::string facebook = signer.Issue(Claims(IdentityProvider::Facebook, 2000));
    EXPECT_EQ(signer.Verify(IdentityProvider::Facebook, facebook, 1999).check, TokenCheck::Valid);
    // The expiry second itself is already too late: with `expiresAt` 2000, 1999 passes and 2000
    // does not.
    EXPECT_EQ(signer.Verify(IdentityProvider::Facebook, facebook, 2000).check, TokenCheck::Expired);
    EXPECT_EQ(signer.Verify(IdentityProvider::Google, facebook, 1500).check,
              TokenCheck::WrongProvider);
    const std::string google = signer.Issue(Claims(IdentityProvider::Google, 2000));
    EXPECT_EQ(signer.Verify(IdentityProvider::Google, google, 1500).check, TokenCheck::Valid);
    EXPECT_EQ(signer.Verify(IdentityProvider::Facebook, google, 1500).check,
              TokenCheck::WrongProvider);
}

}  // namespace
}  // namespace vantrel::device
