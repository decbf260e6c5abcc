// areas: core model
// Closed-form inverse kinematics against KDL's numeric solvers on the same
// arms and poses: time per solve (p50/p99), heap allocations per solve and
// solve rate over 10,000 random reachable poses each.
//
// Rows:
//   <arm>/closed_form_all     InverseKinematics: every solution of the pose
//   <arm>/closed_form_nearest CartToJnt: the solution nearest a seed
//   <arm>/kdl_lma             KDL::ChainIkSolverPos_LMA from the same seed
//   <arm>/kdl_nr_jl           KDL::ChainIkSolverPos_NR_JL from the same seed
// The seed is the generating joint vector plus N(0, 0.1 rad) noise per joint.
// A solve counts when the answer reproduces the pose to 1e-5 (for the
// closed-form "all" row: every solution does, and the generating joints are
// among them). Per-solve times include one clock read pair, measured on its
// own in the clock_overhead row.
#include "modelling/kinematics/chainiksolverpos_6s.h"
#include "modelling/kinematics/chainiksolverpos_jq.h"
#include "modelling/kinematics/chainiksolverpos_velmo_6.h"

#include "model/closed_form_arms.h"
#include "model/model_test_util.h"

#include <benchmark/benchmark.h>

#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainiksolverpos_lma.hpp>
#include <kdl/chainiksolverpos_nr_jl.hpp>
#include <kdl/chainiksolvervel_pinv.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "smoke_run.h"

