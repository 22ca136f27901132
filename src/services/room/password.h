#pragma once
// Room passwords as the room core keeps them: a random salt and a keyed BLAKE2b digest, never
// the text itself. Checking compares the digests in constant time.

#include <array>
#include <cstdint>
#include <string_view>

namespace vantrel::room {

class PasswordDigest {
  public:
    /// An empty digest: the room has no password.
    PasswordDigest() = default;
    /// Salts and digests `password`; an empty password gives an empty digest. Thread-safe.
    static PasswordDigest Of(std::string_view password);

    bool Empty() const { return empty_; }
    /// True when `candidate` is the password this digest was made from. Time does not depend on
    /// where the digests differ. An empty digest matches nothing.
    bool Matches(std::string_view candidate) const;

  private:
    static constexpr std::size_t kSaltBytes = 16;
    static constexpr std::size_t kDigestBytes = 32;

    std::array<std::uint8_t, kSaltBytes> salt_{};
    std::array<std::uint8_t, kDigestBytes> digest_{};
    bool empty_ = true;
};

}  // namespace vantrel::room
