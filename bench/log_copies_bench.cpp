// areas: core network udp motion rt robot force sim
//
// What a refused call's log line costs (its line to the process-wide log and
// to the robot's own) with a second copy of the library in the process,
// beside what it costs with one copy alone. This program holds one copy of
// the library's code, hidden, as the Python module does; the second is a
// plug-in linked to the shared library (tests/robot/programs/
// log_copy_plugin.cpp), as a user's C++ plug-in beside the module is. Both
// reach one registry of spdlog's loggers: the copy that comes second uses the
// process-wide logger that the first registered, and a failure there would
// be paid on every line.
//
// Each copy's robot is connected to a simulated controller of its own. The
// plug-in, once loaded, stays: "alone" runs first, and gives up when another
// benchmark has loaded it already.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "scratch_directory.h"
#include "sim/server/sim_controller.h"
#include "tanduSDK/robot_types.h"

namespace {

std::unique_ptr<tandu::sim::SimController> startController(const char* id) {
    tandu::sim::SimOptions options;
    options.identity.id = id;
    return tandu::sim::SimController::startOnFreeAddress(std::move(options));
}

// This program's copy: a robot connected to a controller of its own.
class OwnCopy {
public:
    OwnCopy() : controller_(startController("bench-own-copy")) { robot_.connectToRobot(controller_->address(), ""); }

    // One refused call; false when the library took it.
    bool refuse() {
        std::error_code ec;
        robot_.setProjectRunningOpt(std::numeric_limits<double>::quiet_NaN(), false, ec);
        return static_cast<bool>(ec);
    }

private:
    std::unique_ptr<tandu::sim::SimController> controller_;
    qorvex::VelmoHnProRobot robot_;
};

// The plug-in's copy, loaded after this program's own has made its
// process-wide logger, its robot connected to a controller of its own.
class PluginCopy {
public:
    PluginCopy() : controller_(startController("bench-plugin-copy")) {
        module_ = dlopen(TANDU_LOG_COPY_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (module_ == nullptr) throw std::runtime_error(std::string("cannot load the plug-in: ") + dlerror());
        connect_ = reinterpret_cast<int (*)(const char*)>(dlsym(module_, "plugin_connect"));
        refuse_ = reinterpret_cast<int (*)()>(dlsym(module_, "plugin_refuse"));
        release_ = reinterpret_cast<void (*)()>(dlsym(module_, "plugin_release"));
        if (connect_ == nullptr || refuse_ == nullptr || release_ == nullptr) {
            throw std::runtime_error("the plug-in lacks its functions");
        }
        if (connect_(controller_->address().c_str()) != 0)
            throw std::runtime_error("the plug-in's robot did not connect");
    }
    // Its robot ends before its controller. The plug-in is never unloaded:
    // the library it carries keeps process-wide state (its loggers, their
    // flush thread) until the process ends.
    ~PluginCopy() { release_(); }
    PluginCopy(const PluginCopy&) = delete;
    PluginCopy& operator=(const PluginCopy&) = delete;

    bool refuse() { return refuse_() == 0; }

private:
    std::unique_ptr<tandu::sim::SimController> controller_;
    void* module_ = nullptr;
    int (*connect_)(const char*) = nullptr;
    int (*refuse_)() = nullptr;
    void (*release_)() = nullptr;
};

// Made on first use, ended by main before the process exits.
std::unique_ptr<OwnCopy> ownCopy;
std::unique_ptr<PluginCopy> pluginCopy;

OwnCopy& own() {
    if (!ownCopy) ownCopy = std::make_unique<OwnCopy>();
    return *ownCopy;
}

// The second copy, loaded once this program's own has logged a line: its
// process-wide logger is then the one this program's copy registered.
PluginCopy& plugin() {
    if (!pluginCopy) {
        static_cast<void>(own().refuse());
        pluginCopy = std::make_unique<PluginCopy>();
    }
    return *pluginCopy;
}

// Refused calls through the copy that `getCopy` gives, made first (a failure to
// set the copies up ends the benchmark with its reason).
template <class GetCopy>
void refuseEach(benchmark::State& state, GetCopy getCopy) {
    decltype(&getCopy()) copyMade = nullptr;
    try {
        copyMade = &getCopy();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    auto& copy = *copyMade;
    for (auto _ : state) {
        if (!copy.refuse()) {
            state.SkipWithError("a call that is not finite was taken");
            return;
        }
    }
}

void BM_RefusedCallAlone(benchmark::State& state) {
    if (pluginCopy) {
        state.SkipWithError("runs only before the plug-in is loaded");
        return;
    }
    refuseEach(state, own);
}
BENCHMARK(BM_RefusedCallAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The copy that comes second, the one that found the logger registered.
void BM_RefusedCallOfTheSecondCopy(benchmark::State& state) { refuseEach(state, plugin); }
BENCHMARK(BM_RefusedCallOfTheSecondCopy)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The copy that registered it, with the second one loaded.
void BM_RefusedCallOfTheFirstCopyBesideTheSecond(benchmark::State& state) {
    refuseEach(state, []() -> OwnCopy& {
        plugin();
        return own();
    });
}
BENCHMARK(BM_RefusedCallOfTheFirstCopyBesideTheSecond)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The logs, a line in each per call (hundreds of megabytes in a measuring
    // run), go to a folder of the run's own, removed at its end.
    const scratch_directory::Owned folder("tandu-log-copies-bench-");
    std::filesystem::current_path(folder.path());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pluginCopy.reset();
    ownCopy.reset();
    return 0;
}
