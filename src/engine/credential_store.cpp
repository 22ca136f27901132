/*
 * Keeps a map of named secrets, each sealed on its own and held as base64 text, and mirrors that
 * map to a JSON file. The constructor settles the key first, then loads the boxes still sealed;
 * Get opens one on demand, so a wrong key shows up there and not at load. Set and the deletes
 * change the map and then have Save rewrite the whole file. lastError_ holds the latest problem,
 * and a later success does not clear it.
 */
#include "engine/credential_store.h"

#include <sodium.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

namespace vantrel {

namespace {

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string ToBase64(const std::string& raw) {
    std::string out(sodium_base64_encoded_len(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                      raw.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts the terminating NUL, which must not stay in the string: 3 raw
    // bytes reserve 5 characters and keep 4.
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::optional<std::string> FromBase64(const std::string& text) {
    // Base64 decodes to fewer bytes than its text has, so this size is enough; len then gives the
    // true count.
    std::string out(text.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.c_str(),
                          text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

}  // namespace

CredentialStore::CredentialStore(std::filesystem::path dataFile, std::filesystem::path keyFile)
    : dataFile_(std::move(dataFile)) {
    if (sodium_init() < 0) {
        lastError_ = "libsodium failed to initialise";
        return;
    }
    key_.assign(crypto_secretbox_KEYBYTES, '\0');
    std::error_code ec;
    if (!keyFile.empty() && std::filesystem::exists(keyFile, ec)) {
        std::string k = ReadFile(keyFile);
        if (k.size() == crypto_secretbox_KEYBYTES) key_ = k;
        else lastError_ = "credential key file has the wrong size; secrets cannot be read";
    } else {
        randombytes_buf(key_.data(), key_.size());
        if (!keyFile.empty()) {
            std::filesystem::create_directories(keyFile.parent_path(), ec);
            // The mask makes the new file private from its creation, before any key byte is
            // written. It applies to the whole process, so the old one is put back once the inner
            // block has closed the stream.
            mode_t old = umask(077);
            {
                std::ofstream out(keyFile, std::ios::binary | std::ios::trunc);
                out.write(key_.data(), static_cast<std::streamsize>(key_.size()));
            }
            umask(old);
            std::filesystem::permissions(keyFile, std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_write,
                                         ec);
        }
    }
    if (!dataFile_.empty() && std::filesystem::exists(dataFile_, ec)) {
        // With exceptions off, bad JSON gives a discarded value, which is not an object and so
        // takes the error branch.
        auto doc = nlohmann::json::parse(ReadFile(dataFile_), nullptr, false);
        if (doc.is_object()) {
            for (auto& [k, v] : doc.items())
                if (v.is_string()) boxes_[k] = v.get<std::string>();
        } else {
            lastError_ = "credential file is unreadable; starting empty";
        }
    }
}

void CredentialStore::Set(const std::string& key, const std::string& secret) {
    // Layout: nonce (24 bytes), then MAC (16) and ciphertext. A 10-byte secret makes a 50-byte
    // box, stored as 68 base64 characters.
    std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + secret.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    // Each Set draws a new nonce, even for the same key name, because secretbox loses its secrecy
    // when a nonce repeats under one key.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                          nonce, reinterpret_cast<const unsigned char*>(key_.data()));
    boxes_[key] = ToBase64(box);
    Save();
}

std::optional<std::string> CredentialStore::Get(const std::string& key) const {
    auto it = boxes_.find(key);
    if (it == boxes_.end()) return std::nullopt;
    auto raw = FromBase64(it->second);
    // An empty secret still makes 40 bytes. Anything shorter would wrap the unsigned subtraction
    // below into a huge size.
    if (!raw || raw->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        lastError_ = "credential '" + key + "' is damaged";
        return std::nullopt;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(raw->data());
    std::string plain(raw->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   raw->size() - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char*>(key_.data())) != 0) {
        lastError_ = "credential '" + key + "' does not decrypt with this device's key";
        return std::nullopt;
    }
    return plain;
}

void CredentialStore::Delete(const std::string& key) {
    if (boxes_.erase(key)) Save();
}

void CredentialStore::DeleteAll() {
    boxes_.clear();
    Save();
}

void CredentialStore::Save() {
    if (dataFile_.empty()) return;
    nlohmann::json doc = nlohmann::json::object();
    for (auto& [k, v] : boxes_) doc[k] = v;
    std::error_code ec;
    std::filesystem::create_directories(dataFile_.parent_path(), ec);
    // The text goes to a sibling file that is closed and then renamed over the real one, so a
    // stream found failed here leaves the previous file untouched.
    auto tmp = dataFile_;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << doc.dump();
        if (!out) return;
    }
    std::filesystem::rename(tmp, dataFile_, ec);
}

}  // namespace vantrel
