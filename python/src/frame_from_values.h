#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

namespace pythonBind {

namespace detail {

template <class T, std::size_t... I>
T listConstruct(const std::vector<double>& values, std::index_sequence<I...>) {
    return T{values[I]...};
}

}  // namespace detail

/// A Frame or CartesianPosition from a Python list of any length, built by the
/// type's own list constructor, so its count check and exception apply: 6 and
/// 16 values are forwarded as such, any other count as an empty list.
template <class T>
T frameFromValues(const std::vector<double>& values) {
    if (values.size() == 6) return detail::listConstruct<T>(values, std::make_index_sequence<6>());
    if (values.size() == 16) return detail::listConstruct<T>(values, std::make_index_sequence<16>());
    return T(std::initializer_list<double>{});
}

}  // namespace pythonBind
