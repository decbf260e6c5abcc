// Test-only extension: drives the binding's internals the way the library
// will, from C++ threads that the interpreter has never seen. Not shipped.

#include <pybind11/functional.h>
#include <pybind11/pybind11.h>

#include <any>
#include <array>
#include <chrono>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "arcwelding_record_support.h"
#include "cartesian_result.h"
#include "event_watcher.h"
#include "tanduSDK/arc_welding.h"
#include "tanduSDK/data_types.h"
#include "tanduSDK/error_code.h"
#include "version_check.h"

namespace py = pybind11;
using pythonBind::EventCallback;
using pythonBind::EventInfo;
using qorvex::Event;

namespace {

// Stands in for a robot: keeps the callback the bridge hands it per event and
// calls it later from threads of its own, as the library's robot does.
class FakeRobot {
public:
    void setEventWatcher(Event event, EventCallback callback, std::error_code& ec) {
        ec = nextError_;
        if (ec) return;
        callbacks_.at(static_cast<std::size_t>(event)) = std::move(callback);
    }

    bool hasCallback(Event event) const { return static_cast<bool>(callbacks_.at(static_cast<std::size_t>(event))); }

    // Delivers `info` for `event` on `threads` new threads at once and waits for
    // them with the interpreter lock released.
    void deliver(Event event, const EventInfo& info, int threads) {
        EventCallback callback = callbacks_.at(static_cast<std::size_t>(event));
        if (!callback) return;
        py::gil_scoped_release release;
        std::vector<std::thread> running;
        for (int i = 0; i < threads; ++i) running.emplace_back([callback, info] { callback(info); });
        for (std::thread& thread : running) thread.join();
    }

    // Delivers on a new thread while the calling thread keeps the interpreter
    // lock, as a Python thread inside a long library call does; reports whether
    // the delivery ended within `limit`. The thread is joined with the lock
    // released, so a delivery that waits for the lock ends either way.
    bool deliverWhileHoldingLock(Event event, const EventInfo& info, std::chrono::milliseconds limit) {
        EventCallback callback = callbacks_.at(static_cast<std::size_t>(event));
        std::promise<void> delivered;
        std::future<void> done = delivered.get_future();
        std::thread delivering([&callback, &info, &delivered] {
            if (callback) callback(info);
            delivered.set_value();
        });
        const bool endedInTime = done.wait_for(limit) == std::future_status::ready;
        py::gil_scoped_release release;
        delivering.join();
        return endedInTime;
    }

    // Starts `threads` detached threads that deliver `info` for `event` every
    // `period` until the process ends, as the library's notification threads
    // may still do while the interpreter shuts down.
    void deliverUntilExit(Event event, const EventInfo& info, int threads, std::chrono::microseconds period) {
        EventCallback callback = callbacks_.at(static_cast<std::size_t>(event));
        if (!callback) return;
        for (int i = 0; i < threads; ++i) {
            std::thread([callback, info, period] {
                auto next = std::chrono::steady_clock::now();
                for (;;) {
                    callback(info);
                    next += period;
                    std::this_thread::sleep_until(next);
                }
            }).detach();
        }
    }

