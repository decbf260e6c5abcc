// The welding command records: their constructors and the named-set
// accessors, which exist so that the records read like the other commands.

#include <utility>

#include "reply/error_codes.h"
#include "tanduSDK/arc_welding.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

using internal::makeError;
using internal::error_codes::kSuccess;

namespace {

// Every setter of these records accepts whatever it is given.
void store(std::string& field, const std::string& value, std::error_code& ec) {
    // Resets ec before the copy, so an error left there by an earlier call is not mistaken for the
    // outcome of this one.
    ec = makeError(kSuccess);
    field = value;
}

}  // namespace

// Defines both setters and both getters for one record type. The type must declare them and hold
// string members named weaveData and trackData. The getters return copies, so changing a result
// leaves the record as it was.
#define TANDU_WELD_MOVE_SETS(Type)                                                                                    \
    void ArcWelding::Type::setWeaveData(const std::string& name, std::error_code& ec) { store(weaveData, name, ec); } \
    std::string ArcWelding::Type::getWeaveData() const { return weaveData; }                                          \
    void ArcWelding::Type::setTrackData(const std::string& name, std::error_code& ec) { store(trackData, name, ec); } \
    std::string ArcWelding::Type::getTrackData() const { return trackData; }

// These three records carry both a weave and a track name. WMoveLPendulumCommand is not listed, as
// its constructors take neither.
TANDU_WELD_MOVE_SETS(WMoveLCommand)
TANDU_WELD_MOVE_SETS(WMoveCCommand)
TANDU_WELD_MOVE_SETS(WMoveCFCommand)
#undef TANDU_WELD_MOVE_SETS

ArcWelding::WMoveLCommand::WMoveLCommand(CartesianPosition target, int speed, int zone, std::string weaveData,
                                         std::string trackData)
    : MoveLCommand(std::move(target), speed, zone), weaveData(std::move(weaveData)), trackData(std::move(trackData)) {}

// In each initializer the name outside the parentheses is the member and the one inside is the
// parameter. The strings are taken by value and moved on, which spares a second copy.
ArcWelding::WMoveCCommand::WMoveCCommand(CartesianPosition target, CartesianPosition aux, int speed, int zone,
                                         std::string weaveData, std::string trackData)
    : MoveCCommand(std::move(target), std::move(aux), speed, zone),
      weaveData(std::move(weaveData)),
      trackData(std::move(trackData)) {}

// The positions come by const reference and go to the base as they are; just the two names are
// moved.
ArcWelding::WMoveCFCommand::WMoveCFCommand(const CartesianPosition& target, const CartesianPosition& aux, double angle,
                                           int speed, int zone, std::string weaveData, std::string trackData)
    : MoveCFCommand(target, aux, angle, speed, zone),
      weaveData(std::move(weaveData)),
      trackData(std::move(trackData)) {}

// Delegates to the nullptr overload for the shared fields, then adds the start auxiliary point. A
// delegating constructor cannot have further member initializers, so the rest is assigned in the
// body.
ArcWelding::WMoveLPendulumCommand::WMoveLPendulumCommand(CartesianPosition startAux, CartesianPosition target,
                                                         CartesianPosition targetAux, int speed, double frequency,
                                                         double dwellTimeLeft, double dwellTimeRight)
    : WMoveLPendulumCommand(nullptr, std::move(target), std::move(targetAux), speed, frequency, dwellTimeLeft,
                            dwellTimeRight) {
    // Must follow the delegation, which has set the flag to false. The flag and the point are set
    // together, so a true flag from this constructor comes with a point that was given.
    enableStartAux = true;
    // this-> is needed because the parameter hides the member; without it the parameter would be
    // moved onto itself.
    this->startAux = std::move(startAux);
}

// Chosen by passing nullptr in place of the start auxiliary point: enableStartAux stays false and
// startAux is not filled from an argument. The record takes no zone from the caller and hands the
// base a fixed -1.
ArcWelding::WMoveLPendulumCommand::WMoveLPendulumCommand(std::nullptr_t, CartesianPosition target,
                                                         CartesianPosition targetAux, int speed, double frequency,
                                                         double dwellTimeLeft, double dwellTimeRight)
    : MoveLCommand(std::move(target), speed, -1),
      enableStartAux(false),
      targetAux(std::move(targetAux)),
      frequency(frequency),
      dwellTimeLeft(dwellTimeLeft),
      dwellTimeRight(dwellTimeRight) {}

