#pragma once
// A real guest account on a running vantrel-server's backend, for end-to-end tests whose
// clients log in to the room service with a backend session ticket.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "device/fake_main_thread_queue.h"
#include "services/backend/http_client.h"

namespace vantrel::testing {

/// Logs in (creating the account on first use) as the device `customId` at `backendUrl`
/// ("http://127.0.0.1:PORT") and returns the session ticket; empty, with a test failure, when
/// the backend refuses or does not answer.
inline std::string GuestTicket(const std::string& backendUrl, const std::string& customId) {
    FakeMainThreadQueue queue;
    backend::HttpBackendClient client(queue, backendUrl);
    platform::LoginWithCustomIdRequest request;
    request.customId = customId;
    request.createAccount = true;
    std::optional<std::string> ticket;
    client.LoginWithCustomId(
        request, [&](const platform::LoginResult& r) { ticket = r.sessionTicket; },
        [&](const platform::BackendError& e) {
            ADD_FAILURE() << "guest login of " << customId << ": " << e.errorMessage;
            ticket = "";
        });
    if (!queue.RunUntil([&] { return ticket.has_value(); })) ADD_FAILURE() << "no login answer for " << customId;
    return ticket.value_or("");
}

}  // namespace vantrel::testing
