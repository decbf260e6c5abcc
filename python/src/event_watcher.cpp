#include "event_watcher.h"

#include <exception>
#include <iostream>
#include <utility>
#include <vector>

#include "tanduSDK/data_types.h"

namespace py = pybind11;

namespace pythonBind {

std::array<EventWatcher, 9> eventWatchers;

namespace {

// Set when the interpreter starts to shut down. From then on deliveries are
// dropped without touching the interpreter, which is about to go away, and
// the slots are empty, so that no callable outlives the interpreter and is
// released by a static destructor after it.
std::atomic<bool> interpreterClosing{false};

void clearSlotsAtExit() {
    interpreterClosing.store(true);
    for (EventWatcher& slot : eventWatchers) slot.handler_ = nullptr;
}

// Registered on the first installation; runs with the interpreter lock held.
void ensureExitHook() {
    static bool registered = false;
    if (registered) return;
    py::module_::import("atexit").attr("register")(py::cpp_function(&clearSlotsAtExit));
    registered = true;
}

}  // namespace

EventWatcher* eventWatcherSlot(qorvex::Event event) {
    const auto index = static_cast<int>(event);
    if (index < 0 || index >= static_cast<int>(eventWatchers.size())) return nullptr;
    return &eventWatchers[static_cast<std::size_t>(index)];
}

EventCallback installHandler(EventWatcher& slot, PyEventHandler handler) {
    if (handler) ensureExitHook();
    // Released only once the slot holds the new callable: releasing may run
    // Python code, which may itself install a watcher.
    PyEventHandler previous = std::exchange(slot.handler_, std::move(handler));
    previous = nullptr;
    EventWatcher* target = &slot;
    return [target](const EventInfo& info) { target->callback(info); };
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

void EventWatcher::callback(const EventInfo& info) noexcept {
    if (interpreterClosing.load()) return;
    try {
        // The slot is read only under the lock: Python threads write it under
        // the same lock, so the test and the call see one and the same callable.
        py::gil_scoped_acquire gil;
        if (interpreterClosing.load()) return;
        if (!handler_) {
            std::cout << "Callback is not set!" << std::endl;
            return;
        }
        // Called through a copy: the callable may replace its own slot.
        const PyEventHandler handler = handler_;
        try {
            handler(eventInfoToDict(info));
        } catch (py::error_already_set& error) {
            error.discard_as_unraisable("tanduSDK event callback");
        } catch (const std::exception& error) {
            PyErr_SetString(PyExc_RuntimeError, error.what());
            py::error_already_set().discard_as_unraisable("tanduSDK event callback");
        }
    } catch (...) {
        // Nothing may leave a library thread; with the lock unavailable there is
        // no way left to report it.
    }
}

}  // namespace pythonBind
