#pragma once
// Where services hand their answers back to the game. The game's World implements this; every
// callback a service posts runs later on the game's main thread, in posting order.

#include <functional>

namespace vantrel::platform {

class MainThreadQueue {
public:
    virtual ~MainThreadQueue() = default;
    /// Thread-safe. `task` runs on the main thread at the start of a coming frame.
    virtual void Post(std::function<void()> task) = 0;
};

}  // namespace vantrel::platform
