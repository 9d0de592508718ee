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

// The CRC-32 of a frame's four length bytes as stored, where its checksum starts.
std::uint32_t length_crc32(std::uint32_t length) {
    std::array<std::uint8_t, 4> stored{};
    store_le32(stored.data(), length);
    return crc32_extend_tables(0, stored);
}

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
    return __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("sse4.1") != 0 &&
           __builtin_cpu_supports("ssse3") != 0;
}

#define MORVEL_CRC32_TARGET __attribute__((target("pclmul,sse4.1,ssse3")))

MORVEL_CRC32_TARGET inline __m128i load16(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// `lane` carried forward over the bytes `k` stands for and added to `next`.
MORVEL_CRC32_TARGET inline __m128i fold16(__m128i lane, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x11), next),
                         _mm_clmulepi64_si128(lane, k, 0x00));
}

// x^(4*128+32), x^(4*128-32): a lane carried forward over 64 bytes. Modulo the polynomial and
// bit-reflected, as the constants below.
#define MORVEL_CRC32_FOLD_64 0x01c6e41596, 0x0154442bd4

// The raw CRC-32 state (before the final XOR) of a stream whose first 16-byte blocks up to
// block `j` are folded into the four lanes `x1`..`x4` (lane k standing for block j - 4 + k, so
// `j` at least four), then blocks `j` to `blocks`, `block(j)` giving block j, then `rest` (0 to
// 15) more bytes that end the stream, whose last 16 bytes are `last`. The lanes are folded into
// one, the later blocks into it; the rest is folded in as one more block, and the 128 bits are
// reduced to 32 (Barrett).
template <class Block>
[[gnu::always_inline]] MORVEL_CRC32_TARGET inline std::uint32_t finish_stream(
    __m128i x1, __m128i x2, __m128i x3, __m128i x4, Block block, std::size_t j,
    std::size_t blocks, std::size_t rest, __m128i last) {
    // x^(128+32), x^(128-32); x^64; the polynomial and its Barrett constant, all modulo the
    // polynomial and bit-reflected.
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    x1 = fold16(x1, k3k4, x2);
    x1 = fold16(x1, k3k4, x3);
    x1 = fold16(x1, k3k4, x4);
    for (; j < blocks; ++j)
        x1 = fold16(x1, k3k4, block(j));
    if (rest != 0) {
        // The stream ends in x1's 16 bytes and the `rest` after them. With zero bytes put in
        // front (which change nothing), that is two blocks: x1's first `rest` bytes at the end
        // of the first, and x1's other bytes followed by the rest (the end of `last`).
        const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const auto r = static_cast<char>(rest);
        // A shuffle index with its top bit set gives a zero byte.
        const __m128i up = _mm_sub_epi8(index, _mm_set1_epi8(static_cast<char>(16 - r)));
        __m128i down = _mm_add_epi8(index, _mm_set1_epi8(r));
        down = _mm_or_si128(down, _mm_cmpgt_epi8(down, _mm_set1_epi8(15)));
        const __m128i tail = _mm_cmpgt_epi8(index, _mm_set1_epi8(static_cast<char>(15 - r)));
        const __m128i second =
            _mm_or_si128(_mm_shuffle_epi8(x1, down), _mm_and_si128(last, tail));
        x1 = fold16(_mm_shuffle_epi8(x1, up), k3k4, second);
    }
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

// The raw CRC-32 state after a stream of `blocks` whole 16-byte blocks (at least four),
// `block(j)` giving block j (block 0 with the starting state added), then `rest` more bytes
// whose last 16 bytes are `last` (see `finish_stream`). Four lanes of 128 bits are folded
// forward over 64 bytes at a time with carry-less multiplications. Every step waits on the one
// before, so short streams gain most from steps saved.
template <class Block>
[[gnu::always_inline]] MORVEL_CRC32_TARGET inline std::uint32_t fold_stream(
    Block block, std::size_t blocks, std::size_t rest, __m128i last) {
    const __m128i k1k2 = _mm_set_epi64x(MORVEL_CRC32_FOLD_64);
    __m128i x1 = block(0);
    __m128i x2 = block(1);
    __m128i x3 = block(2);
    __m128i x4 = block(3);
    std::size_t j = 4;
    for (; j + 4 <= blocks; j += 4) {
        x1 = fold16(x1, k1k2, block(j));
        x2 = fold16(x2, k1k2, block(j + 1));
        x3 = fold16(x3, k1k2, block(j + 2));
        x4 = fold16(x4, k1k2, block(j + 3));
    }
    return finish_stream(x1, x2, x3, x4, block, j, blocks, rest, last);
}

// The CRC of `n` bytes (at least 64) at `p` after the earlier bytes' CRC `crc`.
MORVEL_CRC32_TARGET std::uint32_t fold_bytes(std::uint32_t crc, const std::uint8_t* p,
                                             std::size_t n) {
    const __m128i state = _mm_cvtsi32_si128(static_cast<int>(~crc));
    const auto block = [&](std::size_t j) MORVEL_CRC32_TARGET {
        const __m128i v = load16(p + 16 * j);
        return j == 0 ? _mm_xor_si128(v, state) : v;
    };
    return ~fold_stream(block, n / 16, n % 16, load16(p + n - 16));
}

// The CRC of the four length bytes followed by the `n` payload bytes (at least 60) at `p`: the
// length takes the first four bytes of block 0, and every later block starts four bytes before
// its place in the payload.
MORVEL_CRC32_TARGET std::uint32_t fold_frame(std::uint32_t length, const std::uint8_t* p,
                                             std::size_t n) {
    const auto block = [&](std::size_t j) MORVEL_CRC32_TARGET {
        if (j == 0) {
            const __m128i first = _mm_insert_epi32(_mm_slli_si128(load16(p), 4),
                                                   static_cast<int>(length), 0);
            return _mm_xor_si128(first, _mm_cvtsi32_si128(~0));
        }
        return load16(p + 16 * j - 4);
    };
    return ~fold_stream(block, (n + 4) / 16, (n + 4) % 16, load16(p + n - 16));
}

#define MORVEL_CRC32_WIDE_TARGET \
    __attribute__((target("pclmul,sse4.1,ssse3,avx2,avx512f,avx512bw,vpclmulqdq")))

bool detect_crc32_wide_folding() {
    __builtin_cpu_init();
    return detect_crc32_folding() && __builtin_cpu_supports("avx512f") != 0 &&
           __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("vpclmulqdq") != 0;
}

// `fold_frame` with the four lanes in one 512-bit register: the 64 bytes of four blocks are
// loaded and folded forward at once. The first four blocks are the length bytes (with the
// starting state added) and the payload's first 60 bytes, moved up by one 32-bit word.
MORVEL_CRC32_WIDE_TARGET std::uint32_t fold_frame_wide(std::uint32_t length,
                                                       const std::uint8_t* p, std::size_t n) {
    const std::size_t blocks = (n + 4) / 16;
    const __m512i first = _mm512_maskz_loadu_epi8((__mmask64{1} << 60) - 1, p);
    const __m512i start = _mm512_maskz_set1_epi32(0x8000, static_cast<int>(~length));
    // The zero-masking forms with every lane kept, here and below: the plain ones start from
    // an undefined vector, which this compiler's own header makes it warn about.
    __m512i lanes = _mm512_maskz_alignr_epi32(0xFFFF, first, start, 15);
    const __m512i k = _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_set_epi64x(MORVEL_CRC32_FOLD_64));
    std::size_t j = 4;
    for (; j + 4 <= blocks; j += 4) {
        const __m512i next = _mm512_loadu_si512(p + 16 * j - 4);
        lanes = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes, k, 0x11),
                                          _mm512_clmulepi64_epi128(lanes, k, 0x00), next, 0x96);
    }
    const auto block = [&](std::size_t b) MORVEL_CRC32_WIDE_TARGET {
        return load16(p + 16 * b - 4);
    };
    return ~finish_stream(_mm512_maskz_extracti32x4_epi32(0xF, lanes, 0),
                          _mm512_maskz_extracti32x4_epi32(0xF, lanes, 1),
                          _mm512_maskz_extracti32x4_epi32(0xF, lanes, 2),
                          _mm512_maskz_extracti32x4_epi32(0xF, lanes, 3), block, j, blocks,
                          (n + 4) % 16, load16(p + n - 16));
}

