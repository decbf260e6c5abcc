// MD5 (RFC 1321), written out here so that the simulated controller checks
// the library's digests with a computation of its own on every system, and
// needs no cryptography library.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "sim/server/wire.h"

namespace tandu::sim {

namespace {

using Word = std::uint32_t;

// Rotation amount of each step; every group of sixteen steps repeats its own four values. All lie
// between 4 and 23, which rotateLeft relies on.
constexpr Word kShifts[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                              14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                              4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

// floor(abs(sin(i + 1)) * 2^32)
constexpr Word kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must stay between 1 and 31: with 0 the right shift would be by 32, which is undefined for a
// 32-bit word.
Word rotateLeft(Word x, Word n) { return (x << n) | (x >> (32 - n)); }

// Mixes one 64-byte block into the state. The caller must supply 64 readable bytes and pass the
// blocks in message order, because each starts from the state the previous one left.
void addBlock(std::array<Word, 4>& state, const unsigned char* block) {
    Word m[16];
    for (int i = 0; i < 16; ++i) {
        // Built byte by byte, lowest first, so the word is the same on any host byte order: bytes
        // 01 02 00 00 give 0x00000201.
        m[i] = Word(block[4 * i]) | Word(block[4 * i + 1]) << 8 | Word(block[4 * i + 2]) << 16 |
               Word(block[4 * i + 3]) << 24;
    }
    Word a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        Word f = 0;
        int g = 0;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each round visits the sixteen words in another order; here i = 16 picks word 1 (81 %
            // 16) and i = 17 picks word 6 (86 % 16).
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The sum must wrap modulo 2^32, which unsigned arithmetic guarantees. It needs the old a,
        // so it comes before the four variables change places.
        const Word rotated = rotateLeft(a + f + kSines[i] + m[g], kShifts[i]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    // The block's result is added to the state it started from, not stored over it; this chains
    // the blocks together.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

std::string md5Hex(std::string_view bytes) {
    std::array<Word, 4> state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // Rounds down to full blocks: 130 bytes give 128 here and leave a rest of 2.
    const std::size_t whole = bytes.size() / 64 * 64;
    for (std::size_t at = 0; at < whole; at += 64) addBlock(state, data + at);
    // The rest, a 1 bit, zeros, and the length in bits: one or two blocks.
    unsigned char tail[128] = {};
    const std::size_t rest = bytes.size() - whole;
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (rest > 0) std::memcpy(tail, data + whole, rest);
    tail[rest] = 0x80;
    // The rest, the 0x80 byte and eight length bytes must fit: a rest of 55 fills 64 exactly,
    // while 56 needs a second block.
    const std::size_t tailSize = rest < 56 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    // Lowest byte first: a 3-byte message has 24 bits, so tail[56] becomes 0x18 and the other
    // seven bytes stay zero.
    for (int i = 0; i < 8; ++i) tail[tailSize - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
    for (std::size_t at = 0; at < tailSize; at += 64) addBlock(state, tail + at);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (const Word word : state) {
        for (int i = 0; i < 4; ++i) {
            // Each word is printed from its lowest byte up, so 0x67452301 would read 01234567.
            const auto byte = static_cast<unsigned char>(word >> (8 * i));
            text.push_back(hex[byte >> 4]);
            text.push_back(hex[byte & 0x0f]);
        }
    }
    return text;
}

}  // namespace tandu::sim
