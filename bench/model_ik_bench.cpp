// areas: core model
// The model library's Levenberg-Marquardt and UR-type inverse kinematics
// against KDL's ChainIkSolverPos_LMA and ChainIkSolverPos_NR_JL, on the same
// chains and the same 10,000 random reachable poses, each seeded 0.1-0.3 rad
// per joint away from the generating joints.
//
// Counters per row: p50_ns / p99_ns (time per solve), allocs (heap
// allocations per solve, malloc and operator new) and solve_rate (share of
// poses whose answer reproduces the pose to 1e-5; for ur/all every returned
// solution must, and the generating joints must be among them). Only the
// solves are timed: each answer is kept and checked after the timed loop.
#include <benchmark/benchmark.h>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainiksolverpos_lma.hpp>
#include <kdl/chainiksolverpos_nr_jl.hpp>
#include <kdl/chainiksolvervel_pinv.hpp>
#include <kdl/chainjnttojacsolver.hpp>

#include <Eigen/Dense>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <vector>

#include "model/model_test_util.h"
#include "modelling/kinematics/chainiksolverpos_lma.h"
#include "modelling/kinematics/chainiksolverpos_ur.h"

#include "allocation_counter.h"
#include "smoke_run.h"

namespace {

// Poses per row; 100 in a smoke run (bench/smoke_run.h).
int posesPerRow() { return smokeOr(10000, 100); }
constexpr double kTolerance = 1e-5;
const double kPi = KDL::PI;

struct Problem {
    KDL::JntArray q;
    KDL::JntArray seed;
    KDL::Frame pose;
};

// Six revolute joints of a collaborative arm (KV-like, offsets at the
// shoulder and elbow).
KDL::Chain CobotChain() {
    KDL::Chain c;
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(0.0, 0.0, 0.30))));
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotY), KDL::Frame(KDL::Vector(0.0, 0.12, 0.42))));
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotY), KDL::Frame(KDL::Vector(0.0, -0.09, 0.38))));
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(0.0, 0.0, 0.11))));
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotY), KDL::Frame(KDL::Vector(0.0, 0.0, 0.10))));
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(0.0, 0.0, 0.08))));
    return c;
}

Model::RobDimensions UrDims() {
    Model::RobDimensions d;
    d[3] = 0.13585;
    d[5] = 0.089159;
    d[8] = 0.425;
    d[9] = 0.1197;
    d[11] = 0.39225;
    d[12] = 0.093;
    d[17] = 0.09465;
    d[18] = 0.0823;
    return d;
}

// The UR arm with z as the tool axis, as the UR solver's targets are given.
KDL::Chain UrChain() {
    const Model::RobDimensions d = UrDims();
    KDL::Chain c;
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(d[3], 0, d[5]))));
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotX), KDL::Frame(KDL::Vector(0, 0, d[8]))));
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotX), KDL::Frame(KDL::Vector(-d[9], 0, d[11]))));
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotX), KDL::Frame(KDL::Vector(d[12], 0, 0))));
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(0, 0, d[17]))));
    c.addSegment(
        KDL::Segment(KDL::Joint(KDL::Joint::RotX), KDL::Frame(KDL::Rotation::RotY(kPi / 2), KDL::Vector(d[18], 0, 0))));
    return c;
}

// Reachable poses from joints whose Jacobian is clearly regular.
std::vector<Problem> MakeProblems(const KDL::Chain& chain, unsigned seed_value) {
    std::mt19937 rng(seed_value);
    std::uniform_real_distribution<double> angle(-2.8, 2.8);
    std::uniform_real_distribution<double> offset(0.1, 0.3);
    std::bernoulli_distribution sign;
    KDL::ChainJntToJacSolver jac_solver(chain);
    KDL::Jacobian jac(6);
    std::vector<Problem> problems;
    const auto poses = static_cast<std::size_t>(posesPerRow());
    problems.reserve(poses);
    while (problems.size() < poses) {
        Problem p{KDL::JntArray(6), KDL::JntArray(6), KDL::Frame()};
        for (unsigned i = 0; i < 6; ++i) p.q(i) = angle(rng);
        jac_solver.JntToJac(p.q, jac);
        if (std::fabs(jac.data.determinant()) < 5e-3) continue;
        p.pose = model_test::Fk(chain, p.q);
        for (unsigned i = 0; i < 6; ++i) p.seed(i) = p.q(i) + (sign(rng) ? offset(rng) : -offset(rng));
        problems.push_back(std::move(p));
    }
    return problems;
}

