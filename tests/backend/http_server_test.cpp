// Bad requests to the backend's HTTP server get clear JSON errors and change nothing.

#include "services/backend/http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "backend/backend_test_support.h"
#include "services/backend/backend_service.h"
#include "services/device/push_hub.h"

namespace vantrel::backend {
namespace {

using nlohmann::json;

class BackendHttpServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        BackendServiceConfig config;
        config.storeAddress = sqlite_.Address();
        config.identityKey = device::IdentityKey{};
        config.passwordCost = PasswordCost::Min;
        config.log = log_.AsSink();
        auto service = BackendService::Open(std::move(config));
        ASSERT_TRUE(service.Ok()) << service.Error().errorMessage;
        service_ = std::move(service).Value();
        server_ = std::make_unique<BackendHttpServer>(service_->Api(), &service_->Push(),
                                                      HttpServerOptions{"127.0.0.1", 0, 4});
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
        client_->set_read_timeout(10, 0);

        const auto login =
            Post("LoginWithCustomId", R"({"titleId":"VANTREL","customId":"device-1"})");
        ASSERT_EQ(login.status, 200) << login.body;
        ticket_ = login.body["data"]["sessionTicket"];
        playerId_ = login.body["data"]["playerId"];
        ASSERT_EQ(
            Post(
                "ExecuteCloudFunction",
                R"({"functionName":"AddUserVirtualCurrency","functionParameter":{"rewardType":"Guest_Type"}})",
                ticket_)
                .status,
            200);
    }
    void TearDown() override {
        client_.reset();
        server_.reset();
        service_.reset();
    }

    struct Answer {
        int status = 0;
        json body;
    };
    Answer Post(const std::string& route, const std::string& body, const std::string& ticket = "") {
        httplib::Headers headers;
        if (!ticket.empty()) headers.emplace("X-Authorization", ticket);
        const auto result =
            client_->Post(("/v1/" + route).c_str(), headers, body, "application/json");
        if (!result) return {};
        return {result->status, json::parse(result->body, nullptr, false)};
    }
    std::int64_t Balance() { return service_->GetStore().GetBalances(playerId_).Value().at("CO"); }

    testing::SqliteTarget sqlite_;
    testing::LogCapture log_;
    std::unique_ptr<BackendService> service_;
    std::unique_ptr<BackendHttpServer> server_;
    std::unique_ptr<httplib::Client> client_;
    std::string ticket_;
    std::string playerId_;
};

TEST_F(BackendHttpServerTest, BadRequestsGetClearErrorsAndChangeNothing) {
    struct Case {
        const char* name;
        std::string route;
        std::string body;
        bool withTicket;
        int status;
        const char* error;
    };
    const Case cases[] = {
        {"malformed JSON", "SubtractUserVirtualCurrency", R"({"virtualCurrency":"CO","amount":)",
         true, 400, "InvalidRequest"},
        {"not an object", "SubtractUserVirtualCurrency", R"([1,2,3])", true, 400, "InvalidRequest"},
        {"missing ticket", "SubtractUserVirtualCurrency", R"({"virtualCurrency":"CO","amount":10})",
         false, 401, "NotAuthenticated"},
        {"wrong type", "SubtractUserVirtualCurrency", R"({"virtualCurrency":"CO","amount":"10"})",
         true, 400, "InvalidRequest"},
        {"fraction", "SubtractUserVirtualCurrency", R"({"virtualCurrency":"CO","amount":1.5})",
         true, 400, "InvalidRequest"},
        {"out of range", "SubtractUserVirtualCurrency",
         R"({"virtualCurrency":"CO","amount":99999999999})", true, 400, "InvalidRequest"},
        {"negative add", "AddUserVirtualCurrency",
         R"({"virtualCurrency":"CO","amount":-10,"reason":"Refund"})", true, 400, "InvalidRequest"},
        {"unknown reason", "AddUserVirtualCurrency",
         R"({"virtualCurrency":"CO","amount":10,"reason":"Gift"})", true, 400, "InvalidRequest"},
        {"unknown call", "MintCoins", "{}", true, 404, "InvalidRequest"},
        {"login without title", "LoginWithCustomId", R"({"customId":"device-2"})", false, 400,
         "InvalidRequest"},
        {"SQL in a custom id", "LoginWithCustomId",
         R"({"titleId":"VANTREL","customId":"x' OR '1'='1","createAccount":false})", false, 400,
         "AccountNotFound"},
    };
    for (const auto& c : cases) {
        const auto answer = Post(c.route, c.body, c.withTicket ? ticket_ : "");
        EXPECT_EQ(answer.status, c.status) << c.name;
        ASSERT_TRUE(answer.body.is_object()) << c.name;
        EXPECT_EQ(answer.body["error"], c.error) << c.name;
        EXPECT_EQ(answer.body["code"], c.status) << c.name;
        EXPECT_FALSE(answer.body["errorMessage"].get<std::string>().empty()) << c.name;
    }
    const auto typed =
        Post("SubtractUserVirtualCurrency", R"({"virtualCurrency":"CO","amount":"10"})", ticket_);
    EXPECT_TRUE(typed.body["errorDetails"].contains("amount")) << typed.body.dump();
    EXPECT_EQ(Balance(), 250);
    EXPECT_EQ(service_->GetStore().CountPlayers().Value(), 1);
}

