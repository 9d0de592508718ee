/*
 * Checks Sha256 against known digests, and checks that each object keeps its own running state
 * through copies, moves and reassignment.
 */
#include "support/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/hex.hpp"

namespace morvel {
namespace {

// The view borrows the string's bytes, so a temporary string must be hashed within the same
// statement.
std::span<const std::uint8_t> sha_bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Sha256, KnownValuesAndDigestLeavesTheStateRunning) {
    EXPECT_EQ(encode_hex_lower(sha256({})),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    Sha256 running;
    running.update(sha_bytes_of("ab"));
    Sha256 fork = running;  // an independent copy of the state
    EXPECT_EQ(running.digest(), sha256(sha_bytes_of("ab")));
    // The digest taken above must not have closed the state: adding "c" after "ab" has to give the
    // digest of "abc".
    running.update(sha_bytes_of("c"));
    EXPECT_EQ(encode_hex_lower(running.digest()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(fork.digest(), sha256(sha_bytes_of("ab")));

    Sha256 moved = std::move(fork);
    moved.update(sha_bytes_of("c"));
    EXPECT_EQ(moved.digest(), running.digest());
    fork = moved;  // assigning into a moved-from state gives it a fresh one
    EXPECT_EQ(fork.digest(), running.digest());
}

}  // namespace
}  // namespace morvel
