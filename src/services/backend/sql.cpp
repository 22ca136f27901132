/*
 * Carries the store's statements from a caller to a connection and back. Transactions nest by the
 * depth counter kept on the connection, so code that opens one works the same at the top level and
 * inside another. The pool lends connections to one holder at a time and takes them back when the
 * lease ends. The writer instead queues callers' works for a single thread, which runs a batch
 * inside one outer transaction and wakes each caller with its own outcome.
 */
#include "services/backend/sql.h"

#include <algorithm>
#include <charconv>
#include <exception>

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
        // The whole text has to be a number: "12" gives 12, while "12x" or an empty text throws
        // instead of reading as a partial value.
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

Transaction::Transaction(Connection& connection, Mode mode)
    : connection_(connection), depth_(connection.transactionDepth) {
    if (depth_ == 0) {
        const bool sqlite = connection.GetDialect() == Dialect::Sqlite;
        connection_.Execute(sqlite && mode == Mode::Write ? "BEGIN IMMEDIATE" : "BEGIN");
    } else {
        connection_.Execute("SAVEPOINT sp" + std::to_string(depth_));
    }
    // Raised only after the statement succeeded, so a failed BEGIN or SAVEPOINT leaves the depth
    // as it was. The depth also names the savepoint: the first nested one is sp1, the next sp2.
    ++connection_.transactionDepth;
}

Transaction::~Transaction() {
    if (!open_) return;
    --connection_.transactionDepth;
    try {
        if (depth_ == 0) {
            connection_.Execute("ROLLBACK");
        } else {
            const std::string name = "sp" + std::to_string(depth_);
            connection_.Execute("ROLLBACK TO " + name);
            // ROLLBACK TO undoes the work but keeps the savepoint itself on the stack, so it has
            // to be released as well.
            connection_.Execute("RELEASE " + name);
        }
    } catch (const Failure&) {
        // A broken connection has no transaction left to roll back; the pool drops it. An
        // outer transaction that cannot roll back to its savepoint fails at its own end.
    }
}

void Transaction::Commit() {
    open_ = false;
    --connection_.transactionDepth;
    if (depth_ > 0) {
        connection_.Execute("RELEASE sp" + std::to_string(depth_));
        return;
    }
    try {
        connection_.Execute("COMMIT");
    } catch (const Failure& failure) {
        // Only the outermost COMMIT can leave the result in doubt. A connection lost during a
        // nested RELEASE keeps its ConnectionLost kind, because nothing had been committed yet.
        if (failure.Kind() != FailureKind::ConnectionLost) throw;
        throw Failure(FailureKind::OutcomeUnknown,
                      std::string("the connection broke during COMMIT: ") + failure.what());
    }
}

bool IsStorableText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead == 0) return false;
        std::size_t extra = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead >> 5) == 0x6) {
            extra = 1;
            point = lead & 0x1f;
        } else if ((lead >> 4) == 0xe) {
            extra = 2;
            point = lead & 0x0f;
        } else if ((lead >> 3) == 0x1e) {
            extra = 3;
            point = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its bytes are read: a lead
        // byte asking for 2 more at index 0 of a 2-byte text gives 2 >= 2.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 0x2) return false;
            // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            point = (point << 6) | (next & 0x3f);
        }
        // Overlong forms, UTF-16 surrogates and points past U+10FFFF are not UTF-8.
        static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // kMinimum is indexed by the number of extra bytes: C0 80 decodes to 0 with one extra
        // byte, below 0x80, and is refused.
        if (point < kMinimum[extra] || (point >= 0xd800 && point <= 0xdfff) || point > 0x10ffff) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

void CheckParameters(const std::vector<Value>& params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        const auto* text = std::get_if<std::string>(&params[i]);
        if (text && !IsStorableText(*text)) {
            throw Failure(FailureKind::InvalidText,
                          "parameter " + std::to_string(i + 1) +
                              " holds a NUL byte or is not UTF-8");
        }
    }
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
    // The place is counted before the lock is dropped, so other threads cannot exceed the size
    // while the factory is still connecting. If the factory throws, the place is given back and
    // one waiter is woken to try.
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

void Pool::DropIdle() {
    // Declared outside the locked block, so the connections are closed after the mutex is free and
    // do not hold up other threads.
    std::vector<std::unique_ptr<Connection>> dropped;
    {
        std::lock_guard lock(mutex_);
        open_ -= idle_.size();
        dropped.swap(idle_);
        freed_.notify_all();
    }
}

void Pool::Release(std::unique_ptr<Connection> connection) {
    std::lock_guard lock(mutex_);
    if (connection->IsBroken()) {
        // Dropping the count is enough to let a waiter open a replacement.
        --open_;
    } else {
        idle_.push_back(std::move(connection));
    }
    freed_.notify_one();
}

// Lives on the stack of the thread inside Run. The queue holds plain pointers to it, so Run must
// not return before the writer has finished with it.
struct Writer::Task {
    const Work* work = nullptr;
    std::exception_ptr failure;
    bool done = false;
    std::condition_variable finished;
};

Writer::Writer(std::unique_ptr<Connection> connection, std::size_t maxGroup,
               std::function<void(std::size_t)> onCommit)
    : connection_(std::move(connection)),
      maxGroup_(maxGroup ? maxGroup : 1),
      onCommit_(std::move(onCommit)) {
    // Started last, once all the members that Loop reads are initialised.
    thread_ = std::thread([this] { Loop(); });
}

Writer::~Writer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    thread_.join();
}

void Writer::Run(const Work& work) {
    Task task;
    task.work = &work;
    std::unique_lock lock(mutex_);
    if (stopping_) throw Failure(FailureKind::ConnectionLost, "the store is closing");
    queue_.push_back(&task);
    ready_.notify_one();
    task.finished.wait(lock, [&] { return task.done; });
    if (task.failure) std::rethrow_exception(task.failure);
}

void Writer::Loop() {
    std::vector<Task*> group;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Stopping ends the loop only when the queue is empty, so works accepted before the
            // destructor ran are still committed and their callers answered.
            if (queue_.empty()) return;  // stopping, nothing left
            const std::size_t take = std::min(queue_.size(), maxGroup_);
            group.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take));
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take));
        }
        std::exception_ptr groupFailure;
        try {
            Transaction outer(*connection_, Transaction::Mode::Write);
            for (Task* task : group) {
                try {
                    Transaction own(*connection_, Transaction::Mode::Write);
                    (*task->work)(*connection_);
                    own.Commit();
                } catch (...) {
                    // Caught per task, after its savepoint was rolled back by unwinding, so the
                    // rest of the group carries on.
                    task->failure = std::current_exception();
                }
            }
            outer.Commit();
        } catch (...) {
            groupFailure = std::current_exception();
        }
        if (onCommit_) onCommit_(group.size());
        std::lock_guard lock(mutex_);
        for (Task* task : group) {
            // A work that failed on its own keeps its own failure; the others share the commit's.
            if (groupFailure && !task->failure) task->failure = groupFailure;
            task->done = true;
            // Notified while the mutex is held: the waiting thread cannot leave Run and destroy
            // the task, with its condition variable, until this block ends.
            task->finished.notify_one();
        }
        group.clear();
    }
}

}  // namespace vantrel::backend::sql