#undef MORVEL_CRC32_WIDE_TARGET
#undef MORVEL_CRC32_TARGET

}  // namespace

bool crc32_folding_available() {
    static const bool available = detect_crc32_folding();
    return available;
}

std::uint32_t crc32_extend_folding(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    // A short span costs less through the tables than the fold's set-up.
    if (bytes.size() < 64)
        return crc32_extend_tables(crc, bytes);
    return fold_bytes(crc, bytes.data(), bytes.size());
}

std::uint32_t crc32_frame_folding(std::uint32_t length, std::span<const std::uint8_t> payload) {
    if (payload.size() < 60)
        return crc32_extend_tables(length_crc32(length), payload);
    return fold_frame(length, payload.data(), payload.size());
}

bool crc32_wide_folding_available() {
    static const bool available = detect_crc32_wide_folding();
    return available;
}

std::uint32_t crc32_frame_folding_wide(std::uint32_t length,
                                       std::span<const std::uint8_t> payload) {
    if (payload.size() < 60)
        return crc32_extend_tables(length_crc32(length), payload);
    return fold_frame_wide(length, payload.data(), payload.size());
}
#else
bool crc32_folding_available() {
    return false;
}

std::uint32_t crc32_extend_folding(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    return crc32_extend_zlib(crc, bytes);
}

std::uint32_t crc32_frame_folding(std::uint32_t length, std::span<const std::uint8_t> payload) {
    return crc32_extend_zlib(length_crc32(length), payload);
}

bool crc32_wide_folding_available() {
    return false;
}

std::uint32_t crc32_frame_folding_wide(std::uint32_t length,
                                       std::span<const std::uint8_t> payload) {
    return crc32_extend_zlib(length_crc32(length), payload);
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
    if (detail::crc32_wide_folding_available())
        return detail::crc32_frame_folding_wide(length, payload);
    if (detail::crc32_folding_available())
        return detail::crc32_frame_folding(length, payload);
    return detail::crc32_extend_zlib(detail::length_crc32(length), payload);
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
    if (!session_frame_length_allowed(length, max_length)) {
        return err(SessionFileError::of(SessionFileKind::Length, offset));
    }
    return length;
}

bool session_frame_checksum_matches(std::span<const std::uint8_t, kSessionFrameHeaderSize> head,
                                    std::span<const std::uint8_t> payload) {
    return session_frame_checksum(static_cast<std::uint32_t>(payload.size()), payload) ==
           load_le32(head.data() + 4);
}

Result<void, SessionFileError> check_session_frame(
    std::span<const std::uint8_t, kSessionFrameHeaderSize> head,
    std::span<const std::uint8_t> payload, std::uint64_t offset) {
    if (!session_frame_checksum_matches(head, payload)) {
        return err(SessionFileError::of(SessionFileKind::Checksum, offset));
    }
    return {};
}

}  // namespace morvel
