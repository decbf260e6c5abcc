#pragma once

#include <pybind11/pybind11.h>

// round_trip(record), record_fields(record) and welder_status_with_error(code)
// for the arc-welding record classes.
void defArcWeldingRecordSupport(pybind11::module_& m);
