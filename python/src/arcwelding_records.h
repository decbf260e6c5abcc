#pragma once

// The record groups of the submodule arcwelding, each registered by its own
// source file; defArcWeldingRecords (bind_arcwelding_records.cpp) calls them
// in the submodule's registration order, an embedded record always before
// the record that holds it.

#include <pybind11/pybind11.h>

namespace pythonBind {

void bindProcessRecords(pybind11::module_& arcwelding);      // ReArcOnParam .. ArcOffData
void bindWeaveLaserRecords(pybind11::module_& arcwelding);   // Amplitude .. LaserSearchData
void bindIoRecords(pybind11::module_& arcwelding);           // IOData, IOSetting
void bindWelderRecords(pybind11::module_& arcwelding);       // CharacteristicCurveData .. WelderSetting
void bindCalibrationRecords(pybind11::module_& arcwelding);  // HandeyeData, CalibrationResult
void bindTrackingRecords(pybind11::module_& arcwelding);     // LaserSensorCfg .. AnticollisionState

}  // namespace pythonBind
