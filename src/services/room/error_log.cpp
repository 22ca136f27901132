/*
 * Counts errors per kind and turns bursts into summaries. Count writes an error at once when none
 * of its kind is waiting and the interval has run out; otherwise it adds to the waiting count,
 * which Flush later writes and clears. Both restart the interval when they write. Flush has to be
 * called regularly: while an error waits, Count writes no further line of that kind.
 */
#include "services/room/error_log.h"

#include <utility>

namespace vantrel::room {

RateLimitedLog::RateLimitedLog(LogFn log, ClockFn clock, LogLevel level, std::int64_t intervalMs)
    : log_(std::move(log)),
      clock_(clock ? std::move(clock) : SteadyClockMs()),
      level_(level),
      intervalMs_(intervalMs) {}

void RateLimitedLog::Count(std::string_view kind, std::string_view detail) {
    std::int64_t now = clock_();
    auto it = kinds_.find(kind);
    if (it == kinds_.end()) it = kinds_.emplace(std::string(kind), Kind{}).first;
    Kind& k = it->second;
    ++k.total;
    bool quiet = k.unreported == 0 && (k.total == 1 || now - k.windowStart >= intervalMs_);
    if (quiet) {
        k.windowStart = now;
        if (log_) log_(level_, std::string(kind) + ": " + std::string(detail));
        return;
    }
    ++k.unreported;
    k.lastDetail = detail;
}

void RateLimitedLog::Flush() {
    if (kinds_.empty()) return;
    std::int64_t now = clock_();
    for (auto& [name, k] : kinds_) {
        if (k.unreported == 0 || now - k.windowStart < intervalMs_) continue;
        if (log_) {
            // Adding 500 before dividing rounds to whole seconds: 5400 ms gives 5, 5600 ms gives
            // 6.
            log_(level_, name + ": " + std::to_string(k.unreported) + " more in the last " +
                             std::to_string((now - k.windowStart + 500) / 1000) +
                             " s (" + std::to_string(k.total) + " in all); last: " + k.lastDetail);
        }
        k.unreported = 0;
        k.windowStart = now;
    }
}

std::uint64_t RateLimitedLog::Total(std::string_view kind) const {
    auto it = kinds_.find(kind);
    return it == kinds_.end() ? 0 : it->second.total;
}

}  // namespace vantrel::room
