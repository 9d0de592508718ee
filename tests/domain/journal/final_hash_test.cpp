/*
 * Hashes ranges of a small journal written to a temporary folder and compares the answers with
 * what the system's sha256sum says of the same device bytes. The fixture writes four blocks, sends
 * each request through hash(), and takes the answer from a one-place channel as soon as the call
 * returns. A range is a pair of cursors, each a block count and a byte count that must both fall
 * on the end of the same block. The other tests expect a text instead of a proof: for ranges that
 * the journal cannot satisfy, another identity, and a cancelled request.
 */
#include "domain/journal/final_hash.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "domain/journal/journal_samples.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using testing::Bytes;
using testing::sample_identity;
using testing::SampleJournal;
using testing::TempFolder;

// The digest of a file's bytes as the system's own sha256sum computes it.
std::string sha256sum_of(const std::filesystem::path& file) {
    std::string command = "sha256sum '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    // Only the 64 hex digits at the start of the output are wanted, not the file name after them.
    // If the command fails, fewer bytes arrive and the string is short, which the caller checks.
    char digest[65] = {};
    const std::size_t got = std::fread(digest, 1, 64, pipe);
    ::pclose(pipe);
    return std::string(digest, got);
}

class FinalHashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Blocks that cut the device's lines anywhere, as reads do.
        journal.checkpoint();
        // The chunks hold 14, 11, 9 and 1 bytes, so the block ends are (1, 14), (2, 25), (3, 34)
        // and (4, 35). The positions used in the tests depend on these lengths.
        for (const char* chunk : {"boot: ok\r\nsens", "or 1 = 17\r\n", "\xff\xfe binary", "x"}) {
            journal.block(chunk).checkpoint();
        }
        journal.final_marker(true);
        testing::write_file(path, journal.bytes());
    }

    FinalHashResult hash(Position from, Position to) {
        auto [tx, rx] = make_channel<FinalHashResult>(1);
        hash_committed_range({std::move(tx), path, cancel, sample_identity(), from, to,
                              to.blocks - from.blocks, to.bytes - from.bytes, 1});
        FinalHashResult answer;
        // There is no wait here: the answer must already be in the channel when
        // hash_committed_range returns.
        EXPECT_EQ(rx.try_recv(answer), RecvStatus::Received);
        return answer;
    }

    // What sha256sum says of the device bytes from raw offset `from` to `to`.
    std::string expected_digest(std::uint64_t from, std::uint64_t to) {
        // Joins the data of the blocks without any framing, since raw offsets count device bytes
        // and not file bytes.
        Bytes device;
        for (const RawBlock& b : journal.blocks) {
            device.insert(device.end(), b.data.begin(), b.data.end());
        }
        testing::write_file(dir / "device.bin",
                            Bytes(device.begin() + static_cast<std::ptrdiff_t>(from),
                                  device.begin() + static_cast<std::ptrdiff_t>(to)));
        return sha256sum_of(dir / "device.bin");
    }

    // Must stay declared before `path`, which is initialised from it.
    TempFolder dir;
    std::filesystem::path path = dir / "capture.mvlraw";
    SampleJournal journal;
    SharedCancelFlag cancel = make_cancel_flag();
};

TEST_F(FinalHashTest, DigestIsThatOfTheDeviceBytesOfTheRange) {
    const Position end{4, 35};
    const Position second{1, 14};
    const Position third{3, 34};
    // Ties the positions written out above to the chunks of SetUp: 14 + 11 + 9 + 1 = 35.
    ASSERT_EQ(journal.journal.raw_bytes, end.bytes);

    struct Case {
        Position from, to;
    };
    for (Case c : {Case{{0, 0}, end}, Case{second, third}, Case{second, end}}) {
        FinalHashResult result = hash(c.from, c.to);
        // The text is fetched only when the assertion fails, which is when the variant holds a
        // string and std::get cannot throw.
        ASSERT_TRUE(std::holds_alternative<FinalHashProof>(result))
            << std::get<std::string>(result);
        const std::string expected = expected_digest(c.from.bytes, c.to.bytes);
        // Without this check, a sha256sum that did not run would look like a wrong digest from the
        // hasher.
        ASSERT_EQ(expected.size(), 64u);
        EXPECT_EQ(std::get<FinalHashProof>(result),
                  (FinalHashProof{expected, c.to.blocks - c.from.blocks, c.to.blocks,
                                  c.to.bytes - c.from.bytes, 1}));
    }
}

TEST_F(FinalHashTest, EmptyRangeIsTheHashOfNothing) {
    // An empty range is valid at the start, between blocks and at the end. The counts are zero,
    // yet the proof still carries the block number at which the range ends.
    for (Position at : {Position{0, 0}, Position{1, 14}, Position{4, 35}}) {
        EXPECT_EQ(hash(at, at),
                  FinalHashResult(FinalHashProof{
                      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 0,
                      at.blocks, 0, 1}));
    }
}

TEST_F(FinalHashTest, RangesTheJournalDoesNotHoldAreRefused) {
    struct Case {
        Position from, to;
        std::string text;
    };
    const std::string prefix = "Invalid raw journal operation: ";
    // Against block ends at 14, 25, 34 and 35: (5, 40) lies past the end; 67108865 is one byte
    // above 64 MiB; from (2, 25) to (1, 30) the bytes grow but the blocks go back; byte 24 is
    // inside the second block; byte 25 belongs to two blocks, not three. In the last case the
    // start itself is already past the end.
    const Case cases[] = {
        {{0, 0}, {5, 40}, prefix + "journal ended before committed cursor"},
        {{0, 0}, {4, 67108865}, prefix + "committed cursor regressed or exceeded bounds"},
        {{2, 25}, {1, 30}, prefix + "committed cursor regressed or exceeded bounds"},
        {{0, 0}, {2, 24}, prefix + "block crosses committed cursor"},
        {{0, 0}, {3, 25}, prefix + "committed cursor does not match a block boundary"},
        {{5, 40}, {6, 41}, prefix + "journal ended before committed cursor"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hash(c.from, c.to), FinalHashResult(c.text));
    }
}

TEST_F(FinalHashTest, ChangedJournalIdentityIsRefused) {
    auto [tx, rx] = make_channel<FinalHashResult>(1);
    // Built by hand because hash() passes the identity that the journal was written with. Range
    // and counts are right, so the identity is the only reason to refuse.
    hash_committed_range(
        {std::move(tx), path, cancel, sample_identity(7), {0, 0}, {4, 35}, 4, 35, 1});
    FinalHashResult answer;
    ASSERT_EQ(rx.try_recv(answer), RecvStatus::Received);
    EXPECT_EQ(answer, FinalHashResult(
                          std::string("Invalid raw journal operation: journal identity changed")));
}

TEST_F(FinalHashTest, CancelledVerificationAnswersCancelled) {
    // Set before the request is made, so the outcome does not depend on timing. Cancelling must
    // win both with and without blocks lying before the range.
    cancel->store(true);
    for (Position from : {Position{0, 0}, Position{2, 25}}) {
        EXPECT_EQ(hash(from, {4, 35}), FinalHashResult(std::string(kFinalHashCancelledText)));
    }
}

}  // namespace
}  // namespace morvel
