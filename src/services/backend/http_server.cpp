#include "services/backend/http_server.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "services/backend/backend_protocol.h"
#include "services/device/push_hub.h"

namespace vantrel::backend {

using nlohmann::json;

namespace {

constexpr const char* kJson = "application/json";
constexpr std::size_t kMaxPushBatch = 64;

void SendError(httplib::Response& response, int status, BackendErrorCode code,
               const std::string& message) {
    response.status = status;
    response.set_content(protocol::ErrorBody(MakeError(code, message), status), kJson);
}

}  // namespace

BackendHttpServer::BackendHttpServer(BackendApi& api, device::PushHub* pushRelay,
                                     HttpServerOptions options)
    : api_(api),
      push_(pushRelay),
      options_(std::move(options)),
      server_(std::make_unique<httplib::Server>()) {
    Routes();
}

BackendHttpServer::~BackendHttpServer() {
    Stop();
}

void BackendHttpServer::Routes() {
    httplib::Server& s = *server_;
    const std::size_t threads = options_.threads ? options_.threads : 1;
    s.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    s.set_payload_max_length(api_.MaxRequestBytes());
    // Each open keep-alive connection holds a worker while it waits for its next request; a
    // game client keeps several open. A short wait hands idle workers back quickly.
    s.set_keep_alive_timeout(1);
    s.set_keep_alive_max_count(1000);
    // The library's default adds SO_REUSEPORT, which would let a second server share the port
    // silently; reusing the address after a restart is all that is wanted.
    s.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    s.set_tcp_nodelay(true);  // small JSON answers must not wait for a delayed ACK
    s.set_read_timeout(options_.readTimeout);
    s.set_write_timeout(options_.writeTimeout);

    s.Get("/health", [this](const httplib::Request&, httplib::Response& response) {
        const auto ping = api_.Core().GetStore().Ping();
        response.status = ping ? 200 : 503;
        response.set_content(json{{"status", ping ? "ok" : "store unavailable"},
                                  {"store", std::string(api_.Core().GetStore().Kind())},
                                  {"protocol", protocol::kProtocolVersion}}
                                 .dump(),
                             kJson);
    });

    s.Post("/v1/push/Poll", [this](const httplib::Request& request, httplib::Response& response) {
        const json body = json::parse(request.body, nullptr, false);
        const auto token = body.is_object() ? body.find("token") : body.end();
        if (!body.is_object() || token == body.end() || !token->is_string() ||
            !device::PushHub::IsWellFormedToken(token->get<std::string>())) {
            return SendError(response, 400, BackendErrorCode::InvalidRequest,
                             "\"token\" must be a device token");
        }
        json messages = json::array();
        if (push_) {
            for (const auto& message : push_->Poll(token->get<std::string>(), kMaxPushBatch)) {
                messages.push_back(device::PushMessageToJson(message));
            }
        }
        response.set_content(
            json{{"messages", messages}}.dump(-1, ' ', false, json::error_handler_t::replace),
            kJson);
    });

    s.Post(R"(/v1/([A-Za-z]{1,64}))",
           [this](const httplib::Request& request, httplib::Response& response) {
               ApiRequest call;
               call.route = request.matches[1];
               call.body = request.body;
               call.sessionTicket = request.get_header_value(protocol::kTicketHeader);
               call.peerAddress = request.remote_addr;
               const ApiResponse answer = api_.Handle(call);
               response.status = answer.status;
               response.set_content(answer.body, kJson);
           });

    // Every other status the library produces (404, 413, 400 on a broken request) as JSON.
    s.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty()) return;
        const int status = response.status;
        const BackendErrorCode code = status == 413   ? BackendErrorCode::RequestTooLarge
                                      : status >= 500 ? BackendErrorCode::InternalError
                                                      : BackendErrorCode::InvalidRequest;
        const std::string message =
            status == 404   ? "No such address"
            : status == 413 ? "The request is too large"
                            : "The request was refused (HTTP " + std::to_string(status) + ")";
        response.set_content(protocol::ErrorBody(MakeError(code, message), status), kJson);
    });
    s.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            SendError(response, 500, BackendErrorCode::InternalError,
                      "The call failed inside the service");
        });
}

bool BackendHttpServer::Start(std::string* error) {
    if (thread_.joinable()) return true;
    httplib::Server& s = *server_;
    if (options_.port == 0) {
        port_ = s.bind_to_any_port(options_.bindAddress);
    } else {
        port_ = s.bind_to_port(options_.bindAddress, options_.port) ? options_.port : -1;
    }
    if (port_ <= 0) {
        if (error)
            *error =
                "cannot listen on " + options_.bindAddress + ":" + std::to_string(options_.port);
        port_ = 0;
        return false;
    }
    thread_ = std::thread([&s] { s.listen_after_bind(); });
    // The library has no ready signal; the socket is bound already, so wait only for the loop.
    for (int i = 0; i < 500 && !s.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

void BackendHttpServer::Stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
}

}  // namespace vantrel::backend
