// Result<T, E>: the value of an operation or the error that stopped it.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace morvel {

// Marks an error as such, so that Result can tell it from a value even when both have the same
// type.
template <class E>
struct Err {
    E error;
};

// Err stores the decayed type: an lvalue is copied, an rvalue moved, and a string literal kept as
// a const char*.
template <class E>
Err<std::decay_t<E>> err(E&& e) {
    return Err<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    // Takes an Err whose content can build E, so err("text") converts to a Result whose error is a
    // std::string.
    template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
    Result(Err<F> e) : state_(std::in_place_index<1>, std::move(e.error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Requires ok(). Where asserts are compiled out, std::get throws std::bad_variant_access on
    // the wrong state.
    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    // Hands out a reference into this Result, which stays ok() after its value has been moved
    // from.
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    E& error() & {
        assert(!ok());
        return std::get<1>(state_);
    }
    const E& error() const& {
        assert(!ok());
        return std::get<1>(state_);
    }
    E&& error() && {
        assert(!ok());
        return std::get<1>(std::move(state_));
    }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, E> state_;
};

// Fills the success slot of Result<void, E>, since a variant cannot hold void.
struct Unit {
    friend bool operator==(Unit, Unit) = default;
};

// Result without a value: success or an error.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    // Starts as success, because a variant default-constructs its first alternative.
    Result() = default;
    template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
    Result(Err<F> e) : state_(std::in_place_index<1>, std::move(e.error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    E& error() & {
        assert(!ok());
        return std::get<1>(state_);
    }
    const E& error() const& {
        assert(!ok());
        return std::get<1>(state_);
    }
    E&& error() && {
        assert(!ok());
        return std::get<1>(std::move(state_));
    }

private:
    std::variant<Unit, E> state_;
};

}  // namespace morvel