const std::vector<Problem>& CobotProblems() {
    static const std::vector<Problem> problems = MakeProblems(CobotChain(), 1);
    return problems;
}
const std::vector<Problem>& UrProblems() {
    static const std::vector<Problem> problems = MakeProblems(UrChain(), 2);
    return problems;
}

// Runs `solve` once per problem, timed, each answer kept by problem index;
// `check` then judges the answers outside the timings. A problem counts when
// solve reported success and check accepts its answer.
void Measure(benchmark::State& state, const std::vector<Problem>& problems,
             const std::function<bool(std::size_t, const Problem&)>& solve,
             const std::function<bool(std::size_t, const Problem&)>& check) {
    std::vector<double> times;
    times.reserve(problems.size());
    std::vector<bool> claimed(problems.size(), false);
    unsigned long long allocations = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < problems.size(); ++k) {
            const unsigned long long before = g_allocations.load(std::memory_order_relaxed);
            const auto start = std::chrono::steady_clock::now();
            claimed[k] = solve(k, problems[k]);
            const auto stop = std::chrono::steady_clock::now();
            allocations += g_allocations.load(std::memory_order_relaxed) - before;
            times.push_back(std::chrono::duration<double, std::nano>(stop - start).count());
        }
    }
    int solved = 0;
    for (std::size_t k = 0; k < problems.size(); ++k) solved += claimed[k] && check(k, problems[k]);
    std::sort(times.begin(), times.end());
    state.counters["p50_ns"] = times[times.size() / 2];
    state.counters["p99_ns"] = times[times.size() * 99 / 100];
    state.counters["allocs"] = static_cast<double>(allocations) / static_cast<double>(times.size());
    state.counters["solve_rate"] = static_cast<double>(solved) / static_cast<double>(problems.size());
}

const Eigen::Matrix<double, 6, 1> kWeights = (Eigen::Matrix<double, 6, 1>() << 1, 1, 1, 0.1, 0.1, 0.1).finished();

// The answer counts when its weighted pose error (metres, and radians at 0.1,
// as the numeric solvers weigh it) is within the tolerance, measured with
// KDL's forward kinematics.
bool Reproduces(const KDL::Chain& chain, const KDL::JntArray& q, const KDL::Frame& pose) {
    const KDL::Twist d = KDL::diff(model_test::Fk(chain, q), pose, 1.0);
    double sum = 0.0;
    for (int i = 0; i < 6; ++i) sum += (kWeights(i) * d(i)) * (kWeights(i) * d(i));
    return std::sqrt(sum) < kTolerance;
}

KDL::JntArray Limits(double v) {
    KDL::JntArray q(6);
    q.data.setConstant(v);
    return q;
}

// Times solve(problem, out) with one joint answer per problem, each checked
// against its pose afterwards.
void MeasureJoints(benchmark::State& state, const KDL::Chain& chain, const std::vector<Problem>& problems,
                   const std::function<bool(const Problem&, KDL::JntArray&)>& solve) {
    std::vector<KDL::JntArray> answers(problems.size(), KDL::JntArray(6));
    Measure(
        state, problems, [&](std::size_t k, const Problem& p) { return solve(p, answers[k]); },
        [&](std::size_t k, const Problem& p) { return Reproduces(chain, answers[k], p.pose); });
}

// Numeric solvers on either chain, with the same seed and tolerance.
void OurLma(benchmark::State& state, const KDL::Chain& chain, const std::vector<Problem>& problems) {
    Model::ChainIkSolverPos_LMA solver(chain, Model::RobDimensions{}, Limits(-4 * kPi), Limits(4 * kPi), kWeights, 1e-7,
                                       20, 1e-15);
    MeasureJoints(state, chain, problems, [&](const Problem& p, KDL::JntArray& out) {
        return solver.CartToJnt(p.seed, GeneralizedFrame{p.pose, 0.0}, out) == 0;
    });
}

