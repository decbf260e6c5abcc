#include <tanduSDK/error_code.h>

#include "error_messages.h"
#include "never_destroyed.h"

namespace qorvex {
namespace internal {

std::atomic<int> LangIndex{0};

namespace {
constexpr int kGeneralFailureRow = 1;
}

const char* ApiErrorCategory::name() const noexcept { return "tandu-SDK"; }

std::string ApiErrorCategory::message(int code) const {
    const auto found = CodeToIndex.find(code);
    const int row = found != CodeToIndex.end() ? found->second : kGeneralFailureRow;
    return (*ErrorMsg[LangIndex.load(std::memory_order_relaxed)])[row];
}

const ApiErrorCategory& apiErrorCategory() {
    // Never destroyed: error codes are made and read until the process ends,
    // by robots with static storage too.
    static const NeverDestroyed<ApiErrorCategory> category;
    return category.get();
}

}  // namespace internal
}  // namespace qorvex
