/*
 * Tells from the text of a locale name whether it shows Chinese or Korean, by searching it for
 * each language's markers. The overloads without arguments pass the user's locale name and the
 * host's naming to the ones that take them.
 */
#include <string>

#include "platform/locale_name.h"

namespace qorvex {
namespace internal {

namespace {

struct LocaleMarker {
    const char* text;
    bool windowsOnly;  // a written-out Windows name ("Chinese", "Korea")
};

constexpr LocaleMarker kChineseMarkers[] = {{"Chinese", true}, {"China", true}, {"CN", false}, {"zh", false}};
constexpr LocaleMarker kKoreanMarkers[] = {{"Korea", true}, {"ko", false}, {"KR", false}};

template <std::size_t N>
bool showsLanguage(const std::string& name, LocaleNaming naming, const LocaleMarker (&markers)[N]) {
    for (const LocaleMarker& marker : markers) {
        // Written-out markers count only under Windows naming: for a POSIX "zh_CN.UTF-8" the first
        // two Chinese markers are passed over and "CN" matches.
        if (marker.windowsOnly && naming != LocaleNaming::windows) continue;
        if (name.find(marker.text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

bool isCh(const std::string& localeName, LocaleNaming naming) {
    return showsLanguage(localeName, naming, kChineseMarkers);
}

bool isKr(const std::string& localeName, LocaleNaming naming) {
    return showsLanguage(localeName, naming, kKoreanMarkers);
}

bool isCh() { return isCh(userLocaleName(), kHostLocaleNaming); }

bool isKr() { return isKr(userLocaleName(), kHostLocaleNaming); }

}  // namespace internal
}  // namespace qorvex
