/*
 * Sends backend calls as HTTP POSTs and turns what comes back into a TransportAnswer, keeping
 * connections for reuse. Send borrows a client from an idle list or builds a new one, posts, and
 * returns the client only after an answer came. Concurrent calls each hold a client of their own,
 * so the lock covers just the list and not the wait for the network.
 */
#include "services/backend/http_client.h"

#include <httplib.h>

#include <memory>
#include <mutex>
#include <vector>

namespace vantrel::backend {
namespace {

class HttpTransport final : public BackendTransport {
  public:
    HttpTransport(std::string baseUrl, HttpClientOptions options)
        : baseUrl_(std::move(baseUrl)), options_(options) {}

    TransportAnswer Send(protocol::Route route, const std::string& body,
                         const std::string& ticket) override {
        auto client = Borrow();
        // An address the library cannot use ends the call as undelivered with status 0, before the
        // network is tried.
        if (!client->is_valid())
            return TransportAnswer{false, 0, "", "not a usable address: " + baseUrl_};
        httplib::Headers headers;
        if (!ticket.empty()) headers.emplace(protocol::kTicketHeader, ticket);
        const auto answer = client->Post(("/" + protocol::RoutePath(route)).c_str(), headers, body,
                                         "application/json");
        // Only a missing answer counts as undelivered. A 404 or 500 is passed on with its status,
        // and its connection is still reused.
        if (!answer) return TransportAnswer{false, 0, "", httplib::to_string(answer.error())};
        TransportAnswer out{true, answer->status, answer->body, ""};
        GiveBack(std::move(client));
        return out;
    }

  private:
    // Kept-alive connections are reused between calls; a client that failed is dropped.
    std::unique_ptr<httplib::Client> Borrow() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                auto client = std::move(idle_.back());
                idle_.pop_back();
                return client;
            }
        }
        auto client = std::make_unique<httplib::Client>(baseUrl_);
        const auto connect =
            std::chrono::duration_cast<std::chrono::microseconds>(options_.connectTimeout);
        const auto read =
            std::chrono::duration_cast<std::chrono::microseconds>(options_.readTimeout);
        // The library takes whole seconds plus the remaining microseconds: 5250 ms becomes 5250000
        // us, passed as 5 and 250000.
        client->set_connection_timeout(connect.count() / 1000000, connect.count() % 1000000);
        client->set_read_timeout(read.count() / 1000000, read.count() % 1000000);
        client->set_write_timeout(read.count() / 1000000, read.count() % 1000000);
        client->set_keep_alive(true);
        client->set_tcp_nodelay(true);
        return client;
    }

    void GiveBack(std::unique_ptr<httplib::Client> client) {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(client));
    }

    std::string baseUrl_;
    HttpClientOptions options_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<httplib::Client>> idle_;
};

}  // namespace

HttpBackendClient::HttpBackendClient(platform::MainThreadQueue& queue, std::string baseUrl,
                                     BackendClientOptions options, HttpClientOptions http)
    : BackendClientBase(queue, std::make_unique<HttpTransport>(std::move(baseUrl), http),
                        std::move(options)) {}

}  // namespace vantrel::backend
