// Bad requests to the backend's HTTP server get clear JSON errors and change nothing.

#include "services/backend/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "backend/backend_test_support.h"
#include "services/backend/backend_service.h"
#include "services/device/push_hub.h"

namespace vantrel::backend {
namespace {

using nlohmann::json;

// Runs the real service and HTTP server on a throwaway SQLite store, with one player already
// logged in and holding 250 CO. Tests act through Post and then read the store directly, so a
// wrong answer and a wrong stored state are caught separately.
class BackendHttpServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        service_ = testing::OpenTestService(sqlite_.Address(), log_.AsSink());
        ASSERT_TRUE(service_);
        server_ = std::make_unique<BackendHttpServer>(service_->Api(), &service_->Push(),
                                                      LoopbackHttpOptions(4));
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
        client_->set_read_timeout(10, 0);

        // The store starts empty, so this login also creates the account. Its ticket and player id
        // serve the rest of the test.
        const auto login =
            Post("LoginWithCustomId", R"({"titleId":"VANTREL","customId":"device-1"})");
        ASSERT_EQ(login.status, 200) << login.body;
        ticket_ = login.body["data"]["sessionTicket"];
        playerId_ = login.body["data"]["playerId"];
        // This grant brings the balance to 250 CO, the figure the tests later compare against to
        // show that a refused or failed call changed nothing.
        ASSERT_EQ(
            Post(
                "ExecuteCloudFunction",
                R"({"functionName":"AddUserVirtualCurrency","functionParameter":{"rewardType":"Guest_Type"}})",
                ticket_)
                .status,
            200);
    }
    // The server was built on the service's Api and Push, so it must be gone before the service
    // is. The client goes first, which closes its connection before the server shuts down.
    void TearDown() override {
        client_.reset();
        server_.reset();
        service_.reset();
    }

    // A status of 0 means that no HTTP answer came back at all.
    struct Answer {
        int status = 0;
        json body;
    };
    // Parsing runs with exceptions off, so a body that is not JSON becomes a discarded value and
    // fails the caller's checks instead of throwing here. An empty ticket sends no X-Authorization
    // header.
    Answer Post(const std::string& route, const std::string& body, const std::string& ticket = "") {
        httplib::Headers headers;
        if (!ticket.empty()) headers.emplace("X-Authorization", ticket);
        const auto result =
            client_->Post(("/v1/" + route).c_str(), headers, body, "application/json");
        if (!result) return {};
        return {result->status, json::parse(result->body, nullptr, false)};
    }
    // Reads the store without going through HTTP. at() throws if the player has no CO balance, so
    // this relies on the grant made in SetUp.
    std::int64_t Balance() { return service_->GetStore().GetBalances(playerId_).Value().at("CO"); }

    // Declaration order matters: the service's log sink points into log_ and its database lies in
    // the folder of sqlite_, so both must outlive service_. Members are destroyed in reverse
    // order, which keeps this true even when SetUp stops early.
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
    // Each row breaks one rule, and the expected error is the JSON "error" name. In the last row
    // createAccount is false, so the login can succeed only by matching a stored account. If the
    // quote ended the SQL literal, the OR would match device-1; AccountNotFound shows that the id
    // was compared as plain text.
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
        // This must stop the test before the lookups below, because indexing a JSON value that is
        // not an object by key throws.
        ASSERT_TRUE(answer.body.is_object()) << c.name;
        EXPECT_EQ(answer.body["error"], c.error) << c.name;
        EXPECT_EQ(answer.body["code"], c.status) << c.name;
        EXPECT_FALSE(answer.body["errorMessage"].get<std::string>().empty()) << c.name;
    }
    // Sends the wrong-type case again to check that errorDetails names the offending field, which
    // the table does not cover.
    const auto typed =
        Post("SubtractUserVirtualCurrency", R"({"virtualCurrency":"CO","amount":"10"})", ticket_);
    EXPECT_TRUE(typed.body["errorDetails"].contains("amount")) << typed.body.dump();
    // Covers all the cases at once: no coins were added or taken, and neither failed login left a
    // second player behind.
    EXPECT_EQ(Balance(), 250);
    EXPECT_EQ(service_->GetStore().CountPlayers().Value(), 1);
}

