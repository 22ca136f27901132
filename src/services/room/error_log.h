#pragma once
// Error lines that cannot flood the log and are never silenced: the first error of a kind is
// written at once; later ones of that kind are counted and summed up in one line per interval
// ("network service error: 1520 more in the last 5 s; last: ..."). A kind that has been quiet
// for a whole interval is written at once again.
//
// Threading: none; one owner calls it (a core or a server's network thread).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "services/room/room_core.h"

namespace vantrel::room {

class RateLimitedLog {
  public:
    /// `log` may be empty (then only the counts are kept).
    RateLimitedLog(LogFn log, ClockFn clock, LogLevel level = LogLevel::Warning,
                   std::int64_t intervalMs = 5000);

    /// One error of `kind` (a short fixed text), with what is known about this one.
    void Count(std::string_view kind, std::string_view detail);
    /// Writes the summary of every kind whose interval has ended. Cheap; call it often.
    void Flush();

    /// Errors of `kind` since the start.
    std::uint64_t Total(std::string_view kind) const;

  private:
    struct Kind {
        std::uint64_t total = 0;
        std::uint64_t unreported = 0;
        std::int64_t windowStart = 0;
        std::string lastDetail;
    };
    LogFn log_;
    ClockFn clock_;
    LogLevel level_;
    std::int64_t intervalMs_;
    std::map<std::string, Kind, std::less<>> kinds_;
};

}  // namespace vantrel::room
