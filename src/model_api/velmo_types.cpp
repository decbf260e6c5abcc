#include "model_api/velmo_types.h"

#include <iterator>

namespace qorvex::internal::model {

namespace {

// Trivially destroyed, as every table here: a model may be made while the
// process exits.
constexpr double kLoadA[] = {0.16, 0.16, 0.4, 0.16, 0.16, 0.4, 1.0, 0.4, 0.04, 1.0, 0.4,
                             0.04, 1.0,  0.2, 1.0,  -1.0, 1.0, 1.0, 1.0, 1.0,  1.0, 1.0};
constexpr double kLoadB[] = {-0.155236, 0.155236,   -0.155236, 0.394,  0.133956,   0.133956, 0.366,  1.0,
                             0.5006,    0.06265009, 1.0,       0.5006, 0.06265009, 1.0,      0.2503, 1.0,
                             -1.0,      1.0,        1.0,       1.0,    1.0,        1.0,      1.0};
constexpr double kLoadC[] = {-0.19140625, 0.19140625, -0.19140625, 0.4375, 0.17015625, 0.17015625, 0.4125, 1.0,
                             0.551,       0.07590025, 1.0,         0.551,  0.07590025, 1.0,        0.2755, 1.0,
                             -1.0,        1.0,        1.0,         1.0,    1.0,        1.0,        1.0};
template <std::size_t N>
constexpr CoefficientList listOf(const double (&values)[N]) {
    return {values, N};
}

using Limits = std::array<double, 7>;
constexpr Limits kPro3Upper{175, 120, 175, 120, 175, 120, 360};
constexpr Limits kPro7Upper{170, 120, 170, 120, 170, 120, 360};
constexpr Limits kProVelocity{180, 180, 180, 180, 225, 225, 225};
constexpr Limits kVelmoUpper{175, 120, 120, 175, 120, 360};
constexpr Limits kWdUpper{175, 130, 130, 175, 175, 175};
constexpr Limits kWdLower{-175, -135, -170, -175, -175, -175};
constexpr Limits kKvUpper{175, 175, 175, 175, 175, 175};
constexpr Limits kSixVelocity{180, 180, 180, 225, 225, 225};

// Mirrored lower limits.
constexpr Limits negated(const Limits& upper) {
    Limits lower{};
    for (std::size_t i = 0; i < lower.size(); ++i) lower[i] = -upper[i];
    return lower;
}

using Mech = Model::MechUnitType;
constexpr CoefficientList kFromDimensions{};
const VelmoTypeData kTypes[] = {
    {VelmoType::velmoPro3, 7, Mech::Velmo7, 66, 45, listOf(kLoadA), false, kPro3Upper, negated(kPro3Upper),
     kProVelocity, 3, std::array<double, 2>{-0.0421214173767579, -0.001276563094552711}},
    {VelmoType::velmoPro7, 7, Mech::Velmo7, 66, 45, listOf(kLoadA), false, kPro7Upper, negated(kPro7Upper),
     kProVelocity, 7, std::array<double, 2>{-0.006432889228060048, 0.007339095464720663}},
    {VelmoType::velmo3, 6, Mech::Velmo6, 54, 36, listOf(kLoadB), false, kVelmoUpper, negated(kVelmoUpper), kSixVelocity,
     3, std::nullopt},
    {VelmoType::velmo7, 6, Mech::Velmo6, 54, 36, listOf(kLoadC), false, kVelmoUpper, negated(kVelmoUpper), kSixVelocity,
     7, std::nullopt},
    {VelmoType::velmoWD3, 6, Mech::VelmoKVNew, 56, 38, kFromDimensions, true, kWdUpper, kWdLower, kSixVelocity, 3,
     std::nullopt},
    {VelmoType::velmoWD4, 6, Mech::VelmoKVNew, 56, 38, kFromDimensions, true, kWdUpper, kWdLower, kSixVelocity, 4,
     std::nullopt},
    {VelmoType::velmoKV7, 6, Mech::VelmoKVNew, 56, 38, kFromDimensions, true, kKvUpper, negated(kKvUpper), kSixVelocity,
     7, std::nullopt},
    {VelmoType::velmoKV12, 6, Mech::VelmoKVNew, 56, 38, kFromDimensions, true, kKvUpper, negated(kKvUpper),
     kSixVelocity, 12, std::nullopt},
};

// Selection rules in the order they are tried.
struct NameRule {
    bool whole;                 // the name equals the text, else contains it
    const char* texts[5] = {};  // unused places null
    VelmoType type;
};
const NameRule kRules[] = {
    {true, {"VelmoPro7"}, VelmoType::velmoPro7},
    {true, {"VelmoPro3"}, VelmoType::velmoPro3},
    {true, {"Velmo3"}, VelmoType::velmo3},
    {true, {"Velmo7"}, VelmoType::velmo7},
    {false, {"KV7", "ZUB7"}, VelmoType::velmoKV7},
    {false, {"KV12", "ZUB12", "KV18", "ZUB18", "ZUB20"}, VelmoType::velmoKV12},
    {false, {"WD3", "ZUD3"}, VelmoType::velmoWD3},
    {false, {"WD4", "ZUD4"}, VelmoType::velmoWD4},
};

}  // namespace

std::optional<VelmoType> velmoTypeOf(const std::string& typeName) {
    for (const NameRule& rule : kRules) {
        for (const char* text : rule.texts) {
            if (text == nullptr) break;
            if (rule.whole ? typeName == text : typeName.find(text) != std::string::npos) return rule.type;
        }
    }
    return std::nullopt;
}

std::vector<double> loadCoefficients(VelmoType type, const std::vector<double>& dims) {
    const CoefficientList fixed = velmoTypeData(type).loadCoefs;
    if (fixed.count != 0) return std::vector<double>(fixed.values, fixed.values + fixed.count);
    // The KV series: squares and multiples of the upper arm a2, its sideways
    // offset d2, the forearm d4 and the wrist lengths d5, d6 (m), where the
    // payload's mass and moments enter the base parameters. The arm's own
    // lengths, as its regressor reads them (the same dimensions): with d2 = 0,
    // a2 0.49, d4 0.36, d5 0.14, d6 0.1 give the coefficients of the smaller
    // arms, a2 0.76, d4 0.54 those of the 12 kg arm. The payload's mass sits
    // d2 beside the upper arm: it adds d2² to the first joint's inertia
    // (coefficient 0) and d2 to its first moment (coefficient 26).
    const double a2 = dims[8], d2 = dims[7], d4 = dims[11], d5 = dims[13], d6 = dims[17];
    const double jointOneInertia = d2 * d2 - a2 * a2;
    return {
        jointOneInertia, a2 * a2, -a2 * a2, a2, d4 * d4, d4 * d4, d4,  d5 * d5, d5 * d5, d5,  1.0, 2 * d6, d6 * d6, 1.0,
        2 * d6,          d6 * d6, 1.0,      d6, 1.0,     -1.0,    1.0, 1.0,     1.0,     1.0, 1.0, 1.0,    d2};
}

const VelmoTypeData& velmoTypeData(VelmoType type) {
    for (const VelmoTypeData& data : kTypes) {
        if (data.type == type) return data;
    }
    return kTypes[0];  // every enumerator has its row
}

const std::array<KDL::Joint::JointType, 8>& velmoJointList(unsigned short axes) {
    using J = KDL::Joint;
    static const std::array<J::JointType, 8> seven{J::None, J::RotZ, J::RotY, J::RotZ,
                                                   J::RotY, J::RotZ, J::RotY, J::RotZ};
    // The eighth entry is never used: a 6-axis arm's chain has seven segments.
    static const std::array<J::JointType, 8> six{J::None, J::RotZ, J::RotY, J::RotY,
                                                 J::RotZ, J::RotY, J::RotZ, J::None};
    return axes == 7 ? seven : six;
}

}  // namespace qorvex::internal::model
