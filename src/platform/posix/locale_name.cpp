#include "platform/locale_name.h"

#include <cstdlib>
#include <locale>
#include <stdexcept>

namespace qorvex {
namespace internal {

std::string userLocaleName() {
    try {
        return std::locale("").name();
    } catch (const std::runtime_error&) {
        // The environment names a locale that is not installed; its name still
        // tells the user's language. Same precedence as for message texts.
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(variable);
            if (value != nullptr && *value != '\0') return value;
        }
        return "C";
    }
}

}  // namespace internal
}  // namespace qorvex
