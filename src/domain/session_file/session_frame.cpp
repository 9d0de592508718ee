#include "domain/session_file/session_frame.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "support/byte_order.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#define MORVEL_CRC32_FOLDING 1
#endif

namespace morvel {

namespace {

using SessionFileKind = SessionFileError::Kind;

}  // namespace

namespace detail {

namespace {

// Tables for eight bytes at a time of the reflected polynomial: table k gives the CRC of a
// byte followed by k zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> kCrc32Tables = [] {
    std::array<std::array<std::uint32_t, 256>, 8> tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        tables[0][i] = c;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::size_t i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
    }
    return tables;
}();

}  // namespace

std::uint32_t crc32_extend_tables(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    const auto& t = kCrc32Tables;
    std::uint32_t c = ~crc;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    for (; n >= 8; p += 8, n -= 8) {
        const std::uint32_t low = load_le32(p) ^ c;
        const std::uint32_t high = load_le32(p + 4);
        c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
            t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
            t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; n != 0; ++p, --n)
        c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return ~c;
}

#ifdef MORVEL_CRC32_FOLDING
namespace {

bool detect_crc32_folding() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("sse4.1") != 0;
}

// The raw CRC-32 state (before the final XOR) after `n` bytes, `n` a multiple of 16 and at
// least 64: four lanes of 128 bits are folded forward over 64 bytes at a time with carry-less
// multiplications, then into one lane, and the 128 bits are reduced to 32 (Barrett).
__attribute__((target("pclmul,sse4.1"))) std::uint32_t fold_crc32(std::uint32_t state,
                                                                  const std::uint8_t* p,
                                                                  std::size_t n) {
    const auto load = [](const std::uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    // x^(4*128+32), x^(4*128-32); x^(128+32), x^(128-32); x^64; the polynomial and its
    // Barrett constant, all modulo the polynomial and bit-reflected.
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const auto fold = [](__m128i lane, __m128i k, __m128i next) __attribute__((target("pclmul"))) {
        return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x11), next),
                             _mm_clmulepi64_si128(lane, k, 0x00));
    };
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        x1 = fold(x1, k1k2, load(p));
        x2 = fold(x2, k1k2, load(p + 16));
        x3 = fold(x3, k1k2, load(p + 32));
        x4 = fold(x4, k1k2, load(p + 48));
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    for (; n >= 16; p += 16, n -= 16)
        x1 = fold(x1, k3k4, load(p));
    // 128 bits to 64, then to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x2r = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2r);
    x2r = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), x2r);
    // Barrett reduction.
    x2r = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    x2r = _mm_clmulepi64_si128(_mm_and_si128(x2r, low32), poly, 0x00);
    x1 = _mm_xor_si128(x1, x2r);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

}  // namespace

bool crc32_folding_available() {
    static const bool available = detect_crc32_folding();
    return available;
}

std::uint32_t crc32_extend_folding(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    const std::size_t folded = bytes.size() < 64 ? 0 : bytes.size() & ~std::size_t{15};
    if (folded != 0)
        crc = ~fold_crc32(~crc, bytes.data(), folded);
    // The short rest (and a short payload whole) costs less through the tables than a call.
    return crc32_extend_tables(crc, bytes.subspan(folded));
}
#else
bool crc32_folding_available() {
    return false;
}

std::uint32_t crc32_extend_folding(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    return crc32_extend_zlib(crc, bytes);
}
#endif

std::uint32_t crc32_extend_zlib(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    // Payloads are bounded far below what one call takes, but feed them in pieces anyway.
    uLong state = crc;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size() - done, 1u << 30);
        state = ::crc32(state, bytes.data() + done, static_cast<uInt>(piece));
        done += piece;
    }
    return static_cast<std::uint32_t>(state);
}

}  // namespace detail

std::uint32_t session_frame_checksum(std::uint32_t length, std::span<const std::uint8_t> payload) {
    std::array<std::uint8_t, 4> stored{};
    store_le32(stored.data(), length);
    const std::uint32_t crc = detail::crc32_extend_tables(0, stored);
    return detail::crc32_folding_available() ? detail::crc32_extend_folding(crc, payload)
                                             : detail::crc32_extend_zlib(crc, payload);
}

Result<void, SessionFileError> write_session_header(SessionFrameWriter& writer,
                                                    std::uint32_t version) {
    const auto& header = version == 1 ? kSessionHeaderV1 : kSessionHeaderV2;
    if (auto written = writer.sink->write_all(header); !written) {
        return err(SessionFileError::io(0, std::move(written.error().text)));
    }
    writer.total = kSessionHeaderSize;
    return {};
}

Result<void, SessionFileError> write_session_frame(SessionFrameWriter& writer,
                                                   std::span<const std::uint8_t> payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::array<std::uint8_t, 4> length_bytes{};
    std::array<std::uint8_t, 4> checksum_bytes{};
    store_le32(length_bytes.data(), length);
    store_le32(checksum_bytes.data(), session_frame_checksum(length, payload));
    for (std::span<const std::uint8_t> part :
         {std::span<const std::uint8_t>(length_bytes),
          std::span<const std::uint8_t>(checksum_bytes), payload}) {
        if (auto written = writer.sink->write_all(part); !written) {
            return err(SessionFileError::io(writer.total, std::move(written.error().text)));
        }
    }
    writer.total += kSessionFrameHeaderSize + payload.size();
    return {};
}

Result<std::uint32_t, SessionFileError> session_header_version(
    std::span<const std::uint8_t, kSessionHeaderSize> header) {
    if (!std::equal(kSessionMagic.begin(), kSessionMagic.end(), header.begin())) {
        return err(SessionFileError::of(SessionFileKind::Header, 0));
    }
    const std::uint32_t version = load_le32(header.data() + 8);
    if (version != 1 && version != 2) {
        return err(SessionFileError::of(SessionFileKind::Header, 0));
    }
    return version;
}

Result<std::uint32_t, SessionFileError> session_frame_length(
    std::span<const std::uint8_t, kSessionFrameHeaderSize> head, std::uint64_t offset,
    std::uint32_t max_length) {
    const std::uint32_t length = load_le32(head.data());
    if (length == 0 || length > max_length) {
        return err(SessionFileError::of(SessionFileKind::Length, offset));
    }
    return length;
}

Result<void, SessionFileError> check_session_frame(
    std::span<const std::uint8_t, kSessionFrameHeaderSize> head,
    std::span<const std::uint8_t> payload, std::uint64_t offset) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    if (session_frame_checksum(length, payload) != load_le32(head.data() + 4)) {
        return err(SessionFileError::of(SessionFileKind::Checksum, offset));
    }
    return {};
}

}  // namespace morvel
