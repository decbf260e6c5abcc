#include "robot_caster.h"

#include <map>
#include <utility>

#include "lifetime/never_destroyed.h"

namespace py = pybind11;

namespace pythonBind {

namespace {

// The library object `source` holds and the class it was registered with,
// for an object of a registered robot class (or a Python subclass of one)
// whose object exists; else {null, null}.
std::pair<void*, const std::type_info*> heldObject(py::handle source) {
    PyTypeObject* type = Py_TYPE(source.ptr());
    if (!PyType_IsSubtype(type, reinterpret_cast<PyTypeObject*>(py::detail::get_internals().instance_base))) {
        return {nullptr, nullptr};
    }
    const std::vector<py::detail::type_info*>& registered = py::detail::all_type_info(type);
    if (registered.size() != 1) return {nullptr, nullptr};
    auto* instance = reinterpret_cast<py::detail::instance*>(source.ptr());
    const py::detail::value_and_holder held = instance->get_value_and_holder(registered.front(), false);
    if (!held || !held.holder_constructed() || held.value_ptr() == nullptr) return {nullptr, nullptr};
    return {held.value_ptr(), registered.front()->cpptype};
}

// By (registered class, wanted class): the wanted part's distance from the
// registered object. Read and written under the interpreter lock.
std::map<std::pair<const std::type_info*, const std::type_info*>, std::ptrdiff_t>& distances() {
    static qorvex::internal::NeverDestroyed<
        std::map<std::pair<const std::type_info*, const std::type_info*>, std::ptrdiff_t>>
        kept;
    return kept.get();
}

}  // namespace

void* knownRobotPart(py::handle source, const std::type_info& wanted) {
    const auto [object, registeredAs] = heldObject(source);
    if (object == nullptr) return nullptr;
    const auto found = distances().find({registeredAs, &wanted});
    if (found == distances().end()) return nullptr;
    return static_cast<char*>(object) + found->second;
}

void keepRobotPart(py::handle source, const std::type_info& wanted, const void* part) {
    const auto [object, registeredAs] = heldObject(source);
    if (object == nullptr || part == nullptr) return;
    distances()[{registeredAs, &wanted}] = static_cast<const char*>(part) - static_cast<const char*>(object);
}

}  // namespace pythonBind
