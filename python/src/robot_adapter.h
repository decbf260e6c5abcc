#pragma once

// Call adapters of the robot classes: each converts its Python arguments,
// calls one library method with a local error code, writes the code into the
// caller's `ec` dict and returns the library's result.
//
// The library call runs with the interpreter lock released, because most
// calls wait for the controller (up to the request time-out) or join library
// threads that may themselves be waiting for the lock to deliver an event.
// So everything the call reads or writes is the adapter's own: arguments
// arrive as copies made under the lock, and output boxes are filled through
// locals that are copied back once the lock is held again.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ec_dict.h"

namespace pythonBind {

/// Runs `call(code)` with a fresh error code and the interpreter lock
/// released, then writes the code into `ec` and returns the call's result. A
/// library exception leaves `ec` unwritten.
template <class Call>
auto callReleased(pybind11::dict& ec, Call&& call) {
    std::error_code code;
    using Result = decltype(call(code));
    if constexpr (std::is_void_v<Result>) {
        {
            pybind11::gil_scoped_release release;
            call(code);
        }
        writeErrorCode(ec, code);
    } else {
        Result result = [&] {
            pybind11::gil_scoped_release release;
            return call(code);
        }();
        writeErrorCode(ec, code);
        return result;
    }
}

/// As callReleased, for a call with one output: `call(local, code)` fills a
/// copy of `content` (a box's value), which replaces `content` before `ec` is
/// written. What the library leaves unwritten keeps its earlier value.
template <class T, class Call>
auto callReleasedInto(pybind11::dict& ec, T& content, Call&& call) {
    T local = content;
    std::error_code code;
    using Result = decltype(call(local, code));
    if constexpr (std::is_void_v<Result>) {
        {
            pybind11::gil_scoped_release release;
            call(local, code);
        }
        content = std::move(local);
        writeErrorCode(ec, code);
    } else {
        Result result = [&] {
            pybind11::gil_scoped_release release;
            return call(local, code);
        }();
        content = std::move(local);
        writeErrorCode(ec, code);
        return result;
    }
}

namespace detail {

template <class Member>
struct MemberTraits;
template <class R, class C, class... P>
struct MemberTraits<R (C::*)(P...)> {
    using Class = C;
    using Params = std::tuple<P...>;
};
template <class R, class C, class... P>
struct MemberTraits<R (C::*)(P...) const> : MemberTraits<R (C::*)(P...)> {};
template <class R, class C, class... P>
struct MemberTraits<R (C::*)(P...) noexcept> : MemberTraits<R (C::*)(P...)> {};

template <class Params, std::size_t I = 0>
constexpr std::size_t errorCodeIndex() {
    if constexpr (I == std::tuple_size_v<Params>) {
        return I;
    } else if constexpr (std::is_same_v<std::tuple_element_t<I, Params>, std::error_code&>) {
        return I;
    } else {
        return errorCodeIndex<Params, I + 1>();
    }
}

// The parameters before the error code come first, then `ec`, then the
// library's defaulted parameters that follow the error code.
template <auto Method, std::size_t... Before, std::size_t... After>
auto makeEcAdapter(std::index_sequence<Before...>, std::index_sequence<After...>) {
    using Traits = MemberTraits<decltype(Method)>;
    using Params = typename Traits::Params;
    constexpr std::size_t kCode = sizeof...(Before);
    // By value: the library reads copies while the lock is released.
    return [](typename Traits::Class& self, std::decay_t<std::tuple_element_t<Before, Params>>... before,
              pybind11::dict ec, std::decay_t<std::tuple_element_t<kCode + 1 + After, Params>>... after) {
        return callReleased(ec, [&](std::error_code& code) { return (self.*Method)(before..., code, after...); });
    };
}

}  // namespace detail

/// The adapter of a library method that takes an error code: a callable
/// (self, args..., ec, defaulted...) for pybind11, with `ec` where the library
/// has its error code. Pick an overload with static_cast to its member-pointer
/// type.
template <auto Method>
auto ecAdapter() {
    using Params = typename detail::MemberTraits<decltype(Method)>::Params;
    constexpr std::size_t kCode = detail::errorCodeIndex<Params>();
    static_assert(kCode < std::tuple_size_v<Params>, "the method must take an error code");
    return detail::makeEcAdapter<Method>(std::make_index_sequence<kCode>(),
                                         std::make_index_sequence<std::tuple_size_v<Params> - kCode - 1>());
}

}  // namespace pythonBind
