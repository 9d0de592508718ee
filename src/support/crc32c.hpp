// CRC-32C (Castagnoli): reflected polynomial 0x82F63B78, initial value and final XOR
// 0xFFFFFFFF. Uses the processor's crc32 instruction where it has one, and tables of eight
// bytes at a time elsewhere.
#pragma once

#include <cstdint>
#include <span>

namespace morvel {

// The CRC-32C of `bytes` alone.
std::uint32_t crc32c(std::span<const std::uint8_t> bytes);

// The CRC-32C of the earlier bytes followed by `bytes`, where `crc` is the CRC-32C of the
// earlier bytes (0 for none). crc32c_extend(crc32c(a), b) == crc32c(a + b).
std::uint32_t crc32c_extend(std::uint32_t crc, std::span<const std::uint8_t> bytes);

namespace detail {
// Both ways of computing, exposed so that tests and benchmarks can compare them.
std::uint32_t crc32c_extend_tables(std::uint32_t crc, std::span<const std::uint8_t> bytes);
bool crc32c_hardware_available();
// Only when crc32c_hardware_available().
std::uint32_t crc32c_extend_hardware(std::uint32_t crc, std::span<const std::uint8_t> bytes);
}  // namespace detail

}  // namespace morvel
