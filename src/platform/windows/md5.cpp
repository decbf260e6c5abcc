/*
 * Computes the MD5 digest of a byte string with the Windows CNG functions and returns it as text
 * through hexDigits. Each handle goes into a unique_ptr as soon as its call has succeeded, so a
 * later throw still closes what was opened. The hash is declared after the algorithm it came from
 * and is therefore destroyed before it.
 */
#include "platform/md5.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include "platform/windows/windows_api.h"

#include <bcrypt.h>

namespace qorvex::internal {

namespace {

struct CloseAlgorithm {
    void operator()(BCRYPT_ALG_HANDLE algorithm) const { BCryptCloseAlgorithmProvider(algorithm, 0); }
};
using Algorithm = std::unique_ptr<std::remove_pointer_t<BCRYPT_ALG_HANDLE>, CloseAlgorithm>;

struct DestroyHash {
    void operator()(BCRYPT_HASH_HANDLE hash) const { BCryptDestroyHash(hash); }
};
using Hash = std::unique_ptr<std::remove_pointer_t<BCRYPT_HASH_HANDLE>, DestroyHash>;

constexpr ULONG kDigestBytes = 16;

// NTSTATUS is signed: success and informational codes are zero or above, warnings and errors are
// negative.
bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

std::string md5Hex(std::string_view bytes) {
    // The system's own hashing: no cryptography library is shipped beside
    // the DLL for a file's checksum.
    BCRYPT_ALG_HANDLE openedAlgorithm = nullptr;
    if (!succeeded(BCryptOpenAlgorithmProvider(&openedAlgorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
        throw std::runtime_error("MD5 digest failed");
    }
    const Algorithm algorithm(openedAlgorithm);
    BCRYPT_HASH_HANDLE createdHash = nullptr;
    if (!succeeded(BCryptCreateHash(algorithm.get(), &createdHash, nullptr, 0, nullptr, 0, 0))) {
        throw std::runtime_error("MD5 digest failed");
    }
    const Hash hash(createdHash);
    // BCryptHashData takes at most 4 GiB per call.
    std::string_view left = bytes;
    while (!left.empty()) {
        // A piece is at most 1 GiB, which fits a ULONG: 2.5 GiB goes in as 1, 1 and 0.5 GiB. Empty
        // input skips the loop and still gets a digest.
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(left.size(), 1u << 30));
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(left.data()));  // the signature's; not written
        if (!succeeded(BCryptHashData(hash.get(), data, piece, 0))) throw std::runtime_error("MD5 digest failed");
        left.remove_prefix(piece);
    }
    unsigned char digest[kDigestBytes];
    if (!succeeded(BCryptFinishHash(hash.get(), digest, kDigestBytes, 0))) {
        throw std::runtime_error("MD5 digest failed");
    }
    return hexDigits(digest, kDigestBytes);
}

}  // namespace qorvex::internal
