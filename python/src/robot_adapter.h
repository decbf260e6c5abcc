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
// locals that are copied back once the lock is held again. A robot's calls
// pass its gate (robot_gate.h) while the lock is released.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <string>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ec_dict.h"
#include "lock_release.h"
#include "robot_gate.h"

namespace pythonBind {

namespace detail {

// The code of a passage (below) that keeps its call from running; empty
// when the call runs.
inline std::error_code refusal(int) { return {}; }
inline std::error_code refusal(const RobotCall& passage) { return passage.refusal(); }

// The released part of the adapters below: `enter()` runs once the lock is
// released and returns what the call holds while it runs (a robot's gate);
// `settle()` runs once the lock is held again, before `ec` is written. A call
// its gate refuses does not run and reports the refusal's code.
template <class Enter, class Call, class Settle>
auto releasedCall(pybind11::dict& ec, Enter&& enter, Call&& call, Settle&& settle) {
    std::error_code code;
    using Result = decltype(call(code));
    if constexpr (std::is_void_v<Result>) {
        {
            const LockRelease release;
            const auto passage = enter();
            if (const std::error_code refused = refusal(passage)) {
                code = refused;
            } else {
                call(code);
            }
        }
        settle();
        writeErrorCode(ec, code);
    } else {
        Result result = [&] {
            const LockRelease release;
            const auto passage = enter();
            if (const std::error_code refused = refusal(passage)) {
                code = refused;
                return Result();
            }
            return call(code);
        }();
        settle();
        writeErrorCode(ec, code);
        return result;
    }
}

template <class Enter, class Call>
auto releasedCall(pybind11::dict& ec, Enter&& enter, Call&& call) {
    return releasedCall(ec, enter, call, [] {});
}

// `call(local, code)` fills a copy of `content`, which replaces `content`
// before `ec` is written.
template <class T, class Enter, class Call>
auto releasedCallInto(pybind11::dict& ec, T& content, Enter&& enter, Call&& call) {
    T local = content;
    return releasedCall(
        ec, enter, [&](std::error_code& code) { return call(local, code); }, [&] { content = std::move(local); });
}

inline auto noGate() {
    return [] { return 0; };
}

inline auto gateOf(const qorvex::BaseRobot& robot, RobotCall::Kind kind) {
    return [&robot, kind] { return RobotCall(robot, kind); };
}

inline auto gateOf(const std::shared_ptr<RobotGate>& gate, RobotCall::Kind kind) {
    return [&gate, kind] { return RobotCall(gate, kind); };
}

}  // namespace detail

/// Runs `call(code)` with a fresh error code and the interpreter lock
/// released, then writes the code into `ec` and returns the call's result. A
/// library exception leaves `ec` unwritten. For objects other than robots.
template <class Call>
auto callReleased(pybind11::dict& ec, Call&& call) {
    return detail::releasedCall(ec, detail::noGate(), call);
}

/// As above, for a call on `robot` (or on an object it handed out, whose
/// gate is `robot`'s), which passes the robot's gate as a call of `kind`
/// (robot_gate.h); a refused call reports 255 without running. A call is
/// one that may change the robot unless declared reading.
template <class Robot, class Call>
auto callReleased(const Robot& robot, pybind11::dict& ec, Call&& call, RobotCall::Kind kind = RobotCall::changing) {
    return detail::releasedCall(ec, detail::gateOf(robot, kind), call);
}

/// As callReleased on `robot`, for a call with one output: `call(local,
/// code)` fills a copy of `content` (a box's value), which replaces `content`
/// before `ec` is written. What the library leaves unwritten keeps its
/// earlier value.
template <class T, class Call>
auto callReleasedInto(const qorvex::BaseRobot& robot, pybind11::dict& ec, T& content, Call&& call,
                      RobotCall::Kind kind = RobotCall::changing) {
    return detail::releasedCallInto(ec, content, detail::gateOf(robot, kind), call);
}

/// As callReleased on `robot`, for a call that connects it to the controller
/// at `address`: once the deletions of earlier robots of that controller have
/// ended (robot_holder.h), it runs alone on the robot (robot_gate.h).
template <class Call>
void connectReleased(const qorvex::BaseRobot& robot, pybind11::dict& ec, const std::string& address, Call&& call) {
    detail::releasedCall(
        ec,
        [&] {
            waitForDeletionsTo(address);
            return RobotCall(robot, RobotCall::lifecycle);
        },
        call);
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
template <auto Method, RobotCall::Kind Kind, std::size_t... Before, std::size_t... After>
auto makeEcAdapter(std::index_sequence<Before...>, std::index_sequence<After...>) {
    using Traits = MemberTraits<decltype(Method)>;
    using Params = typename Traits::Params;
    constexpr std::size_t kCode = sizeof...(Before);
    // By value: the library reads copies while the lock is released.
    return [](typename Traits::Class& self, std::decay_t<std::tuple_element_t<Before, Params>>... before,
              pybind11::dict ec, std::decay_t<std::tuple_element_t<kCode + 1 + After, Params>>... after) {
        auto call = [&](std::error_code& code) { return (self.*Method)(before..., code, after...); };
        if constexpr (std::is_base_of_v<qorvex::BaseRobot, typename Traits::Class>) {
            return releasedCall(ec, gateOf(self, Kind), call);
        } else {
            return releasedCall(ec, noGate(), call);
        }
    };
}

template <auto Method, RobotCall::Kind Kind>
auto ecAdapterOf() {
    using Params = typename MemberTraits<decltype(Method)>::Params;
    constexpr std::size_t kCode = errorCodeIndex<Params>();
    static_assert(kCode < std::tuple_size_v<Params>, "the method must take an error code");
    return makeEcAdapter<Method, Kind>(std::make_index_sequence<kCode>(),
                                       std::make_index_sequence<std::tuple_size_v<Params> - kCode - 1>());
}

}  // namespace detail

/// The adapter of a library method that takes an error code: a callable
/// (self, args..., ec, defaulted...) for pybind11, with `ec` where the library
/// has its error code. Pick an overload with static_cast to its member-pointer
/// type. On a robot, the call may change the robot: beside a lifecycle call
/// it reports 255 without running (robot_gate.h).
template <auto Method>
auto ecAdapter() {
    return detail::ecAdapterOf<Method, RobotCall::changing>();
}

/// As ecAdapter, for a method that only reads the robot: beside a lifecycle
/// call it waits for the lifecycle call's end (robot_gate.h).
template <auto Method>
auto readingAdapter() {
    return detail::ecAdapterOf<Method, RobotCall::reading>();
}

/// As ecAdapter, for a robot's lifecycle method (connectToRobot,
/// disconnectFromRobot, setMotionControlMode): the call runs alone on the
/// robot (robot_gate.h), or reports 255 without running when another
/// lifecycle call holds the robot while one of its event callbacks runs.
template <auto Method>
auto lifecycleAdapter() {
    return detail::ecAdapterOf<Method, RobotCall::lifecycle>();
}

}  // namespace pythonBind
