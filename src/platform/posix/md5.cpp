/*
 * Computes an MD5 digest through OpenSSL's EVP interface and returns it as hexadecimal text.
 */
#include "platform/md5.h"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

namespace qorvex::internal {

std::string md5Hex(std::string_view bytes) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The steps depend on each other in this order; the first failure skips the rest, and the
    // context is freed on the throw too.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        throw std::runtime_error("MD5 digest failed");
    }
    return hexDigits(digest, length);
}

}  // namespace qorvex::internal
