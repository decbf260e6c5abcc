// Structural properties of the base regressors: the values at the upright
// rest state, the friction columns and their sign functions, the relations
// between the variants of one arm, and what each function reads and writes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "modelling/dynamics/arm_descriptions.h"
#include "modelling/dynamics/regressors/base_regressors.h"
#include "platform/child_process.h"
#include "scratch_directory.h"
#include "source_tree.h"

namespace {

using arm_descriptions::Random;

using ZFn = void (*)(double*, const double*, const double*, const double*, const double*, double);
using GFn = void (*)(double*, const double*, const double*, const double*, const double*, KDL::Vector);
using FFn = void (*)(double*, const double*, const double*, const double*, const double*);

// Row-major values. The vector is longer than rows * cols, because Eval keeps its guard cells at
// the end, so loops over v must stop at rows * cols. The index is not range checked.
struct Matrix {
    int rows, cols;
    std::vector<double> v;
    double operator()(int r, int c) const { return v[static_cast<std::size_t>(r * cols + c)]; }
};

// Seven entries serve the six-joint arms too, which have one joint fewer to read.
const std::vector<double> kZeros(7, 0.0);

// Runs a regressor on a buffer prefilled with NaN, so an element it fails to write shows up in the
// caller's comparison, where NaN equals nothing. The overload is picked by the function pointer's
// type, which also decides how gravity is passed.
Matrix Eval(ZFn f, int n, int p, const std::vector<double>& q, const std::vector<double>& qd,
            const std::vector<double>& qdd, const std::vector<double>& kin, double gz) {
    Matrix m{n, p, std::vector<double>(static_cast<std::size_t>(n * p + 8), std::nan(""))};
    // Eight cells follow the n * p elements; a write just past the end changes one of them and is
    // reported by the loop below.
    std::fill(m.v.begin() + n * p, m.v.end(), 42.0);  // guard cells after the matrix
    f(m.v.data(), q.data(), qd.data(), qdd.data(), kin.data(), gz);
    for (std::size_t k = static_cast<std::size_t>(n * p); k < m.v.size(); ++k) EXPECT_EQ(m.v[k], 42.0);
    return m;
}
// Same checks for the variants that take the whole gravity vector.
Matrix Eval(GFn f, int n, int p, const std::vector<double>& q, const std::vector<double>& qd,
            const std::vector<double>& qdd, const std::vector<double>& kin, KDL::Vector g) {
    Matrix m{n, p, std::vector<double>(static_cast<std::size_t>(n * p + 8), std::nan(""))};
    std::fill(m.v.begin() + n * p, m.v.end(), 42.0);
    f(m.v.data(), q.data(), qd.data(), qdd.data(), kin.data(), g);
    for (std::size_t k = static_cast<std::size_t>(n * p); k < m.v.size(); ++k) EXPECT_EQ(m.v[k], 42.0);
    return m;
}
// Same checks for the variants without a gravity argument.
Matrix Eval(FFn f, int n, int p, const std::vector<double>& q, const std::vector<double>& qd,
            const std::vector<double>& qdd, const std::vector<double>& kin) {
    Matrix m{n, p, std::vector<double>(static_cast<std::size_t>(n * p + 8), std::nan(""))};
    std::fill(m.v.begin() + n * p, m.v.end(), 42.0);
    f(m.v.data(), q.data(), qd.data(), qdd.data(), kin.data());
    for (std::size_t k = static_cast<std::size_t>(n * p); k < m.v.size(); ++k) EXPECT_EQ(m.v[k], 42.0);
    return m;
}

using Entries = std::map<std::pair<int, int>, double>;

// Every element is either listed with its value or exactly zero.
void ExpectExactly(const Matrix& m, const Entries& expected, const char* name) {
    // Walks the whole matrix rather than the list, so an unexpected nonzero element fails as well
    // as a wrong listed one. An unwritten element is NaN and fails too.
    for (int r = 0; r < m.rows; ++r) {
        for (int c = 0; c < m.cols; ++c) {
            const auto it = expected.find({r, c});
            const double want = it == expected.end() ? 0.0 : it->second;
            EXPECT_NEAR(m(r, c), want, 1e-12) << name << " (" << r << ", " << c << ")";
        }
    }
}

// The seed makes the lengths repeatable. None of the rest-state tables contains a length, so the
// expected values hold for whichever lengths are drawn.
std::vector<double> Kin(unsigned seed) { return Random(seed).Vector(14, 0.1, 0.9); }

// ---------------------------------------------------------------------------
// The arm upright at rest.

TEST(RegressorRestState, StandardAndUrTables) {
    const std::vector<double> kin = Kin(1);
    // Keys are {row, column}, counted from zero. The entries of 1 are the friction offsets, at
    // column 10 * row + 3 (row 2 has column 23). The entries of 9.81 in size are gravity acting on
    // the links; the velocity and sign columns vanish at rest.
    const Entries standard = {{{0, 3}, 1},      {{1, 10}, -9.81}, {{1, 13}, 1},     {{1, 20}, -9.81}, {{1, 40}, -9.81},
                              {{2, 20}, -9.81}, {{2, 23}, 1},     {{2, 40}, -9.81}, {{3, 30}, 9.81},  {{3, 33}, 1},
                              {{3, 50}, -9.81}, {{4, 40}, -9.81}, {{4, 43}, 1},     {{5, 50}, -9.81}, {{5, 53}, 1}};
    ExpectExactly(Eval(base_regressor, 6, 54, kZeros, kZeros, kZeros, kin), standard, "standard");
    Entries suspended = standard;
    for (auto& e : suspended) {
        // Turning gravity over flips the 9.81 entries but not the friction offsets, which are
        // exactly 1 and so fail this test and keep their sign.
        if (std::fabs(e.second) > 1) e.second = -e.second;
    }
    ExpectExactly(Eval(base_regressor_suspended, 6, 54, kZeros, kZeros, kZeros, kin), suspended, "suspended");
    const Entries ur = {{{0, 3}, 1},     {{1, 10}, -9.81}, {{1, 13}, 1},     {{1, 20}, -9.81}, {{1, 29}, 9.81},
                        {{1, 39}, 9.81}, {{1, 49}, 9.81},  {{2, 20}, -9.81}, {{2, 23}, 1},     {{2, 29}, 9.81},
                        {{2, 39}, 9.81}, {{2, 49}, 9.81},  {{3, 29}, 9.81},  {{3, 33}, 1},     {{3, 39}, 9.81},
                        {{3, 49}, 9.81}, {{4, 43}, 1},     {{5, 49}, 9.81},  {{5, 53}, 1}};
    ExpectExactly(Eval(base_regressor_ur, 6, 54, kZeros, kZeros, kZeros, kin), ur, "ur");
}

TEST(RegressorRestState, KvTables) {
    const std::vector<double> kin = Kin(2);
    // Both KV sets are held to this one table although they get their lengths differently, which
    // works because no entry depends on a length.
    const Entries z = {{{0, 3}, 1},      {{1, 10}, 9.81},  {{1, 13}, 1},    {{1, 19}, -9.81}, {{1, 29}, -9.81},
                       {{1, 39}, -9.81}, {{1, 49}, -9.81}, {{2, 19}, 9.81}, {{2, 23}, 1},     {{2, 29}, 9.81},
                       {{2, 39}, 9.81},  {{2, 49}, 9.81},  {{3, 33}, 1},    {{4, 39}, 9.81},  {{4, 43}, 1},
                       {{4, 49}, 9.81},  {{5, 53}, 1}};
    ExpectExactly(Eval(base_regressor_kv, 6, 54, kZeros, kZeros, kZeros, kin, -9.81), z, "kv");
    ExpectExactly(Eval(base_regressor_kv_new, 6, 54, kZeros, kZeros, kZeros, kin, -9.81), z, "kv_new");
    Entries shifted;
    // The general layout has two more link 1 columns after column 0, so column 10 becomes 12 and
    // the offset at 3 becomes 5. No entry sits in column 0, which would not move. The extra
    // columns themselves stay zero because gravity is vertical.
    for (const auto& e : z) shifted[{e.first.first, e.first.second + 2}] = e.second;
    const KDL::Vector down(0, 0, -9.81);
    ExpectExactly(Eval(base_regressor_kv_general, 6, 56, kZeros, kZeros, kZeros, kin, down), shifted, "kv_general");
    ExpectExactly(Eval(base_regressor_kv_new_general, 6, 56, kZeros, kZeros, kZeros, kin, down), shifted,
                  "kv_new_general");
    // With gravity along -x, joint 0 carries load as well. Its entry in column 2 is g.x * cos(q0)
    // = -9.81 at q0 = 0, while column 1 holds g.x * sin(q0) = 0 and is therefore not listed.
    const Entries sideways = {{{0, 2}, -9.81},  {{0, 5}, 1},      {{0, 32}, 9.81}, {{0, 52}, -9.81}, {{1, 11}, 9.81},
                              {{1, 15}, 1},     {{1, 22}, 9.81},  {{1, 42}, 9.81}, {{2, 22}, -9.81}, {{2, 25}, 1},
                              {{2, 42}, -9.81}, {{3, 32}, 9.81},  {{3, 35}, 1},    {{3, 52}, -9.81}, {{4, 42}, -9.81},
                              {{4, 45}, 1},     {{5, 52}, -9.81}, {{5, 55}, 1}};
    const KDL::Vector minus_x(-9.81, 0, 0);
    ExpectExactly(Eval(base_regressor_kv_general, 6, 56, kZeros, kZeros, kZeros, kin, minus_x), sideways,
                  "kv_general sideways");
    ExpectExactly(Eval(base_regressor_kv_new_general, 6, 56, kZeros, kZeros, kZeros, kin, minus_x), sideways,
                  "kv_new_general sideways");
    // This is the table z without friction columns. Each joint block before an entry removes three
    // columns: 10 becomes 7, 19 becomes 13 and 49, with five blocks before it, becomes 34. The
    // entries of 1 disappear with the offsets.
    const Entries nf = {{{1, 7}, 9.81},   {{1, 13}, -9.81}, {{1, 20}, -9.81}, {{1, 27}, -9.81},
                        {{1, 34}, -9.81}, {{2, 13}, 9.81},  {{2, 20}, 9.81},  {{2, 27}, 9.81},
                        {{2, 34}, 9.81},  {{4, 27}, 9.81},  {{4, 34}, 9.81}};
    ExpectExactly(Eval(base_regressor_kv_new_nf, 6, 36, kZeros, kZeros, kZeros, kin, -9.81), nf, "kv_new_nf");
}

TEST(RegressorRestState, VelmoVerticalJointsCarryOnlyTheirOffsetColumn) {
    const std::vector<double> kin = Kin(3);
    const Matrix m7 = Eval(base_regressor_velmo_7, 7, 64, kZeros, kZeros, kZeros, kin, -9.81);
    const Matrix g7 =
        Eval(base_regressor_velmo_7_general_wf, 7, 66, kZeros, kZeros, kZeros, kin, KDL::Vector(0, 0, -9.81));
    // At rest and upright, gravity puts no torque on these joints, so each row keeps just its
    // friction offset: row 2 has its 1 in column 23, or 25 in the general layout. The comparison
    // is exact, so even a rounding residue in another column fails.
    for (int row : {0, 2, 4, 6}) {
        for (int c = 0; c < 64; ++c) EXPECT_EQ(m7(row, c), c == 10 * row + 3 ? 1.0 : 0.0) << row << ", " << c;
        for (int c = 0; c < 66; ++c) EXPECT_EQ(g7(row, c), c == 10 * row + 5 ? 1.0 : 0.0) << row << ", " << c;
    }
    const Matrix m6 = Eval(base_regressor_velmo_6, 6, 54, kZeros, kZeros, kZeros, kin, -9.81);
    // The six-joint arm has its vertical joints at other rows, but the same column rule, 10 * row
    // + 3.
    for (int row : {0, 3, 5}) {
        for (int c = 0; c < 54; ++c) EXPECT_EQ(m6(row, c), c == 10 * row + 3 ? 1.0 : 0.0) << row << ", " << c;
    }
}

// ---------------------------------------------------------------------------
// Friction columns.

// Every regressor takes the Coulomb sign with the solver's dead band.
struct FrictionCase {
    const char* name;
    int joints, cols, base;  // joint i's columns start at base + 10 i
    // Everything but the velocity is fixed inside the function, so cases with different signatures
    // can share one loop.
    std::function<Matrix(const std::vector<double>& qd)> eval;
};

// The lambdas capture by copy because they are called after kin, q and g have gone out of scope. q
// also stands in for the accelerations: the friction columns depend on neither, so arbitrary
// nonzero values are a stronger check than zeros.
std::vector<FrictionCase> FrictionCases() {
    const std::vector<double> kin = Kin(4);
    const std::vector<double> q = Random(5).Vector(7, -3, 3);
    const KDL::Vector g(1, -2, -9);
    return {
        {"velmo_7", 7, 64, 1,
         [=](const auto& qd) { return Eval(base_regressor_velmo_7, 7, 64, q, qd, q, kin, -9.81); }},
        {"velmo_7_general_wf", 7, 66, 3,
         [=](const auto& qd) { return Eval(base_regressor_velmo_7_general_wf, 7, 66, q, qd, q, kin, g); }},
        {"velmo_6", 6, 54, 1,
         [=](const auto& qd) { return Eval(base_regressor_velmo_6, 6, 54, q, qd, q, kin, -9.81); }},
        {"standard", 6, 54, 1, [=](const auto& qd) { return Eval(base_regressor, 6, 54, q, qd, q, kin); }},
        {"ur", 6, 54, 1, [=](const auto& qd) { return Eval(base_regressor_ur, 6, 54, q, qd, q, kin); }},
        {"kv", 6, 54, 1, [=](const auto& qd) { return Eval(base_regressor_kv, 6, 54, q, qd, q, kin, -9.81); }},
        {"kv_new_general", 6, 56, 3,
         [=](const auto& qd) { return Eval(base_regressor_kv_new_general, 6, 56, q, qd, q, kin, g); }},
    };
}

// Puts each test velocity on one joint while the others move at 0.3, then checks the three
// friction columns of every joint in every row.
TEST(RegressorFriction, ColumnsHoldVelocitySignAndOne) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The edge of the dead band belongs to it: 1e-10 gives 0 and 2e-10 gives 1. NaN fails both
    // comparisons of a sign function and so gives 0 as well.
    const struct {
        double v, sign;
    } velocities[] = {{1e-10, 0},  {2e-10, 1}, {5e-11, 0}, {-1e-10, 0}, {-2e-10, -1}, {1e-12, 0},
                      {-1e-12, 0}, {0.0, 0},   {-0.0, 0},  {nan, 0},    {1.5, 1},     {-0.7, -1}};
    for (const FrictionCase& fc : FrictionCases()) {
        for (const auto& v : velocities) {
            std::vector<double> qd(7, 0.3);
            // The joint under test is the last but one, index 5 of seven or 4 of six. The rest, at
            // 0.3, must keep a sign of 1 whatever this joint does.
            const int joint = fc.joints - 2;
            qd[static_cast<std::size_t>(joint)] = v.v;
            const Matrix m = fc.eval(qd);
            for (int r = 0; r < fc.joints; ++r) {
                for (int j = 0; j < fc.joints; ++j) {
                    const int c = fc.base + 10 * j;
                    // Off the diagonal the columns must be plain zeros. A zero made by multiplying
                    // with the velocity would turn into NaN for the NaN input and fail here.
                    if (r != j) {
                        EXPECT_EQ(m(r, c), 0.0);
                        EXPECT_EQ(m(r, c + 1), 0.0);
                        EXPECT_EQ(m(r, c + 2), 0.0);
                        continue;
                    }
                    const double want_sign = j != joint ? 1.0 : v.sign;
                    EXPECT_EQ(m(r, c + 1), want_sign) << fc.name << " qd " << v.v;
                    EXPECT_EQ(m(r, c + 2), 1.0) << fc.name;
                    // The velocity column passes NaN through although the sign column next to it
                    // is 0. It needs its own branch, since EXPECT_EQ never holds for NaN.
                    if (j == joint && std::isnan(v.v)) {
                        EXPECT_TRUE(std::isnan(m(r, c))) << fc.name;
                    } else {
                        // EXPECT_EQ treats -0.0 and 0.0 as equal; comparing the sign bits shows
                        // that the velocity is copied unchanged.
                        EXPECT_EQ(std::signbit(m(r, c)), std::signbit(qd[static_cast<std::size_t>(j)])) << fc.name;
                        EXPECT_EQ(m(r, c), qd[static_cast<std::size_t>(j)]) << fc.name;
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Relations between variants.

void ExpectClose(double a, double b, const std::string& what) {
    // The allowance scales with b, the reference value, once it exceeds 1, and is 1e-12 below
    // that.
    EXPECT_NEAR(a, b, 1e-12 * std::max(1.0, std::fabs(b))) << what;
}

// The matrix without friction is the one with friction minus its friction columns.
void ExpectFrictionRemoved(const Matrix& wf, const Matrix& nf, int base, const std::string& name) {
    // Walks the columns of the matrix with friction while k counts those kept, so k is the
    // matching column of the smaller matrix.
    ASSERT_EQ(wf.rows, nf.rows);
    for (int r = 0; r < wf.rows; ++r) {
        int k = 0;
        for (int c = 0; c < wf.cols; ++c) {
            // Friction columns come in threes, repeating every ten from base: 1 to 3, 11 to 13 and
            // so on for base 1, and 3 to 5, 13 to 15 for base 3. Columns before base belong to
            // link 1 and are kept.
            const bool friction = c >= base && (c - base) % 10 < 3;
            if (friction) continue;
            ExpectClose(nf(r, k), wf(r, c), name + " row " + std::to_string(r) + " col " + std::to_string(c));
            ++k;
        }
        // The kept columns must use up the smaller matrix exactly; otherwise it could hold columns
        // that were not compared.
        EXPECT_EQ(k, nf.cols);
    }
}

// Both matrices of a pair come from the same random state, lengths and gravity, so a difference
// can come only from the functions. The last argument but one is the first friction column: 1 for
// the z-only layouts, 3 for the general ones.
TEST(RegressorVariants, NoFrictionEqualsWithFrictionMinusFrictionColumns) {
    Random rnd(6);
    for (int trial = 0; trial < 3; ++trial) {
        const auto q = rnd.Vector(7, -3, 3), qd = rnd.Vector(7, -2, 2), qdd = rnd.Vector(7, -3, 3);
        const auto kin = rnd.Vector(14, 0.1, 0.9);
        const double gz = rnd(-10, 10);
        const KDL::Vector g = rnd.Gravity();
        ExpectFrictionRemoved(Eval(base_regressor_velmo_7, 7, 64, q, qd, qdd, kin, gz),
                              Eval(base_regressor_velmo_7_nf, 7, 43, q, qd, qdd, kin, gz), 1, "velmo_7");
        ExpectFrictionRemoved(Eval(base_regressor_velmo_7_general_wf, 7, 66, q, qd, qdd, kin, g),
                              Eval(base_regressor_velmo_7_general_nf, 7, 45, q, qd, qdd, kin, g), 3, "velmo_7_general");
        ExpectFrictionRemoved(Eval(base_regressor_velmo_6, 6, 54, q, qd, qdd, kin, gz),
                              Eval(base_regressor_velmo_6_nf, 6, 36, q, qd, qdd, kin, gz), 1, "velmo_6");
        ExpectFrictionRemoved(Eval(base_regressor_kv, 6, 54, q, qd, qdd, kin, gz),
                              Eval(base_regressor_kv_nf, 6, 36, q, qd, qdd, kin, gz), 1, "kv");
        ExpectFrictionRemoved(Eval(base_regressor_kv_new, 6, 54, q, qd, qdd, kin, gz),
                              Eval(base_regressor_kv_new_nf, 6, 36, q, qd, qdd, kin, gz), 1, "kv_new");
        ExpectFrictionRemoved(Eval(base_regressor_kv_general, 6, 56, q, qd, qdd, kin, g),
                              Eval(base_regressor_kv_general_nf, 6, 38, q, qd, qdd, kin, g), 3, "kv_general");
        ExpectFrictionRemoved(Eval(base_regressor_kv_new_general, 6, 56, q, qd, qdd, kin, g),
                              Eval(base_regressor_kv_new_general_nf, 6, 38, q, qd, qdd, kin, g), 3, "kv_new_general");
    }
}

// With gravity along z the general variant is the z-only one with two zero
// columns for link 1 inserted after its first.
void ExpectGeneralIsZOnlyPlusLinkOne(const Matrix& general, const Matrix& z, const std::string& name) {
    // Column 0 is common to both, and z's column c is found at c + 2 in the general matrix, so 10
    // goes to 12. The extra columns 1 and 2 are compared exactly, since the horizontal gravity
    // components that feed them are zero.
    ASSERT_EQ(general.cols, z.cols + 2);
    for (int r = 0; r < z.rows; ++r) {
        ExpectClose(general(r, 0), z(r, 0), name);
        EXPECT_EQ(general(r, 1), 0.0) << name;
        EXPECT_EQ(general(r, 2), 0.0) << name;
        for (int c = 1; c < z.cols; ++c) ExpectClose(general(r, c + 2), z(r, c), name + " col " + std::to_string(c));
    }
}

TEST(RegressorVariants, GeneralEqualsZOnlyPlusItsExtraColumns) {
    Random rnd(7);
    for (int trial = 0; trial < 3; ++trial) {
        const auto q = rnd.Vector(7, -3, 3), qd = rnd.Vector(7, -2, 2), qdd = rnd.Vector(7, -3, 3);
        const auto kin = rnd.Vector(14, 0.1, 0.9);
        const double gz = rnd(-10, 10);
        // The horizontal components must be zero here: the z-only functions cannot represent them,
        // and they would fill the two extra columns.
        const KDL::Vector g(0, 0, gz);
        ExpectGeneralIsZOnlyPlusLinkOne(Eval(base_regressor_velmo_7_general_wf, 7, 66, q, qd, qdd, kin, g),
                                        Eval(base_regressor_velmo_7, 7, 64, q, qd, qdd, kin, gz), "velmo_7");
        ExpectGeneralIsZOnlyPlusLinkOne(Eval(base_regressor_velmo_7_general_nf, 7, 45, q, qd, qdd, kin, g),
                                        Eval(base_regressor_velmo_7_nf, 7, 43, q, qd, qdd, kin, gz), "velmo_7_nf");
        ExpectGeneralIsZOnlyPlusLinkOne(Eval(base_regressor_kv_general, 6, 56, q, qd, qdd, kin, g),
                                        Eval(base_regressor_kv, 6, 54, q, qd, qdd, kin, gz), "kv");
        ExpectGeneralIsZOnlyPlusLinkOne(Eval(base_regressor_kv_general_nf, 6, 38, q, qd, qdd, kin, g),
                                        Eval(base_regressor_kv_nf, 6, 36, q, qd, qdd, kin, gz), "kv_nf");
        ExpectGeneralIsZOnlyPlusLinkOne(Eval(base_regressor_kv_new_general, 6, 56, q, qd, qdd, kin, g),
                                        Eval(base_regressor_kv_new, 6, 54, q, qd, qdd, kin, gz), "kv_new");
    }
}

// Joint 1 turns about the base's z axis, so adding phi to its angle has the same effect as
// rotating gravity by -phi about z and leaving the joint where it was. Velocities and
// accelerations do not change, as they are relative to the joint.
TEST(RegressorVariants, TurningJointOneEqualsTurningGravityBack) {
    Random rnd(8);
    auto q = rnd.Vector(7, -3, 3);
    const auto qd = rnd.Vector(7, -2, 2), qdd = rnd.Vector(7, -3, 3), kin = rnd.Vector(14, 0.1, 0.9);
    const KDL::Vector g = rnd.Gravity();
    const double phi = 0.7;
    auto turned = q;
    turned[0] += phi;
    const KDL::Vector g_back = KDL::Rotation::RotZ(-phi) * g;
    const Matrix a = Eval(base_regressor_velmo_7_general_wf, 7, 66, turned, qd, qdd, kin, g);
    const Matrix b = Eval(base_regressor_velmo_7_general_wf, 7, 66, q, qd, qdd, kin, g_back);
    // The bound leaves out the guard cells that Eval stores behind the 7 * 66 elements.
    for (std::size_t k = 0; k < 7 * 66; ++k) ExpectClose(a.v[k], b.v[k], "velmo_7_general " + std::to_string(k));
    const Matrix c = Eval(base_regressor_kv_general, 6, 56, turned, qd, qdd, kin, g);
    const Matrix d = Eval(base_regressor_kv_general, 6, 56, q, qd, qdd, kin, g_back);
    for (std::size_t k = 0; k < 6 * 56; ++k) ExpectClose(c.v[k], d.v[k], "kv_general " + std::to_string(k));
    // Link 1's gravity columns of the KV arm in closed form.
    const Matrix e = Eval(base_regressor_kv_general, 6, 56, q, qd, qdd, kin, g);
    // The gravity component along one of link 1's turned axes; together with the next check it
    // pins the sign and the order of the two extra columns. At q0 = 0 with gravity along -x they
    // give 0 and -9.81, as in the sideways table.
    ExpectClose(e(0, 1), g.x() * std::sin(q[0]) - g.y() * std::cos(q[0]), "MX1 column");
    ExpectClose(e(0, 2), g.x() * std::cos(q[0]) + g.y() * std::sin(q[0]), "MZ1 column");
}

// What each function reads: q[0] only in the general variants, and only the
// kin entries its arm needs.
TEST(RegressorVariants, ReadOnlyTheirJointsAndLengths) {
    // Evaluates each function again after changing the inputs it should ignore, and demands
    // identical results. An entry that is read without being listed alters the matrix.
    Random rnd(9);
    const auto q = rnd.Vector(7, -3, 3), qd = rnd.Vector(7, -2, 2), qdd = rnd.Vector(7, -3, 3);
    const auto kin = rnd.Vector(14, 0.1, 0.9);
    auto q_turned = q;
    q_turned[0] += 1.1;
    // Draws new values for all lengths and then restores the listed ones, so the list names the
    // entries a function may depend on. Adding a length to a regressor means adding its index
    // here.
    auto Perturbed = [&](std::initializer_list<int> read) {
        auto k = rnd.Vector(14, -5, 5);
        for (int i : read) k[static_cast<std::size_t>(i)] = kin[static_cast<std::size_t>(i)];
        return k;
    };
    // Equality is exact, with no tolerance: the inputs that are read are bitwise the same, so the
    // results must be too. An element left unwritten is NaN and fails.
    auto Same = [](const Matrix& a, const Matrix& b, const char* name) {
        for (std::size_t k = 0; k < static_cast<std::size_t>(a.rows * a.cols); ++k) EXPECT_EQ(a.v[k], b.v[k]) << name;
    };
    Same(Eval(base_regressor_velmo_7, 7, 64, q, qd, qdd, kin, -9.81),
         Eval(base_regressor_velmo_7, 7, 64, q_turned, qd, qdd, Perturbed({9, 11, 13}), -9.81), "velmo_7");
    // This variant may read q[0], so q stays as it is and just the lengths are perturbed.
    Same(Eval(base_regressor_velmo_7_general_nf, 7, 45, q, qd, qdd, kin, KDL::Vector(0, 0, -9.81)),
         Eval(base_regressor_velmo_7_general_nf, 7, 45, q, qd, qdd, Perturbed({9, 11, 13}), KDL::Vector(0, 0, -9.81)),
         "velmo_7_general_nf");
    Same(Eval(base_regressor_velmo_6, 6, 54, q, qd, qdd, kin, -9.81),
         Eval(base_regressor_velmo_6, 6, 54, q_turned, qd, qdd, Perturbed({1, 9, 11}), -9.81), "velmo_6");
    Same(Eval(base_regressor, 6, 54, q, qd, qdd, kin),
         Eval(base_regressor, 6, 54, q_turned, qd, qdd, Perturbed({0, 1, 2, 9, 11})), "standard");
    // Checks the suspended version, which has the same signature as the floor version and no
    // gravity argument.
    Same(Eval(base_regressor_ur_suspended, 6, 54, q, qd, qdd, kin),
         Eval(base_regressor_ur_suspended, 6, 54, q_turned, qd, qdd, Perturbed({1, 2, 9, 10, 11})), "ur");
    Same(Eval(base_regressor_kv_nf, 6, 36, q, qd, qdd, kin, -9.81),
         Eval(base_regressor_kv_nf, 6, 36, q_turned, qd, qdd, Perturbed({1, 7, 9, 10, 11}), -9.81), "kv_nf");
    // The newer KV set never reads kin and equals the older set at its dimensions.
    std::vector<double> built_in(14, std::nan(""));
    // These are the lengths that reproduce the newer set. The other entries stay NaN, so the older
    // function would spoil its result by reading any of them.
    built_in[1] = 0.76, built_in[7] = 0.0, built_in[9] = 0.54, built_in[10] = 0.14, built_in[11] = 0.1;
    // With NaN in all entries, a single length used by the newer function would show up as NaN in
    // its matrix.
    const std::vector<double> garbage(14, std::nan(""));
    const KDL::Vector g(1, 2, -9);
    const Matrix kv_new = Eval(base_regressor_kv_new_general, 6, 56, q, qd, qdd, garbage, g);
    const Matrix kv_old = Eval(base_regressor_kv_general, 6, 56, q, qd, qdd, built_in, g);
    for (std::size_t k = 0; k < 6 * 56; ++k) ExpectClose(kv_new.v[k], kv_old.v[k], "kv_new " + std::to_string(k));
}

// Splits each matrix into a static part, taken at zero velocity and acceleration, and the rest due
// to motion. The static part must change sign between the two mountings, and the motion part must
// stay the same.
TEST(RegressorVariants, SuspendedDiffersOnlyInTheSignOfGravity) {
    Random rnd(10);
    const auto q = rnd.Vector(6, -3, 3), qd = rnd.Vector(6, -2, 2), qdd = rnd.Vector(6, -3, 3);
    const auto kin = rnd.Vector(14, 0.1, 0.9);
    // The two pairs can share one loop because all four functions have the same type.
    for (const auto& pair : {std::make_pair(base_regressor, base_regressor_suspended),
                             std::make_pair(base_regressor_ur, base_regressor_ur_suspended)}) {
        const Matrix floor = Eval(pair.first, 6, 54, q, qd, qdd, kin);
        const Matrix ceiling = Eval(pair.second, 6, 54, q, qd, qdd, kin);
        const Matrix floor0 = Eval(pair.first, 6, 54, q, kZeros, kZeros, kin);
        const Matrix ceiling0 = Eval(pair.second, 6, 54, q, kZeros, kZeros, kin);
        for (int r = 0; r < 6; ++r) {
            for (int c = 0; c < 54; ++c) {
                // Friction does not depend on the mounting: the offset column is 1 in both
                // matrices, so it would break the sign change checked next.
                if (c >= 1 && (c - 1) % 10 < 3) continue;
                EXPECT_NEAR(floor0(r, c), -ceiling0(r, c), 1e-12);
                // A rearranged form of floor - floor0 == ceiling - ceiling0, the equality of the
                // motion parts. It sums larger terms than the static check, hence the wider
                // tolerance.
                EXPECT_NEAR(floor(r, c) + ceiling0(r, c), ceiling(r, c) + floor0(r, c), 1e-9);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The committed generated code is what the generator makes.

std::string ReadFile(const std::filesystem::path& path) {
    // Binary mode keeps line endings as they are, so the comparison is byte for byte. A file that
    // cannot be opened reads as an empty string, which is why the caller first checks that it
    // exists.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The generator runs as a program of its own, its arguments passed as they
// are, with no shell between: it is reached through a path holding a space
// and a quote, as a clone's path may, and writes into a folder so named, in a
// scratch directory under the temporary directory that goes with the test
// however it ends.
TEST(RegressorGenerator, CommittedOutputIsUpToDate) {
    namespace fs = std::filesystem;
    using qorvex::internal::runProgram;
    TANDU_SOURCE_TREE_OR_SKIP(sources);
    // A function rather than a fixed time, so that each program gets five minutes from its own
    // start and a slow import does not shorten the generator's share.
    const auto deadline = [] { return std::chrono::steady_clock::now() + std::chrono::minutes(5); };
    // Only an import that ended and failed means no SymPy; one cut off at the
    // deadline (a starved machine) fails rather than skip the check unseen.
    const auto probe = runProgram({"/usr/bin/python3", "-c", "import sympy"}, deadline());
    ASSERT_TRUE(probe.finished) << "python3 -c 'import sympy' did not end: " << probe.ending;
    if (!probe.exitedWithZero) {
        GTEST_SKIP() << "python3-sympy is not installed";
    }
    const scratch_directory::Owned scratch("tandu-regressor-generator-");
    const fs::path root = scratch.path() / "the robot's sources";
    // The target is made absolute because a relative one would be resolved against the folder
    // holding the link, not against the working directory.
    fs::create_directory_symlink(fs::absolute(sources), root);
    const fs::path out = scratch.path() / "generated files";
    fs::create_directory(out);
    const fs::path dir = root / "src" / "modelling" / "dynamics" / "regressors";
    const auto generated = runProgram(
        {"/usr/bin/python3", (dir / "generate_regressors.py").string(), "--out-dir", out.string()}, deadline());
    // Stops here if the generator failed, since its folder might hold an incomplete set of files.
    // The message carries the program's own output.
    ASSERT_TRUE(generated.exitedWithZero) << "the generator ended with " << generated.ending << ":\n"
                                          << generated.output;
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        const fs::path committed = dir / name;
        // Tells a file that was never committed from one whose content differs, and ends the test
        // before the missing file is read.
        ASSERT_TRUE(fs::is_regular_file(committed)) << name << " is made by the generator but not committed";
        EXPECT_EQ(ReadFile(entry.path()), ReadFile(committed)) << name << " differs from the generator's output";
        ++compared;
    }
    // The loop passes without comparing anything if the folder is empty, so the count guards
    // against that. It has to be updated when the generator makes more or fewer files.
    EXPECT_EQ(compared, 33);
}

}  // namespace
