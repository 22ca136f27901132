/*
 * Checks that stored credentials survive on disk, unreadable without their key. Each test writes
 * through one CredentialStore, then opens others on the same folder, so what they return has to
 * come from the files. Values that can't be decrypted must read as absent.
 */
#include "engine/credential_store.h"

#include <gtest/gtest.h>

#include "common/temp_folder.h"

#include <fstream>
#include <sstream>

namespace vantrel {
namespace {

/// A fresh empty folder for each call, all removed when the test program ends.
std::filesystem::path TempDir() {
    static testing::ScopedTempFolder root("vantrel-cred-");
    // Kept across calls so that folders never collide: case-0, then case-1 and so on.
    static int made = 0;
    auto dir = root / ("case-" + std::to_string(made++));
    std::filesystem::create_directories(dir);
    return dir;
}

// Reads the raw bytes; a file that can't be opened gives an empty string.
std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(CredentialStore, SecretsAreEncryptedAtRestAndReadBackWithTheKey) {
    auto dir = TempDir();
    {
        CredentialStore s(dir / "cred.json", dir / "cred.key");
        s.Set("PASSWORD", "hunter2-secret");
        s.Set("FBAccessToken", "token-abc");
    }
    EXPECT_EQ(Slurp(dir / "cred.json").find("hunter2-secret"), std::string::npos);
    auto perms = std::filesystem::status(dir / "cred.key").permissions();
    // No bit may be set for group or others: mode 0600 passes, while 0644 would leave 0044 and
    // fail.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    CredentialStore again(dir / "cred.json", dir / "cred.key");
    EXPECT_EQ(again.Get("PASSWORD").value_or(""), "hunter2-secret");
    EXPECT_EQ(again.Get("FBAccessToken").value_or(""), "token-abc");
    again.DeleteAll();
    // A third store on the same files shows that the deletion reached the disk.
    EXPECT_FALSE(CredentialStore(dir / "cred.json", dir / "cred.key").Get("PASSWORD"));
}

TEST(CredentialStore, AnotherKeyOrATamperedFileReadsAsAbsent) {
    auto dir = TempDir();
    { CredentialStore(dir / "cred.json", dir / "cred.key").Set("PASSWORD", "pw"); }
    CredentialStore other(dir / "cred.json", dir / "other.key");
    EXPECT_FALSE(other.Get("PASSWORD"));
    EXPECT_FALSE(other.LastError().empty());
    { std::ofstream(dir / "cred.json") << "{\"PASSWORD\": \"AAAA\"}"; }
    // The key is the right one here, but the value in the file was not written by the store.
    CredentialStore tampered(dir / "cred.json", dir / "cred.key");
    EXPECT_FALSE(tampered.Get("PASSWORD"));
}

}  // namespace
}  // namespace vantrel
