/*
 * Splits an address into the origin the HTTP client connects to and the path it asks for, then
 * performs one GET with limits on time and size. Get gives that blocking work to a worker thread
 * and posts the answer to the main thread queue, where the callback runs. Both routes go through
 * GetNow, which reports a request without an answer in the error text.
 */
#include "services/device/web_probe.h"

#include <httplib.h>

#include <optional>

namespace vantrel::device {
namespace {

constexpr std::size_t kMaxBody = 1 << 20;

struct SplitUrl {
    std::string origin;  // scheme://host[:port]
    std::string path;    // starts with '/'
};

std::optional<SplitUrl> Split(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return std::nullopt;
    const std::string name = url.substr(0, scheme);
    if (name != "http" && name != "https") return std::nullopt;
    const auto slash = url.find('/', scheme + 3);
    SplitUrl out;
    out.origin = url.substr(0, slash);
    out.path = slash == std::string::npos ? "/" : url.substr(slash);
    // An empty host leaves only the scheme and its separator. For http, scheme is 4 and the origin
    // is then 7 characters long, which is not more than 4 + 3.
    if (out.origin.size() <= scheme + 3) return std::nullopt;
    for (const char c : url) {
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return std::nullopt;
    }
    return out;
}

}  // namespace

WebProbe::WebProbe(platform::MainThreadQueue& queue)
    : queue_(queue), workers_(std::make_unique<WorkerPool>(2)) {}

platform::WebResponse WebProbe::GetNow(const std::string& url, std::chrono::milliseconds timeout) {
    platform::WebResponse response;
    const auto split = Split(url);
    if (!split) {
        response.error = "unsupported address: " + url;
        return response;
    }
    httplib::Client client(split->origin);
    if (!client.is_valid()) {
        response.error = "unsupported address: " + url;
        return response;
    }
    // The client takes whole seconds and the remainder in microseconds: 2500 ms becomes 2 and
    // 500000.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout - seconds);
    client.set_connection_timeout(seconds.count(), micros.count());
    client.set_read_timeout(seconds.count(), micros.count());
    client.set_write_timeout(seconds.count(), micros.count());
    client.set_follow_location(true);
    std::string body;
    bool tooLarge = false;
    // Returning false ends the transfer and makes the whole request count as failed, so tooLarge
    // is needed below to tell this case from a network error.
    const auto answer = client.Get(split->path, [&](const char* data, std::size_t length) {
        if (body.size() + length > kMaxBody) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (!answer) {
        response.error = tooLarge ? "answer larger than 1 MiB" : httplib::to_string(answer.error());
        return response;
    }
    response.status = answer->status;
    // A 404 is still an answer: status and body are filled in, but ok is false.
    response.ok = answer->status >= 200 && answer->status < 300;
    response.body = std::move(body);
    return response;
}

void WebProbe::Get(const std::string& url, std::chrono::milliseconds timeout,
                   std::function<void(const platform::WebResponse& response)> onDone) {
    workers_->Submit([this, url, timeout, onDone = std::move(onDone)](bool run) {
        if (!run) return;
        auto response = GetNow(url, timeout);
        queue_.Post([onDone, response = std::move(response)] {
            if (onDone) onDone(response);
        });
    });
}

}  // namespace vantrel::device
