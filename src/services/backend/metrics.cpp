/*
 * Collects counters and latency histograms in nested maps, keyed by metric name and then by the
 * finished label text, and prints them all as one exposition. The recording methods build the
 * label text and update the maps under mutex_; Render walks kFamilies under the same lock, so a
 * scrape sees one consistent state. The open connection count is a plain number outside those maps
 * and is printed last.
 */
#include "services/backend/metrics.h"

#include <cstdio>

namespace vantrel::backend {
namespace {

// Seconds; covers a cached read (well under a millisecond) to a stalled request.
constexpr double kBuckets[] = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                               0.05,   0.1,   0.25,   0.5,   1,     2.5,   5, 10};
// 14 bounds. They must stay in ascending order, because Observe stops at the first one that fits
// and Render adds the buckets up from left to right.
constexpr std::size_t kBucketCount = sizeof kBuckets / sizeof kBuckets[0];

struct Family {
    const char* name;
    const char* type;
    const char* help;
};
// Render looks up these names and no others in the maps, so a new metric needs an entry here
// spelled exactly as in the method that records it; otherwise it is counted but not printed.
constexpr Family kFamilies[] = {
    {"vantrel_http_requests_total", "counter", "HTTP requests answered, by route and status."},
    {"vantrel_http_request_errors_total", "counter",
     "HTTP requests answered with a status of 400 or more, by route and status."},
    {"vantrel_http_request_duration_seconds", "histogram",
     "Time from a request's last byte to its answer, by route."},
    {"vantrel_http_connection_events_total", "counter",
     "HTTP connections accepted, refused or closed for misbehaving, by event."},
    {"vantrel_coins_granted_total", "counter", "Coins added to balances, by ledger reason."},
    {"vantrel_store_group_commits_total", "counter",
     "Commits of the SQLite writer (each one sync to the disk)."},
    {"vantrel_store_group_commit_writes_total", "counter",
     "Writes made durable by the SQLite writer's commits."},
    {"vantrel_store_operation_duration_seconds", "histogram",
     "Time spent in the store, by operation (waiting included)."},
};

/// A label value with quotes, backslashes and newlines escaped.
std::string Escape(std::string_view value) {
    std::string out;
    for (const char c : value) {
        if (c == '\\' || c == '"') out += '\\';
        // A raw newline would end the sample line in the middle of a label, so it becomes a
        // backslash and an n, and the byte itself is skipped.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

// 17 significant digits let a double be read back unchanged, at the price of texts like
// 0.10000000000000001 for 0.1.
std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Series without labels are stored under the empty string and print as the bare metric name.
std::string Braced(const std::string& labels) {
    return labels.empty() ? "" : "{" + labels + "}";
}

}  // namespace

// A 404 raises both the total and the error counter under the same labels. The duration leaves the
// status out, which keeps one histogram per route.
void Metrics::ObserveRequest(std::string_view route, int status, double seconds) {
    const std::string labels =
        "route=\"" + Escape(route) + "\",status=\"" + std::to_string(status) + "\"";
    std::lock_guard lock(mutex_);
    counters_["vantrel_http_requests_total"][labels] += 1;
    if (status >= 400) counters_["vantrel_http_request_errors_total"][labels] += 1;
    Observe("vantrel_http_request_duration_seconds", "route=\"" + Escape(route) + "\"", seconds);
}

void Metrics::AddCoinsGranted(std::string_view reason, std::int64_t amount) {
    // A Prometheus counter may not go down, so spends and zero amounts are dropped.
    if (amount <= 0) return;
    std::lock_guard lock(mutex_);
    counters_["vantrel_coins_granted_total"]["reason=\"" + Escape(reason) + "\""] +=
        static_cast<double>(amount);
}

void Metrics::ObserveStore(std::string_view operation, double seconds) {
    std::lock_guard lock(mutex_);
    Observe("vantrel_store_operation_duration_seconds",
            "operation=\"" + Escape(operation) + "\"", seconds);
}

// Dividing the second counter by the first gives the average batch: commits of 3 and 5 writes
// leave 2 and 8, so 4 writes per commit.
void Metrics::ObserveGroupCommit(std::size_t writes) {
    std::lock_guard lock(mutex_);
    counters_["vantrel_store_group_commits_total"][""] += 1;
    counters_["vantrel_store_group_commit_writes_total"][""] += static_cast<double>(writes);
}

void Metrics::CountConnectionEvent(std::string_view event) {
    std::lock_guard lock(mutex_);
    counters_["vantrel_http_connection_events_total"]["event=\"" + Escape(event) + "\""] += 1;
}

void Metrics::SetOpenConnections(std::int64_t open) {
    std::lock_guard lock(mutex_);
    openConnections_ = open;
}

// The caller must hold mutex_; it is not recursive, so locking here again would deadlock.
void Metrics::Observe(const std::string& name, const std::string& labels, double seconds) {
    Histogram& h = histograms_[name][labels];
    if (h.buckets.empty()) h.buckets.assign(kBucketCount, 0);
    for (std::size_t i = 0; i < kBucketCount; ++i) {
        // Each value goes into the first bucket that holds it: 0.003 s lands in the 0.005 one. A
        // value above 10 s fits none and shows up in count and sum alone.
        if (seconds <= kBuckets[i]) {
            ++h.buckets[i];
            break;
        }
    }
    ++h.count;
    h.sum += seconds;
}

// `labels` must match the stored text exactly, with the same label order, quoting and escaping.
// The lookups use find so that asking for an absent series does not create it.
double Metrics::Counter(const std::string& name, const std::string& labels) const {
    std::lock_guard lock(mutex_);
    const auto family = counters_.find(name);
    if (family == counters_.end()) return 0;
    const auto it = family->second.find(labels);
    return it == family->second.end() ? 0 : it->second;
}

std::string Metrics::Render() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const Family& family : kFamilies) {
        out += std::string("# HELP ") + family.name + " " + family.help + "\n";
        out += std::string("# TYPE ") + family.name + " " + family.type + "\n";
        if (const auto it = counters_.find(family.name); it != counters_.end()) {
            for (const auto& [labels, value] : it->second) {
                out += family.name + Braced(labels) + " " + Number(value) + "\n";
            }
        }
        if (const auto it = histograms_.find(family.name); it != histograms_.end()) {
            for (const auto& [labels, h] : it->second) {
                const std::string prefix = labels.empty() ? "" : labels + ",";
                // Prometheus buckets include all smaller ones. One value each in the 0.001 and
                // 0.005 buckets prints 0, 1, 1, 2 for the first four bounds and 2 from there on.
                std::uint64_t cumulative = 0;
                for (std::size_t i = 0; i < kBucketCount; ++i) {
                    cumulative += h.buckets[i];
                    out += std::string(family.name) + "_bucket{" + prefix + "le=\"" +
                           Number(kBuckets[i]) + "\"} " + std::to_string(cumulative) + "\n";
                }
                // The +Inf bucket takes the total count, which brings in the values above the last
                // bound and makes it equal to _count.
                out += std::string(family.name) + "_bucket{" + prefix + "le=\"+Inf\"} " +
                       std::to_string(h.count) + "\n";
                out += std::string(family.name) + "_sum" + Braced(labels) + " " + Number(h.sum) +
                       "\n";
                out += std::string(family.name) + "_count" + Braced(labels) + " " +
                       std::to_string(h.count) + "\n";
            }
        }
    }
    out += "# HELP vantrel_http_open_connections HTTP connections open now.\n";
    out += "# TYPE vantrel_http_open_connections gauge\n";
    out += "vantrel_http_open_connections " + std::to_string(openConnections_) + "\n";
    return out;
}

}  // namespace vantrel::backend
