// The laser sensor: connecting it, listening to its seam data, and the
// hand-eye calibration run that relates its camera frame to the robot.

#include "arcwelding/arc_welding_impl.h"
#include "arcwelding/record_codec.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

using namespace internal::error_codes;
using internal::makeError;
namespace aw = internal::arcweld;
namespace json = internal::json;

namespace {

// A device command answers an integer code; any other answer is success
// and goes unlogged.
void deviceCommand(ArcWelding::Impl* impl, const char* key, const char* operation, const std::string& device,
                   std::error_code& ec) {
    if (!impl) return;
    // The device name is the whole parameter, a bare JSON string and not an object with a name
    // member.
    const Json::Value answer = impl->command(key, Json::Value(device), ec);
    if (aw::takeCode(answer, ec)) impl->log(spdlog::level::info, "{}, device_name: {}, ({})", operation, device, ec);
}

// The member "data" of a calibration answer read into `record`; false with
// ec = -260 when it cannot be read.
template <class Record>
bool readCalibration(const Json::Value& answer, Record& record, std::error_code& ec) {
    // Call this only after takeVerdict returned false; otherwise a failed read would replace the
    // controller's code or the channel's error with -260.
    if (aw::fromJson(json::member(answer, "data"), record)) return true;
    ec = makeError(kProtocolMismatch);
    return false;
}

}  // namespace

void ArcWelding::connLaserSensorDev(const std::string& device_name, std::error_code& ec) noexcept {
    deviceCommand(Impl::ready(impl_, ec), "arc_weld.laser_track.connect_device", "connLaserSensorDev", device_name, ec);
}

void ArcWelding::disconnLaserSensorDev(const std::string& device_name, std::error_code& ec) noexcept {
    deviceCommand(Impl::ready(impl_, ec), "arc_weld.laser_track.disconnect_device", "disconnLaserSensorDev",
                  device_name, ec);
}

// Only starts the listening; connecting the device is the separate command sent by
// connLaserSensorDev.
void ArcWelding::openLaserTrack(const std::string& device_name, std::error_code& ec) noexcept {
    deviceCommand(Impl::ready(impl_, ec), "arc_weld.laser_track.start_listening", "openLaserTrack", device_name, ec);
}

void ArcWelding::closeLaserTrack(const std::string& device_name, std::error_code& ec) noexcept {
    deviceCommand(Impl::ready(impl_, ec), "arc_weld.laser_track.stop_listening", "closeLaserTrack", device_name, ec);
}

// Begins a calibration run that calibratePoint and calibrateEnd continue. This object remembers
// nothing about the run, so neither of them checks that one was started, and name and type are
// sent as given.
void ArcWelding::startHandeyeCalibration(std::string name, int type, std::error_code& ec) noexcept {
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    Json::Value body(Json::objectValue);
    body["name"] = name;
    body["type"] = type;
    if (aw::commandVerdict(*impl, "arc_weld.laser_track.handeye_cali.start", body, ec)) {
        impl->log(spdlog::level::info, "startHandeyeCalibration, name: {}, type: {}, ({})", name, type, ec);
    }
}

ArcWelding::CalibrationResult ArcWelding::calibratePoint(int id, std::error_code& ec) noexcept {
    CalibrationResult result;
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return result;
    Json::Value body(Json::objectValue);
    body["id"] = id;
    const Json::Value answer = impl->command("arc_weld.laser_track.handeye_cali.point", body, ec);
    CalibrationResult measured;
    // The order of the two tests matters: the answer is decoded only when it holds no verdict. The
    // result is replaced only after a full read, so otherwise the caller gets a default record.
    if (!aw::takeVerdict(answer, ec) && readCalibration(answer, measured, ec)) result = measured;
    impl->log(spdlog::level::info, "calibratePoint, id: {}, ({}), ret: {}", id, ec, result);
    return result;
}

// Ends the run and delivers two results: the loss as the return value and the hand-eye record
// through data. Both are taken over or neither is; after a failure the loss is three zeros and
// data is as the caller passed it.
std::array<double, 3> ArcWelding::calibrateEnd(HandeyeData& data, std::error_code& ec) noexcept {
    std::array<double, 3> loss{};
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return loss;
    const Json::Value answer = impl->command("arc_weld.laser_track.handeye_cali.end", Json::Value(), ec);
    if (!aw::takeVerdict(answer, ec)) {
        // The caller's record changes only once the whole answer is read.
        std::array<double, 3> measuredLoss{};
        // Starting from the caller's record means a field that fromJson leaves alone keeps the
        // caller's value.
        HandeyeData computed = data;
        const Json::Value& result = json::member(answer, "data");
        // Both parts must be readable: a good loss beside an unreadable "handeye_result" still
        // ends in -260.
        if (aw::readValue(json::member(result, "loss"), measuredLoss) &&
            aw::fromJson(json::member(result, "handeye_result"), computed)) {
            loss = measuredLoss;
            data = std::move(computed);
        } else {
            ec = makeError(kProtocolMismatch);
        }
    }
    // After a failure this line shows the caller's unchanged record, not anything the controller
    // computed.
    impl->log(spdlog::level::info, "calibrateEnd, ({}), handeyedata: {}, ret: {}", ec, data, loss);
    return loss;
}

}  // namespace qorvex
