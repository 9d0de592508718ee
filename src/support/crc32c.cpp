/*
 * Computes CRC-32C by two interchangeable routes, a table walk and the processor's crc32
 * instruction, and picks one at run time. Both inner loops work on the raw state, so the detail
 * wrappers invert the incoming CRC to get that state back and invert the result again; this is
 * what lets one call continue from another's result. The choice is made on first use and then
 * kept.
 */
#include "support/crc32c.hpp"

#include <array>
#include <cstring>

#include "support/byte_order.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <nmmintrin.h>
#define MORVEL_CRC32C_X86 1
#endif

namespace morvel {

namespace {

constexpr std::uint32_t kPolynomial = 0x82F63B78u;

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

// tables[k][b]: the CRC state after byte b followed by k zero bytes.
constexpr Tables make_tables() {
    Tables t{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t c = b;
        for (int i = 0; i < 8; ++i) {
            c = (c >> 1) ^ ((c & 1u) ? kPolynomial : 0u);
        }
        t[0][b] = c;
    }
    // Passing one zero byte through state s gives (s >> 8) ^ t[0][s & 0xFF], so each table is
    // built from the one before it and t[0] must be complete first.
    for (std::size_t k = 1; k < 8; ++k) {
        for (std::size_t b = 0; b < 256; ++b) {
            std::uint32_t prev = t[k - 1][b];
            t[k][b] = (prev >> 8) ^ t[0][prev & 0xFFu];
        }
    }
    return t;
}

constexpr Tables kTables = make_tables();

// Works on the raw state (before the final XOR).
std::uint32_t update_tables(std::uint32_t state, const std::uint8_t* p, std::size_t n) {
    while (n >= 8) {
        // The state is XORed into the first four bytes of the block. The first byte has seven more
        // after it and so goes through kTables[7], while the last has none and goes through
        // kTables[0].
        std::uint64_t word = load_le64(p) ^ state;
        state = kTables[7][word & 0xFF] ^ kTables[6][(word >> 8) & 0xFF] ^
                kTables[5][(word >> 16) & 0xFF] ^ kTables[4][(word >> 24) & 0xFF] ^
                kTables[3][(word >> 32) & 0xFF] ^ kTables[2][(word >> 40) & 0xFF] ^
                kTables[1][(word >> 48) & 0xFF] ^ kTables[0][word >> 56];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) {
        state = (state >> 8) ^ kTables[0][(state ^ *p++) & 0xFFu];
    }
    return state;
}

#ifdef MORVEL_CRC32C_X86
// The target attribute allows SSE4.2 instructions in this function alone, so it must run only on a
// processor that has them.
__attribute__((target("sse4.2"))) std::uint32_t update_hardware(std::uint32_t state,
                                                                const std::uint8_t* p,
                                                                std::size_t n) {
#if defined(__x86_64__)
    std::uint64_t wide = state;
    while (n >= 8) {
        std::uint64_t word;
        // p may have any alignment, so the word is copied out instead of being read through a cast
        // pointer.
        std::memcpy(&word, p, 8);
        wide = _mm_crc32_u64(wide, word);
        p += 8;
        n -= 8;
    }
    state = static_cast<std::uint32_t>(wide);
#endif
    // Takes the last zero to seven bytes on x86-64, and the whole input on 32-bit x86, where the
    // loop above is not compiled.
    while (n-- > 0) {
        state = _mm_crc32_u8(state, *p++);
    }
    return state;
}

bool detect_hardware() {
    __builtin_cpu_init();  // may run before the constructors that set up the feature bits
    return __builtin_cpu_supports("sse4.2");
}
#else
bool detect_hardware() {
    return false;
}
#endif

bool hardware() {
    // A function-local static is initialised once even when several threads arrive together.
    static const bool available = detect_hardware();
    return available;
}

}  // namespace

namespace detail {

std::uint32_t crc32c_extend_tables(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    return ~update_tables(~crc, bytes.data(), bytes.size());
}

bool crc32c_hardware_available() {
    return hardware();
}

std::uint32_t crc32c_extend_hardware(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
#ifdef MORVEL_CRC32C_X86
    return ~update_hardware(~crc, bytes.data(), bytes.size());
#else
    return crc32c_extend_tables(crc, bytes);
#endif
}

}  // namespace detail

std::uint32_t crc32c_extend(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    return hardware() ? detail::crc32c_extend_hardware(crc, bytes)
                      : detail::crc32c_extend_tables(crc, bytes);
}

std::uint32_t crc32c(std::span<const std::uint8_t> bytes) {
    // An earlier CRC of 0 is inverted to 0xFFFFFFFF, the initial state; an empty input therefore
    // gives 0.
    return crc32c_extend(0, bytes);
}

}  // namespace morvel
