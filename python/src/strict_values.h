#pragma once

// Argument types that a few overloaded robot methods need so that a value
// reaches the definition of its own Python type:
//   StrictBool   True or False only (pybind11's bool also takes None and
//                any number by its truth value, in its converting pass);
//   StrictInt    a 32-bit int that is not a bool;
//   CheckedInt   any int that is not a float, range-checked by the adapter,
//                so that a large int is refused instead of being taken by a
//                later definition as a float or a truth value;
//   IntEnum<E>   a library enum given as a plain int (or an enum member,
//                by its index), refused unless it fits E's underlying type.

#include <pybind11/pybind11.h>

#include <climits>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace pythonBind {

struct StrictBool {
    bool value = false;
};

struct StrictInt {
    int value = 0;
};

struct CheckedInt {
    long long value = 0;
    bool overflow = false;

    /// The value as a 32-bit int; OverflowError when it does not fit.
    int checked() const {
        if (overflow || value < INT_MIN || value > INT_MAX) {
            throw std::overflow_error("the value does not fit a 32-bit signed int");
        }
        return static_cast<int>(value);
    }
};

namespace detail {

// Only an enum with a fixed underlying type is list-initialisable from an
// integer; for such an enum every value of that type is a valid enumerator
// value, so an int that fits the type may be cast without undefined
// behaviour.
template <class E, class = void>
struct HasFixedUnderlyingType : std::false_type {};
template <class E>
struct HasFixedUnderlyingType<E, std::void_t<decltype(E{std::underlying_type_t<E>{}})>> : std::true_type {};

}  // namespace detail

template <class E>
struct IntEnum {
    static_assert(std::is_enum_v<E> && detail::HasFixedUnderlyingType<E>::value,
                  "an int is cast only to an enum with a fixed underlying type");
    E value{};
};

}  // namespace pythonBind

namespace pybind11 {
namespace detail {

template <>
struct type_caster<pythonBind::StrictBool> {
    PYBIND11_TYPE_CASTER(pythonBind::StrictBool, const_name("bool"));

    bool load(handle src, bool) {
        if (src.ptr() == Py_True || src.ptr() == Py_False) {
            value.value = src.ptr() == Py_True;
            return true;
        }
        return false;
    }
    static handle cast(pythonBind::StrictBool src, return_value_policy, handle) {
        return pybind11::bool_(src.value).release();
    }
};

template <>
struct type_caster<pythonBind::StrictInt> {
    PYBIND11_TYPE_CASTER(pythonBind::StrictInt, const_name("int"));

    bool load(handle src, bool convert) {
        if (!src || PyBool_Check(src.ptr())) return false;
        make_caster<int> number;
        if (!number.load(src, convert)) return false;
        value.value = cast_op<int>(number);
        return true;
    }
    static handle cast(pythonBind::StrictInt src, return_value_policy, handle) { return PyLong_FromLong(src.value); }
};

template <>
struct type_caster<pythonBind::CheckedInt> {
    PYBIND11_TYPE_CASTER(pythonBind::CheckedInt, const_name("int"));

    bool load(handle src, bool convert) {
        if (!src || PyFloat_Check(src.ptr())) return false;
        object number;
        if (PyLong_Check(src.ptr())) {
            number = reinterpret_borrow<object>(src);
        } else if (convert && PyIndex_Check(src.ptr())) {
            number = reinterpret_steal<object>(PyNumber_Index(src.ptr()));
            if (!number) {
                PyErr_Clear();
                return false;
            }
        } else {
            return false;
        }
        int overflow = 0;
        value.value = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
        value.overflow = overflow != 0;
        return true;
    }
    static handle cast(pythonBind::CheckedInt src, return_value_policy, handle) {
        return PyLong_FromLongLong(src.value);
    }
};

template <class E>
struct type_caster<pythonBind::IntEnum<E>> {
    PYBIND11_TYPE_CASTER(pythonBind::IntEnum<E>, const_name("int"));

    bool load(handle src, bool convert) {
        make_caster<pythonBind::CheckedInt> number;
        if (!number.load(src, convert)) return false;
        const pythonBind::CheckedInt read = cast_op<pythonBind::CheckedInt>(number);
        using Underlying = std::underlying_type_t<E>;
        if (read.overflow || !fits<Underlying>(read.value)) return false;
        value.value = static_cast<E>(static_cast<Underlying>(read.value));
        return true;
    }
    static handle cast(pythonBind::IntEnum<E> src, return_value_policy, handle) {
        return PyLong_FromLongLong(static_cast<long long>(src.value));
    }

private:
    template <class T>
    static bool fits(long long number) {
        if (number < 0) return std::is_signed_v<T> && number >= static_cast<long long>(std::numeric_limits<T>::min());
        return static_cast<unsigned long long>(number) <= std::numeric_limits<T>::max();
    }
};

}  // namespace detail
}  // namespace pybind11
