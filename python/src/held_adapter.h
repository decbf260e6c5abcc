#pragma once

// Call adapters of the Python classes that wrap one library object on the
// heap (the models and force control): as ecAdapter (robot_adapter.h), but
// the method runs on the wrapper's held object, through the wrapper's
// `run(ec, call)`, which releases the interpreter lock around the call and
// decides how the held object is reached while it is released.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>

#include "robot_adapter.h"

namespace pythonBind {

namespace detail {

template <class Wrapper, auto Method, std::size_t... I>
auto makeHeldAdapter(std::index_sequence<I...>) {
    using Params = typename MemberTraits<decltype(Method)>::Params;
    // By value: the library reads copies while the lock is released.
    return [](Wrapper& self, std::decay_t<std::tuple_element_t<I, Params>>... args, pybind11::dict ec) {
        return self.run(ec, [&](auto& held, std::error_code& code) { return (held.*Method)(args..., code); });
    };
}

}  // namespace detail

/// The adapter of a library method of the object `Wrapper` holds, whose last
/// parameter is its error code: a callable (self, args..., ec) for pybind11.
template <class Wrapper, auto Method>
auto heldEcAdapter() {
    using Params = typename detail::MemberTraits<decltype(Method)>::Params;
    static_assert(std::is_same_v<std::tuple_element_t<std::tuple_size_v<Params> - 1, Params>, std::error_code&>,
                  "the method's last parameter must be its error code");
    return detail::makeHeldAdapter<Wrapper, Method>(std::make_index_sequence<std::tuple_size_v<Params> - 1>());
}

}  // namespace pythonBind
