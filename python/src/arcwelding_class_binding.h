#pragma once

// Registration of the Python class arcwelding.ArcWelding. Its methods are
// defined in blocks (bind_arcwelding_sets.cpp for the stored parameter sets,
// bind_arcwelding_process.cpp for the welder, process, sensors, calibration
// and search), which bindArcWeldingClass calls in the class's method order.
//
// Every method converts its arguments under the interpreter lock (records
// are copied then), calls one library method with the lock released and
// writes the error code into the caller's `ec` dict.

#include <pybind11/pybind11.h>

#include "py_service.h"
#include "tanduSDK/arc_welding.h"

namespace pythonBind {

using PyArcWelding = PyService<qorvex::ArcWelding>;
using ArcWeldingClass = pybind11::class_<PyArcWelding>;

// The blocks, in registration order.
void defProcessSetMethods(ArcWeldingClass& cls);      // getArcOnData .. calculateVoltageCurve
void defWelderMethods(ArcWeldingClass& cls);          // getWelderStatus .. stopWelding
void defHandeyeSetMethods(ArcWeldingClass& cls);      // setHandeyeData, getHandeyeData, removeHandeyeData
void defCalibrationMethods(ArcWeldingClass& cls);     // startHandeyeCalibration .. calibrateEnd
void defLaserSensorSetMethods(ArcWeldingClass& cls);  // setLaserSensorCfg .. removeLaserSensorCfg
void defLaserSensorMethods(ArcWeldingClass& cls);     // connLaserSensorDev .. closeLaserTrack
void defArcTrackSetMethods(ArcWeldingClass& cls);     // setArcTrackParam .. removeArcTrackParam
void defAnticollisionMethods(ArcWeldingClass& cls);   // setAnticollision .. cancelAutoGoBackOnce
void defSearchMethods(ArcWeldingClass& cls);          // executeLaserSearch, calcIntersection

}  // namespace pythonBind
