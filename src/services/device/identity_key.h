#pragma once
// The identity key file: 64 hexadecimal digits (32 bytes) that the simulated identity
// providers sign with and the backend checks with. Default place: identity.key in the data
// directory (data_paths.h). The first program that needs it creates it with a random key and
// mode 0600; every later program on the machine (the game, vantrel-server) reads the same file,
// so tokens issued by the game's sign-in stand-ins are accepted by a local server. A deployment
// that runs the server elsewhere copies the file there or names another one (--identity-key).

#include <filesystem>
#include <optional>
#include <string>

#include "services/device/identity_token.h"

namespace vantrel::device {

/// The default file: DefaultDataDirectory() / "identity.key".
std::filesystem::path DefaultIdentityKeyPath();

/// Reads the key at `path`, or, when no file is there, creates one (and its directory) with a
/// new random key. A file that exists but does not hold 64 hex digits is an error, never
/// overwritten. Safe when several processes start at once. Failure: nullopt and `error` set.
std::optional<IdentityKey> LoadOrCreateIdentityKey(const std::filesystem::path& path,
                                                   std::string* error);

/// Parses 64 hex digits (surrounding white space allowed).
std::optional<IdentityKey> IdentityKeyFromHex(std::string_view hex);

}  // namespace vantrel::device
