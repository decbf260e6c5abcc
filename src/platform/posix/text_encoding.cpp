#include "platform/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <type_traits>

namespace qorvex {
namespace internal {

namespace {

struct IconvClose {
    void operator()(std::remove_pointer_t<iconv_t>* descriptor) const { iconv_close(descriptor); }
};
using Iconv = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvClose>;

}  // namespace

std::string EncodingConverter::ToGBK(const std::string& utf8) {
    // A descriptor per call: iconv keeps conversion state, so sharing one
    // would need a lock.
    Iconv converter(iconv_open("CP936", "UTF-8"));
    if (converter.get() == reinterpret_cast<iconv_t>(-1)) {
        converter.release();
        return asciiOnly(utf8);
    }
    // Code page 936 needs at most two bytes per character, and a UTF-8
    // character that becomes two has at least two bytes.
    std::string result(utf8.size() + 1, '\0');
    char* in = const_cast<char*>(utf8.data());  // iconv's signature; not written
    std::size_t inLeft = utf8.size();
    std::size_t written = 0;
    while (inLeft > 0) {
        char* out = &result[written];
        std::size_t outLeft = result.size() - written;
        const std::size_t converted = iconv(converter.get(), &in, &inLeft, &out, &outLeft);
        written = result.size() - outLeft;
        if (converted != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            result.resize(result.size() * 2 + 16);
            continue;
        }
        // EILSEQ or EINVAL: a character the code page lacks, or bytes that
        // are not UTF-8. One '?' stands in for it.
        if (written == result.size()) result.resize(result.size() * 2 + 16);
        result[written++] = '?';
        const std::size_t length = decodeUtf8(in, inLeft).length;
        const std::size_t skipped = length == 0 ? 1 : length;
        in += skipped;
        inLeft -= skipped;
    }
    result.resize(written);
    return result;
}

}  // namespace internal
}  // namespace qorvex
