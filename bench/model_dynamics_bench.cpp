// areas: core model
// Time and heap allocations per call of every base regressor and of the
// solver's inverse dynamics of the 7- and 6-axis Velmo arms (Newton-Euler on
// the link parameters its base set maps to, equal to the regressor times the
// set), beside KDL's recursive Newton-Euler solver on the same chain. The
// thread-safe variant builds the payload's parameter set and its link
// parameters on every call, the others keep them while the payload stays:
// the two side by side show what keeping them saves. The decomposition
// (total, inertia, Coriolis, friction, gravity) is one evaluation.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "modelling/dynamics/arm_descriptions.h"
#include "modelling/dynamics/linear_inverse_dynamic_solver.h"
#include "modelling/dynamics/regressors/base_regressors.h"

#include "allocation_counter.h"

namespace {

using namespace arm_descriptions;

// Runs `body` for the benchmark's iterations and reports heap allocations per call.
template <class F>
void Measure(benchmark::State& state, F&& body) {
    // Taken after the caller has built its inputs and solver, so only the loop is counted. The
    // counter is unsigned; it is held as a signed long here for the subtraction.
    const long before = g_allocations.load();
    for (auto _ : state) body();
    const long after = g_allocations.load();
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(after - before) / static_cast<double>(state.iterations()));
}

// Inputs shared by the regressor benchmarks. Each instance draws from a generator started with the
// same constant, in the same order, so the rows work on like data; reordering the draws would
// change the values. The vectors are sized for seven axes and are handed to the 6-axis regressors
// as well.
struct Inputs {
    std::vector<double> q, qd, qdd, kin;
    Inputs() {
        Random rnd(3);
        q = rnd.Vector(7, -3, 3);
        qd = rnd.Vector(7, -2, 2);
        qdd = rnd.Vector(7, -3, 3);
        kin = rnd.Vector(14, 0.1, 0.8);
    }
};

// The regressor is a template argument, so the call is bound at compile time and no run-time
// function pointer is timed with it. N and P size the output buffer and must match what F writes,
// as the compiler cannot check them against F: 7 and 64 give 448 doubles on the stack.
template <void (*F)(double*, const double*, const double*, const double*, const double*, double), int N, int P>
void BM_RegressorZ(benchmark::State& state) {
    Inputs in;
    double Y[N * P];
    Measure(state, [&] {
        F(Y, in.q.data(), in.qd.data(), in.qdd.data(), in.kin.data(), -9.81);
        benchmark::DoNotOptimize(Y);
    });
}
// For regressors that take gravity as a vector. Its x and y parts are not zero, so the terms for a
// tilted base do not vanish from the result.
template <void (*F)(double*, const double*, const double*, const double*, const double*, KDL::Vector), int N, int P>
void BM_RegressorGeneral(benchmark::State& state) {
    Inputs in;
    double Y[N * P];
    const KDL::Vector g(1.0, -2.0, -9.5);
    Measure(state, [&] {
        F(Y, in.q.data(), in.qd.data(), in.qdd.data(), in.kin.data(), g);
        benchmark::DoNotOptimize(Y);
    });
}
// For regressors without a gravity argument; the differing signatures are why there are three
// templates.
template <void (*F)(double*, const double*, const double*, const double*, const double*), int N, int P>
void BM_RegressorFixed(benchmark::State& state) {
    Inputs in;
    double Y[N * P];
    Measure(state, [&] {
        F(Y, in.q.data(), in.qd.data(), in.qdd.data(), in.kin.data());
        benchmark::DoNotOptimize(Y);
    });
}

