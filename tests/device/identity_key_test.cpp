/*
 * Exercises loading or creating a key file on disk, and parsing a key from hex text. The file
 * tests share a fixture that clears a temporary folder before and after each test; they call the
 * loader on a path in it once, twice in a row or from eight threads, and compare the key bytes.
 * The parser test passes its text straight in.
 */
#include "services/device/identity_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace vantrel::device {
namespace {

class IdentityKeyFile : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("vantrel-key-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that was cut short may have left a folder of this name.
        std::filesystem::remove_all(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(IdentityKeyFile, IsCreatedPrivateOnceAndReadBackByLaterPrograms) {
    // Neither folder exists yet, so the loader has to create the missing parents itself.
    const auto path = folder_ / "nested" / "identity.key";
    std::string error;
    const auto first = LoadOrCreateIdentityKey(path, &error);
    ASSERT_TRUE(first) << error;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type that `st_mode` also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto second = LoadOrCreateIdentityKey(path, &error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(first->bytes, second->bytes);
}

TEST_F(IdentityKeyFile, ProcessesStartingTogetherAgreeOnOneKey) {
    const auto path = folder_ / "identity.key";
    // Sized up front, so each thread writes its own element and none moves.
    std::vector<std::optional<IdentityKey>> keys(8);
    std::vector<std::thread> threads;
    for (auto& key : keys)
        threads.emplace_back([&key, &path] { key = LoadOrCreateIdentityKey(path, nullptr); });
    for (auto& thread : threads) thread.join();
    for (const auto& key : keys) {
        ASSERT_TRUE(key);
        EXPECT_EQ(key->bytes, keys[0]->bytes);
    }
}

TEST_F(IdentityKeyFile, ABrokenFileIsAnErrorAndIsNotOverwritten) {
    std::filesystem::create_directories(folder_);
    const auto path = folder_ / "identity.key";
    std::ofstream(path) << "not a key\n";
    std::string error;
    EXPECT_FALSE(LoadOrCreateIdentityKey(path, &error));
    EXPECT_NE(error.find("64 hex digits"), std::string::npos) << error;
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "not a key");
}

TEST(IdentityKeyFromHex, ReadsExactly64HexDigits) {
    const std::string hex(64, 'a');
    ASSERT_TRUE(IdentityKeyFromHex(hex));
    // Surrounding blanks are ignored, and the first two digits, "aa", make byte 0xaa.
    EXPECT_EQ(IdentityKeyFromHex("  " + hex + "\n")->bytes[0], 0xaa);
    EXPECT_FALSE(IdentityKeyFromHex(hex.substr(1)));
    EXPECT_FALSE(IdentityKeyFromHex(hex + "aa"));
    EXPECT_FALSE(IdentityKeyFromHex(std::string(64, 'g')));
    EXPECT_FALSE(IdentityKeyFromHex(""));
}

}  // namespace
}  // namespace vantrel::device
