#pragma once

// Rules shared by the classes of the submodule arcwelding, records and
// commands alike.
//
// Fields are read-write properties under the library member's own name, with
// getter and setter under `kFieldPolicy`: a field of a registered class or
// enum type reads as a view into the object that owns it (changes go through
// to the owner, the view keeps the owner alive, and reading the field again
// while the view lives gives the same object); a field of any other type reads
// as a new Python value, so a list read from a vector or array member is a
// copy. Writing converts with pybind11's standard casters and copy-assigns.
//
//   auto record = recordClass<ArcWelding::IOData>(module, "IOData", "IO端口");
//   record.def_readwrite("name", &ArcWelding::IOData::name, "名称", kFieldPolicy);

#include <pybind11/pybind11.h>

namespace pythonBind {

inline constexpr pybind11::return_value_policy kFieldPolicy = pybind11::return_value_policy::reference_internal;

/// A plain record class: its one constructor takes no arguments and gives
/// every field the library's default member value. No other options: no
/// dynamic attributes, so assigning an unknown attribute raises
/// AttributeError.
template <class Record>
pybind11::class_<Record> recordClass(pybind11::module_& scope, const char* name, const char* doc) {
    pybind11::class_<Record> cls(scope, name, doc);
    cls.def(pybind11::init<>());
    return cls;
}

}  // namespace pythonBind
