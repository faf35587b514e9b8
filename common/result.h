// The outcome of an operation that can fail: a value of T, or an error of E saying why. Each
// module names its errors in one type (an enum, or a small struct with an enum and a detail) and
// returns helpers::Result<T, ModuleError> from its fallible functions, so that a caller tells a
// failure from a product by the type, never by comparing texts or probing magic values.
// - Result<T, E> holds exactly one of the two; Result<void, E> holds an error or nothing.
// - Success: return the value (or `{}` for void); failure: return helpers::fail(error).
// - ok() / explicit bool: whether the operation succeeded. value(), *, -> need ok(); error()
//   needs !ok() (both are checked in debug builds). value_or gives a fallback instead.
// - A Result compares equal to a T when it holds a value equal to it (as std::optional does).
// No exceptions; moving a Result moves what it holds.
#pragma once
#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace helpers {

// The error side on its way into a Result.
template <typename E>
struct Failure {
    E error;
};

template <typename E>
Failure<std::decay_t<E>> fail(E&& error) {
    return {std::forward<E>(error)};
}

template <typename T, typename E>
class Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <typename F, typename = std::enable_if_t<std::is_convertible_v<F, E>>>
    Result(Failure<F> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    bool has_value() const { return ok(); }

    const T& value() const& {
        assert(ok());
        return *std::get_if<0>(&state_);
    }
    T& value() & {
        assert(ok());
        return *std::get_if<0>(&state_);
    }
    T&& value() && {
        assert(ok());
        return std::move(*std::get_if<0>(&state_));
    }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }

    template <typename U>
    T value_or(U&& fallback) const& {
        return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

    const E& error() const {
        assert(!ok());
        return *std::get_if<1>(&state_);
    }

    friend bool operator==(const Result& result, const T& value) {
        return result.ok() && result.value() == value;
    }

  private:
    std::variant<T, E> state_;
};

template <typename E>
class Result<void, E> {
  public:
    Result() = default;
    template <typename F, typename = std::enable_if_t<std::is_convertible_v<F, E>>>
    Result(Failure<F> failure) : error_(std::move(failure.error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }

    const E& error() const {
        assert(!ok());
        return *error_;
    }

  private:
    std::optional<E> error_;
};

}  // namespace helpers