    std::error_code nextError_;

private:
    std::array<EventCallback, 9> callbacks_;
};

std::vector<qorvex::SchedStatus> stations() {
    qorvex::SchedStatus first;
    first.id = 1;
    first.state = "running";
    first.rank = 2;
    first.count = 3;
    qorvex::SchedStatus second;
    second.id = 2;
    second.state = "pause";
    return {first, second};
}

// Information maps as the library fills them, by name.
EventInfo sampleInfo(const std::string& name) {
    if (name == "safety") return {{"collided", true}, {"estop", false}};
    if (name == "moveExecution") {
        return {{"cmdID", std::string("7")}, {"reachTarget", false},
                {"wayPointIndex", 2},        {"error", qorvex::internal::makeError(-260)},
                {"remark", std::string("")}, {"customInfo", std::string("点位")}};
    }
    if (name == "schedState") {
        return {{"enable", true}, {"register_enable", false}, {"sched_status", stations()}};
    }
    if (name == "arcWeldState") return {{"current", 120.5}, {"speed", 8}, {"state", std::string("ok")}};
    if (name == "unconverted") {
        return {{"single", 1.5f}, {"long", 5L}, {"empty", std::any()}, {"text", "not a std::string"}, {"kept", 1}};
    }
    if (name == "invalidUtf8") return {{"edetail", std::string("bad \xff\xfe end")}, {"ecode", 5}};
    return {};
}

// round_trip(command): a new Python object over a C++ copy of the command,
// one overload per welding command type beside the records' overloads, so
// that a field the binding kept anywhere but in the library's object is
// missing from the copy.
template <class... Commands>
void defRoundTrips(py::module_& m) {
    (m.def("round_trip", [](const Commands& command) { return Commands(command); }), ...);
}

}  // namespace

PYBIND11_MODULE(_tandu_test_support, m) {
    py::module_::import("tanduSDK_python");  // the classes the bridge hands out
    defArcWeldingRecordSupport(m);

    m.def("version_matches", [](const std::string& compiled, const std::string& runtime) {
        return pythonBind::interpreterVersionMatches(compiled.c_str(), runtime.c_str());
    });
    m.def("version_mismatch_message", [](const std::string& compiled, const std::string& runtime) {
        return pythonBind::versionMismatchMessage(compiled.c_str(), runtime.c_str());
    });
    m.def("returned_cartesian_position", [] {
        qorvex::CartesianPosition value({0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
        value.elbow = 0.7;
        value.hasElbow = true;
        value.confData = {1, -1, 0};
        value.external = {2.5};
        value.setFinished();
        return pythonBind::castCartesianPosition(std::move(value));
    });

    using AW = qorvex::ArcWelding;
    defRoundTrips<AW::ArcOnCommand, AW::ArcOffCommand, AW::FeedOnWireCommand, AW::FeedBackWireCommand,
                  AW::WMoveLCommand, AW::WMoveCCommand, AW::WMoveCFCommand, AW::WMoveLPendulumCommand,
                  AW::WeaveOnCommand, AW::WeaveOffCommand, AW::LaserTrackOnCommand, AW::LaserTrackOffCommand,
                  AW::LaserSearchCommand, AW::SegOnCommand, AW::SegOffCommand>(m);

    py::class_<FakeRobot>(m, "FakeRobot")
        .def(py::init<>())
        .def("setEventWatcher", &pythonBind::setEventWatcher<FakeRobot>, py::arg("eventType"), py::arg("callback"),
             py::arg("ec"))
        .def("setNoneEventWatcher", &pythonBind::setNoneEventWatcher<FakeRobot>, py::arg("eventType"), py::arg("ec"))
        .def("fail_next", [](FakeRobot& self, int code) { self.nextError_ = qorvex::internal::makeError(code); })
        .def("has_callback", &FakeRobot::hasCallback)
        .def(
            "deliver",
            [](FakeRobot& self, Event event, const std::string& info, int threads) {
                self.deliver(event, sampleInfo(info), threads);
            },
            py::arg("event"), py::arg("info"), py::arg("threads") = 1)
        .def(
            "deliver_until_exit",
            [](FakeRobot& self, Event event, const std::string& info, int threads, int periodMicroseconds) {
                self.deliverUntilExit(event, sampleInfo(info), threads, std::chrono::microseconds(periodMicroseconds));
            },
            py::arg("event"), py::arg("info"), py::arg("threads"), py::arg("period_us"))
        .def(
            "deliver_while_holding_lock",
            [](FakeRobot& self, Event event, const std::string& info, int limitMilliseconds) {
                return self.deliverWhileHoldingLock(event, sampleInfo(info),
                                                    std::chrono::milliseconds(limitMilliseconds));
            },
            py::arg("event"), py::arg("info"), py::arg("limit_ms"));
}
