#pragma once
// The World's log: plain text lines with a level (log, warning, error) and a category.
// Tests capture it; programs mirror it to stderr. Not thread-safe by itself: services post their
// lines through the main-thread queue, or use LogSink::Write which locks.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

enum class LogLevel { Log, Warning, Error };
std::string_view ToString(LogLevel level);

struct LogEntry {
    LogLevel level = LogLevel::Log;
    std::string category;
    std::string text;
};

class Logger {
public:
    /// Keeps the last `capacity` entries for inspection.
    explicit Logger(std::size_t capacity = 20000) : capacity_(capacity) {}

    void Log(std::string_view category, std::string text) { Write(LogLevel::Log, category, std::move(text)); }
    void Warning(std::string_view category, std::string text) { Write(LogLevel::Warning, category, std::move(text)); }
    void Error(std::string_view category, std::string text) { Write(LogLevel::Error, category, std::move(text)); }
    void Write(LogLevel level, std::string_view category, std::string text);

    /// Called for every entry as it is written (for example to print it). Empty: silent.
    void SetSink(std::function<void(const LogEntry&)> sink);
    /// A prefix put before every printed line (the client name when many run in one process).
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& Name() const { return name_; }

    std::vector<LogEntry> Entries() const;
    /// True when any kept entry contains `needle` in its text.
    bool Contains(std::string_view needle) const;
    std::size_t Count(LogLevel level) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::deque<LogEntry> entries_;
    std::size_t capacity_;
    std::function<void(const LogEntry&)> sink_;
    std::string name_;
};

/// Prints entries to stderr as "[name] level category: text".
std::function<void(const LogEntry&)> StderrSink(const Logger& logger, LogLevel minLevel = LogLevel::Log);

}  // namespace vantrel
