// A controller's refusal is never a success: every call that reports in an
// error code and sends the controller a command or a setting reports the
// controller's refusal as its code. The calls the Python module binds are
// tested through the module (python/tests/test_refusals_reported.py), whose
// table reads them from the module itself; these are the robot's, the
// welding service's and the model's calls that only C++ has, on robots
// outside real-time control (the real-time controller's are in
// tests/rt/rt_refusals_test.cpp). That test finds them here by their names,
// so a method added to a header later must join one of the tables.

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "robot_class_fixture.h"
#include "tanduSDK/model.h"
#include "tanduSDK/welding.h"

namespace qorvex::testing {
namespace {

// The code of a controller whose motors are off.
constexpr int kRefusal = -17;

// The robots of the table, each connected to a controller of its model.
struct Robots {
    VelmoRobot& cobot;
    StandardRobot& standard;
    const fs::path& archive;  // an existing project archive, for the upload
};

struct RefusedCall {
    const char* name;  // as the header declares it
    std::function<void(Robots&, std::error_code&)> call;
};

const Frame kPoint{0.5, 0, 0.4, 3.14, 0, 0};
const Frame kAside{0.6, 0.1, 0.4, 3.14, 0, 0};
const Frame kNoOffset{};

const std::vector<RefusedCall>& refusedCalls() {
    static const std::vector<RefusedCall> calls{
        // The robot's.
        {"addSamplePathCommand",
         [](Robots& r, std::error_code& ec) {
             r.cobot.addSamplePathCommand(MoveAbsJCommand({0, 0, 0, 0, 0, 0}), ec);
         }},
        {"getSamplePathResult", [](Robots& r, std::error_code& ec) { r.cobot.getSamplePathResult(0.5, ec); }},
        {"importProject", [](Robots& r, std::error_code& ec) { r.cobot.importProject(r.archive.string(), true, ec); }},
        {"useRciClient", [](Robots& r, std::error_code& ec) { r.cobot.useRciClient(true, ec); }},
        {"removeProject", [](Robots& r, std::error_code& ec) { r.cobot.removeProject("cell", ec); }},
        // Outside real-time control, where the library lets them through.
        {"setRtNetworkTolerance", [](Robots& r, std::error_code& ec) { r.cobot.setRtNetworkTolerance(20, ec); }},
        {"setRtNetworkTolerance", [](Robots& r, std::error_code& ec) { r.standard.setRtNetworkTolerance(20, ec); }},
        {"enableRailDrag", [](Robots& r, std::error_code& ec) { r.cobot.enableRailDrag(false, ec); }},
        {"disableRailDrag", [](Robots& r, std::error_code& ec) { r.cobot.disableRailDrag(ec); }},
        // The model's, computed by the controller.
        {"calcAllIkSolutions",
         [](Robots& r, std::error_code& ec) {
             std::vector<std::vector<int>> confs;
             r.standard.model().calcAllIkSolutions(CartesianPosition(), confs, ec);
         }},
        // The welding service's.
        {"bindWeaveDo", [](Robots& r, std::error_code& ec) { r.cobot.welding().bindWeaveDo("DO1", "left", true, ec); }},
        {"unbindWeaveDo", [](Robots& r, std::error_code& ec) { r.cobot.welding().unbindWeaveDo("DO1", ec); }},
        {"setLaserTrackParameters",
         [](Robots& r, std::error_code& ec) {
             LaserTrackParams params;
             params.vmax = params.amax = params.jmax = params.filter1 = 1;
             params.coord_feature = "yz";
             r.cobot.welding().setLaserTrackParameters(params, ec);
         }},
        {"startTracking", [](Robots& r, std::error_code& ec) { r.cobot.welding().startTracking(ec); }},
        {"stopTracking", [](Robots& r, std::error_code& ec) { r.cobot.welding().stopTracking(ec); }},
        {"setSensorFrame", [](Robots& r, std::error_code& ec) { r.cobot.welding().setSensorFrame(kPoint, ec); }},
        {"adjustTrackOffset",
         [](Robots& r, std::error_code& ec) {
             r.cobot.welding().adjustTrackOffset({0.001, 0, 0}, ec);
         }},
        {"addLaserTrackOffset",
         [](Robots& r, std::error_code& ec) { r.cobot.welding().addLaserTrackOffset(0.001, 0.002, true, ec); }},
        {"addLaserTrackOffset",
         [](Robots& r, std::error_code& ec) { r.cobot.welding().addLaserTrackOffset(0.001, 0, 0.002, true, ec); }},
        {"calcWeldOffset",
         [](Robots& r, std::error_code& ec) {
             Frame start = kPoint, target = kAside;
             r.cobot.welding().calcWeldOffset(start, kNoOffset, target, kNoOffset, ec);
         }},
        {"calcWeldOffset",
         [](Robots& r, std::error_code& ec) {
             Frame start = kPoint, target = kAside, aux = kPoint;
             r.cobot.welding().calcWeldOffset(start, kNoOffset, target, kNoOffset, aux, kNoOffset, ec);
         }},
        {"calcWeldOffsetCalculatedZ",
         [](Robots& r, std::error_code& ec) {
             Frame start = kPoint, target = kAside;
             r.cobot.welding().calcWeldOffsetCalculatedZ(start, kNoOffset, target, kNoOffset, ec);
         }},
        {"calcWeldOffsetCalculatedZ",
         [](Robots& r, std::error_code& ec) {
             Frame start = kPoint, target = kAside, aux = kPoint;
             r.cobot.welding().calcWeldOffsetCalculatedZ(start, kNoOffset, target, kNoOffset, aux, kNoOffset, ec);
         }},
        {"transformOffsetByTeaching",
         [](Robots& r, std::error_code& ec) {
             std::array<double, 3> startResult{}, targetResult{};
             r.cobot.welding().transformOffsetByTeaching(kPoint, kAside, kPoint, 0.001, kAside, 0.002, startResult,
                                                         targetResult, ec);
         }},
        {"calcWeldOffset_Multi",
         [](Robots& r, std::error_code& ec) {
             int index = 0;
             r.cobot.welding().calcWeldOffset_Multi({kPoint, kAside}, {}, {{0.001, 0, 0, 0, 0, 0, 0}}, index, ec);
         }},
    };
    return calls;
}

// The commands and sets `sim` has taken in: the requests it refuses.
std::size_t refusable(const tandu::sim::SimController& sim) {
    std::size_t count = 0;
    for (const auto& request : sim.requests()) count += request.verb == "c" || request.verb == "s" ? 1 : 0;
    return count;
}

class RobotRefusalsTest : public RobotClassTest {};

TEST_F(RobotRefusalsTest, EveryRefusedRequestReportsTheControllersCode) {
    auto cobotSim = startModel("VelmoRobot");
    auto standardSim = startModel("StandardRobot");
    VelmoRobot cobot(cobotSim->address(), "");
    StandardRobot standard(standardSim->address(), "");
    const fs::path archive = dir_.path() / "cell.zip";
    std::ofstream(archive, std::ios::binary) << "PK\x03\x04 project bytes";
    Robots robots{cobot, standard, archive};

    cobotSim->refuseEvery(kRefusal);
    standardSim->refuseEvery(kRefusal);
    for (const RefusedCall& c : refusedCalls()) {
        SCOPED_TRACE(c.name);
        const std::size_t before = refusable(*cobotSim) + refusable(*standardSim);
        std::error_code ec;
        c.call(robots, ec);
        EXPECT_GT(refusable(*cobotSim) + refusable(*standardSim), before) << "no command or set was sent";
        EXPECT_EQ(ec.value(), kRefusal) << ec.message();
    }
    cobotSim->refuseEvery(std::nullopt);
    standardSim->refuseEvery(std::nullopt);
}

}  // namespace
}  // namespace qorvex::testing
