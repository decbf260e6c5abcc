#pragma once

// The Python model classes Model_<W>_<N>: each object owns one
// controller-computed model (qorvex::Model_T<N>) on the heap, alone. The
// model holds a share of the robot's command channel, so it works without
// the robot object; the share goes with the Python object.

#include <pybind11/pybind11.h>

#include "py_service.h"
#include "tanduSDK/model.h"
#include "tanduSDK/robot_types.h"

namespace pythonBind {

/// W: the work type as its value (0 industrial, 1 collaborative), N: the
/// axis count.
template <int W, unsigned short N>
class PyModel : public PyService<qorvex::Model_T<N>> {
public:
    using Model = qorvex::Model_T<N>;
    using Robot = qorvex::Robot_T<static_cast<qorvex::WorkType>(W), N>;

    using PyService<Model>::PyService;
};

/// A new wrapper over `robot`'s controller-computed model; sends nothing.
/// RuntimeError in the child of a fork.
/// On a collaborative robot this is the template's model too, not the local
/// one.
template <int W, unsigned short N>
PyModel<W, N> modelOf(typename PyModel<W, N>::Robot& robot) {
    return handedOut<PyModel<W, N>>(robot, [](auto& from) { return from.model(); });
}

}  // namespace pythonBind
