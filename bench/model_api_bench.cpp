// areas: core network udp motion rt robot force model model_api sim
// The local model's public queries beside the same model library calls made
// directly (with joint arrays prepared once), in one run: forward
// kinematics, inverse kinematics and joint torques of a 6-axis (closed-form
// inverse) and a 7-axis (arm-angle inverse) arm. Each reports its heap
// allocations per call; the public layer must add none.
#include <benchmark/benchmark.h>

#include <memory>

#include "model_api/model_probe.h"
#include "modelling/conversions.h"
#include "network/xservice.h"
#include "sim/server/sim_controller.h"
#include "tanduSDK/model.h"

#include "allocation_counter.h"
#include "sim_local_model.h"

namespace {

using qorvex::internal::testing::ModelProbe;

// Reads the counter for the whole process right before and after the loop, so allocations made by
// other threads in that time count too. Callers finish their setup first, otherwise its
// allocations would show up in the figure. The division is done in doubles: 5 allocations over
// 1000 iterations give 0.005, not 0.
template <class F>
void Measure(benchmark::State& state, F&& body) {
    const unsigned long long before = g_allocations.load();
    for (auto _ : state) body();
    const unsigned long long after = g_allocations.load();
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(after - before) / static_cast<double>(state.iterations()));
}

// A local model built from a simulated controller of `type`, kept for the run.
template <unsigned short N>
qorvex::VelmoModel<N>& Model(const char* type) {
    // One static per N, so `type` matters only on the first call for that N; later calls get the
    // same model back whatever they pass. State set on it, such as the load in BM_Torque_Public,
    // stays for the benchmarks that follow.
    static std::unique_ptr<qorvex::VelmoModel<N>> model = BuildSimLocalModel<N>(type);
    return *model;
}

// Away from the singular postures (joints 2, 4 and 6 not at zero).
template <unsigned short N>
std::array<double, N> Posture() {
    // Holds seven values, so N may be at most 7; six axes take the first six.
    const double q[] = {0.3, 0.5, -0.4, 0.8, 0.6, -0.5, 0.2};
    std::array<double, N> a{};
    for (unsigned i = 0; i < N; ++i) a[i] = q[i];
    return a;
}

// KDL::JntArray keeps its values on the heap, so the direct benchmarks convert before Measure and
// the loop does not pay for it.
template <unsigned short N>
KDL::JntArray Joints(const std::array<double, N>& a) {
    KDL::JntArray q(N);
    for (unsigned i = 0; i < N; ++i) q(i) = a[i];
    return q;
}

const char* TypeOf(unsigned short n) { return n == 7 ? "VelmoPro7" : "Velmo3"; }

template <unsigned short N>
void BM_Fk_Public(benchmark::State& state) {
    auto& model = Model<N>(TypeOf(N));
    const auto q = Posture<N>();
    Measure(state, [&] { benchmark::DoNotOptimize(model.getCartPose(q)); });
}

template <unsigned short N>
void BM_Fk_Direct(benchmark::State& state) {
    auto& robot = ModelProbe::robotModel(Model<N>(TypeOf(N)));
    const KDL::JntArray q = Joints<N>(Posture<N>());
    // The conversion to a 16-element array is timed as well, so that this route ends with a pose
    // in array form, as a caller of the public query would want it. Frame and array both live on
    // the stack.
    Measure(state, [&] {
        KDL::Frame f;
        robot.m_fk_pos_solver->JntToCart(q, f);
        std::array<double, 16> pose;
        ConvertArrayFrame(pose, f);
        benchmark::DoNotOptimize(pose);
    });
}

template <unsigned short N>
void BM_Ik_Public(benchmark::State& state) {
    auto& model = Model<N>(TypeOf(N));
    const auto q = Posture<N>();
    const auto pose = model.getCartPose(q);
    double psi = 0.0;
    // Only the 7-axis arm needs the arm angle of the generating posture to pin down its solution;
    // for six axes psi stays 0.
    if (N == 7) ModelProbe::robotModel(model).m_ik_pos_solver->GetCurPsi(Joints<N>(q), psi);
    std::array<double, N> seed = q, out{};
    // Moves each joint 0.02 off the answer, for example 0.3 to 0.32, so the solver is not handed
    // the solution as its seed.
    for (double& s : seed) s += 0.02;
    Measure(state, [&] { benchmark::DoNotOptimize(model.getJointPos(pose, psi, seed, out)); });
    // Results inside the loop are not checked, so one more call with the same inputs, outside the
    // timing, marks the row as failed if the pose cannot be solved.
    if (model.getJointPos(pose, psi, seed, out) != 0) state.SkipWithError("inverse kinematics failed");
}