TEST_F(BackendHttpServerTest, HugeBodiesAreRefusedBeforeTheyAreRead) {
    const std::string huge = R"({"data":{"k":")" + std::string(200 * 1024, 'x') + R"("}})";
    const auto answer = Post("UpdateUserData", huge, ticket_);
    EXPECT_EQ(answer.status, 413);
    EXPECT_EQ(answer.body["error"], "RequestTooLarge");
    EXPECT_TRUE(service_->GetStore().GetUserData(playerId_, {}).Value().data.empty());
    EXPECT_EQ(Post("GetUserInventory", "{}", ticket_).status, 200) << "the server goes on serving";
}

TEST_F(BackendHttpServerTest, SqlInADisplayNameIsStoredAsText) {
    const std::string name = "x');DROP TABLE players;--";
    const auto answer = Post("UpdateDisplayName", json{{"displayName", name}}.dump(), ticket_);
    ASSERT_EQ(answer.status, 200) << answer.body.dump();
    EXPECT_EQ(service_->GetStore().GetPlayer(playerId_).Value()->displayName, name);
    const auto profile = Post("GetPlayerProfile", json{{"playerId", playerId_}}.dump(), ticket_);
    EXPECT_EQ(profile.body["data"]["displayName"], name);
    EXPECT_EQ(Post("GetUserInventory", "{}", ticket_).body["data"]["virtualCurrency"]["CO"], 250);
    const auto friendly =
        Post("AddFriend", json{{"friendTitleDisplayName", "' OR 1=1 --"}}.dump(), ticket_);
    EXPECT_EQ(friendly.body["error"], "AccountNotFound");
}

TEST_F(BackendHttpServerTest, OtherPathsAndTheHealthAddress) {
    const auto health = client_->Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(json::parse(health->body)["status"], "ok");

    const auto nowhere = client_->Get("/v1/GetUserInventory");
    ASSERT_TRUE(nowhere);
    EXPECT_EQ(nowhere->status, 404);
    EXPECT_EQ(json::parse(nowhere->body, nullptr, false)["code"], 404);
    const auto deep = client_->Post("/v1/a/b/c", "{}", "application/json");
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->status, 404);
}

TEST_F(BackendHttpServerTest, ThePushRelayHandsOutATokensMessagesOnce) {
    const std::string token = device::PushHub::NewToken();
    ASSERT_EQ(Post("RegisterForPush",
                   json{{"deviceToken", token},
                        {"sendPushNotificationConfirmation", true},
                        {"confirmationMessage", "hello"}}
                       .dump(),
                   ticket_)
                  .status,
              200);
    const auto poll = [&](const json& body) {
        const auto result = client_->Post("/v1/push/Poll", body.dump(), "application/json");
        return std::make_pair(result ? result->status : 0,
                              result ? json::parse(result->body, nullptr, false) : json());
    };
    const auto [status, first] = poll({{"token", token}});
    EXPECT_EQ(status, 200);
    ASSERT_EQ(first["messages"].size(), 1u);
    EXPECT_EQ(first["messages"][0]["notification"]["body"], "hello");
    EXPECT_TRUE(poll({{"token", token}}).second["messages"].empty());
    EXPECT_EQ(poll({{"token", "bad"}}).first, 400);
    EXPECT_EQ(poll(json::array()).first, 400);
}

TEST_F(BackendHttpServerTest, AStoreFaultIsLoggedAndAnsweredWithoutItsDetails) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(sqlite_.Address().substr(7).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE currency_marks", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const auto answer =
        Post("AddUserVirtualCurrency",
             R"({"virtualCurrency":"CO","amount":280,"reason":"MatchReward"})", ticket_);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body["error"], "InternalError");
    EXPECT_EQ(answer.body.dump().find("currency_marks"), std::string::npos) << answer.body.dump();
    EXPECT_EQ(log_.Count({"[fault]", "currency_marks"}), 1u);
    EXPECT_EQ(Balance(), 250) << "the failed change was rolled back";
    EXPECT_EQ(Post("GetUserInventory", "{}", ticket_).status, 200) << "the server goes on serving";
}

TEST(BackendHttpServer, APortInUseIsAStartErrorNotACrash) {
    testing::SqliteTarget sqlite;
    BackendServiceConfig config;
    config.storeAddress = sqlite.Address();
    config.identityKey = device::IdentityKey{};
    auto service = BackendService::Open(std::move(config));
    ASSERT_TRUE(service.Ok());
    BackendHttpServer first(service.Value()->Api(), nullptr, {"127.0.0.1", 0, 1});
    ASSERT_TRUE(first.Start(nullptr));
    BackendHttpServer second(service.Value()->Api(), nullptr, {"127.0.0.1", first.Port(), 1});
    std::string error;
    EXPECT_FALSE(second.Start(&error));
    EXPECT_NE(error.find(std::to_string(first.Port())), std::string::npos) << error;
}

}  // namespace
}  // namespace vantrel::backend
