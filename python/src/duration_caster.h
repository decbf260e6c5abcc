#pragma once

// Conversion of std::chrono durations from and to datetime.timedelta (a float
// is taken as seconds; an int is refused). Include this header instead of
// pybind11/chrono.h wherever a duration crosses into Python: unlike that
// header it refuses values the duration cannot hold (OverflowError) rather
// than letting them wrap, and it refuses NaN (ValueError).
//
// Python's datetime C API is reached only through the functions below, in
// one source of their own (duration_caster.cpp): <datetime.h> gives each
// translation unit that includes it a pointer of its own to the API, and an
// inline function that imported it filled one unit's pointer while a caster
// compiled in another unit read its own, still empty (a crash on the first
// timedelta, depending on which copy the compiler inlined and the linker kept).

#include <pybind11/pybind11.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <ratio>
#include <type_traits>

namespace pythonBind {
namespace detail {

[[noreturn]] inline void raise(PyObject* type, const char* text) {
    PyErr_SetString(type, text);
    throw pybind11::error_already_set();
}

// Whether the object is a datetime.timedelta (or a subclass); imports the
// datetime module's C API on first use (pybind11::error_already_set if that
// fails).
bool isTimedelta(PyObject* object);
// A timedelta's length in microseconds; the object must be one.
__int128 timedeltaMicroseconds(PyObject* object);
// A new datetime.timedelta (a new reference), or null with a Python error set.
PyObject* makeTimedelta(int days, int seconds, int microseconds);

}  // namespace detail
}  // namespace pythonBind

namespace pybind11 {
namespace detail {

template <typename Rep, typename Period>
class type_caster<std::chrono::duration<Rep, Period>> {
    static_assert(std::is_integral<Rep>::value && std::is_signed<Rep>::value,
                  "durations with a signed integral count only");
    using Duration = std::chrono::duration<Rep, Period>;
    // Microseconds and seconds as exact ratios of the duration's own unit.
    using PerMicro = std::ratio_divide<std::micro, Period>;
    using PerSecond = std::ratio_divide<std::ratio<1>, Period>;

public:
    PYBIND11_TYPE_CASTER(Duration, const_name("datetime.timedelta"));

    bool load(handle src, bool) {
        if (!src) return false;
        if (pythonBind::detail::isTimedelta(src.ptr())) {
            const __int128 micros = pythonBind::detail::timedeltaMicroseconds(src.ptr());
            // Truncates toward zero, as a duration_cast would.
            const __int128 count = micros * PerMicro::num / PerMicro::den;
            if (count > std::numeric_limits<Rep>::max() || count < std::numeric_limits<Rep>::min()) {
                pythonBind::detail::raise(PyExc_OverflowError, "timedelta does not fit the duration");
            }
            value = Duration(static_cast<Rep>(count));
            return true;
        }
        if (PyFloat_Check(src.ptr())) {
            const double seconds = PyFloat_AsDouble(src.ptr());
            if (std::isnan(seconds)) pythonBind::detail::raise(PyExc_ValueError, "duration is NaN");
            // In double, like a duration_cast from seconds as double would.
            const double count = std::trunc(seconds * PerSecond::num / PerSecond::den);
            const double limit = std::ldexp(1.0, std::numeric_limits<Rep>::digits);  // exact power of two
            if (!(count >= -limit && count < limit)) {
                pythonBind::detail::raise(PyExc_OverflowError, "seconds do not fit the duration");
            }
            value = Duration(static_cast<Rep>(count));
            return true;
        }
        return false;
    }

    static handle cast(const Duration& src, return_value_policy, handle) {
        using Days = std::chrono::duration<long long, std::ratio<86400>>;
        using Micros = std::chrono::duration<long long, std::micro>;
        const auto days = std::chrono::duration_cast<Days>(src);
        const auto rest = src - days;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(rest);
        const auto micros = std::chrono::duration_cast<Micros>(rest - seconds);
        if (days.count() > std::numeric_limits<int>::max() || days.count() < std::numeric_limits<int>::min()) {
            PyErr_SetString(PyExc_OverflowError, "duration does not fit a timedelta");
            return nullptr;
        }
        return pythonBind::detail::makeTimedelta(static_cast<int>(days.count()), static_cast<int>(seconds.count()),
                                                 static_cast<int>(micros.count()));
    }
};

}  // namespace detail
}  // namespace pybind11
