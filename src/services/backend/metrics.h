#pragma once
// The backend's counters for operators, served as GET /metrics in the Prometheus text format
// (version 0.0.4): requests by route and status, their latencies, errors, coins granted by
// reason, time spent in the store by operation, and the HTTP server's connections.
//
// Thread-safe; every call takes one short lock. Label values come from the service's own
// vocabulary (route names, ledger reasons, store operations), never from raw request text, so the
// number of series stays bounded.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::backend {

class Metrics {
  public:
    /// One answered HTTP request: its route label ("LoginWithCustomId", "health", "other"...),
    /// status and latency in seconds.
    void ObserveRequest(std::string_view route, int status, double seconds);
    /// Coins added to a balance, by the ledger's reason ("grant:DAILY", "refund", "referral"...).
    void AddCoinsGranted(std::string_view reason, std::int64_t amount);
    /// One store operation and the time it took, in seconds.
    void ObserveStore(std::string_view operation, double seconds);
    /// One commit of SQLite's writer and the number of writes it made durable together.
    void ObserveGroupCommit(std::size_t writes);
    /// A counter of the HTTP server: "accepted", "refused_address_cap", "refused_server_cap",
    /// "timeouts", "bad_requests", "overloaded".
    void CountConnectionEvent(std::string_view event);
    /// The number of open HTTP connections now.
    void SetOpenConnections(std::int64_t open);

    /// The whole exposition text.
    std::string Render() const;

    /// For tests: a counter's value (0 when absent), e.g.
    /// Counter("vantrel_coins_granted_total", "reason=\"refund\"").
    double Counter(const std::string& name, const std::string& labels) const;

  private:
    struct Histogram {
        std::vector<std::uint64_t> buckets;  // cumulative counts are computed when rendering
        std::uint64_t count = 0;
        double sum = 0;
    };
    void Observe(const std::string& name, const std::string& labels, double seconds);

    mutable std::mutex mutex_;
    // name -> labels -> value
    std::map<std::string, std::map<std::string, double>> counters_;
    std::map<std::string, std::map<std::string, Histogram>> histograms_;
    std::int64_t openConnections_ = 0;
};

}  // namespace vantrel::backend
