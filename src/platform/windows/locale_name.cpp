#include "platform/locale_name.h"

#include "platform/windows/windows_api.h"

namespace qorvex {
namespace internal {

std::string userLocaleName() {
    // Asked of the user's settings, not through setlocale, which would switch
    // the C locale of the whole process.
    wchar_t wide[LOCALE_NAME_MAX_LENGTH] = {};
    const int length = GetUserDefaultLocaleName(wide, LOCALE_NAME_MAX_LENGTH);
    if (length <= 1) return "C";
    // Locale names are ASCII.
    std::string name;
    name.reserve(static_cast<std::size_t>(length - 1));
    for (int i = 0; i + 1 < length; ++i) name.push_back(wide[i] < 0x80 ? static_cast<char>(wide[i]) : '?');
    return name;
}

}  // namespace internal
}  // namespace qorvex
