#pragma once
// The backend's log: one line per event with its time, level, request id and category, so that an
// operator can follow one request through the service and filter by level.
//
//   time=2026-12-24T07:30:00.123Z level=warning request=5f1c0a9e2b7d4c11 category=login msg="..."
//
// A sink is called from any thread and must be thread-safe. The request id is the one of the
// request the calling thread serves (RequestIdScope), "-" outside a request.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::backend {

enum class LogLevel { Info, Warning, Error };

/// "info", "warning", "error".
std::string_view ToString(LogLevel level);
/// The inverse of ToString; nullopt for any other text.
std::optional<LogLevel> ParseLogLevel(std::string_view text);

using LogSink =
    std::function<void(LogLevel level, std::string_view category, std::string_view text)>;

/// Lines of `minimum` and above to `out` (stderr by default), one write per line so that lines of
/// different threads stay whole. `out` must stay open while the sink is used.
LogSink StreamLogSink(LogLevel minimum = LogLevel::Info, std::FILE* out = stderr);
/// StreamLogSink to stderr.
LogSink StderrLogSink(LogLevel minimum = LogLevel::Info);

/// One log line (with its newline) at unix milliseconds `nowMs`.
std::string FormatLogLine(LogLevel level, std::string_view category, std::string_view text,
                          std::string_view requestId, std::int64_t nowMs);

/// The request id of the calling thread's request, "-" when there is none.
std::string_view CurrentRequestId();

/// Sets the calling thread's request id for its lifetime (restores the previous one after).
class RequestIdScope {
  public:
    explicit RequestIdScope(std::string id);
    ~RequestIdScope();
    RequestIdScope(const RequestIdScope&) = delete;
    RequestIdScope& operator=(const RequestIdScope&) = delete;

  private:
    std::string previous_;
};

/// A new random request id: 16 lower-case hex digits.
std::string NewRequestId();
/// Whether a client's "X-Request-Id" may be used as ours: 1 to 64 of A-Z a-z 0-9 - _ . (so it
/// cannot break a log line).
bool IsUsableRequestId(std::string_view id);

}  // namespace vantrel::backend
