/*
 * Keeps the latest log entries up to a capacity and passes each new one to an optional sink. One
 * mutex guards both the entries and the sink, and Entries returns a copy that later writes cannot
 * touch.
 */
#include "engine/log.h"

#include <cstdio>

namespace vantrel {

std::string_view ToString(LogLevel level) {
    switch (level) {
        case LogLevel::Log: return "log";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
    }
    return "log";
}

void Logger::Write(LogLevel level, std::string_view category, std::string text) {
    std::function<void(const LogEntry&)> sink;
    LogEntry entry{level, std::string(category), std::move(text)};
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
        while (entries_.size() > capacity_) entries_.pop_front();
        // The sink is copied under the lock but called after it is released, so a sink may use
        // this logger without deadlocking on the non-recursive mutex.
        sink = sink_;
    }
    if (sink) sink(entry);
}

void Logger::SetSink(std::function<void(const LogEntry&)> sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

std::vector<LogEntry> Logger::Entries() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

bool Logger::Contains(std::string_view needle) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
        if (e.text.find(needle) != std::string::npos) return true;
    return false;
}

std::size_t Logger::Count(LogLevel level) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : entries_) n += e.level == level;
    return n;
}

void Logger::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

// The returned function keeps a pointer to the logger for its name, so the logger must outlive it.
// The filter compares enum values and relies on LogLevel being declared in rising severity.
std::function<void(const LogEntry&)> StderrSink(const Logger& logger, LogLevel minLevel) {
    const Logger* l = &logger;
    return [l, minLevel](const LogEntry& e) {
        if (static_cast<int>(e.level) < static_cast<int>(minLevel)) return;
        std::fprintf(stderr, "[%s] %s %s: %s\n", l->Name().c_str(), std::string(ToString(e.level)).c_str(),
                     e.category.c_str(), e.text.c_str());
    };
}

}  // namespace vantrel
