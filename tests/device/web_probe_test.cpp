/*
 * Tests the web probe against a real HTTP server running on a thread of its own, on a local port.
 * The fixture starts the server before each test and stops it afterwards. Its `Probe` helper turns
 * the asynchronous request into a plain call by draining the queue until the answer arrives, so
 * the tests simply compare status, body and error.
 */
#include "services/device/web_probe.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "device/fake_main_thread_queue.h"

namespace vantrel::device {
namespace {

class WebProbeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_.Get("/health", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("{}", "application/json");
        });
        server_.Get("/broken",
                    [](const httplib::Request&, httplib::Response& r) { r.status = 503; });
        server_.Get("/slow", [](const httplib::Request&, httplib::Response& r) {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            r.set_content("late", "text/plain");
        });
        // Binding comes before the thread starts, so the port is known by the time `Url` needs it.
        // `listen_after_bind` then blocks that thread until the server is stopped.
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override {
        // Stopping makes the listening call return; joining first would wait forever.
        server_.stop();
        thread_.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    platform::WebResponse Probe(const std::string& url, std::chrono::milliseconds timeout) {
        std::optional<platform::WebResponse> answer;
        probe_.Get(url, timeout, [&](const platform::WebResponse& r) { answer = r; });
        EXPECT_TRUE(queue_.RunUntil([&] { return answer.has_value(); }));
        return answer.value_or(platform::WebResponse{});
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    testing::FakeMainThreadQueue queue_;
    // Declared after the queue it is built with, so it is destroyed first.
    WebProbe probe_{queue_};
};

TEST_F(WebProbeTest, ReportsAReachableAddressAsOk) {
    const auto answer = Probe(Url("/health"), std::chrono::seconds(2));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "{}");
}

TEST_F(WebProbeTest, ReportsFailuresWithAReason) {
    struct Case {
        const char* name;
        std::string url;
        int status;
    };
    const Case cases[] = {
        {"server error", Url("/broken"), 503},
        {"too slow", Url("/slow"), 0},
        {"nothing listening", "http://127.0.0.1:1/health", 0},
        {"not an address", "not a url", 0},
        {"unsupported scheme", "ftp://127.0.0.1/health", 0},
    };
    for (const auto& c : cases) {
        // 300 ms is well short of the 800 ms that `/slow` takes, so that case runs out of time.
        const auto answer = Probe(c.url, std::chrono::milliseconds(300));
        EXPECT_FALSE(answer.ok) << c.name;
        EXPECT_EQ(answer.status, c.status) << c.name;
        // Status 0 means no HTTP answer came, so the error text is the only explanation; a 503
        // speaks for itself.
        if (c.status == 0) {
            EXPECT_FALSE(answer.error.empty()) << c.name;
        }
    }
}

}  // namespace
}  // namespace vantrel::device