TEST_F(BackendHttpServerTest, HugeBodiesAreRefusedBeforeTheyAreRead) {
    // The value alone is 200 * 1024 = 204800 bytes. The JSON is well formed and the ticket valid,
    // so size is the only ground for refusal.
    const std::string huge = R"({"data":{"k":")" + std::string(200 * 1024, 'x') + R"("}})";
    const auto answer = Post("UpdateUserData", huge, ticket_);
    EXPECT_EQ(answer.status, 413);
    EXPECT_EQ(answer.body["error"], "RequestTooLarge");
    // An empty user data set shows that the refused body was not stored, not even in part.
    EXPECT_TRUE(service_->GetStore().GetUserData(playerId_, {}).Value().data.empty());
    EXPECT_EQ(Post("GetUserInventory", "{}", ticket_).status, 200) << "the server goes on serving";
}

TEST_F(BackendHttpServerTest, SqlInADisplayNameIsStoredAsText) {
    const std::string name = "x');DROP TABLE players;--";
    // The body is built with json::dump so that the name arrives exactly as written, whatever
    // characters it holds.
    const auto answer = Post("UpdateDisplayName", json{{"displayName", name}}.dump(), ticket_);
    ASSERT_EQ(answer.status, 200) << answer.body.dump();
    // The name is checked in the store and again through GetPlayerProfile, so a change made on the
    // way in or on the way out would show.
    EXPECT_EQ(service_->GetStore().GetPlayer(playerId_).Value()->displayName, name);
    const auto profile = Post("GetPlayerProfile", json{{"playerId", playerId_}}.dump(), ticket_);
    EXPECT_EQ(profile.body["data"]["displayName"], name);
    EXPECT_EQ(Post("GetUserInventory", "{}", ticket_).body["data"]["virtualCurrency"]["CO"], 250);
    // Here the hostile text is a search term. If it were run as SQL it would match every player;
    // as text it matches nobody.
    const auto friendly =
        Post("AddFriend", json{{"friendTitleDisplayName", "' OR 1=1 --"}}.dump(), ticket_);
    EXPECT_EQ(friendly.body["error"], "AccountNotFound");
}

TEST_F(BackendHttpServerTest, OtherPathsAndTheHealthAddress) {
    const auto health = client_->Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(json::parse(health->body)["status"], "ok");

    // GetUserInventory exists, but only as a POST. A GET to it counts as an unknown address and
    // gets 404, with the same code repeated in the JSON body.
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
    // Asking for a confirmation puts one message in the queue for this token, which gives the
    // polls below something to fetch.
    ASSERT_EQ(Post("RegisterForPush",
                   json{{"deviceToken", token},
                        {"sendPushNotificationConfirmation", true},
                        {"confirmationMessage", "hello"}}
                       .dump(),
                   ticket_)
                  .status,
              200);
    // Polling sends no session ticket; the device token in the body is all that picks the
    // messages. A missing answer gives status 0 and a null body.
    const auto poll = [&](const json& body) {
        const auto result = client_->Post("/v1/push/Poll", body.dump(), "application/json");
        return std::make_pair(result ? result->status : 0,
                              result ? json::parse(result->body, nullptr, false) : json());
    };
    const auto [status, first] = poll({{"token", token}});
    EXPECT_EQ(status, 200);
    ASSERT_EQ(first["messages"].size(), 1u);
    EXPECT_EQ(first["messages"][0]["notification"]["body"], "hello");
    // The first poll took the message out of the queue, so the same token now gets an empty list
    // and not a repeat.
    EXPECT_TRUE(poll({{"token", token}}).second["messages"].empty());
    // A malformed token and a body that is not an object are both refused with 400, which keeps
    // them apart from a good token that merely has no messages.
    EXPECT_EQ(poll({{"token", "bad"}}).first, 400);
    EXPECT_EQ(poll(json::array()).first, 400);
}

