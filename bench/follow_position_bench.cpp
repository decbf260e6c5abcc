// areas: core network udp motion rt robot force model model_api follow sim
//
// One cycle of the pose follower's control law (the callback the real-time
// loop calls every millisecond) for 5, 6 and 7 axes: per-cycle time p50/p99
// and heap allocations per cycle, with a target that moves every cycle as a
// tracking application's would. Beside it, in the same run, the cycle's
// pseudo-inverse (its largest part) done the obvious way with dynamic-size
// Eigen matrices, and through the eigenvalues of J J^T, against the
// fixed-size two-sided SVD the law uses.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <Eigen/Eigenvalues>
#include <Eigen/SVD>

#include "follow/chain_cut.h"
#include "follow_position/follow_impl.h"
#include "follow_position/se3.h"
#include "model_api/velmo_model_access.h"

#include "allocation_counter.h"
#include "sim_local_model.h"

namespace {

using Clock = std::chrono::steady_clock;
using Pose = Eigen::Transform<double, 3, Eigen::Isometry>;

// The chain of a simulated arm's local model: VelmoPro7 for 7 axes, VelmoKV7
// for 6, and the first five joints of VelmoKV7 for 5.
template <unsigned short N>
KDL::Chain ChainOf() {
    constexpr unsigned short M = N == 7 ? 7 : 6;
    const char* type = N == 7 ? "VelmoPro7" : "VelmoKV7";
    const auto model = BuildSimLocalModel<M>(type);
    return qorvex::testing::cutChain(*qorvex::internal::VelmoModelAccess::chain(*model), N);
}

template <unsigned short N>
std::array<double, N> Posture() {
    const double q[] = {0.3, 0.5, -0.4, 0.8, 0.6, -0.5, 0.2};
    std::array<double, N> a{};
    std::copy_n(q, N, a.begin());
    return a;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5))];
}

template <unsigned short N>
void BM_ControlCallback(benchmark::State& state) {
    using Impl = typename qorvex::FollowPosition<N>::Impl;
    static const KDL::Chain chain = ChainOf<N>();
    Impl impl;
    impl.kinematics = std::make_unique<qorvex::internal::follow::FollowerKinematics<N>>(chain);
    impl.applyVel.lowerLimit.assign(7, -3.0);
    impl.applyVel.upperLimit.assign(7, 3.0);
    impl.init(Posture<N>());
    const Pose start = impl.commandedPose;
    impl.targets[impl.activeTarget] = start;
    std::vector<double> cycleUs;
    cycleUs.reserve(1 << 20);
    unsigned long long allocations = 0;
    long cycle = 0;
    qorvex::JointPosition command(N, 0.0);  // the loop's own, kept from cycle to cycle
    for (auto _ : state) {
        // A target circling 5 cm around the start pose, once every 2 s.
        Pose target = start;
        const double phase = 2 * M_PI * static_cast<double>(cycle++ % 2000) / 2000.0;
        target.translation() += Eigen::Vector3d(0.05 * std::cos(phase), 0.05 * std::sin(phase), 0.0);
        impl.updateBuffer(target);
        const unsigned long long before = t_allocations;
        const auto t0 = Clock::now();
        impl.controlCallback(command);
        const auto t1 = Clock::now();
        allocations += t_allocations - before;
        benchmark::DoNotOptimize(command);
        if (cycleUs.size() < cycleUs.capacity()) {
            cycleUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
    }
    state.counters["cycle_p50_us"] = Percentile(cycleUs, 0.5);
    state.counters["cycle_p99_us"] = Percentile(cycleUs, 0.99);
    state.counters["allocs_per_cycle"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<long>(state.iterations(), 1));
}
BENCHMARK_TEMPLATE(BM_ControlCallback, 5);
BENCHMARK_TEMPLATE(BM_ControlCallback, 6);
BENCHMARK_TEMPLATE(BM_ControlCallback, 7);

template <unsigned short N>
Eigen::Matrix<double, 6, N> SomeJacobian() {
    static const KDL::Chain chain = ChainOf<N>();
    qorvex::internal::follow::FollowerKinematics<N> kinematics(chain);
    Eigen::Matrix<double, 6, N> jacobian;
    kinematics.flangeJacobian(Posture<N>(), jacobian);
    return jacobian;
}

template <class F>
void CountAllocations(benchmark::State& state, F&& body) {
    const unsigned long long before = t_allocations;
    for (auto _ : state) body();
    state.counters["allocs_per_call"] =
        static_cast<double>(t_allocations - before) / static_cast<double>(std::max<long>(state.iterations(), 1));
}

template <unsigned short N>
void BM_PseudoInverseFixedSize(benchmark::State& state) {
    const Eigen::Matrix<double, 6, N> jacobian = SomeJacobian<N>();
    Eigen::Matrix<double, N, 6> inverse;
    CountAllocations(state, [&] {
        qorvex::FollowPosition<N>::Impl::jacobInverse(jacobian, inverse);
        benchmark::DoNotOptimize(inverse);
    });
}
BENCHMARK_TEMPLATE(BM_PseudoInverseFixedSize, 7);

template <unsigned short N>
void BM_PseudoInverseDynamicSize(benchmark::State& state) {
    const Eigen::MatrixXd jacobian = SomeJacobian<N>();
    Eigen::MatrixXd inverse;
    CountAllocations(state, [&] {
        const Eigen::JacobiSVD<Eigen::MatrixXd> svd(jacobian, Eigen::ComputeFullU | Eigen::ComputeFullV);
        Eigen::MatrixXd sigma = Eigen::MatrixXd::Zero(N, 6);
        for (Eigen::Index k = 0; k < svd.singularValues().size(); ++k) {
            if (svd.singularValues()(k) > 0.02) sigma(k, k) = 1.0 / svd.singularValues()(k);
        }
        inverse = svd.matrixV() * sigma * svd.matrixU().transpose();
        benchmark::DoNotOptimize(inverse);
    });
}
BENCHMARK_TEMPLATE(BM_PseudoInverseDynamicSize, 7);

// The same cut-off pseudo-inverse through the eigenvalues of J J^T (the
// squares of J's singular values): a faster route than the two-sided SVD the
// law uses, at the price of squaring the condition number.
template <unsigned short N>
void BM_PseudoInverseNormalEquations(benchmark::State& state) {
    const Eigen::Matrix<double, 6, N> jacobian = SomeJacobian<N>();
    Eigen::Matrix<double, N, 6> inverse;
    CountAllocations(state, [&] {
        const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 6, 6>> eigen(jacobian * jacobian.transpose());
        Eigen::Matrix<double, 6, 1> inverseSquares = Eigen::Matrix<double, 6, 1>::Zero();
        for (int k = 0; k < 6; ++k) {
            if (eigen.eigenvalues()(k) > 0.02 * 0.02) inverseSquares(k) = 1.0 / eigen.eigenvalues()(k);
        }
        inverse = jacobian.transpose() * eigen.eigenvectors() * inverseSquares.asDiagonal() *
                  eigen.eigenvectors().transpose();
        benchmark::DoNotOptimize(inverse);
    });
}
BENCHMARK_TEMPLATE(BM_PseudoInverseNormalEquations, 7);

}  // namespace

BENCHMARK_MAIN();
