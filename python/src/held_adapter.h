#pragma once

// Call adapters of the Python classes that wrap one library object on the
// heap (the models, force control and welding services): as ecAdapter
// (robot_adapter.h), but
// the method runs on the wrapper's held object, through the wrapper's
// `run(ec, call, kind)`, which releases the interpreter lock around the call,
// passes the gate of the robot that handed the object out as a call of
// `kind` (robot_gate.h) and decides how the held object is reached while the
// lock is released.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>

#include "robot_adapter.h"

namespace pythonBind {

namespace detail {

// As makeEcAdapter: the parameters before the error code, then `ec`, then
// the library's defaulted parameters that follow the error code.
template <class Wrapper, auto Method, std::size_t... Before, std::size_t... After>
auto makeHeldAdapter(RobotCall::Kind kind, std::index_sequence<Before...>, std::index_sequence<After...>) {
    using Params = typename MemberTraits<decltype(Method)>::Params;
    constexpr std::size_t kCode = sizeof...(Before);
    // By value: the library reads copies while the lock is released.
    return [kind](Wrapper& self, std::decay_t<std::tuple_element_t<Before, Params>>... before, pybind11::dict ec,
                  std::decay_t<std::tuple_element_t<kCode + 1 + After, Params>>... after) {
        return self.run(
            ec, [&](auto& held, std::error_code& code) { return (held.*Method)(before..., code, after...); }, kind);
    };
}

}  // namespace detail

/// The adapter of a library method of the object `Wrapper` holds, which
/// takes an error code: a callable (self, args..., ec, defaulted...) for
/// pybind11, with `ec` where the library has its error code. A call that may
/// change the robot unless `kind` says it only reads.
template <class Wrapper, auto Method>
auto heldEcAdapter(RobotCall::Kind kind = RobotCall::changing) {
    using Params = typename detail::MemberTraits<decltype(Method)>::Params;
    constexpr std::size_t kCode = detail::errorCodeIndex<Params>();
    static_assert(kCode < std::tuple_size_v<Params>, "the method must take an error code");
    return detail::makeHeldAdapter<Wrapper, Method>(kind, std::make_index_sequence<kCode>(),
                                                    std::make_index_sequence<std::tuple_size_v<Params> - kCode - 1>());
}

}  // namespace pythonBind
