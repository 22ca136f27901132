/*
 * Checks the chat text kept on disk for each player name: how lines are joined, how a cut file is
 * read and repaired, how the size limit trims it, and how names become file names. The tests write
 * through Append and Replace, then compare Read, the text as a player would see it, with the bytes
 * or paths on disk. Every test works in a folder of its own that is emptied before and after it.
 */
#include "chat/private_chat_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

namespace vantrel::game {
namespace {

// files_ is already constructed when SetUp deletes the folder, so the tests count on Append and
// Replace to create it. folder_ must stay declared above files_, whose initialiser uses it.
class PrivateChatFileTest : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::remove_all(folder_); }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string Raw(const std::string& name) {
        std::ifstream in(files_.PathFor(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The process id and the test name keep test runs that share one temporary directory from
    // deleting each other's files.
    std::filesystem::path folder_ = std::filesystem::temp_directory_path() /
                                    ("vantrel-chat-files-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    PrivateChatFiles files_{folder_ / "chat", 200};
};

TEST_F(PrivateChatFileTest, TheFirstLineHasNoLeadingLineFeedAndEachMessageAddsOne) {
    EXPECT_FALSE(files_.Exists("Ann"));
    EXPECT_EQ(files_.Read("Ann"), std::nullopt);
    ASSERT_TRUE(files_.Append("Ann", "Ann: hello"));
    EXPECT_EQ(files_.Read("Ann"), "Ann: hello");
    // A line feed separates messages, so one inside a message has to become a space or it would
    // read back as two messages.
    ASSERT_TRUE(files_.Append("Ann", "Ann: two\nlines"));
    EXPECT_EQ(files_.Read("Ann"), "Ann: hello\nAnn: two lines");
    EXPECT_EQ(files_.PathFor("Ann").filename(), "Ann.txt");
}

TEST_F(PrivateChatFileTest, ReplaceHoldsExactlyTheViewAndAnEmptyStartKeepsItsEmptyLine) {
    ASSERT_TRUE(files_.Replace("Bob", "\nMe: hi"));
    EXPECT_EQ(files_.Read("Bob"), "\nMe: hi");
    ASSERT_TRUE(files_.Append("Bob", "Bob: hey"));
    EXPECT_EQ(files_.Read("Bob"), "\nMe: hi\nBob: hey");
    EXPECT_FALSE(std::filesystem::exists(files_.PathFor("Bob").string() + ".new"));
}

TEST_F(PrivateChatFileTest, AFileCutByACrashReadsUpToItsLastWholeLineAndIsRepairedOnAppend) {
    ASSERT_TRUE(files_.Append("Cid", "Cid: one"));
    ASSERT_TRUE(files_.Append("Cid", "Cid: two"));
    const std::string whole = Raw("Cid");
    std::filesystem::resize_file(files_.PathFor("Cid"), whole.size() - 3);  // cut inside "two"
    EXPECT_EQ(files_.Read("Cid"), "Cid: one");
    ASSERT_TRUE(files_.Append("Cid", "Cid: three"));
    EXPECT_EQ(files_.Read("Cid"), "Cid: one\nCid: three");

    // Written past the class, which works because the appends for Cid have already made the
    // folder.
    std::ofstream(files_.PathFor("Dee"), std::ios::binary) << "no line feed at all";
    EXPECT_EQ(files_.Read("Dee"), "");
}

TEST_F(PrivateChatFileTest, ATooBigFileIsTrimmedFromItsOldestLines) {
    // Thirty messages of 14 or 15 characters come to 440 bytes even without line feeds, well over
    // the limit of 200.
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(files_.Append("Eve", "Eve: message " + std::to_string(i)));
    const auto text = files_.Read("Eve");
    ASSERT_TRUE(text);
    EXPECT_LE(Raw("Eve").size(), files_.MaxBytes());
    EXPECT_EQ(text->substr(text->rfind('\n') + 1), "Eve: message 29");  // the newest stays
    EXPECT_EQ(text->find("message 0\n"), std::string::npos);            // the oldest went
    EXPECT_EQ(text->substr(0, 5), "Eve: ");                              // whole lines only
}

TEST_F(PrivateChatFileTest, NamesThatAreNotPlainFileNamesAreMappedApart) {
    // "a/b" and "a%2Fb" would share a file if the percent sign were not escaped too.
    const std::vector<std::string> names = {".", "..", "a/b", "a%2Fb", "a\\b", "..x", "x", "%", ""};
    std::set<std::string> seen;
    for (const auto& n : names) {
        const std::string file = PrivateChatFiles::FileNameFor(n);
        EXPECT_EQ(file.find('/'), std::string::npos) << n;
        EXPECT_NE(file.substr(0, 1), ".") << n;
        EXPECT_TRUE(seen.insert(file).second) << n << " -> " << file;
    }
    ASSERT_TRUE(files_.Append("../escape", "x: y"));
    EXPECT_TRUE(std::filesystem::exists(folder_ / "chat" / "%2E.%2Fescape.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "escape.txt"));
}

}  // namespace
}  // namespace vantrel::game
