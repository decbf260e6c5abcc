// areas: core network udp motion rt robot force sim
//
// Feeds arbitrary bytes from the controller's side through a robot connected
// to the simulated controller: the command channel frames and parses them and
// hands notifications to the robot's event decoders (every event watched)
// and motion feedback to the motion queue's decoder (with an observer). The
// motion feedback is decoded on the fuzzing thread, so that a fault points at
// the input that caused it. The other events are watched without a callback:
// their records are decoded all the same, and no callback thread slows the
// run down.
//
// The robot and the controller are made once per process, in a temporary
// working directory that takes their log files, with logging off afterwards:
// a run of millions of inputs leaves neither files nor log lines behind.

#include <unistd.h>

#include <any>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <spdlog/spdlog.h>

#include "feed_lines.h"
#include "logging/logger.h"
#include "robot_impl/robot_impl.h"
#include "sim/server/sim_controller.h"

namespace qorvex::internal::testing {

// Decodes motion feedback on the calling thread, as the queue's
// notification thread does.
struct MotionQueueProbe {
    using Queue = MotionControl<MotionControlMode::NrtCommandMode>;
    static void process(Queue& queue, const Json::Value& message) { queue._processMessage(message); }
};

}  // namespace qorvex::internal::testing

namespace {

namespace fs = std::filesystem;
using qorvex::BaseRobot;
using qorvex::Event;
using qorvex::EventInfo;

// Touches every value of a record, as an application reading it would.
std::size_t inspect(const EventInfo& record) {
    std::size_t seen = 0;
    for (const auto& [key, value] : record) seen += key.size() + (value.has_value() ? 1 : 0);
    return seen;
}

struct ConnectedRobot {
    std::unique_ptr<tandu::sim::SimController> sim;
    std::unique_ptr<BaseRobot::Impl> robot;

    ConnectedRobot() {
        const fs::path previous = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "tandu-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        fs::current_path(pattern);
        qorvex::internal::GlobalLogger::get_logger();
        sim = tandu::sim::SimController::startOnFreeAddress();
        robot = std::make_unique<BaseRobot::Impl>();
        robot->connect(sim->address(), "", qorvex::WorkType::collaborative, 7);
        fs::current_path(previous);
        spdlog::set_level(spdlog::level::off);

        std::error_code ec;
        for (const Event event :
             {Event::safety, Event::arcWeldState, Event::qlExecution, Event::logReporter, Event::lasertrackState,
              Event::anticollisionState, Event::schedState, Event::disconnectionBehaviour}) {
            robot->setEventWatcher(event, {}, ec);
        }
        robot->setEventWatcher(
            Event::moveExecution, [](const EventInfo& record) { static_cast<void>(inspect(record)); }, ec);
        // The channel's own I/O thread would parse the controller's bytes
        // with the same reader as the fuzzing thread: once set up, the robot
        // receives from the fuzzer alone. Handlers, watches and the queue stay
        // as the connection left them.
        robot->connection_.service()->stop();
        auto* queue = robot->nrtControl_.get();
        robot->connection_.service()->setMotionCallback([queue](const Json::Value& message) {
            qorvex::internal::testing::MotionQueueProbe::process(*queue, message);
        });
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Never destroyed: at exit the main thread's thread-local objects, which
    // the channel's requests use, go before objects of static duration.
    static ConnectedRobot& connected = *std::make_unique<ConnectedRobot>().release();
    qorvex::XService& channel = *connected.robot->connection_.service();
    qorvex::fuzzing::feedLines(channel, data, size);
    return 0;
}