namespace {

// Poses per row; 100 in a smoke run (bench/smoke_run.h).
int posesPerRow() { return smokeOr(10000, 100); }
// Serves twice: Reproduces accepts an answer below this pose error, and both KDL solvers get it as
// their stopping tolerance, so loosening it changes the solve rate and the KDL times together.
constexpr double kTolerance = 1e-5;

// One solve task. The pose is computed from q by forward kinematics, so at least one exact
// solution is known to exist, and the "all" row can ask whether q is among those returned.
struct Problem {
    KDL::JntArray q;     // generating joints
    KDL::JntArray seed;  // q plus noise
    KDL::Frame pose;
};

// One robot under test with everything its rows share. The closed-form solver works from dims
// while the KDL solvers and the pose check work from chain, so the two must describe the same
// geometry or correct closed-form answers would be counted as misses.
struct Arm {
    std::string name;
    Model::RobDimensions dims;
    KDL::Chain chain;
    KDL::JntArray q_min;
    KDL::JntArray q_max;
    std::unique_ptr<Model::ChainIkSolverPosAnalytical> solver;
    std::vector<Problem> problems;
};

// Draws joints, takes their pose and keeps drawing until posesPerRow() problems are accepted. The
// fixed seed_value gives each row of an arm the same list. With prismatic_third the joint at index
// 2 is drawn as a length within 0.3 of zero, not as an angle. d6 is the distance from the wrist
// centre to the end frame along that frame's z axis.
std::vector<Problem> MakeProblems(const KDL::Chain& chain, bool prismatic_third, double d6, unsigned seed_value) {
    std::mt19937 rng(seed_value);
    std::uniform_real_distribution<double> angle(-KDL::PI, KDL::PI);
    std::uniform_real_distribution<double> stroke(-0.3, 0.3);
    std::normal_distribution<double> noise(0.0, 0.1);
    std::vector<Problem> problems;
    const auto poses = static_cast<std::size_t>(posesPerRow());
    problems.reserve(poses);
    const unsigned n = chain.getNrOfJoints();
    while (problems.size() < poses) {
        Problem p;
        p.q = KDL::JntArray(n);
        for (unsigned i = 0; i < n; ++i) p.q(i) = (prismatic_third && i == 2) ? stroke(rng) : angle(rng);
        p.pose = model_test::Fk(chain, p.q);
        // A wrist centre on the first axis has no defined joint 1.
        const KDL::Vector w = p.pose.p - d6 * p.pose.M.UnitZ();
        // A rejected draw is replaced by the next one, so the list still reaches its full size.
        // For example, w at x = 3e-7 and y = 4e-7 lies 5e-7 from the axis and is dropped.
        if (std::hypot(w.x(), w.y()) < 1e-6) continue;
        p.seed = p.q;
        // The sliding joint gets a tenth of the noise, a standard deviation of 0.01 instead of
        // 0.1, in keeping with its short stroke.
        for (unsigned i = 0; i < n; ++i) p.seed(i) += prismatic_third && i == 2 ? 0.1 * noise(rng) : noise(rng);
        problems.push_back(std::move(p));
    }
    return problems;
}

// Builds all the arms on the first call and keeps them for the whole run, so the rows of one arm
// share its problems and its closed-form solver. The position in the vector is the index callers
// pass: 0, 1 and 2 must stay in step with the names in RegisterAll. The index is not
// range-checked.
Arm& GetArm(int which) {
    static std::vector<std::unique_ptr<Arm>> arms = [] {
        std::vector<std::unique_ptr<Arm>> all;
        {
            auto a = std::make_unique<Arm>();
            a->name = "spherical_wrist_6";
            a->dims = model_test::SphericalWristDims();
            a->chain = model_test::SphericalWristChain(a->dims);
            // Generating angles stay within one half turn, so limits of a full turn either way
            // leave room for the seed noise as well.
            a->q_min = model_test::Limits(6, -2 * KDL::PI);
            a->q_max = model_test::Limits(6, 2 * KDL::PI);
            a->solver = std::make_unique<Model::ChainIkSolverPos_6s>(a->dims, a->q_min, a->q_max);
            a->problems = MakeProblems(a->chain, false, a->dims[15], 1);
            all.push_back(std::move(a));
        }
        {
            auto a = std::make_unique<Arm>();
            a->name = "velmo_6";
            a->dims = model_test::VelmoSixDims();
            a->chain = model_test::VelmoSixChain(a->dims);
            a->q_min = model_test::Limits(6, -2 * KDL::PI);
            a->q_max = model_test::Limits(6, 2 * KDL::PI);
            a->solver = std::make_unique<Model::ChainIkSolverPos_VELMO_6>(a->dims, a->q_min, a->q_max);
            // Here two dimensions add up to the offset from wrist centre to end frame, so both go
            // into the axis test.
            a->problems = MakeProblems(a->chain, false, a->dims[17] + a->dims[20], 2);
            all.push_back(std::move(a));
        }
        {
            auto a = std::make_unique<Arm>();
            a->name = "jq_4";
            a->dims = model_test::JqDims();
            a->chain = model_test::JqChain(a->dims);
            // The third entry limits the sliding joint. Its range of -1.0 to 1.0 contains the
            // generated strokes of -0.3 to 0.3.
            a->q_min = model_test::Joints({-2 * KDL::PI, -2 * KDL::PI, -1.0, -2 * KDL::PI});
            a->q_max = model_test::Joints({2 * KDL::PI, 2 * KDL::PI, 1.0, 2 * KDL::PI});
            a->solver = std::make_unique<Model::ChainIkSolverPos_JQ>(a->dims, a->q_min, a->q_max);
            // With d6 at zero the axis test looks at the end position itself.
            a->problems = MakeProblems(a->chain, true, 0.0, 3);
            all.push_back(std::move(a));
        }
        return all;
    }();
    return *arms[static_cast<std::size_t>(which)];
}

bool Reproduces(const Arm& arm, const KDL::JntArray& q, const KDL::Frame& pose) {
    return model_test::PoseError(model_test::Fk(arm.chain, q), pose) < kTolerance;
}

// Runs `solve` once per problem, timing each call and counting its heap
// allocations; `check` decides whether the answer counts as solved.
void Measure(benchmark::State& state, const Arm& arm, const std::function<int(const Problem&, KDL::JntArray&)>& solve,
             const std::function<bool(const Problem&, int, const KDL::JntArray&)>& check) {
    std::vector<double> times_ns;
    times_ns.reserve(arm.problems.size());
    unsigned long long allocations = 0;
    int solved = 0;
    // Allocated once before the loop, so the answer buffer adds nothing to the allocations counted
    // per solve.
    KDL::JntArray out(arm.chain.getNrOfJoints());
    for (auto _ : state) {
        // Each pass starts afresh, so the counters describe the last pass and dividing by the
        // number of problems stays right even with more than one iteration.
        times_ns.clear();
        allocations = 0;
        solved = 0;
        for (const Problem& p : arm.problems) {
            const unsigned long long before = g_allocations.load(std::memory_order_relaxed);
            const auto start = std::chrono::steady_clock::now();
            const int rc = solve(p, out);
            const auto stop = std::chrono::steady_clock::now();
            // Only the difference across the solve is added, so allocations made by check or
            // between solves stay out of the count.
            allocations += g_allocations.load(std::memory_order_relaxed) - before;
            benchmark::DoNotOptimize(rc);
            times_ns.push_back(std::chrono::duration<double, std::nano>(stop - start).count());
            // Keeps the check out of the benchmark library's own row time. The percentiles do not
            // depend on it, as they come from the clock reads above.
            state.PauseTiming();
            solved += check(p, rc, out) ? 1 : 0;
            state.ResumeTiming();
        }
    }
    std::sort(times_ns.begin(), times_ns.end());
    // Picks an element of the sorted times without interpolating, rounding the index down: with
    // 10,000 times, 0.99 * 9999 = 9899.01 gives index 9899. At least one time must have been
    // recorded.
    const auto percentile = [&](double f) {
        return times_ns[static_cast<std::size_t>(f * static_cast<double>(times_ns.size() - 1))];
    };
    const double n = static_cast<double>(arm.problems.size());
    state.counters["p50_us"] = percentile(0.50) / 1000.0;
    state.counters["p99_us"] = percentile(0.99) / 1000.0;
    state.counters["allocs_per_solve"] = static_cast<double>(allocations) / n;
    state.counters["solve_rate_pct"] = 100.0 * solved / n;
}

void ClosedFormAll(benchmark::State& state, int which) {
    Arm& arm = GetArm(which);
    const unsigned joints = arm.chain.getNrOfJoints();
    // Carries the solutions from the timed solve to the check that follows it, since the joint
    // array Measure passes along has room for one answer only.
    std::vector<Model::ChainIkSolverPosAnalytical::AnglesData> last;
    Measure(
        state, arm,
        [&](const Problem& p, KDL::JntArray&) {
            // A new vector for every solve, so the storage it needs is part of the measured time
            // and allocations. After the swap it holds the previous pose's solutions, which are
            // freed on return.
            std::vector<Model::ChainIkSolverPosAnalytical::AnglesData> solutions;
            const int rc = arm.solver->InverseKinematics(p.pose, solutions);
            last.swap(solutions);
            return rc;
        },
        [&](const Problem& p, int rc, const KDL::JntArray&) {
            // InverseKinematics is read as returning a solution count, so below 1 means unsolved,
            // whereas CartToJnt in the nearest row signals success with 0.
            if (rc < 1) return false;
            bool generator = false;
            KDL::JntArray q(joints);
            for (const auto& s : last) {
                double gap = 0.0;
                for (unsigned i = 0; i < joints; ++i) {
                    q(i) = s.angles[i];
                    gap = std::max(gap, model_test::AngleGap(q(i), p.q(i)));
                }
                if (!Reproduces(arm, q, p.pose)) return false;
                // The gap is the largest over the joints, so one joint that is off rules a
                // solution out as the generator. A single matching solution is enough, but every
                // solution must reproduce the pose.
                generator = generator || gap < 1e-6;
            }
            return generator;
        });
}

void ClosedFormNearest(benchmark::State& state, int which) {
    Arm& arm = GetArm(which);
    Measure(
        state, arm,
        [&](const Problem& p, KDL::JntArray& out) {
            return arm.solver->CartToJnt(p.seed, GeneralizedFrame{p.pose, 0.0}, out);
        },
        [&](const Problem& p, int rc, const KDL::JntArray& out) { return rc == 0 && Reproduces(arm, out, p.pose); });
}

void KdlLma(benchmark::State& state, int which) {
    Arm& arm = GetArm(which);
    // Equal weights on position and rotation, so that its stopping test and
    // the solve check ask for the same accuracy.
    KDL::ChainIkSolverPos_LMA lma(arm.chain, Eigen::Matrix<double, 6, 1>::Ones(), kTolerance);
    // The return code is ignored here and in KdlNrJl: the pose error of the answer alone decides
    // whether it counts.
    Measure(
        state, arm, [&](const Problem& p, KDL::JntArray& out) { return lma.CartToJnt(p.seed, p.pose, out); },
        [&](const Problem& p, int, const KDL::JntArray& out) { return Reproduces(arm, out, p.pose); });
}

void KdlNrJl(benchmark::State& state, int which) {
    Arm& arm = GetArm(which);
    KDL::ChainFkSolverPos_recursive fk(arm.chain);
    KDL::ChainIkSolverVel_pinv vel(arm.chain);
    // The solver keeps references to fk and vel, so both must be declared before it and outlive
    // it. Unlike the LMA solver it also takes the joint limits, and it stops after at most 100
    // iterations.
    KDL::ChainIkSolverPos_NR_JL nr(arm.chain, arm.q_min, arm.q_max, fk, vel, 100, kTolerance);
    Measure(
        state, arm, [&](const Problem& p, KDL::JntArray& out) { return nr.CartToJnt(p.seed, p.pose, out); },
        [&](const Problem& p, int, const KDL::JntArray& out) { return Reproduces(arm, out, p.pose); });
}

// The same measurement around a call that does nothing: the clock reads'
// share of every p50/p99 above.
void ClockOverhead(benchmark::State& state) {
    // Arm 0 only supplies the number of calls. The empty call passes through the same
    // std::function wrapper as the real solves, so that cost is included too.
    Measure(
        state, GetArm(0), [](const Problem&, KDL::JntArray&) { return 0; },
        [](const Problem&, int, const KDL::JntArray&) { return true; });
}

void RegisterAll() {
    // One iteration already runs through every pose, so the count is fixed at 1 to keep the
    // library from repeating the row. The same holds for the rows below.
    benchmark::RegisterBenchmark("clock_overhead", ClockOverhead)->Iterations(1)->Unit(benchmark::kMillisecond);
    // Same order as the arms built in GetArm; a mismatch would publish results under the wrong
    // arm's name.
    const char* names[] = {"spherical_wrist_6", "velmo_6", "jq_4"};
    for (int which = 0; which < 3; ++which) {
        const std::string arm = names[which];
        benchmark::RegisterBenchmark((arm + "/closed_form_all").c_str(), ClosedFormAll, which)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((arm + "/closed_form_nearest").c_str(), ClosedFormNearest, which)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((arm + "/kdl_lma").c_str(), KdlLma, which)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((arm + "/kdl_nr_jl").c_str(), KdlNrJl, which)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Rows are registered at run time, which has to happen before RunSpecifiedBenchmarks looks for
    // them.
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv, so anything left over is reported and ends
    // the run with status 1 before any row starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
