// The anti-collision sensor on a digital input of the controller.

#include "arcwelding/arc_welding_impl.h"
#include "arcwelding/record_codec.h"
#include "reply/error_codes.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

using namespace internal::error_codes;
using internal::makeError;
namespace aw = internal::arcweld;

// The four arguments go out together as one record in a single command, with no check of their
// values here. A log line appears only when the answer carries a code or the channel failed; a
// code of 0 counts as a verdict too, so the line can also report a success.
void ArcWelding::setAnticollision(const std::string& signal, bool enable, bool block, int countdown,
                                  std::error_code& ec) noexcept {
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    AnticollisionState state;
    state.signal = signal;
    state.enable = enable;
    state.block = block;
    state.countdown = countdown;
    if (aw::commandVerdict(*impl, "arc_weld.set_anticollision", aw::toJson(state), ec)) {
        impl->log(spdlog::level::info, "setAnticollision, signal: {}, enable: {}, block: {}, countdown: {}, ({})",
                  signal, enable, block, countdown, ec);
    }
}

ArcWelding::AnticollisionState ArcWelding::getAnticollisionState(std::error_code& ec) noexcept {
    AnticollisionState state;
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return state;
    const Json::Value answer = impl->get("arc_weld.anticollision_state", Json::Value(), ec);
    // Decoding fills a second record, so a failed read cannot leave half-read values in the one
    // returned: the caller gets either the whole answer or the defaults.
    AnticollisionState read;
    if (!aw::takeVerdict(answer, ec)) {
        if (aw::fromJson(answer, read)) {
            state = read;
        } else {
            ec = makeError(kProtocolMismatch);
        }
    }
    // Unlike the setter, this logs every outcome once the object proved usable.
    impl->log(spdlog::level::info, "getAnticollisionState, ({}), ret: {}", ec, state);
    return state;
}

}  // namespace qorvex
