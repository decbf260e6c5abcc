#pragma once

// Argument types that a few overloaded robot methods need so that a value
// reaches the definition of its own Python type:
//   StrictBool   True or False only (pybind11's bool also takes None and
//                any number by its truth value, in its converting pass);
//   StrictInt    a 32-bit int that is not a bool;
//   CheckedInt   any int that is not a float, range-checked by the adapter,
//                so that a large int is refused instead of being taken by a
//                later definition as a float or a truth value.

#include <pybind11/pybind11.h>

#include <climits>
#include <stdexcept>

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

}  // namespace detail
}  // namespace pybind11
