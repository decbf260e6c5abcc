// areas: model
// Seven-joint arm-angle inverse kinematics and its feasible arm-angle region,
// beside KDL's Levenberg-Marquardt solver on the same chain and poses. Heap
// allocations are counted through a replaced global operator new.
#include <benchmark/benchmark.h>

#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainiksolverpos_lma.hpp>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "model/velmo7_fixture.h"

#include "allocation_counter.h"
#pragma GCC diagnostic pop

namespace {

struct Problem {
    KDL::JntArray seed;
    KDL::JntArray goal;
    KDL::Frame pose;
    double psi = 0.0;
};

// Goals near their seeds (0.05 rad per joint), as in a control loop.
std::vector<Problem> MakeProblems(velmo7::Arm& arm) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> step(-0.05, 0.05);
    std::vector<Problem> problems;
    while (problems.size() < 64) {
        Problem p;
        p.goal = velmo7::RandomPosture(rng, 2.5, 0.3);
        p.seed = p.goal;
        for (unsigned i = 0; i < 7; ++i) p.seed(i) += step(rng);
        p.pose = arm.Fk(p.goal);
        if (arm.solver.GetCurPsi(p.goal, p.psi) != 1) continue;
        KDL::JntArray out(7);
        if (arm.solver.CartToJnt(p.seed, GeneralizedFrame{p.pose, p.psi}, out) != 0) continue;
        problems.push_back(p);
    }
    return problems;
}

void ReportAllocations(benchmark::State& state, long before) {
    state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(g_allocations.load() - before) /
                                                       static_cast<double>(state.iterations()));
}

void BM_ArmAngleSolve(benchmark::State& state) {
    velmo7::Arm arm;
    const std::vector<Problem> problems = MakeProblems(arm);
    KDL::JntArray out(7);
    std::size_t k = 0;
    int failures = 0;
    const long before = g_allocations.load();
    for (auto _ : state) {
        const Problem& p = problems[k++ % problems.size()];
        failures += arm.solver.CartToJnt(p.seed, GeneralizedFrame{p.pose, p.psi}, out) != 0;
        benchmark::DoNotOptimize(out.data.data());
    }
    ReportAllocations(state, before);
    state.counters["failures"] = failures;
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

void BM_KdlLevenbergMarquardt(benchmark::State& state) {
    velmo7::Arm arm;
    const std::vector<Problem> problems = MakeProblems(arm);
    KDL::ChainIkSolverPos_LMA lma(arm.chain);
    KDL::JntArray out(7);
    std::size_t k = 0;
    int failures = 0;
    const long before = g_allocations.load();
    for (auto _ : state) {
        const Problem& p = problems[k++ % problems.size()];
        failures += lma.CartToJnt(p.seed, p.pose, out) < 0;
        benchmark::DoNotOptimize(out.data.data());
    }
    ReportAllocations(state, before);
    state.counters["failures"] = failures;
}
BENCHMARK(BM_KdlLevenbergMarquardt);

}  // namespace

BENCHMARK_MAIN();
