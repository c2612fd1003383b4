/*
 * Keeps a result or an error in one variant, index 0 for the value and 1 for the error. Test it
 * before reading: std::get throws std::bad_variant_access for the side not held.
 */
#pragma once

#include <utility>
#include <variant>

namespace parlo {

// A value or the error that prevented it; a small stand-in for C++23's std::expected.
template <typename T, typename E>
class Expected {
public:
    // Both constructors are implicit so a function can return either one directly; T and E must
    // therefore be different types.
    Expected(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Expected(E error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool hasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T &value() & { return std::get<0>(m_state); }
    const T &value() const & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T &&operator*() && { return std::move(*this).value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

    const E &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

} // namespace parlo
