#pragma once
// Timed sequences: a component's member function returning Sequence runs step by step, waiting
// between steps with
//   co_await Seconds{t};      // t seconds of scaled game time (resumes no earlier than next frame)
//   co_await NextFrame{};     // the next frame, after Update
//   co_await EndOfFrame{};    // the end of this frame, after drawing
//   co_await NextFixedStep{}; // after the next physics step
// Start one with Component::StartSequence(Member()). It runs at once up to its first wait and is
// resumed on the main thread by the World. A newer sequence never cancels an older one; a
// sequence stops for good when its component's object is destroyed or deactivated.

#include <coroutine>
#include <cstdint>
#include <exception>
#include <utility>

namespace vantrel {

struct Seconds {
    double value = 0;
};
struct NextFrame {};
struct EndOfFrame {};
struct NextFixedStep {};

enum class WaitKind : std::uint8_t { None, Seconds, NextFrame, EndOfFrame, NextFixedStep };

class Sequence {
public:
    struct promise_type {
        WaitKind wait = WaitKind::None;
        double seconds = 0;  // requested wait, turned into a deadline by the scheduler

        Sequence get_return_object() {
            return Sequence{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }

        struct Await {
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<>) const noexcept {}
            void await_resume() const noexcept {}
        };
        Await await_transform(Seconds s) {
            wait = WaitKind::Seconds;
            seconds = s.value;
            return {};
        }
        Await await_transform(NextFrame) {
            wait = WaitKind::NextFrame;
            return {};
        }
        Await await_transform(EndOfFrame) {
            wait = WaitKind::EndOfFrame;
            return {};
        }
        Await await_transform(NextFixedStep) {
            wait = WaitKind::NextFixedStep;
            return {};
        }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Sequence() = default;
    explicit Sequence(Handle h) : handle_(h) {}
    Sequence(Sequence&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Sequence& operator=(Sequence&& o) noexcept {
        if (this != &o) {
            Reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;
    ~Sequence() { Reset(); }

    /// Hands the coroutine to the scheduler.
    Handle Release() { return std::exchange(handle_, {}); }

private:
    void Reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

}  // namespace vantrel
