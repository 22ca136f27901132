/*
 * Loads the key from its file or creates the file so that other processes see it complete or not
 * at all. A new key is written to a temporary file beside the target and then hard-linked to the
 * final name. Keys read from disk, including one that another process created first, pass through
 * IdentityKeyFromHex.
 */
#include "services/device/identity_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "services/device/data_paths.h"

namespace vantrel::device {
namespace {

std::string ToHex(const IdentityKey& key) {
    // 32 bytes need 64 digits and the terminating zero that sodium_bin2hex writes, 65 in all; the
    // zero is dropped below.
    std::string hex(key.bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), key.bytes.data(), key.bytes.size());
    hex.pop_back();
    return hex;
}

std::optional<IdentityKey> ReadKeyFile(const std::filesystem::path& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error) *error = "cannot read identity key file " + path.string();
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    auto key = IdentityKeyFromHex(text.str());
    if (!key && error)
        *error = "identity key file " + path.string() + " does not hold 64 hex digits";
    return key;
}

}  // namespace

std::filesystem::path DefaultIdentityKeyPath() {
    return DefaultDataDirectory() / "identity.key";
}

std::optional<IdentityKey> IdentityKeyFromHex(std::string_view hex) {
    const auto first = hex.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::nullopt;
    // Trimming matters for our own files too, since the writer ends the key with a newline.
    hex = hex.substr(first, hex.find_last_not_of(" \t\r\n") - first + 1);
    IdentityKey key;
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, sodium_hex2bin can stop at a foreign character and still return 0. A
    // "g" at index 10 of 64 leaves five bytes, which the last length test refuses.
    if (hex.size() != key.bytes.size() * 2 ||
        sodium_hex2bin(key.bytes.data(), key.bytes.size(), hex.data(), hex.size(), nullptr, &length,
                       &end) != 0 ||
        length != key.bytes.size()) {
        return std::nullopt;
    }
    return key;
}

std::optional<IdentityKey> LoadOrCreateIdentityKey(const std::filesystem::path& path,
                                                   std::string* error) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return ReadKeyFile(path, error);
    if (sodium_init() < 0) {
        if (error) *error = "no source of random numbers for a new identity key";
        return std::nullopt;
    }
    // The error code is not looked at: if the directory is still missing, mkstemp fails below and
    // that error is reported.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);

    IdentityKey key;
    randombytes_buf(key.bytes.data(), key.bytes.size());
    const std::string hex = ToHex(key) + "\n";
    // Write a private temporary file, then link it into place: link fails if another process
    // won the race, and then its key is the one everybody uses.
    std::string temp = path.string() + ".XXXXXX";
    // Fills in the X's in place, so temp then holds the real name for link and unlink.
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        if (error)
            *error =
                "cannot create identity key file " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    fchmod(fd, 0600);
    // Synced before the link, so the final name is not given to data still unwritten.
    const bool written =
        write(fd, hex.data(), hex.size()) == static_cast<ssize_t>(hex.size()) && fsync(fd) == 0;
    close(fd);
    const int linked = written ? link(temp.c_str(), path.c_str()) : -1;
    // Saved because unlink may change errno.
    const int linkErrno = errno;
    unlink(temp.c_str());
    if (linked == 0) return key;
    if (written && linkErrno == EEXIST) return ReadKeyFile(path, error);
    if (error)
        *error =
            "cannot write identity key file " + path.string() + ": " + std::strerror(linkErrno);
    return std::nullopt;
}

}  // namespace vantrel::device