// Both arguments are strings, so swapping them still compiles: the arc-on set comes first, the arc
// set second.
ArcWelding::ArcOnCommand::ArcOnCommand(std::string arcOnData, std::string arcData)
    : arcOnData(std::move(arcOnData)), arcData(std::move(arcData)) {}
void ArcWelding::ArcOnCommand::setArcOnData(const std::string& name, std::error_code& ec) {
    store(arcOnData, name, ec);
}
std::string ArcWelding::ArcOnCommand::getArcOnData() const { return arcOnData; }
void ArcWelding::ArcOnCommand::setArcData(const std::string& name, std::error_code& ec) { store(arcData, name, ec); }
std::string ArcWelding::ArcOnCommand::getArcData() const { return arcData; }

ArcWelding::ArcOffCommand::ArcOffCommand(std::string arcOffData) : arcOffData(std::move(arcOffData)) {}
void ArcWelding::ArcOffCommand::setArcOffData(const std::string& name, std::error_code& ec) {
    store(arcOffData, name, ec);
}
std::string ArcWelding::ArcOffCommand::getArcOffData() const { return arcOffData; }

ArcWelding::FeedOnWireCommand::FeedOnWireCommand(double time, double speed, bool isFeed)
    : time(time), speed(speed), isFeed(isFeed) {}
// Takes the three values together and without a range check, so ec reports success whatever they
// are.
void ArcWelding::FeedOnWireCommand::setFeedOnWireData(const double& time, const double& speed, const bool& isFeed,
                                                      std::error_code& ec) {
    ec = makeError(kSuccess);
    // this-> picks the field; the bare name is the const parameter, and assigning to that would
    // not compile.
    this->time = time;
    this->speed = speed;
    this->isFeed = isFeed;
}
// Hands the values back through the caller's variables, overwriting all three. There is no ec
// because plain copies cannot fail.
void ArcWelding::FeedOnWireCommand::getFeedOnWireData(double& time, double& speed, bool& isFeed) const {
    time = this->time;
    speed = this->speed;
    isFeed = this->isFeed;
}

ArcWelding::FeedBackWireCommand::FeedBackWireCommand(double time, double speed, bool isReverse)
    : time(time), speed(speed), isReverse(isReverse) {}
// Works like setFeedOnWireData, with isReverse in place of isFeed: the values are stored unchecked
// and ec is set to success.
void ArcWelding::FeedBackWireCommand::setFeedBackWireData(const double& time, const double& speed,
                                                          const bool& isReverse, std::error_code& ec) {
    ec = makeError(kSuccess);
    this->time = time;
    this->speed = speed;
    this->isReverse = isReverse;
}
void ArcWelding::FeedBackWireCommand::getFeedBackWireData(double& time, double& speed, bool& isReverse) const {
    // The caller's variable is on the left and the field on the right, the reverse of the setter.
    time = this->time;
    speed = this->speed;
    isReverse = this->isReverse;
}

ArcWelding::WeaveOnCommand::WeaveOnCommand(std::string weaveData) : weaveData(std::move(weaveData)) {}
void ArcWelding::WeaveOnCommand::setWeaveData(const std::string& name, std::error_code& ec) {
    store(weaveData, name, ec);
}
std::string ArcWelding::WeaveOnCommand::getWeaveData() const { return weaveData; }

// The hand-eye name comes first, the laser track name second; the compiler cannot notice a swap,
// since both are strings.
ArcWelding::LaserTrackOnCommand::LaserTrackOnCommand(std::string handEyeData, std::string laserTrackData)
    : handEyeData(std::move(handEyeData)), laserTrackData(std::move(laserTrackData)) {}
void ArcWelding::LaserTrackOnCommand::setHandEyeData(const std::string& name, std::error_code& ec) {
    store(handEyeData, name, ec);
}
std::string ArcWelding::LaserTrackOnCommand::getHandEyeData() const { return handEyeData; }
// Replaces this name alone; handEyeData keeps its value, so changing both takes two calls.
void ArcWelding::LaserTrackOnCommand::setLaserTrackData(const std::string& name, std::error_code& ec) {
    store(laserTrackData, name, ec);
}
std::string ArcWelding::LaserTrackOnCommand::getLaserTrackData() const { return laserTrackData; }

}  // namespace qorvex
