#pragma once
// Real guest accounts on a running vantrel-server's backend, for end-to-end tests whose
// clients log in to the room service with a backend session ticket.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "device/fake_main_thread_queue.h"
#include "services/backend/http_client.h"

namespace vantrel::testing {

/// One logged-in player: its backend client (answers run inside queue.RunUntil) and who it is.
struct GuestLogin {
    FakeMainThreadQueue queue;
    std::unique_ptr<backend::HttpBackendClient> client;
    std::string playerId;
    std::string ticket;  // empty when the login failed (the test has failed then)
};

/// Logs in (creating the account on first use) as the device `customId` at `backendUrl`
/// ("http://127.0.0.1:PORT").
inline std::unique_ptr<GuestLogin> LogInAsGuest(const std::string& backendUrl, const std::string& customId) {
    auto login = std::make_unique<GuestLogin>();
    login->client = std::make_unique<backend::HttpBackendClient>(login->queue, backendUrl);
    platform::LoginWithCustomIdRequest request;
    request.customId = customId;
    request.createAccount = true;
    bool answered = false;
    login->client->LoginWithCustomId(
        request,
        [&](const platform::LoginResult& r) {
            login->playerId = r.playerId;
            login->ticket = r.sessionTicket;
            answered = true;
        },
        [&](const platform::BackendError& e) {
            ADD_FAILURE() << "guest login of " << customId << ": " << e.errorMessage;
            answered = true;
        });
    if (!login->queue.RunUntil([&] { return answered; })) ADD_FAILURE() << "no login answer for " << customId;
    return login;
}

/// The session ticket of a guest login as `customId`.
inline std::string GuestTicket(const std::string& backendUrl, const std::string& customId) {
    return LogInAsGuest(backendUrl, customId)->ticket;
}

}  // namespace vantrel::testing