TEST_F(BackendHttpServerTest, AStoreFaultIsLoggedAndAnsweredWithoutItsDetails) {
    sqlite3* db = nullptr;
    // Address() is "sqlite:" plus the file path, and that prefix is 7 characters long, so
    // substr(7) leaves the path. A second connection then drops a table under the running service
    // to force a genuine store fault.
    ASSERT_EQ(sqlite3_open(sqlite_.Address().substr(7).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE currency_marks", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const auto answer =
        Post("AddUserVirtualCurrency",
             R"({"virtualCurrency":"CO","amount":280,"reason":"MatchReward"})", ticket_);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body["error"], "InternalError");
    // The table name may appear in the log but not in the answer, so the client learns only that
    // something failed while the operator still gets the cause.
    EXPECT_EQ(answer.body.dump().find("currency_marks"), std::string::npos) << answer.body.dump();
    EXPECT_EQ(log_.Count({"[fault]", "currency_marks"}), 1u);
    // Had the 280 been kept despite the fault, the balance would be 530.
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
    BackendHttpServer first(service.Value()->Api(), nullptr, LoopbackHttpOptions(1));
    ASSERT_TRUE(first.Start(nullptr));
    HttpServerOptions same = LoopbackHttpOptions(1);
    // Reuses the port the first server is actually listening on. That server must stay alive until
    // the second Start has failed, or the port would be free again.
    same.port = first.Port();
    BackendHttpServer second(service.Value()->Api(), nullptr, same);
    std::string error;
    EXPECT_FALSE(second.Start(&error));
    EXPECT_NE(error.find(std::to_string(first.Port())), std::string::npos) << error;
}


// Connections that misbehave, at the socket level. -------------------------------------------

/// A plain TCP connection to the server, for clients that no HTTP library would be.
class RawConnection {
  public:
    // A failed connect leaves fd_ at -1 and does not throw; connected() reports it, and the
    // destructor then has nothing to close.
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    // True only if the kernel took all the bytes in one call. MSG_NOSIGNAL matters because some
    // tests write to connections the server may have closed, and the resulting SIGPIPE would
    // otherwise end the whole test process.
    bool Send(std::string_view bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    /// What arrives within `ms`; stops early once the peer closes (closed() is then true) or,
    /// with `untilAnswer`, once a JSON answer has arrived whole.
    std::string Read(int ms, bool untilAnswer = false) {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            // The wait shrinks with each pass so that steady small arrivals cannot stretch the
            // total beyond `ms`. Time may run out between the loop check and this line, and a
            // negative timeout would make poll wait without limit, hence the floor of 0.
            if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) break;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // Zero is an orderly close by the peer and a negative value an error such as a reset;
            // both count as closed.
            if (n <= 0) {
                closed_ = true;
                break;
            }
            out.append(buffer, static_cast<std::size_t>(n));
            // An answer counts as whole once the blank line after its headers is in and the last
            // byte is a closing brace. Without this stop, a kept-alive connection would hold the
            // caller for the full `ms`.
            if (untilAnswer && out.find("\r\n\r\n") != std::string::npos && out.back() == '}') break;
        }
        return out;
    }
    bool closed() const { return closed_; }
    bool connected() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    // Set only by Read, so a close by the server goes unnoticed until the next Read, and Send does
    // not update it.
    bool closed_ = false;
};

// Like the fixture above, but with no login and no push hub, and the server starts only when the
// test calls Open, since each test needs its own limits. Call Open before Health, which uses the
// server's port.
class BackendHttpServerLimits : public ::testing::Test {
  protected:
    void Open(HttpServerOptions options) {
        service_ = testing::OpenTestService(sqlite_.Address(), log_.AsSink());
        ASSERT_TRUE(service_);
        server_ = std::make_unique<BackendHttpServer>(service_->Api(), nullptr, std::move(options));
        ASSERT_TRUE(server_->Start(nullptr));
    }
    // Opens a new connection for each call, so it counts against the per-address cap and cannot be
    // helped by an older connection. Returns 0 when no answer arrives.
    int Health() {
        httplib::Client client("127.0.0.1", server_->Port());
        client.set_read_timeout(5, 0);
        const auto answer = client.Get("/health");
        return answer ? answer->status : 0;
    }

    testing::SqliteTarget sqlite_;
    testing::LogCapture log_;
    std::unique_ptr<BackendService> service_;
    std::unique_ptr<BackendHttpServer> server_;
};

