/*
 * Turns claims into signed text tokens and checks them again. Issue encodes the claims as JSON in
 * base64url behind a fixed prefix and appends an HMAC-SHA256 over both; Verify recomputes that MAC
 * before it parses any JSON. Both use the same secret key, so a program able to verify tokens can
 * also issue them. Verify fills in the claims only after every test has passed.
 */
#include "services/device/identity_token.h"

#include <sodium.h>

#include <nlohmann/json.hpp>
#include <vector>

namespace vantrel::device {
namespace {

constexpr std::string_view kPrefix = "vt1.";
constexpr std::size_t kMaxTokenLength = 4096;
constexpr std::size_t kMaxSubjectLength = 128;

void EnsureSodium() {
    // sodium_init is idempotent and thread-safe; it only fails when no entropy source exists.
    [[maybe_unused]] static const int ready = sodium_init();
}

std::string Base64Url(const unsigned char* data, std::size_t size) {
    // The length counts a terminating zero: 12 bytes need 17 characters, of which 16 are kept.
    const std::size_t capacity =
        sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    std::string out(capacity, '\0');
    sodium_bin2base64(out.data(), capacity, data, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(capacity - 1);  // drop the terminating zero
    return out;
}

std::optional<std::vector<unsigned char>> FromBase64Url(std::string_view text) {
    // Decoded data is shorter than its text, so this is room enough; the vector is cut to the real
    // length at the end.
    std::vector<unsigned char> out(text.size());
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder stops at a foreign character without failing, so the end
    // must be compared as well.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

std::array<unsigned char, crypto_auth_hmacsha256_BYTES> Mac(const IdentityKey& key,
                                                            std::string_view signedPart) {
    std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac{};
    crypto_auth_hmacsha256(mac.data(), reinterpret_cast<const unsigned char*>(signedPart.data()),
                           signedPart.size(), key.bytes.data());
    return mac;
}

}  // namespace

// These names are written into tokens as the issuer and compared by Verify; changing one makes
// tokens already issued under it fail as WrongProvider.
std::string_view ToString(IdentityProvider provider) {
    switch (provider) {
        case IdentityProvider::Google: return "google";
        case IdentityProvider::Adverts: return "adverts";
        case IdentityProvider::Facebook: break;
    }
    return "facebook";
}

std::string_view ToString(TokenCheck check) {
    switch (check) {
        case TokenCheck::Valid:
            return "valid";
        case TokenCheck::Malformed:
            return "malformed";
        case TokenCheck::BadSignature:
            return "bad signature";
        case TokenCheck::WrongProvider:
            return "wrong provider";
        case TokenCheck::Expired:
            return "expired";
    }
    return "malformed";
}

IdentityTokenSigner::IdentityTokenSigner(const IdentityKey& key) : key_(key) {
    EnsureSodium();
}

std::string IdentityTokenSigner::Issue(const IdentityClaims& claims) const {
    // Makes tokens with equal claims differ even within one second; Verify does not read it.
    unsigned char nonce[12];
    randombytes_buf(nonce, sizeof nonce);
    const nlohmann::json body = {
        {"iss", ToString(claims.provider)},
        {"sub", claims.subject},
        {"name", claims.name},
        {"email", claims.email},
        {"iat", claims.issuedAt},
        {"exp", claims.expiresAt},
        {"nonce", Base64Url(nonce, sizeof nonce)},
    };
    // By default dump throws on invalid UTF-8, so the subject, name and email must be valid UTF-8.
    const std::string text = body.dump();
    std::string token(kPrefix);
    token += Base64Url(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // Taken before the second dot is added: the MAC covers the prefix and the encoded payload,
    // exactly the part Verify cuts out as signedPart.
    const auto mac = Mac(key_, token);
    token += '.';
    token += Base64Url(mac.data(), mac.size());
    return token;
}

TokenVerification IdentityTokenSigner::Verify(IdentityProvider provider, std::string_view token,
                                              std::int64_t nowUnixSeconds) const {
    TokenVerification out;
    // The length limit comes first and bounds the decoding work: 4096 characters pass, 4097 do
    // not.
    if (token.size() > kMaxTokenLength || token.substr(0, kPrefix.size()) != kPrefix) return out;
    const std::size_t dot = token.rfind('.');
    // The prefix ends in a dot of its own at index 3. In "vt1.abc" that is the last dot, 3 is less
    // than 4, and the token is refused for want of a signature.
    if (dot < kPrefix.size()) return out;
    const std::string_view signedPart = token.substr(0, dot);
    const auto mac = FromBase64Url(token.substr(dot + 1));
    const auto payload = FromBase64Url(signedPart.substr(kPrefix.size()));
    // The verify call reads a full MAC from this buffer, so a shorter one must be refused before
    // it.
    if (!mac || !payload || mac->size() != crypto_auth_hmacsha256_BYTES) return out;
    if (crypto_auth_hmacsha256_verify(mac->data(),
                                      reinterpret_cast<const unsigned char*>(signedPart.data()),
                                      signedPart.size(), key_.bytes.data()) != 0) {
        out.check = TokenCheck::BadSignature;
        return out;
    }
    // Signed by us, so the payload is our own JSON; still read it defensively.
    const auto body = nlohmann::json::parse(payload->begin(), payload->end(), nullptr, false);
    if (!body.is_object()) return out;
    const auto text = [&](const char* name) -> std::optional<std::string> {
        const auto it = body.find(name);
        if (it == body.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    const auto number = [&](const char* name) -> std::optional<std::int64_t> {
        const auto it = body.find(name);
        // Refuses fractions and quoted numbers, so 5 passes but 5.0 and "5" do not.
        if (it == body.end() || !it->is_number_integer()) return std::nullopt;
        return it->get<std::int64_t>();
    };
    const auto iss = text("iss");
    const auto sub = text("sub");
    const auto exp = number("exp");
    const auto iat = number("iat");
    // The subject must have 1 to 128 bytes; name and email may be missing and then become empty.
    if (!iss || !sub || !exp || !iat || sub->empty() || sub->size() > kMaxSubjectLength) {
        return out;
    }
    // Tested before expiry, so an expired token of another provider counts as WrongProvider.
    if (*iss != ToString(provider)) {
        out.check = TokenCheck::WrongProvider;
        return out;
    }
    // The expiry second itself is too late: with exp 1000, a token passes at 999 and is expired at
    // 1000.
    if (nowUnixSeconds >= *exp) {
        out.check = TokenCheck::Expired;
        return out;
    }
    out.check = TokenCheck::Valid;
    out.claims.provider = provider;
    out.claims.subject = *sub;
    out.claims.name = text("name").value_or("");
    out.claims.email = text("email").value_or("");
    out.claims.issuedAt = *iat;
    out.claims.expiresAt = *exp;
    return out;
}

}  // namespace vantrel::device
