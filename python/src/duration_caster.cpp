// The one translation unit that includes <datetime.h>: its API pointer is
// file-local, so every use of it lives here (see duration_caster.h).

#include "duration_caster.h"

#include <datetime.h>

namespace pythonBind {
namespace detail {
namespace {

// Imports the API on first use, under the GIL that every caller holds.
const PyDateTime_CAPI& dateTimeApi() {
    if (!PyDateTimeAPI) {
        PyDateTime_IMPORT;
        if (!PyDateTimeAPI) throw pybind11::error_already_set();
    }
    return *PyDateTimeAPI;
}

}  // namespace

bool isTimedelta(PyObject* object) { return PyObject_TypeCheck(object, dateTimeApi().DeltaType); }

__int128 timedeltaMicroseconds(PyObject* object) {
    return static_cast<__int128>(PyDateTime_DELTA_GET_DAYS(object)) * 86400000000LL +
           static_cast<__int128>(PyDateTime_DELTA_GET_SECONDS(object)) * 1000000 +
           PyDateTime_DELTA_GET_MICROSECONDS(object);
}

PyObject* makeTimedelta(int days, int seconds, int microseconds) {
    try {
        const PyDateTime_CAPI& api = dateTimeApi();
        return api.Delta_FromDelta(days, seconds, microseconds, 1, api.DeltaType);
    } catch (pybind11::error_already_set& error) {
        // A caster's cast() reports by a null handle with the error set.
        error.restore();
        return nullptr;
    }
}

}  // namespace detail
}  // namespace pythonBind
