/*
 * Constructors of the tool, project, log and schedule records, and access to the schedule's
 * stations by number. Stations are numbered from 1 outside and stored from index 0; SchedSetting's
 * constructor and stationIndex must keep the same shift.
 */
#include "tanduSDK/data_types.h"

#include <algorithm>
#include <utility>

namespace qorvex {

WorkToolInfo::WorkToolInfo(std::string name, bool robotHeld, const Frame& pos, const Load& load)
    : name(std::move(name)), robotHeld(robotHeld), pos(pos), load(load) {}

QLProjectInfo::QLProjectInfo(std::string name) : name(std::move(name)) {}

LogInfo::LogInfo(int id, std::string timestamp, std::string content, std::string repair)
    : id(id), timestamp(std::move(timestamp)), content(std::move(content)), repair(std::move(repair)) {}

SchedEntry::SchedEntry(int id, bool enable, const std::string& name, int count, const SignalBinding& register_binding,
                       const SignalBinding& register_cancel, const SignalBinding& register_status)
    : id(id),
      enable(enable),
      name(name),
      count(count),
      register_binding(register_binding),
      register_cancel(register_cancel),
      register_status(register_status) {}

// Entry i gets id i + 1, so get(1) returns the entry with id 1. Each starts disabled, with a count
// of 1 and unnamed signals.
SchedSetting::SchedSetting() {
    for (std::size_t i = 0; i < schedEntrys.size(); ++i) {
        schedEntrys[i] =
            SchedEntry(static_cast<int>(i) + 1, false, std::string(), 1, {"DI", ""}, {"DI", ""}, {"DO", ""});
    }
}

namespace {

// Numbers out of range land on the nearest station: 0 and -3 give index 0, a number past the end
// gives the last index. `stations` must be at least 1, since std::clamp needs its lower bound not
// above the upper.
std::size_t stationIndex(int n, std::size_t stations) {
    const int clamped = std::clamp(n, 1, static_cast<int>(stations));
    return static_cast<std::size_t>(clamped - 1);
}

}  // namespace

SchedEntry& SchedSetting::get(int n) { return schedEntrys[stationIndex(n, schedEntrys.size())]; }

const SchedEntry& SchedSetting::get(int n) const { return schedEntrys[stationIndex(n, schedEntrys.size())]; }

}  // namespace qorvex