TEST_F(BackendHttpServerLimits, SlowClientsHoldNoThreadAndAreCutAtTheWholeRequestDeadline) {
    HttpServerOptions options = LoopbackHttpOptions(1);  // one request thread only
    options.requestDeadline = std::chrono::milliseconds(400);
    Open(options);
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server_->Port()));
        // The blank line that ends the headers is left out, so the server goes on waiting for the
        // rest of all eight requests.
        ASSERT_TRUE(slow.back()->Send("POST /v1/LoginWithCustomId HTTP/1.1\r\nHost: x\r\n"));
    }
    EXPECT_EQ(Health(), 200) << "the one request thread is free while slow clients send";
    // One more byte every 100 ms keeps every read short, yet the whole request is late.
    bool allCut = false;
    // Each of the 8 connections is read for 100 / 8 = 12 ms, so a full round takes about 96 ms. A
    // hundred rounds allow nearly 10 s for a 400 ms deadline, which leaves room for a slow
    // machine.
    for (int tick = 0; tick < 100 && !allCut; ++tick) {
        allCut = true;
        for (auto& connection : slow) {
            if (!connection->closed()) {
                connection->Send("X");
                connection->Read(100 / static_cast<int>(slow.size()));
            }
            // Counts a connection closed in this round or an earlier one, so the loop ends only
            // when all eight are cut.
            allCut = allCut && connection->closed();
        }
    }
    EXPECT_TRUE(allCut) << "every slow connection was closed at its deadline";
    EXPECT_EQ(Health(), 200);
    // Checked as at least one because the exact number of timeouts is not what this test is about.
    EXPECT_GE(service_->GetMetrics().Counter("vantrel_http_connection_events_total",
                                             "event=\"timeouts\""),
              1.0)
        << service_->GetMetrics().Render();
}