// The sizes follow a pattern that helps when adding a row: an _nf form has three parameters per
// joint fewer than its counterpart (64 - 43 = 21 for seven joints, 54 - 36 = 18 for six), and a
// general form has two more than the plain one (66 against 64, 38 against 36).
BENCHMARK(BM_RegressorZ<base_regressor_velmo_7, 7, 64>)->Name("regressor/velmo_7");
BENCHMARK(BM_RegressorZ<base_regressor_velmo_7_nf, 7, 43>)->Name("regressor/velmo_7_nf");
BENCHMARK(BM_RegressorGeneral<base_regressor_velmo_7_general_wf, 7, 66>)->Name("regressor/velmo_7_general_wf");
BENCHMARK(BM_RegressorGeneral<base_regressor_velmo_7_general_nf, 7, 45>)->Name("regressor/velmo_7_general_nf");
BENCHMARK(BM_RegressorZ<base_regressor_velmo_6, 6, 54>)->Name("regressor/velmo_6");
BENCHMARK(BM_RegressorZ<base_regressor_velmo_6_nf, 6, 36>)->Name("regressor/velmo_6_nf");
BENCHMARK(BM_RegressorFixed<base_regressor, 6, 54>)->Name("regressor/standard");
BENCHMARK(BM_RegressorFixed<base_regressor_suspended, 6, 54>)->Name("regressor/standard_suspended");
BENCHMARK(BM_RegressorFixed<base_regressor_ur, 6, 54>)->Name("regressor/ur");
BENCHMARK(BM_RegressorFixed<base_regressor_ur_suspended, 6, 54>)->Name("regressor/ur_suspended");
BENCHMARK(BM_RegressorZ<base_regressor_kv, 6, 54>)->Name("regressor/kv");
BENCHMARK(BM_RegressorZ<base_regressor_kv_nf, 6, 36>)->Name("regressor/kv_nf");
BENCHMARK(BM_RegressorZ<base_regressor_kv_new, 6, 54>)->Name("regressor/kv_new");
BENCHMARK(BM_RegressorZ<base_regressor_kv_new_nf, 6, 36>)->Name("regressor/kv_new_nf");
BENCHMARK(BM_RegressorGeneral<base_regressor_kv_general, 6, 56>)->Name("regressor/kv_general");
BENCHMARK(BM_RegressorGeneral<base_regressor_kv_general_nf, 6, 38>)->Name("regressor/kv_general_nf");
BENCHMARK(BM_RegressorGeneral<base_regressor_kv_new_general, 6, 56>)->Name("regressor/kv_new_general");
BENCHMARK(BM_RegressorGeneral<base_regressor_kv_new_general_nf, 6, 38>)->Name("regressor/kv_new_general_nf");

// One Velmo arm: the solver from random links and KDL's chain of the same links.
struct Arm7Or6 {
    Model::MechUnitType type;
    Arm arm;
    unsigned n;
    std::vector<double> kin;
    KDL::Chain chain;
    std::unique_ptr<Model::LinearInverseDynamicSolver> solver;
    KDL::JntArray q, qd, qdd, tau;

    // Builds both sides of the comparison from one set of links and lengths, so the linear solver
    // and KDL's chain describe the same arm. Any type other than Velmo7 is set up with six axes.
    explicit Arm7Or6(Model::MechUnitType t) : type(t) {
        const bool seven = t == Model::MechUnitType::Velmo7;
        arm = seven ? Arm::Velmo7 : Arm::Velmo6;
        n = seven ? 7 : 6;
        Random rnd(11);
        kin = rnd.Vector(14, 0.1, 0.8);
        // All 14 values are drawn for either arm and then cut to two per joint, 12 for six axes,
        // so the draws that follow start from the same point in the sequence.
        kin.resize(2 * n);
        const auto links = rnd.Links(static_cast<int>(n));
        chain = BuildChain(arm, kin.data(), links);
        const auto nf = BaseParameters(arm, kin.data(), links, seven);
        // Every joint gets the same three friction values. They enter only the set made by
        // WithFriction; the chain and the friction-free set know nothing of them.
        std::vector<std::array<double, 3>> friction(n, {1.0, 2.0, 0.1});
        const auto wf = WithFriction(nf, seven ? 3 : 1, friction);
        // The gravity vector must stay equal to the one BM_KdlRne gives its solver, or the two
        // would compute different torques.
        solver = std::make_unique<Model::LinearInverseDynamicSolver>(n, wf, nf, kin, std::vector<double>(23, 0.0), 10.0,
                                                                     KDL::Vector(0, 0, -9.81), t);
        q = ToJnt(rnd.Vector(static_cast<int>(n), -3, 3));
        qd = ToJnt(rnd.Vector(static_cast<int>(n), -2, 2));
        qdd = ToJnt(rnd.Vector(static_cast<int>(n), -3, 3));
        // Sized here so that the timed calls write into existing storage.
        tau = KDL::JntArray(n);
    }
};

