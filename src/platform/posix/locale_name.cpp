#include "platform/locale_name.h"

#include <cstdlib>

namespace qorvex {
namespace internal {

std::string userLocaleName() {
    // Read from the environment with the precedence of message texts, not
    // through std::locale(""): building a locale takes a lock of the C
    // library, which a thread of a forking parent may hold for good in the
    // child, whose robots would then never be made.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

}  // namespace internal
}  // namespace qorvex
