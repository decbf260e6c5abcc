#pragma once

// The Python model classes Model_<W>_<N>: each object owns one
// controller-computed model (qorvex::Model_T<N>) on the heap, alone. The
// model holds a share of the robot's command channel, so it works without
// the robot object; the share goes with the Python object.

#include <pybind11/pybind11.h>

#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "robot_adapter.h"
#include "robot_holder.h"
#include "tanduSDK/model.h"
#include "tanduSDK/robot_types.h"

namespace pythonBind {

/// W: the work type as its value (0 industrial, 1 collaborative), N: the
/// axis count.
template <int W, unsigned short N>
class PyModel {
public:
    using Model = qorvex::Model_T<N>;
    using Robot = qorvex::Robot_T<static_cast<qorvex::WorkType>(W), N>;

    explicit PyModel(Model&& model) : model_(std::make_unique<Model>(std::move(model)).release()) {}
    PyModel(PyModel&&) noexcept = default;
    PyModel& operator=(PyModel&&) noexcept = default;
    PyModel(const PyModel&) = delete;
    PyModel& operator=(const PyModel&) = delete;

    /// Runs `call(model, code)` by callReleased. The model takes no lock and
    /// its controller requests keep no state, so calls from several Python
    /// threads may overlap; the object lives while the call holds `self`.
    template <class Call>
    auto run(pybind11::dict& ec, Call&& call) {
        // Only a wrapper that was moved from has no model, and Python never
        // sees one; the test keeps a fault from becoming a null dereference.
        if (!model_) throw std::logic_error("the model object holds no model");
        Model& model = *model_;
        return callReleased(ec, [&](std::error_code& code) { return call(model, code); });
    }

private:
    // Deleted as a robot is: the last share of a channel joins its thread.
    std::unique_ptr<Model, RobotDeleter> model_;
};

/// A new wrapper over `robot`'s controller-computed model; sends nothing.
/// On a collaborative robot this is the template's model too, not the local
/// one.
template <int W, unsigned short N>
PyModel<W, N> modelOf(typename PyModel<W, N>::Robot& robot) {
    return PyModel<W, N>(robot.model());
}

}  // namespace pythonBind
