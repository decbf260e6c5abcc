#include <tanduSDK/error_code.h>

#include <algorithm>

#include "errors/error_messages.h"
#include "lifetime/made_at_load.h"
#include "lifetime/never_destroyed.h"

namespace qorvex {
namespace internal {

std::atomic<int> LangIndex{0};

namespace {
constexpr int kGeneralFailureRow = 1;
}

const char* ApiErrorCategory::name() const noexcept { return "tandu-SDK"; }

const char* errorMessage(int code, int language) {
    const auto found = std::lower_bound(CodeToIndex.begin(), CodeToIndex.end(), code,
                                        [](const CodeRow& entry, int wanted) { return entry.code < wanted; });
    const int row = found != CodeToIndex.end() && found->code == code ? found->row : kGeneralFailureRow;
    return (*ErrorMsg[language])[row];
}

std::string ApiErrorCategory::message(int code) const {
    return errorMessage(code, LangIndex.load(std::memory_order_relaxed));
}

const ApiErrorCategory& apiErrorCategory() {
    // Never destroyed: error codes are made and read until the process ends,
    // by robots with static storage too.
    static const NeverDestroyed<ApiErrorCategory> category;
    return category.get();
}

namespace {
const MadeAtLoad categoryMadeAtLoad{&apiErrorCategory};
}  // namespace

}  // namespace internal
}  // namespace qorvex
