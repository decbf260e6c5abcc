#include "event_watcher.h"

#include <cxxabi.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "interpreter_exit.h"
#include "lifetime/never_destroyed.h"
#include "robot_holder.h"
#include "tanduSDK/data_types.h"

namespace py = pybind11;

namespace pythonBind {

std::array<EventWatcher, 9>& eventWatchers() {
    static qorvex::internal::NeverDestroyed<std::array<EventWatcher, 9>> slots;
    return slots.get();
}

namespace {

// Set while this thread delivers a library event: from before it asks for
// the interpreter lock until it has let go of it, so that every Python object
// released on the way (the callable's copy, the information dict, an
// exception's traceback) is released inside.
thread_local bool delivering = false;

class DeliveringScope {
public:
    DeliveringScope() : outer_(std::exchange(delivering, true)) {}
    ~DeliveringScope() { delivering = outer_; }
    DeliveringScope(const DeliveringScope&) = delete;
    DeliveringScope& operator=(const DeliveringScope&) = delete;

private:
    bool outer_;
};

// One delivery to a robot, announced to the robot's gate for its whole
// length, the wait for the interpreter lock included.
class DeliveryOnRobot {
public:
    explicit DeliveryOnRobot(RobotGate* gate) : gate_(gate) {
        if (gate_ != nullptr) gate_->deliveryBegins();
    }
    ~DeliveryOnRobot() {
        if (gate_ != nullptr) gate_->deliveryEnds();
    }
    DeliveryOnRobot(const DeliveryOnRobot&) = delete;
    DeliveryOnRobot& operator=(const DeliveryOnRobot&) = delete;

private:
    RobotGate* gate_;
};

// Counts one delivery through a slot for its length, so that the
// interpreter's exit can name the callbacks it waits for.
class RunningDelivery {
public:
    explicit RunningDelivery(std::atomic<int>& count) : count_(count) { count_.fetch_add(1); }
    ~RunningDelivery() { count_.fetch_sub(1); }
    RunningDelivery(const RunningDelivery&) = delete;
    RunningDelivery& operator=(const RunningDelivery&) = delete;

private:
    std::atomic<int>& count_;
};

// Printed without the interpreter lock, possibly by several threads at once:
// one write per line keeps each line whole.
void reportCallbackNotSet() {
    std::fputs("Callback is not set!\n", stdout);
    std::fflush(stdout);
}

}  // namespace

bool deliveringEvent() { return delivering; }

EventWatcher* eventWatcherSlot(qorvex::Event event) {
    const auto index = static_cast<int>(event);
    if (index < 0 || index >= static_cast<int>(eventWatchers().size())) return nullptr;
    return &eventWatchers()[static_cast<std::size_t>(index)];
}

EventCallback installHandler(EventWatcher& slot, PyEventHandler handler, std::shared_ptr<RobotGate> gate,
                             PyEventHandler* replaced) {
    // After exit has begun nothing may stay in a slot: it would outlive the
    // interpreter.
    if (deliveryGate().closed()) handler = nullptr;
    if (handler) registerInterpreterExit();
    // Released only once the slot holds the new callable: releasing may run
    // Python code, which may itself install a watcher.
    PyEventHandler previous = slot.replace(std::move(handler));
    if (replaced != nullptr) *replaced = std::move(previous);
    previous = nullptr;
    EventWatcher* target = &slot;
    return [target, gate = std::move(gate)](const EventInfo& info) {
        const DeliveryOnRobot delivery(gate.get());
        target->callback(info);
    };
}

void releaseEventCallables() {
    for (EventWatcher& slot : eventWatchers()) slot.replace(nullptr);
}

PyEventHandler EventWatcher::replace(PyEventHandler handler) {
    PyEventHandler previous = std::exchange(handler_, std::move(handler));
    hasHandler_.store(static_cast<bool>(handler_), std::memory_order_release);
    return previous;
}

py::dict eventInfoToDict(const EventInfo& info) {
    py::dict result;
    for (const auto& [key, value] : info) {
        py::object item;
        if (const auto* text = std::any_cast<std::string>(&value)) {
            item = decodeLenient(*text);
        } else if (const auto* number = std::any_cast<int>(&value)) {
            item = py::int_(*number);
        } else if (const auto* real = std::any_cast<double>(&value)) {
            item = py::float_(*real);
        } else if (const auto* flag = std::any_cast<bool>(&value)) {
            item = py::bool_(*flag);
        } else if (const auto* code = std::any_cast<std::error_code>(&value)) {
            item = errorCodeDict(*code);
        } else if (const auto* stations = std::any_cast<std::vector<qorvex::SchedStatus>>(&value)) {
            py::list list;
            for (const qorvex::SchedStatus& station : *stations)
                list.append(py::cast(station, py::return_value_policy::copy));
            item = std::move(list);
        } else {
            continue;  // a type Python programs are not offered
        }
        result[decodeLenient(key)] = std::move(item);
    }
    return result;
}

void EventWatcher::callback(const EventInfo& info) {
    try {
        const DeliveringScope scope;
        const InterpreterExitGate::Pass pass(deliveryGate());
        if (!pass.admitted()) return;
        const RunningDelivery running(running_);
        if (!hasHandler_.load(std::memory_order_acquire)) {
            reportCallbackNotSet();
            return;
        }
        // Held through a pointer so that, should the interpreter end this
        // thread, the guard is abandoned: releasing it would write to the
        // thread state that the interpreter has freed.
        auto gil = std::make_unique<py::gil_scoped_acquire>();
        try {
            deliverLocked(info);
        } catch (abi::__forced_unwind&) {
            static_cast<void>(gil.release());
            throw;
        }
    } catch (abi::__forced_unwind&) {
        throw;  // swallowing it aborts the process
    } catch (...) {
        // Nothing else may leave a library thread; without the lock there is
        // no way left to report it.
    }
}

void EventWatcher::deliverLocked(const EventInfo& info) {
    if (deliveryGate().closed()) return;
    // The slot may have been emptied since the test made without the lock.
    if (!handler_) {
        reportCallbackNotSet();
        return;
    }
    // Called through a copy, since the callable may replace its own slot; the
    // copy and the dict are abandoned, not released, when the thread is ended.
    auto handler = std::make_unique<PyEventHandler>(handler_);
    py::dict information = eventInfoToDict(info);
    try {
        (*handler)(information);
    } catch (abi::__forced_unwind&) {
        static_cast<void>(handler.release());
        information.release();
        throw;
    } catch (py::error_already_set& error) {
        error.discard_as_unraisable("tanduSDK event callback");
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
        py::error_already_set().discard_as_unraisable("tanduSDK event callback");
    }
}

}  // namespace pythonBind
