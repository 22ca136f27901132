// Two copies of the game (two vantrel programs, each with one bot walking the front screens) and a
// real vantrel-server on 127.0.0.1: one creates a private room with a password and a fee, the other
// finds it in the room list, types a wrong password (refused by the server, nothing charged), then
// the right one (charged), and both play the match; the balances after it add up.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "common/server_process.h"

#ifndef VANTREL_SERVER_BINARY
#error "VANTREL_SERVER_BINARY must name the vantrel-server program"
#endif
#ifndef VANTREL_CLIENT_BINARY
#error "VANTREL_CLIENT_BINARY must name the vantrel program"
#endif

namespace vantrel {
namespace {

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The "coins A -> B" of the program's summary line; -1 when it is missing.
std::pair<int, int> Balances(const std::string& log) {
    std::smatch m;
    static const std::regex line(R"(: 1 match, rank [0-9]+, reward ([0-9]+), coins ([0-9-]+) -> ([0-9-]+))");
    if (!std::regex_search(log, m, line)) return {-1, -1};
    return {std::stoi(m[2]), std::stoi(m[3])};
}

int Reward(const std::string& log) {
    std::smatch m;
    static const std::regex line(R"(: 1 match, rank [0-9]+, reward ([0-9]+),)");
    return std::regex_search(log, m, line) ? std::stoi(m[1]) : -1;
}

TEST(LobbyEndToEnd, TwoProgramsMeetInAPrivateRoomWithAPasswordAndAFee) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("vantrel-lobby-e2e-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    testing::ServerProcess server(VANTREL_SERVER_BINARY,
                                  {"--bind", "127.0.0.1", "--backend-port", "0", "--room-port", "0", "--chat-port", "0",
                                   "--db", "sqlite:" + (dir / "backend.db").string(), "--identity-key",
                                   (dir / "identity.key").string()});
    ASSERT_TRUE(server.started());
    auto backendPort = server.WaitFor("backend listening on http://127\\.0\\.0\\.1:([0-9]+)");
    auto roomPort = server.WaitFor("room listening on 127\\.0\\.0\\.1:([0-9]+)");
    ASSERT_TRUE(backendPort && roomPort) << server.output();
    ASSERT_TRUE(server.WaitFor("vantrel-server ready")) << server.output();

    const std::string common = std::string("'") + VANTREL_CLIENT_BINARY + "' --headless --server 127.0.0.1:" + *roomPort +
                               " --backend-port " + *backendPort +
                               " --room-type private --players 2 --local 1 --room 'Duel E2E' --password secret1"
                               " --fee 100 --round-seconds 15";
    fs::path a = dir / "creator.log", b = dir / "joiner.log";
    // Both programs run at once; the shell waits for both.
    std::string cmd = "timeout 280 " + common + " > '" + a.string() + "' 2>&1 & sleep 1; timeout 280 " + common +
                      " --join --wrong-password guess1 > '" + b.string() + "' 2>&1; wait";
    std::system(cmd.c_str());
    std::string creator = ReadFile(a), joiner = ReadFile(b);
    ASSERT_NE(creator.find("Every bot is back in the main menu."), std::string::npos) << creator;
    ASSERT_NE(joiner.find("Every bot is back in the main menu."), std::string::npos) << joiner;
    EXPECT_NE(creator.find("creating private room \"Duel E2E\""), std::string::npos) << creator;
    EXPECT_NE(creator.find("pressed start with 2 players"), std::string::npos) << creator;
    // Each bot picks an avatar of its own on the avatar panel before it sets out.
    EXPECT_NE(creator.find("chose avatar "), std::string::npos) << creator;

    // The wrong password is refused by the server before any fee; the right one is charged.
    std::size_t wrong = joiner.find("room service refused the password: wrong room password; nothing charged");
    std::size_t right = joiner.find("room service accepted the password for \"Duel E2E\"");
    std::size_t paid = joiner.find("paid 100 coins");
    ASSERT_NE(wrong, std::string::npos) << joiner;
    ASSERT_NE(right, std::string::npos) << joiner;
    ASSERT_NE(paid, std::string::npos) << joiner;
    EXPECT_LT(wrong, right);
    EXPECT_LT(right, paid);
    EXPECT_NE(joiner.find("match over"), std::string::npos) << joiner;

    // Each paid 100 of a new account's 250; a winner, if one had more wins, got 2 x 50 x 70 % = 70.
    auto [creatorStart, creatorEnd] = Balances(creator);
    auto [joinerStart, joinerEnd] = Balances(joiner);
    EXPECT_EQ(creatorStart, 250) << creator;
    EXPECT_EQ(joinerStart, 250) << joiner;
    EXPECT_EQ(creatorEnd, 150 + Reward(creator)) << creator;
    EXPECT_EQ(joinerEnd, 150 + Reward(joiner)) << joiner;
    EXPECT_LE(Reward(creator) + Reward(joiner), 70);
    EXPECT_EQ(server.Stop(), 0) << server.output();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vantrel
