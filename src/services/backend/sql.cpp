#include "services/backend/sql.h"

#include <charconv>

namespace vantrel::backend::sql {

bool Row::IsNull(std::size_t column) const {
    return std::holds_alternative<std::nullptr_t>(values_.at(column));
}

std::int64_t Row::Int(std::size_t column) const {
    const Value& value = values_.at(column);
    if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
    if (const auto* text = std::get_if<std::string>(&value)) {
        std::int64_t out = 0;
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), out);
        if (error != std::errc() || end != text->data() + text->size()) {
            throw Failure(FailureKind::Other,
                          "column " + std::to_string(column) + " is not an integer");
        }
        return out;
    }
    return 0;
}

std::string Row::Text(std::size_t column) const {
    const Value& value = values_.at(column);
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    return {};
}

Transaction::Transaction(Connection& connection, Mode mode) : connection_(connection) {
    const bool sqlite = connection.GetDialect() == Dialect::Sqlite;
    connection_.Execute(sqlite && mode == Mode::Write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
    if (!open_) return;
    try {
        connection_.Execute("ROLLBACK");
    } catch (const Failure&) {
        // A broken connection has no transaction left to roll back; the pool drops it.
    }
}

void Transaction::Commit() {
    connection_.Execute("COMMIT");
    open_ = false;
}

Pool::Pool(Factory factory, std::size_t size)
    : factory_(std::move(factory)), size_(size ? size : 1) {}

Pool::Lease::~Lease() {
    if (pool_ && connection_) pool_->Release(std::move(connection_));
}

Pool::Lease Pool::Acquire(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!freed_.wait_for(lock, wait, [this] { return !idle_.empty() || open_ < size_; })) {
        throw Failure(FailureKind::Busy, "no free database connection");
    }
    if (!idle_.empty()) {
        auto connection = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(connection));
    }
    ++open_;
    lock.unlock();
    try {
        return Lease(*this, factory_());
    } catch (...) {
        lock.lock();
        --open_;
        freed_.notify_one();
        throw;
    }
}

void Pool::Release(std::unique_ptr<Connection> connection) {
    std::lock_guard lock(mutex_);
    if (connection->IsBroken()) {
        --open_;
    } else {
        idle_.push_back(std::move(connection));
    }
    freed_.notify_one();
}

}  // namespace vantrel::backend::sql
