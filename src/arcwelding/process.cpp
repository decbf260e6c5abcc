// Manual process actions: wire feed and retract, the gas check, the
// set-points of the weld in progress, welding with direct set-points, and
// skipping the automatic move back once.

#include <cmath>

#include "arcwelding/arc_welding_impl.h"
#include "arcwelding/record_codec.h"
#include "checks/command_ranges.h"
#include "reply/error_codes.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

using namespace internal::error_codes;
using internal::makeError;
namespace aw = internal::arcweld;

namespace {

// Wire feed, wire retract and the gas check run for a time and stop on request.
struct TimedAction {
    const char* operation;
    const char* key;
    const char* flag;  // the member that starts (true) or stops (false) it
};

constexpr TimedAction kFeedOn{"feedOnWire", "arc_weld.wire_feed", "feed"};
constexpr TimedAction kFeedBack{"feedBackWire", "arc_weld.wire_feed", "reverse"};
constexpr TimedAction kGas{"detectGas", "arc_weld.gas_flow", "enable"};

void runTimed(ArcWelding::Impl* impl, const TimedAction& action, double time, bool enable, std::error_code& ec) {
    if (!impl) return;
    // A stop carries no time, so no time can keep it from being sent.
    if (enable && !internal::processTimeSendable(time, true)) {
        return impl->refuse(action.operation, "time",
                            fmt::format("{} is not a finite time of at least {} s", time, internal::kProcessRun.lowest),
                            kArgumentInvalid, ec);
    }
    Json::Value body(Json::objectValue);
    body[action.flag] = enable;
    if (enable) body["time"] = time;
    if (aw::commandVerdict(*impl, action.key, body, ec)) {
        impl->log(spdlog::level::info, "{}, time: {}, enable: {}, ({})", action.operation, time, enable, ec);
    }
}

// {"current", "voltage"}; false with ec = 259, and the refusal of
// `operation` logged, when either is not finite.
bool setPointsBody(const ArcWelding::Impl& impl, const char* operation, double current, double voltage,
                   Json::Value& body, std::error_code& ec) {
    internal::Refusal why;
    if (!why.finite(current, "current") || !why.finite(voltage, "voltage")) {
        impl.refuse(operation, why, kArgumentInvalid, ec);
        return false;
    }
    body = Json::Value(Json::objectValue);
    body["current"] = current;
    body["voltage"] = voltage;
    return true;
}

void setPoints(ArcWelding::Impl* impl, const char* key, const char* operation, double current, double voltage,
               std::error_code& ec) {
    Json::Value body;
    if (!impl || !setPointsBody(*impl, operation, current, voltage, body, ec)) return;
    if (aw::commandVerdict(*impl, key, body, ec)) {
        impl->log(spdlog::level::info, "{}, current: {}, voltage: {}, ({})", operation, current, voltage, ec);
    }
}

}  // namespace

void ArcWelding::feedOnWire(double time, std::error_code& ec, bool enable) noexcept {
    runTimed(Impl::ready(impl_, ec), kFeedOn, time, enable, ec);
}

void ArcWelding::feedBackWire(double time, std::error_code& ec, bool enable) noexcept {
    runTimed(Impl::ready(impl_, ec), kFeedBack, time, enable, ec);
}

void ArcWelding::detectGas(double time, std::error_code& ec, bool enable) noexcept {
    runTimed(Impl::ready(impl_, ec), kGas, time, enable, ec);
}

void ArcWelding::setCurrentAndVoltage(double current, double voltage, std::error_code& ec) noexcept {
    setPoints(Impl::ready(impl_, ec), "arc_weld.modify_current_voltage", "setCurrentAndVoltage", current, voltage, ec);
}

void ArcWelding::saveCurrentAndVoltage(double current, double voltage, std::error_code& ec) noexcept {
    setPoints(Impl::ready(impl_, ec), "arc_weld.save_current_voltage", "saveCurrentAndVoltage", current, voltage, ec);
}

void ArcWelding::startWelding(double current, double voltage, std::error_code& ec, std::string voltage_mode,
                              std::string current_mode, std::string work_mode) noexcept {
    Impl* impl = Impl::ready(impl_, ec);
    Json::Value body;
    if (!impl || !setPointsBody(*impl, "startWelding", current, voltage, body, ec)) return;
    body["voltage_mode"] = voltage_mode;
    body["current_mode"] = current_mode;
    body["work_mode"] = work_mode;
    aw::commandVerdict(*impl, "arc_weld.start_welding", body, ec);
    // Starting the arc is always on record, a refusal as an error.
    impl->log(ec ? spdlog::level::err : spdlog::level::info,
              "startWelding, current: {}, voltage: {}, voltage_mode: {}, current_mode: {}, work_mode: {}, ({})",
              current, voltage, voltage_mode, current_mode, work_mode, ec);
}

void ArcWelding::stopWelding(std::error_code& ec) noexcept {
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    if (aw::commandVerdict(*impl, "arc_weld.stop_welding", Json::Value(), ec)) {
        impl->log(spdlog::level::info, "stopWelding, ({})", ec);
    }
}

void ArcWelding::cancelAutoGoBackOnce(std::error_code& ec) noexcept {
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    impl->set("arc_weld.auto_back_cancelled", Json::Value(true), ec);
    impl->log(spdlog::level::info, "cancelAutoGoBackOnce, ({})", ec);
}

}  // namespace qorvex
