// areas: core model
// Seven-joint arm-angle inverse kinematics and its feasible arm-angle region,
// beside KDL's Levenberg-Marquardt solver on the same chain and poses. Heap
// allocations are counted through a replaced global operator new.
//
// The poses come from random postures whatever the solvers make of them, so
// a failing solve lowers solve_rate instead of dropping out of the set. Both
// solvers aim at the same accuracy, and every answer is checked against its
// pose with KDL's forward kinematics after the timed loop.
//
// Counters of the solve rows: poses (how many of the poses the run reached),
// solve_rate (share of them answered within kTolerance), wrong_answers
// (answers reported as solved that miss their pose), max_error (largest pose
// error of an answer reported as solved) and allocs/call.
#include <benchmark/benchmark.h>

#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainiksolverpos_lma.hpp>

#include <Eigen/Core>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "model/velmo7_fixture.h"

#include "allocation_counter.h"

namespace {

constexpr std::size_t kProblems = 1000;
// Pose error (metres and radians, as one twist) an answer may have.
constexpr double kTolerance = 1e-8;

struct Problem {
    KDL::JntArray seed;
    KDL::JntArray goal;
    KDL::Frame pose;
    double psi = 0.0;
};

// Goals near their seeds (0.05 rad per joint), as in a control loop. Every
// drawn posture is kept; the arm angle asked for is the generating
// posture's.
std::vector<Problem> MakeProblems(velmo7::Arm& arm) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> step(-0.05, 0.05);
    std::vector<Problem> problems(kProblems);
    for (Problem& p : problems) {
        p.goal = velmo7::RandomPosture(rng, 2.5, 0.3);
        p.seed = p.goal;
        for (unsigned i = 0; i < 7; ++i) p.seed(i) += step(rng);
        p.pose = arm.Fk(p.goal);
        // Undefined only at a stretched elbow, which the drawn postures
        // avoid; any arm angle then still names a solution of the pose.
        if (arm.solver.GetCurPsi(p.goal, p.psi) != 1) p.psi = 0.0;
    }
    return problems;
}

// The last answer to each problem and whether the solver reported success,
// stored in place during the timed loop.
struct Answers {
    explicit Answers(std::size_t n) : q(n, KDL::JntArray(7)), claimed(n, false) {}
    std::vector<KDL::JntArray> q;
    std::vector<bool> claimed;
};

// Pose error of q as one twist: translation in metres, rotation in radians.
double PoseError(velmo7::Arm& arm, const KDL::JntArray& q, const KDL::Frame& pose) {
    const KDL::Twist d = KDL::diff(arm.Fk(q), pose, 1.0);
    return std::sqrt(KDL::dot(d.vel, d.vel) + KDL::dot(d.rot, d.rot));
}

void ReportAllocations(benchmark::State& state, long before) {
    state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(g_allocations.load() - before) /
                                                       static_cast<double>(state.iterations()));
}

// Times `solve` over the problems in turn, then checks each answered problem.
// solve(problem, out) reports success; taken as a template so that no
// indirect call is timed with it.
template <typename Solve>
void MeasureSolve(benchmark::State& state, const Solve& solve) {
    velmo7::Arm arm;
    const std::vector<Problem> problems = MakeProblems(arm);
    Answers answers(problems.size());
    std::size_t k = 0;
    const long before = g_allocations.load();
    for (auto _ : state) {
        const std::size_t i = k++ % problems.size();
        answers.claimed[i] = solve(problems[i], answers.q[i]);
        benchmark::DoNotOptimize(answers.q[i].data.data());
    }
    ReportAllocations(state, before);

    const std::size_t answered = std::min(k, problems.size());
    int solved = 0;
    int wrong = 0;
    double max_error = 0.0;
    for (std::size_t i = 0; i < answered; ++i) {
        if (!answers.claimed[i]) continue;
        const double error = PoseError(arm, answers.q[i], problems[i].pose);
        max_error = std::max(max_error, error);
        ++(error < kTolerance ? solved : wrong);
    }
    state.counters["poses"] = static_cast<double>(answered);
    state.counters["solve_rate"] = static_cast<double>(solved) / static_cast<double>(answered);
    state.counters["wrong_answers"] = wrong;
    state.counters["max_error"] = max_error;
}

void BM_ArmAngleSolve(benchmark::State& state) {
    velmo7::Arm arm;
    MeasureSolve(state, [&arm](const Problem& p, KDL::JntArray& out) {
        return arm.solver.CartToJnt(p.seed, GeneralizedFrame{p.pose, p.psi}, out) == 0;
    });
}
BENCHMARK(BM_ArmAngleSolve);

void BM_FeasiblePsiRegion(benchmark::State& state) {
    velmo7::Arm arm(velmo7::Lengths(), 2.9);
    const std::vector<Problem> problems = MakeProblems(arm);
    Model::Interval region;
    std::size_t k = 0;
    const long before = g_allocations.load();
    for (auto _ : state) {
        arm.solver.GetCurFeasiblePsiRegion(problems[k++ % problems.size()].goal, region);
        benchmark::DoNotOptimize(region);
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_FeasiblePsiRegion);

// Rotation weighed like translation and the stopping error set to the
// tolerance the check applies, so KDL stops where the check is satisfied.
void BM_KdlLevenbergMarquardt(benchmark::State& state) {
    velmo7::Arm arm;
    KDL::ChainIkSolverPos_LMA lma(arm.chain, Eigen::Matrix<double, 6, 1>::Ones(), kTolerance);
    MeasureSolve(state,
                 [&lma](const Problem& p, KDL::JntArray& out) { return lma.CartToJnt(p.seed, p.pose, out) >= 0; });
}
BENCHMARK(BM_KdlLevenbergMarquardt);

}  // namespace

BENCHMARK_MAIN();
