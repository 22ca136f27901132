#pragma once
// The protected credential store: the player's secrets (password, access token) encrypted at
// rest with libsodium's secretbox (XSalsa20-Poly1305). The key lives in its own file, created
// with owner-only permissions (0600) on first use. A value that fails to decrypt (wrong key,
// tampered file) reads as absent and is reported in LastError().

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vantrel {

class CredentialStore {
public:
    /// Both paths empty: an in-memory store with a random key (tests).
    CredentialStore(std::filesystem::path dataFile = {}, std::filesystem::path keyFile = {});

    void Set(const std::string& key, const std::string& secret);
    std::optional<std::string> Get(const std::string& key) const;
    void Delete(const std::string& key);
    void DeleteAll();
    const std::string& LastError() const { return lastError_; }

private:
    void Save();
    std::filesystem::path dataFile_;
    std::string key_;                           // crypto_secretbox_KEYBYTES raw bytes
    std::map<std::string, std::string> boxes_;  // nonce + ciphertext, base64
    mutable std::string lastError_;
};

}  // namespace vantrel