// The benchmark argument carries the arm type as an integer and is cast back here. No solver call
// is made before Measure, so whatever the first one sets up is part of the figures, spread over
// all iterations.
void BM_SolverTauNoFriction(benchmark::State& state) {
    Arm7Or6 a(static_cast<Model::MechUnitType>(state.range(0)));
    const LoadInertia load{};
    Measure(state, [&] { benchmark::DoNotOptimize(a.solver->GetTauNoFriction(load, a.q, a.qd, a.qdd, a.tau)); });
}
// Same arm, inputs and load as BM_SolverTauNoFriction, so the gap between the two rows is what
// friction costs.
void BM_SolverTauWithFriction(benchmark::State& state) {
    Arm7Or6 a(static_cast<Model::MechUnitType>(state.range(0)));
    const LoadInertia load{};
    Measure(state, [&] { benchmark::DoNotOptimize(a.solver->GetTauWithFriction(load, a.q, a.qd, a.qdd, a.tau)); });
}
// The load never changes here either, so building its parameters on each call repeats identical
// work.
void BM_SolverTauThreadSafe(benchmark::State& state) {
    Arm7Or6 a(static_cast<Model::MechUnitType>(state.range(0)));
    const LoadInertia load{};
    Measure(state, [&] { benchmark::DoNotOptimize(a.solver->GetTauThreadSafe(load, a.q, a.qd, a.qdd, a.tau)); });
}
// The public decomposition: total, inertia, Coriolis, friction and gravity torques.
void BM_SolverDecomposition(benchmark::State& state) {
    Arm7Or6 a(static_cast<Model::MechUnitType>(state.range(0)));
    const LoadInertia load{};
    // Constructing a KDL::JntArray allocates, so the four part arrays are made once, outside the
    // counted loop.
    KDL::JntArray inertia(a.n), coriolis(a.n), friction(a.n), gravity(a.n);
    Measure(state, [&] {
        benchmark::DoNotOptimize(
            a.solver->GetAllDynamicsWithFriction(load, a.q, a.qd, a.qdd, a.tau, inertia, coriolis, friction, gravity));
    });
}
void BM_KdlRne(benchmark::State& state) {
    Arm7Or6 a(static_cast<Model::MechUnitType>(state.range(0)));
    KDL::ChainIdSolver_RNE rne(a.chain, KDL::Vector(0, 0, -9.81));
    // KDL expects one external wrench per segment, not per joint, and rejects a list of another
    // length. All are zero, and the chain carries no friction, so the row to compare with is the
    // friction-free one.
    KDL::Wrenches f(a.chain.getNrOfSegments(), KDL::Wrench::Zero());
    Measure(state, [&] { benchmark::DoNotOptimize(rne.CartToJnt(a.q, a.qd, a.qdd, f, a.tau)); });
}

// Benchmark arguments are integers, so the enum values are converted here and turned back into the
// enum by each benchmark.
constexpr int kVelmo7 = static_cast<int>(Model::MechUnitType::Velmo7);
constexpr int kVelmo6 = static_cast<int>(Model::MechUnitType::Velmo6);

// Each function is registered once per arm; the names keep the rows of one arm together and tell
// them apart in a filter.
BENCHMARK(BM_SolverTauNoFriction)->Name("inverse_dynamics/velmo_7/linear_no_friction")->Arg(kVelmo7);
BENCHMARK(BM_SolverTauWithFriction)->Name("inverse_dynamics/velmo_7/linear_with_friction")->Arg(kVelmo7);
BENCHMARK(BM_SolverTauThreadSafe)->Name("inverse_dynamics/velmo_7/linear_thread_safe")->Arg(kVelmo7);
BENCHMARK(BM_SolverDecomposition)->Name("inverse_dynamics/velmo_7/decomposition")->Arg(kVelmo7);
BENCHMARK(BM_KdlRne)->Name("inverse_dynamics/velmo_7/kdl_rne")->Arg(kVelmo7);
BENCHMARK(BM_SolverTauNoFriction)->Name("inverse_dynamics/velmo_6/linear_no_friction")->Arg(kVelmo6);
BENCHMARK(BM_SolverTauWithFriction)->Name("inverse_dynamics/velmo_6/linear_with_friction")->Arg(kVelmo6);
BENCHMARK(BM_SolverTauThreadSafe)->Name("inverse_dynamics/velmo_6/linear_thread_safe")->Arg(kVelmo6);
BENCHMARK(BM_SolverDecomposition)->Name("inverse_dynamics/velmo_6/decomposition")->Arg(kVelmo6);
BENCHMARK(BM_KdlRne)->Name("inverse_dynamics/velmo_6/kdl_rne")->Arg(kVelmo6);

}  // namespace

// The registrations above run during static initialization, before this main starts. It stands
// outside the unnamed namespace because main must be a global function.
BENCHMARK_MAIN();