TEST_F(BackendHttpServerLimits, AnAddressOverItsCapGetsA503AndTheNextConnectionWorksAgain) {
    HttpServerOptions options = LoopbackHttpOptions(2);
    options.maxConnectionsPerAddress = 2;
    Open(options);
    // Held by pointer so that it can be closed in the middle of the test, while the second stays
    // open to the end.
    auto first = std::make_unique<RawConnection>(server_->Port());
    RawConnection second(server_->Port());
    ASSERT_TRUE(first->Send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Waiting for each answer proves that the server has accepted and counted both connections
    // before the third one arrives.
    ASSERT_NE(first->Read(2000, true).find("200 OK"), std::string::npos);
    ASSERT_TRUE(second.Send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_NE(second.Read(2000, true).find("200 OK"), std::string::npos);

    RawConnection third(server_->Port());
    // The third connection sends nothing, so the 503 must come from connecting alone, before any
    // request is read.
    const std::string refused = third.Read(2000);
    EXPECT_NE(refused.find("HTTP/1.1 503"), std::string::npos) << refused;
    EXPECT_NE(refused.find("\"ServiceUnavailable\""), std::string::npos) << refused;
    EXPECT_TRUE(third.closed());

    // Frees one of the two places. The second connection still holds the other, so Health can
    // succeed only if the server has noticed this close.
    first.reset();
    bool served = false;
    for (int i = 0; i < 50 && !served; ++i) {  // the server sees the close a moment later
        served = Health() == 200;
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(served);
}

TEST_F(BackendHttpServerLimits, AKeptAliveConnectionServesItsLimitThenCloses) {
    HttpServerOptions options = LoopbackHttpOptions(2);
    options.maxRequestsPerConnection = 2;
    Open(options);
    RawConnection connection(server_->Port());
    const std::string request = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_TRUE(connection.Send(request));
    const std::string one = connection.Read(1000, true);
    EXPECT_NE(one.find("200 OK"), std::string::npos);
    // One request remains of the limit of 2, so the server must not announce a close yet.
    EXPECT_EQ(one.find("Connection: close"), std::string::npos) << one;
    ASSERT_TRUE(connection.Send(request));
    // Reads on past the answer until the server closes, since the close itself is checked below; 3
    // s is only the upper bound.
    const std::string two = connection.Read(3000);
    EXPECT_NE(two.find("200 OK"), std::string::npos);
    EXPECT_NE(two.find("Connection: close"), std::string::npos) << two;
    EXPECT_TRUE(connection.closed());
}

TEST_F(BackendHttpServerLimits, BrokenHttpGetsA400AndAnIdleConnectionIsClosedAfterItsTimeout) {
    HttpServerOptions options = LoopbackHttpOptions(2);
    options.idleTimeout = std::chrono::milliseconds(300);
    Open(options);
    RawConnection broken(server_->Port());
    ASSERT_TRUE(broken.Send("NOT HTTP AT ALL\r\n\r\n"));
    // Sent with no valid request line, this still gets a JSON error in a proper HTTP answer, not
    // just a dropped connection.
    const std::string answer = broken.Read(2000);
    EXPECT_NE(answer.find("HTTP/1.1 400"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"InvalidRequest\""), std::string::npos) << answer;

    RawConnection idle(server_->Port());
    ASSERT_TRUE(idle.Send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_NE(idle.Read(1000, true).find("200 OK"), std::string::npos);
    // The text is ignored; this read only gives the 300 ms idle timeout time to pass and notices
    // the close.
    idle.Read(3000);
    EXPECT_TRUE(idle.closed()) << "the kept-alive connection was closed after its idle time";
}

TEST_F(BackendHttpServerLimits, AnswersCarryTheRequestIdThatTheLogsAndTheMetricsShow) {
    HttpServerOptions options = LoopbackHttpOptions(2);
    testing::LogCapture access;
    std::mutex idsMutex;
    std::vector<std::string> accessIds;
    // Runs on the server's side, so the list needs its own lock. The id is taken from
    // CurrentRequestId() inside the sink, which shows that it is still set when the access line is
    // written.
    options.accessLog = [&](LogLevel level, std::string_view category, std::string_view text) {
        access.AsSink()(level, category, text);
        std::lock_guard lock(idsMutex);
        accessIds.emplace_back(CurrentRequestId());
    };
    Open(options);
    httplib::Client client("127.0.0.1", server_->Port());
    const auto login = client.Post("/v1/LoginWithCustomId", {{"X-Request-Id", "trace-42"}},
                                   R"({"titleId":"VANTREL","customId":"metrics-1"})",
                                   "application/json");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200);
    EXPECT_EQ(login->get_header_value("X-Request-Id"), "trace-42");
    // Spaces and quotes make this id unusable, so the server answers with one of its own, 16
    // characters long, instead of echoing it.
    const auto unusable = client.Get("/health", {{"X-Request-Id", "has spaces and \"quotes\""}});
    ASSERT_TRUE(unusable);
    const std::string replaced = unusable->get_header_value("X-Request-Id");
    EXPECT_EQ(replaced.size(), 16u) << replaced;
    EXPECT_TRUE(IsUsableRequestId(replaced));

    EXPECT_EQ(access.Count({"[access]", "target=/v1/LoginWithCustomId", "status=200"}), 1u);
    {
        std::lock_guard lock(idsMutex);
        // One access line per request, in the order sent: first the login with the client's id,
        // then the health check with the replacement.
        ASSERT_EQ(accessIds.size(), 2u);
        EXPECT_EQ(accessIds[0], "trace-42");
        EXPECT_EQ(accessIds[1], replaced);
    }

    const auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 200);
    // rfind with position 0 tests for a prefix, so parameters such as a charset may follow.
    EXPECT_EQ(metrics->get_header_value("Content-Type").rfind("text/plain; version=0.0.4", 0), 0u);
    // The counts of 1 hold because this test has made just one login and one health request.
    // Calling Health() before this point would raise the health figures. The "+Inf" bucket takes
    // in every duration, so it equals the number of requests however slow they were.
    for (const char* line :
         {"# TYPE vantrel_http_requests_total counter",
          "vantrel_http_requests_total{route=\"LoginWithCustomId\",status=\"200\"} 1",
          "vantrel_http_requests_total{route=\"health\",status=\"200\"} 1",
          "vantrel_http_request_duration_seconds_bucket{route=\"health\",le=\"+Inf\"} 1",
          "vantrel_store_operation_duration_seconds_count{operation=\"LoginWithIdentity\"} 1",
          "# TYPE vantrel_http_open_connections gauge"}) {
        EXPECT_NE(metrics->body.find(line), std::string::npos) << line << "\n" << metrics->body;
    }
}

}  // namespace
}  // namespace vantrel::backend
