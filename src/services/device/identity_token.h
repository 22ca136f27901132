#pragma once
// Credentials of the simulated identity providers (Facebook sign-in, Google game-services
// sign-in) and their check by the backend.
//
// A token is "vt1." + base64url(claims JSON) + "." + base64url(HMAC-SHA-256 over the first two
// parts), signed with the identity key that the providers and the backend share (see
// identity_key.h). The backend accepts a token only when the signature matches, the issuer is
// the provider of the login, and it has not expired, so nobody logs in as another player by
// naming their Facebook or Google id.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::device {

/// 32 secret bytes shared by the identity providers and the backend.
struct IdentityKey {
    std::array<unsigned char, 32> bytes{};
};

/// Adverts: the advert service's receipt of a watched rewarded advert (subject: the receipt id,
/// name: the reward type), checked by the backend before it credits the reward.
enum class IdentityProvider { Facebook, Google, Adverts };
/// "facebook", "google" or "adverts": the issuer inside a token.
std::string_view ToString(IdentityProvider provider);

struct IdentityClaims {
    IdentityProvider provider = IdentityProvider::Facebook;
    std::string subject;         // the provider's user id, 1 to 128 characters
    std::string name;            // may be empty
    std::string email;           // may be empty
    std::int64_t issuedAt = 0;   // unix seconds
    std::int64_t expiresAt = 0;  // unix seconds; the token is valid while now < expiresAt
};

enum class TokenCheck {
    Valid,
    Malformed,      // not a token of this format, or over 4096 characters
    BadSignature,   // altered, or signed with another key
    WrongProvider,  // a valid token of the other provider
    Expired,
};
std::string_view ToString(TokenCheck check);

struct TokenVerification {
    TokenCheck check = TokenCheck::Malformed;
    IdentityClaims claims;  // filled when check is Valid
};

/// Thread-safe (immutable after construction).
class IdentityTokenSigner {
  public:
    explicit IdentityTokenSigner(const IdentityKey& key);

    /// A fresh token for the claims (each call differs by a random nonce).
    std::string Issue(const IdentityClaims& claims) const;
    /// Checks `token` as a credential of `provider` at `nowUnixSeconds`.
    TokenVerification Verify(IdentityProvider provider, std::string_view token,
                             std::int64_t nowUnixSeconds) const;

  private:
    IdentityKey key_;
};

}  // namespace vantrel::device