template <unsigned short N>
void BM_Ik_Direct(benchmark::State& state) {
    auto& model = Model<N>(TypeOf(N));
    auto& robot = ModelProbe::robotModel(model);
    const auto q = Posture<N>();
    KDL::Frame pose;
    robot.m_fk_pos_solver->JntToCart(Joints<N>(q), pose);
    double psi = 0.0;
    if (N == 7) robot.m_ik_pos_solver->GetCurPsi(Joints<N>(q), psi);
    std::array<double, N> s = q;
    for (double& v : s) v += 0.02;
    // Seed, result array and target are built once and reused, which leaves the solver call alone
    // in the loop. The pose, arm angle and 0.02 offset match BM_Ik_Public, so both rows solve the
    // same problem.
    const KDL::JntArray seed = Joints<N>(s);
    KDL::JntArray out(N);
    const GeneralizedFrame target{pose, psi};
    Measure(state, [&] { benchmark::DoNotOptimize(robot.m_ik_pos_solver->CartToJnt(seed, target, out)); });
    if (robot.m_ik_pos_solver->CartToJnt(seed, target, out) != 0) state.SkipWithError("inverse kinematics failed");
}

template <unsigned short N>
void BM_Torque_Public(benchmark::State& state) {
    auto& model = Model<N>(TypeOf(N));
    const auto q = Posture<N>();
    std::array<double, N> qd{}, qdd{};
    qd.fill(0.5), qdd.fill(-0.3);
    // Set once before the loop, so the timing covers getTorque only.
    model.setLoad(1.0, {0, 0, 0.05}, {0.01, 0.01, 0.01});
    Measure(state, [&] { benchmark::DoNotOptimize(model.getTorque(q, qd, qdd, qorvex::TorqueType::full)); });
}

template <unsigned short N>
void BM_Torque_Direct(benchmark::State& state) {
    auto& robot = ModelProbe::robotModel(Model<N>(TypeOf(N)));
    const KDL::JntArray q = Joints<N>(Posture<N>());
    KDL::JntArray qd(N), qdd(N), total(N), inertia(N), coriolis(N), friction(N), gravity(N);
    qd.data.setConstant(0.5), qdd.data.setConstant(-0.3);
    // Uses the same 1.0, 0.05 and 0.01 as the setLoad call in BM_Torque_Public, but here the load
    // goes in with every call. Change both together or the two rows no longer compare.
    const LoadInertia load{1.0, 0, 0, 0.05, 0, 0, 0.05, 0.01, 0.01, 0.01, 0, 0, 0};
    Measure(state, [&] {
        benchmark::DoNotOptimize(robot.GetIdSolverLinear()->GetAllDynamicsWithFriction(load, q, qd, qdd, total, inertia,
                                                                                       coriolis, friction, gravity));
    });
}

BENCHMARK_TEMPLATE(BM_Fk_Public, 6);
BENCHMARK_TEMPLATE(BM_Fk_Direct, 6);
BENCHMARK_TEMPLATE(BM_Fk_Public, 7);
BENCHMARK_TEMPLATE(BM_Fk_Direct, 7);
BENCHMARK_TEMPLATE(BM_Ik_Public, 6);
BENCHMARK_TEMPLATE(BM_Ik_Direct, 6);
BENCHMARK_TEMPLATE(BM_Ik_Public, 7);
BENCHMARK_TEMPLATE(BM_Ik_Direct, 7);
BENCHMARK_TEMPLATE(BM_Torque_Public, 6);
BENCHMARK_TEMPLATE(BM_Torque_Direct, 6);
BENCHMARK_TEMPLATE(BM_Torque_Public, 7);
BENCHMARK_TEMPLATE(BM_Torque_Direct, 7);

}  // namespace

BENCHMARK_MAIN();