void KdlLma(benchmark::State& state, const KDL::Chain& chain, const std::vector<Problem>& problems) {
    KDL::ChainIkSolverPos_LMA solver(chain, kWeights, kTolerance, 500, 1e-15);
    MeasureJoints(state, chain, problems,
                  [&](const Problem& p, KDL::JntArray& out) { return solver.CartToJnt(p.seed, p.pose, out) >= 0; });
}

void KdlNrJl(benchmark::State& state, const KDL::Chain& chain, const std::vector<Problem>& problems) {
    KDL::ChainFkSolverPos_recursive fk(chain);
    KDL::ChainIkSolverVel_pinv vel(chain);
    KDL::ChainIkSolverPos_NR_JL solver(chain, Limits(-4 * kPi), Limits(4 * kPi), fk, vel, 100, kTolerance);
    MeasureJoints(state, chain, problems,
                  [&](const Problem& p, KDL::JntArray& out) { return solver.CartToJnt(p.seed, p.pose, out) >= 0; });
}

void BM_Cobot_OurLma(benchmark::State& state) { OurLma(state, CobotChain(), CobotProblems()); }
void BM_Cobot_KdlLma(benchmark::State& state) { KdlLma(state, CobotChain(), CobotProblems()); }
void BM_Cobot_KdlNrJl(benchmark::State& state) { KdlNrJl(state, CobotChain(), CobotProblems()); }

void BM_Ur_All(benchmark::State& state) {
    const KDL::Chain chain = UrChain();
    Model::ChainIkSolverPos_UR solver(UrDims(), Limits(-4 * kPi), Limits(4 * kPi));
    using Angles = Model::ChainIkSolverPosAnalytical::AnglesData;
    std::vector<std::vector<Angles>> kept(UrProblems().size(), std::vector<Angles>());
    for (auto& k : kept) k.reserve(8);
    // Into reserved storage, so that the timings hold the solve alone.
    const auto solve = [&](std::size_t k, const Problem& p) {
        kept[k].clear();
        solver.InverseKinematics(p.pose, kept[k]);
        return true;
    };
    const auto check = [&](std::size_t k, const Problem& p) {
        bool all = !kept[k].empty();
        bool generator = false;
        for (const auto& s : kept[k]) {
            KDL::JntArray q(6);
            double distance = 0.0;
            for (unsigned i = 0; i < 6; ++i) {
                q(i) = s.angles[i];
                distance = std::max(distance, std::fabs(std::remainder(q(i) - p.q(i), 2 * kPi)));
            }
            all = all && Reproduces(chain, q, p.pose);
            generator = generator || distance < kTolerance;
        }
        return all && generator;
    };
    Measure(state, UrProblems(), solve, check);
}

void BM_Ur_Nearest(benchmark::State& state) {
    const KDL::Chain chain = UrChain();
    Model::ChainIkSolverPos_UR solver(UrDims(), Limits(-4 * kPi), Limits(4 * kPi));
    MeasureJoints(state, chain, UrProblems(), [&](const Problem& p, KDL::JntArray& out) {
        return solver.CartToJnt(p.seed, GeneralizedFrame{p.pose, 0.0}, out) == 0;
    });
}

void BM_Ur_OurLma(benchmark::State& state) { OurLma(state, UrChain(), UrProblems()); }
void BM_Ur_KdlLma(benchmark::State& state) { KdlLma(state, UrChain(), UrProblems()); }
void BM_Ur_KdlNrJl(benchmark::State& state) { KdlNrJl(state, UrChain(), UrProblems()); }

}  // namespace

BENCHMARK(BM_Cobot_OurLma)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cobot_KdlLma)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cobot_KdlNrJl)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ur_All)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ur_Nearest)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ur_OurLma)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ur_KdlLma)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ur_KdlNrJl)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
