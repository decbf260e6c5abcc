#pragma once

// What the library holds per collaborative arm type: the names that select
// it, its joint list, parameter sizes, payload coefficients, joint limits,
// rated payload and the model library's arm kind.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <kdl/joint.hpp>

#include "modelling/mechanical_unit.h"

namespace qorvex::internal::model {

enum class VelmoType : int {
    velmoPro3 = 0,
    velmoPro7 = 1,
    velmo3 = 2,
    velmo7 = 3,
    velmoWD3 = 4,
    velmoWD4 = 5,
    velmoKV7 = 6,
    velmoKV12 = 7,
};

// A fixed list of payload coefficients; empty for the arms whose list is made
// from their dimensions.
struct CoefficientList {
    const double* values = nullptr;
    std::size_t count = 0;
};

struct VelmoTypeData {
    VelmoType type;
    unsigned short axes;  // joints of the arm; tables hold this many entries
    Model::MechUnitType mechUnit;
    std::size_t wfSize, nfSize;      // parameters the model's dynamics read
    CoefficientList loadCoefs;       // empty: made from the arm's dimensions
    bool turnedSegments;             // tips of segments 2 and 6 turned half a turn about z
    std::array<double, 7> upperDeg;  // position limits, degrees
    std::array<double, 7> lowerDeg;
    std::array<double, 7> velocityDeg;            // deg/s
    double ratedPayload;                          // kg
    std::optional<std::array<double, 2>> nfTail;  // "nf" entries 43 and 44 replaced by these
};

// The type a controller's robot type name selects (first rule that holds,
// case-sensitive); nullopt for a name of no collaborative arm.
std::optional<VelmoType> velmoTypeOf(const std::string& typeName);
const VelmoTypeData& velmoTypeData(VelmoType type);
// The payload coefficients of the type's arm with dimensions `dims` (m, at
// least 18 values). Those of the KV series are made of the dimensions their
// regressor reads, the upper arm's sideways offset included: the 26 of the
// series' payload map, then the offset itself (coefficient 26).
std::vector<double> loadCoefficients(VelmoType type, const std::vector<double>& dims);

// Joint types of chain segments 0 to 7 (segment 0 fixed) of an arm of `axes`.
const std::array<KDL::Joint::JointType, 8>& velmoJointList(unsigned short axes);

}  // namespace qorvex::internal::model
