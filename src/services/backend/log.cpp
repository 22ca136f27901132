/*
 * Turns log events into logfmt lines and keeps the request id they carry. The id lives in a
 * thread-local string that a RequestIdScope swaps in and later puts back, so a sink finds the
 * right id when it runs on the thread serving the request. StreamLogSink filters by level, has
 * FormatLogLine build the whole line and then writes it.
 */
#include "services/backend/log.h"

#include <chrono>
#include <ctime>
#include <random>

namespace vantrel::backend {
namespace {

thread_local std::string tCurrentRequestId;

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

/// The text as a logfmt value: quoted, with quotes, backslashes and control bytes escaped.
void AppendQuoted(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        // Plain char may be signed: without the cast a UTF-8 byte such as 0xc3 would be negative,
        // pass the test against 0x20 and index kHex out of range.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

std::string_view ToString(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "info";
}

std::optional<LogLevel> ParseLogLevel(std::string_view text) {
    for (const LogLevel level : {LogLevel::Info, LogLevel::Warning, LogLevel::Error}) {
        if (text == ToString(level)) return level;
    }
    return std::nullopt;
}

std::string FormatLogLine(LogLevel level, std::string_view category, std::string_view text,
                          std::string_view requestId, std::int64_t nowMs) {
    const std::time_t seconds = static_cast<std::time_t>(nowMs / 1000);
    std::tm utc{};
    // gmtime_r fills the caller's struct, so threads formatting at the same time share no buffer.
    gmtime_r(&seconds, &utc);
    char stamp[40];
    const std::size_t used = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    // 1798097400123 gives 2026-12-24T07:30:00 from the seconds and .123Z from the remainder; the
    // zero padding keeps 7 ms as .007.
    std::snprintf(stamp + used, sizeof stamp - used, ".%03dZ", static_cast<int>(nowMs % 1000));
    std::string line = "time=";
    line += stamp;
    line += " level=";
    line += ToString(level);
    line += " request=";
    line += requestId.empty() ? std::string_view("-") : requestId;
    line += " category=";
    AppendQuoted(line, category);
    line += " msg=";
    AppendQuoted(line, text);
    line += '\n';
    return line;
}

LogSink StreamLogSink(LogLevel minimum, std::FILE* out) {
    return [minimum, out](LogLevel level, std::string_view category, std::string_view text) {
        // Relies on LogLevel being declared in order of rising severity.
        if (static_cast<int>(level) < static_cast<int>(minimum)) return;
        const std::string line = FormatLogLine(level, category, text, CurrentRequestId(), NowMs());
        std::fwrite(line.data(), 1, line.size(), out);
        std::fflush(out);
    };
}

LogSink StderrLogSink(LogLevel minimum) {
    return StreamLogSink(minimum, stderr);
}

// The view points into the thread's own string, so copy the text if it must outlast the current
// RequestIdScope.
std::string_view CurrentRequestId() {
    return tCurrentRequestId.empty() ? std::string_view("-") : std::string_view(tCurrentRequestId);
}

// Scopes nest: with "a" current, a scope for "b" holds "a" in previous_ until its destructor
// restores it. End them in reverse order, on the thread that made them.
RequestIdScope::RequestIdScope(std::string id) : previous_(std::move(tCurrentRequestId)) {
    tCurrentRequestId = std::move(id);
}

RequestIdScope::~RequestIdScope() {
    tCurrentRequestId = std::move(previous_);
}

std::string NewRequestId() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::uint64_t bits = random();
    std::string id(16, '0');
    // Sixteen digits of 4 bits use up the 64 random bits, lowest first: bits ending in 0x1f give
    // an id that starts with "f1".
    for (char& c : id) {
        c = kHex[bits & 0xf];
        bits >>= 4;
    }
    return id;
}

bool IsUsableRequestId(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (const char c : id) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

}  // namespace vantrel::backend
