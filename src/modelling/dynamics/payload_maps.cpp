// Payload-to-parameter maps: a payload on the flange changes a few base
// parameters of each arm family by weighted payload quantities. The weights
// are the solver's load coefficients, one table per family.
#include <algorithm>
#include <cstring>

#include "modelling/dynamics/linear_inverse_dynamic_solver.h"
#include "modelling/dynamics/linear_inverse_dynamic_solver_detail.h"

namespace Model {
namespace {

// kNothing marks a term with no payload quantity behind it. QuantityOf returns 0 for it, so a row
// can hold its coefficient's place in the numbering without changing the parameter.
enum Quantity { kMass, kMcx, kMcy, kMcz, kIxx, kIyy, kIzz, kIxy, kIxz, kIyz, kNothing };

// coefficient < 0: unit weight.
struct Term {
    // Index into the solver's load coefficients. Apply takes -2 as the end of the list before it
    // looks up a weight, which leaves -1 as the unit weight the tables use.
    int coefficient;
    Quantity quantity;
    double sign;
};

// One base parameter and the payload terms added to it. A row with fewer than three terms closes
// with kEnd; a full row ends with the array.
struct Entry {
    int wf;  // entry in the set with friction
    int nf;  // entry in the set without friction, -1 when the family has no such map
    Term terms[3];
};

constexpr Term M(int c) { return {c, kMass, 1.0}; }
constexpr Term T(int c, Quantity q, double sign = 1.0) { return {c, q, sign}; }
// Apply stops at the -2, so the quantity and the zero sign are never evaluated.
constexpr Term kEnd{-2, kNothing, 0.0};

// The payload's products of inertia reach the Velmo entries multiplied by zero.
const Entry kVelmo7[] = {
    {6, 3, {M(0), kEnd}},
    {9, 6, {M(1), kEnd}},
    {12, 9, {M(2), kEnd}},
    {26, 17, {M(3), kEnd}},
    {29, 20, {M(4), kEnd}},
    {32, 23, {M(5), kEnd}},
    {46, 31, {T(6, kIyy), T(7, kMcz), M(8)}},
    {49, 34, {T(9, kIyy), T(10, kMcz), M(11)}},
    {52, 37, {T(12, kMcz), M(13), kEnd}},
    {56, 38, {T(14, kIxx), T(15, kIyy), kEnd}},
    {57, 39, {T(16, kNothing), kEnd}},
    {58, 40, {T(17, kNothing), kEnd}},
    {59, 41, {T(18, kNothing), kEnd}},
    {60, 42, {T(19, kIzz), kEnd}},
    {61, 43, {T(20, kMcx), kEnd}},
    {62, 44, {T(21, kMcy), kEnd}},
};

// Both indices of a row name the same parameter, so they have to change together. They follow the
// column rule in regressor_layout.h with one inertial column for link 1: index 22 without friction
// becomes 22 + 3 * (1 + 21 / 7) = 34 with friction. The rows read coefficients 0 to 22.
const Entry kVelmo6[] = {
    {0, 0, {M(0), kEnd}},
    {4, 1, {M(1), kEnd}},
    {8, 5, {M(2), kEnd}},
    {9, 6, {M(3), kEnd}},
    {14, 8, {M(4), kEnd}},
    {17, 11, {M(5), kEnd}},
    {20, 14, {M(6), kEnd}},
    {34, 22, {T(7, kIyy), T(8, kMcz), M(9)}},
    {37, 25, {T(10, kIyy), T(11, kMcz), M(12)}},
    {40, 28, {T(13, kMcz), M(14), kEnd}},
    {44, 29, {T(15, kIxx), T(16, kIyy), kEnd}},
    {45, 30, {T(17, kNothing), kEnd}},
    {46, 31, {T(18, kNothing), kEnd}},
    {47, 32, {T(19, kNothing), kEnd}},
    {48, 33, {T(20, kIzz), kEnd}},
    {49, 34, {T(21, kMcx), kEnd}},
    {50, 35, {T(22, kMcy), kEnd}},
};

// Here link 1 has three inertial columns, so index 24 without friction becomes 24 + 3 * (1 + 21 /
// 7) = 36. Unlike the Velmo tables, the products of inertia do count, through coefficients 21 to
// 23. The rows read coefficients 0 to 26.
const Entry kKV[] = {
    {0, 0, {M(0), kEnd}},
    {2, 2, {M(1), kEnd}},
    {6, 3, {M(2), kEnd}},
    {10, 7, {M(3), kEnd}},
    {11, 8, {M(4), kEnd}},
    {16, 10, {M(5), kEnd}},
    {19, 13, {M(6), kEnd}},
    {22, 16, {M(7), kEnd}},
    {26, 17, {M(8), kEnd}},
    {29, 20, {M(9), kEnd}},
    {32, 23, {M(10), kEnd}},
    {36, 24, {T(11, kIyy), T(12, kMcz), M(13)}},
    {39, 27, {T(14, kIyy), T(15, kMcz), M(16)}},
    {42, 30, {T(17, kMcz), M(18), kEnd}},
    {46, 31, {T(19, kIxx), T(20, kIyy), kEnd}},
    {47, 32, {T(21, kIxy), kEnd}},
    {48, 33, {T(22, kIxz), kEnd}},
    {49, 34, {T(23, kIyz), kEnd}},
    {50, 35, {T(24, kIzz), kEnd}},
    {51, 36, {T(25, kMcx), kEnd}},
    {52, 37, {T(26, kMcy), kEnd}},
};

// The newer KV set as its regressor reads the arm: the upper arm's sideways
// offset d2 puts the payload's mass into the first joint's first moment
// (entry 2) with coefficient 26, the offset itself. A list of 26
// coefficients weighs it 0: an arm without the offset.
const Entry kKVNew[] = {
    {0, 0, {M(0), kEnd}},
    {2, 2, {M(26), kEnd}},
    {6, 3, {M(1), kEnd}},
    {10, 7, {M(2), kEnd}},
    {11, 8, {M(3), kEnd}},
    {16, 10, {M(4), kEnd}},
    {19, 13, {M(5), kEnd}},
    {22, 16, {M(6), kEnd}},
    {26, 17, {M(7), kEnd}},
    {29, 20, {M(8), kEnd}},
    {32, 23, {M(9), kEnd}},
    {36, 24, {T(10, kIyy), T(11, kMcz), M(12)}},
    {39, 27, {T(13, kIyy), T(14, kMcz), M(15)}},
    {42, 30, {T(16, kMcz), M(17), kEnd}},
    {46, 31, {T(18, kIxx), T(19, kIyy), kEnd}},
    {47, 32, {T(20, kIxy), kEnd}},
    {48, 33, {T(21, kIxz), kEnd}},
    {49, 34, {T(22, kIyz), kEnd}},
    {50, 35, {T(23, kIzz), kEnd}},
    {51, 36, {T(24, kMcx), kEnd}},
    {52, 37, {T(25, kMcy), kEnd}},
};

// Entry 48 reuses coefficient 19, the weight of entry 44's iyy term.
const Entry kSerial[] = {
    {0, -1, {M(0), kEnd}},
    {4, -1, {M(1), kEnd}},
    {8, -1, {M(2), kEnd}},
    {9, -1, {M(3), kEnd}},
    {14, -1, {M(4), kEnd}},
    {17, -1, {M(5), kEnd}},
    {19, -1, {M(6), kEnd}},
    {20, -1, {M(7), kEnd}},
    {34, -1, {M(8), T(11, kMcz), T(16, kIyy)}},
    {37, -1, {M(9), T(12, kMcz), T(17, kIyy)}},
    {40, -1, {M(10), T(13, kMcz), kEnd}},
    {44, -1, {T(18, kIxx), T(19, kIyy, -1.0), kEnd}},
    {48, -1, {T(19, kIzz), kEnd}},
    {49, -1, {T(14, kMcx, -1.0), kEnd}},
    {50, -1, {T(15, kMcy, -1.0), kEnd}},
};

// The UR map adds its inertia terms with unit weight.
const Entry kUR[] = {
    {0, -1, {M(0), kEnd}},
    {4, -1, {M(1), kEnd}},
    {6, -1, {M(2), kEnd}},
    {8, -1, {M(3), kEnd}},
    {9, -1, {M(4), kEnd}},
    {14, -1, {M(5), kEnd}},
    {16, -1, {M(6), kEnd}},
    {18, -1, {M(7), kEnd}},
    {19, -1, {M(8), kEnd}},
    {24, -1, {M(9), kEnd}},
    {27, -1, {M(10), kEnd}},
    {30, -1, {M(11), kEnd}},
    {34, -1, {M(12), T(15, kMcz), T(-1, kIxx)}},
    {37, -1, {M(13), T(16, kMcz), T(-1, kIxx)}},
    {40, -1, {M(14), T(17, kMcz), kEnd}},
    {44, -1, {T(-1, kIyy), T(-1, kIxx, -1.0), kEnd}},
    {48, -1, {T(-1, kIzz), kEnd}},
    {49, -1, {T(18, kMcy), kEnd}},
    {50, -1, {T(19, kMcx, -1.0), kEnd}},
};

// Lets tables of different lengths go through one Apply. It only points at the constant arrays
// above, so it owns nothing and is cheap to pass by value.
struct Table {
    const Entry* entries;
    std::size_t count;
};

// The row count is deduced from the array type, so adding or removing a row needs no second edit.
template <std::size_t N>
constexpr Table Of(const Entry (&e)[N]) {
    return {e, N};
}

Table TableOf(LinearInverseDynamicSolver::Map map) {
    using Map = LinearInverseDynamicSolver::Map;
    switch (map) {
        case Map::Serial:
            return Of(kSerial);
        case Map::UR:
            return Of(kUR);
        case Map::Velmo7:
            return Of(kVelmo7);
        case Map::Velmo6:
            return Of(kVelmo6);
        case Map::KV:
            return Of(kKV);
        case Map::KVNew:
            return Of(kKVNew);
        // No map means an empty table: Apply then has no rows to visit, and the parameters stay
        // those of the arm without payload.
        case Map::None:
            break;
    }
    return {nullptr, 0};
}

double QuantityOf(const LoadInertia& l, Quantity q) {
    switch (q) {
        case kMass:
            return l.m;
        case kMcx:
            return l.mcx;
        case kMcy:
            return l.mcy;
        case kMcz:
            return l.mcz;
        case kIxx:
            return l.ixx;
        case kIyy:
            return l.iyy;
        case kIzz:
            return l.izz;
        case kIxy:
            return l.ixy;
        case kIxz:
            return l.ixz;
        case kIyz:
            return l.iyz;
        case kNothing:
            break;
    }
    return 0.0;
}

// Rewrites the listed entries of `beta` (length `length`) as base + payload terms.
void Apply(Table table, bool with_friction, const std::vector<double>& base, const std::vector<double>& coefs,
           const LoadInertia& load, double* beta, std::size_t length) {
    for (std::size_t e = 0; e < table.count; ++e) {
        const Entry& entry = table.entries[e];
        const int index = with_friction ? entry.wf : entry.nf;
        // The sign is tested first because -1 cast to an unsigned type would become a huge index.
        // Rows outside either array are skipped silently, so a shorter set simply goes without
        // them, and a Serial or UR table used without friction changes nothing.
        if (index < 0 || static_cast<std::size_t>(index) >= length || static_cast<std::size_t>(index) >= base.size()) {
            continue;
        }
        // Starts from the base set and not from what beta holds, so repeated calls with new
        // payloads replace each other and never add up.
        double value = base[static_cast<std::size_t>(index)];
        for (const Term& t : entry.terms) {
            // Has to come before the test for negative coefficients, which would take -2 for a
            // unit weight.
            if (t.coefficient == -2) break;
            // A coefficient vector shorter than the map needs weighs the missing terms 0.
            const double weight = t.coefficient < 0 ? 1.0
                                  : static_cast<std::size_t>(t.coefficient) < coefs.size()
                                      ? coefs[static_cast<std::size_t>(t.coefficient)]
                                      : 0.0;
            // For UR entry 44 with base 0.5, iyy 0.3 and ixx 0.1, the two unit-weight terms give
            // 0.5 + 0.3 - 0.1 = 0.7.
            value += t.sign * weight * QuantityOf(load, t.quantity);
        }
        beta[index] = value;
    }
}

void CopySet(const std::vector<double>& set, Eigen::VectorXd& beta) {
    // A vector that already has the right length is not reallocated. Callers take beta.data() only
    // after this function returns, since a resize can move the storage.
    if (beta.size() != static_cast<Eigen::Index>(set.size())) beta.resize(static_cast<Eigen::Index>(set.size()));
    std::copy(set.begin(), set.end(), beta.data());
}

}  // namespace

// Copies the whole set first because Apply writes only the rows of the table; every other
// parameter has to come from the copy. beta needs room for the set's length or kMaxColumns,
// whichever is smaller.
void LinearInverseDynamicSolver::_loadBeta(Map map, bool with_friction, const LoadInertia& load, double* beta) const {
    const std::vector<double>& set = with_friction ? m_beta_wf : m_beta_nf;
    const std::size_t length = std::min<std::size_t>(set.size(), kMaxColumns);
    std::copy(set.begin(), set.begin() + static_cast<std::ptrdiff_t>(length), beta);
    Apply(TableOf(map), with_friction, set, m_load_coefs, load, beta, length);
}

void LinearInverseDynamicSolver::_loadParameters(const Family& family, const LoadInertia& load, Parameters& out) const {
    // out.beta has to be complete before the next line hands it to the family's link_parameters.
    _loadBeta(family.map, family.with_friction, load, out.beta);
    family.link_parameters(out.link, out.beta, m_kin_param);
}

// Returns the parameters for this payload, computing them only when the map or the bytes of the
// load differ from the last call. The base sets, load coefficients and kinematic parameters are
// not compared, so changing one of them requires clearing valid. The reference points into the
// cache: a later call with the same friction setting and another load overwrites what it shows.
const LinearInverseDynamicSolver::Parameters& LinearInverseDynamicSolver::_prepared(const Family& family,
                                                                                    const LoadInertia& load) {
    // One slot for each friction setting, so switching between the two with the same payload does
    // not force a recomputation.
    PreparedSet& set = m_prepared[family.with_friction ? 1 : 0];
    if (!set.valid || set.map != family.map || std::memcmp(&set.load, &load, sizeof load) != 0) {
        _loadParameters(family, load, set.params);
        set.map = family.map;
        set.load = load;
        set.valid = true;
    }
    return set.params;
}

void LinearInverseDynamicSolver::GetBetaWithLoad(const LoadInertia& load_params, LinearDynParam& beta) const {
    switch (m_mech_unit_type) {
        case MechUnitType::Serial6s:
        case MechUnitType::Velmo6:
            GetBetaWithLoadSerial(load_params, beta);
            break;
        case MechUnitType::UR6:
            GetBetaWithLoadUR(load_params, beta);
            break;
        // Other arm types leave beta as the caller passed it.
        default:
            break;
    }
}

void LinearInverseDynamicSolver::GetBetaWithLoad(const LoadInertia& load_params, Eigen::VectorXd& beta) const {
    // The length beta has on entry selects the Velmo parameter set, so the caller sizes it
    // beforehand. A length other than m_nf_num selects the set with friction. The Serial and UR
    // branches do not use this flag and work on the set with friction.
    const bool no_friction = beta.size() == m_nf_num;
    switch (m_mech_unit_type) {
        case MechUnitType::Serial6s:
            GetBetaWithLoadSerial(load_params, beta);
            break;
        case MechUnitType::UR6:
            GetBetaWithLoadUR(load_params, beta);
            break;
        case MechUnitType::Velmo7:
            no_friction ? GetBetaWithLoadNoFrictionVelMo_7(load_params, beta)
                        : GetBetaWithLoadWithFrictionVelMo_7(load_params, beta);
            break;
        case MechUnitType::Velmo6:
            no_friction ? GetBetaWithLoadNoFrictionVelMo_6(load_params, beta)
                        : GetBetaWithLoadWithFrictionVelMo_6(load_params, beta);
            break;
        default:
            break;
    }
}

namespace {
void ToRecord(Table table, const std::vector<double>& base, const std::vector<double>& coefs, const LoadInertia& load,
              LinearDynParam& beta) {
    // At most 54 entries are copied, the column count of the 6-axis sets with friction. If the set
    // is shorter, the rest of the record keeps its previous contents.
    const std::size_t length = std::min<std::size_t>(base.size(), 54);
    std::copy(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(length), beta.beta);
    Apply(table, true, base, coefs, load, beta.beta, length);
}

// Unlike ToRecord, this neither copies the base set nor resizes beta. Only the rows of the table
// are written, and other entries keep the caller's values, so beta should arrive holding the full
// set with friction. An empty vector stays empty.
void ToVector(Table table, const std::vector<double>& base, const std::vector<double>& coefs, const LoadInertia& load,
              Eigen::VectorXd& beta) {
    Apply(table, true, base, coefs, load, beta.data(), static_cast<std::size_t>(beta.size()));
}
}  // namespace

void LinearInverseDynamicSolver::GetBetaWithLoadSerial(const LoadInertia& load_params, LinearDynParam& beta) const {
    ToRecord(Of(kSerial), m_beta_wf, m_load_coefs, load_params, beta);
}
// beta has to be sized and filled by the caller, as ToVector requires; the record version above
// fills it from m_beta_wf.
void LinearInverseDynamicSolver::GetBetaWithLoadSerial(const LoadInertia& load_params, Eigen::VectorXd& beta) const {
    ToVector(Of(kSerial), m_beta_wf, m_load_coefs, load_params, beta);
}
// The inertia terms need no coefficients here, so the table reads only coefficients 0 to 19, for
// mass and first moments.
void LinearInverseDynamicSolver::GetBetaWithLoadUR(const LoadInertia& load_params, LinearDynParam& beta) const {
    ToRecord(Of(kUR), m_beta_wf, m_load_coefs, load_params, beta);
}
void LinearInverseDynamicSolver::GetBetaWithLoadUR(const LoadInertia& load_params, Eigen::VectorXd& beta) const {
    ToVector(Of(kUR), m_beta_wf, m_load_coefs, load_params, beta);
}

// beta may arrive with any length or content: CopySet replaces both before Apply adds the payload
// to the listed rows.
void LinearInverseDynamicSolver::GetBetaWithLoadWithFrictionVelMo_7(const LoadInertia& load_params,
                                                                    Eigen::VectorXd& beta) const {
    CopySet(m_beta_wf, beta);
    Apply(Of(kVelmo7), true, m_beta_wf, m_load_coefs, load_params, beta.data(), m_beta_wf.size());
}
// The false flag and m_beta_nf belong together. The iyy term of coefficient 6, for instance, goes
// to entry 31 here and to entry 46 in the set with friction.
void LinearInverseDynamicSolver::GetBetaWithLoadNoFrictionVelMo_7(const LoadInertia& load_params,
                                                                  Eigen::VectorXd& beta) const {
    CopySet(m_beta_nf, beta);
    Apply(Of(kVelmo7), false, m_beta_nf, m_load_coefs, load_params, beta.data(), m_beta_nf.size());
}
void LinearInverseDynamicSolver::GetBetaWithLoadWithFrictionVelMo_6(const LoadInertia& load_params,
                                                                    Eigen::VectorXd& beta) const {
    CopySet(m_beta_wf, beta);
    Apply(Of(kVelmo6), true, m_beta_wf, m_load_coefs, load_params, beta.data(), m_beta_wf.size());
}
// As for the 7-axis arm, the set and the index column both have to be the ones without friction.
void LinearInverseDynamicSolver::GetBetaWithLoadNoFrictionVelMo_6(const LoadInertia& load_params,
                                                                  Eigen::VectorXd& beta) const {
    CopySet(m_beta_nf, beta);
    Apply(Of(kVelmo6), false, m_beta_nf, m_load_coefs, load_params, beta.data(), m_beta_nf.size());
}
// The caller states the friction setting here instead of implying it by beta's length. The one
// flag picks both the set and the index column, which keeps the two in step.
void LinearInverseDynamicSolver::GetBetaWithLoadVelMoKV(const LoadInertia& load_params, Eigen::VectorXd& beta,
                                                        bool with_friction) const {
    const std::vector<double>& set = with_friction ? m_beta_wf : m_beta_nf;
    CopySet(set, beta);
    Apply(Of(kKV), with_friction, set, m_load_coefs, load_params, beta.data(), set.size());
}
// The coefficient list is numbered differently from the older set's: entry 6 takes coefficient 1
// here and 2 there, and the later rows are shifted by one in the same way. A list made for one set
// gives wrong weights in the other.
void LinearInverseDynamicSolver::GetBetaWithLoadVelMoKV_new(const LoadInertia& load_params, Eigen::VectorXd& beta,
                                                            bool with_friction) const {
    const std::vector<double>& set = with_friction ? m_beta_wf : m_beta_nf;
    CopySet(set, beta);
    Apply(Of(kKVNew), with_friction, set, m_load_coefs, load_params, beta.data(), set.size());
}

}  // namespace Model
