/*
 * Turns enum values into the words that log lines print. Each logWord overload keeps its own
 * constexpr table, laid out in the order of the enum's numbers, and passes it to wordOf with the
 * word to use for numbers outside it. The returned views point at string literals, so they stay
 * valid for the whole process, and a lookup neither allocates nor locks.
 */
#include "logging/formatters.h"

#include <array>
#include <cstddef>
#include <type_traits>

namespace qorvex {
namespace internal {

namespace {

/// The word of `value` from `words`, indexed by the enum's number; values
/// outside the table give `fallback`.
template <class E, std::size_t N>
std::string_view wordOf(E value, const std::array<std::string_view, N>& words, std::string_view fallback) {
    using Number = std::underlying_type_t<E>;
    const Number number = static_cast<Number>(value);
    // Compiled only for signed underlying types, where a cast could have produced -1; for unsigned
    // ones the test could never be true.
    if constexpr (std::is_signed_v<Number>) {
        if (number < 0) return fallback;
    }
    // With the two words of OperateMode, 0 and 1 pass and 2 gives the fallback.
    if (static_cast<std::size_t>(number) >= N) return fallback;
    return words[static_cast<std::size_t>(number)];
}

constexpr std::string_view kInvalid = "invalid";
constexpr std::string_view kUnknown = "unknown";

}  // namespace

// Position is the only link between value and word: 5 gives "jointSpace" and 8 gives "invalid".
// Reordering the table would silently mislabel log lines.
std::string_view logWord(JogOpt::Space value) {
    static constexpr std::array<std::string_view, 8> words{
        "world", "flange", "baseFrame", "toolFrame", "wobjFrame", "jointSpace", "singularityAvoid", "baseParallel"};
    return wordOf(value, words, kInvalid);
}

std::string_view logWord(MoveCFCommand::RotType value) {
    static constexpr std::array<std::string_view, 3> words{"constPose", "rotAxis", "fixedAxis"};
    return wordOf(value, words, kUnknown);
}

std::string_view logWord(OperateMode value) {
    static constexpr std::array<std::string_view, 2> words{"manual", "auto"};
    return wordOf(value, words, kUnknown);
}

std::string_view logWord(AvoidSingularityMethod value) {
    static constexpr std::array<std::string_view, 3> words{"lockAxis4", "wrist", "jointWay"};
    return wordOf(value, words, kInvalid);
}

std::string_view logWord(Event value) {
    // The size must match the words listed. Raising it without adding a word leaves an empty view
    // at the end, which prints as nothing instead of the fallback.
    static constexpr std::array<std::string_view, 9> words{
        "moveExecution",      "safety",     "arcWeldState",          "qlExecution", "logReporter", "lasertrackState",
        "anticollisionState", "schedState", "disconnectionBehaviour"};
    return wordOf(value, words, kInvalid);
}

std::string_view logWord(FrameType value) {
    static constexpr std::array<std::string_view, 7> words{"world", "base", "flange", "tool", "wobj", "path", "rail"};
    return wordOf(value, words, kUnknown);
}

std::string_view logWord(MotionControlMode value) {
    static constexpr std::array<std::string_view, 4> words{"Idle", "NrtCommand", "NrtQLTask", "RtCommand"};
    // The fallback is entry 0, so a number such as 4 reads the same as a real 0 in the log.
    return wordOf(value, words, words[0]);
}

std::string_view logWord(DragParameter::Space value) {
    static constexpr std::array<std::string_view, 2> words{"jointSpace", "cartesianSpace"};
    return wordOf(value, words, kInvalid);
}

std::string_view logWord(DragParameter::Type value) {
    static constexpr std::array<std::string_view, 3> words{"translationOnly", "rotationOnly", "freely"};
    return wordOf(value, words, kInvalid);
}

std::string_view logWord(TabroOpt::Vout value) {
    static constexpr std::array<std::string_view, 4> words{"off", "reserve", "12v", "24v"};
    return wordOf(value, words, kInvalid);
}

std::string_view logWord(StopLevel value) {
    static constexpr std::array<std::string_view, 4> words{"stop0", "stop1", "stop2", "suppleStop"};
    return wordOf(value, words, kInvalid);
}

std::string_view logWord(RtControllerMode value) {
    static constexpr std::array<std::string_view, 5> words{"jointPosition", "cartesianPosition", "jointImpedance",
                                                           "cartesianImpedance", "torque"};
    return wordOf(value, words, kUnknown);
}

// Entry 0 and the fallback are both empty. The Offset formatter returns early only for none, so a
// type of 3 still prints "offset:", an empty word and the frame.
std::string_view logWord(CartesianPosition::Offset::Type value) {
    static constexpr std::array<std::string_view, 3> words{"", "offs", "relTool"};
    return wordOf(value, words, std::string_view());
}

}  // namespace internal
}  // namespace qorvex
