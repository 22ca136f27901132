#pragma once
// The outcome of a backend operation: a value or a platform::BackendError.

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/backend.h"

namespace vantrel::backend {

using platform::BackendError;
using platform::BackendErrorCode;

/// An error with its name filled in. `message` is for people and never holds a secret.
inline BackendError MakeError(BackendErrorCode code, std::string message) {
    BackendError error;
    error.code = code;
    error.errorName = std::string(platform::ToString(code));
    error.errorMessage = std::move(message);
    return error;
}

inline BackendError MakeFieldError(BackendErrorCode code, std::string message,
                                   const std::string& field, std::string detail) {
    BackendError error = MakeError(code, std::move(message));
    error.errorDetails[field].push_back(std::move(detail));
    return error;
}

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::move(value)) {}
    Result(BackendError error) : state_(std::move(error)) {}

    bool Ok() const { return state_.index() == 0; }
    explicit operator bool() const { return Ok(); }
    /// Only when Ok().
    const T& Value() const& { return std::get<0>(state_); }
    T& Value() & { return std::get<0>(state_); }
    T&& Value() && { return std::get<0>(std::move(state_)); }
    const T* operator->() const { return &std::get<0>(state_); }
    T* operator->() { return &std::get<0>(state_); }
    /// Only when !Ok().
    const BackendError& Error() const { return std::get<1>(state_); }

  private:
    std::variant<T, BackendError> state_;
};

/// For operations with nothing to return.
struct Done {};

}  // namespace vantrel::backend
