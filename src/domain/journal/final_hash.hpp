// The final hash worker: proves the content of a publication by the SHA-256 of the device
// bytes of a range of blocks of a terminated capture's journal, read back through the
// committed reader. Only the blocks' data bytes are hashed, so the digest is that of the
// bytes the device sent from raw offset range_start.bytes to range_end.bytes, whatever
// framing the journal gave them.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "domain/journal/raw_journal_format.hpp"
#include "support/cancel_flag.hpp"
#include "support/channel.hpp"

namespace morvel {

inline constexpr char kFinalHashWorkerName[] = "morvel-publication-final-hash";
inline constexpr char kFinalHashCancelledText[] = "Final verification cancelled.";

struct FinalHashProof {
    std::string sha256_hex;  // 64 lowercase hex digits
    std::uint64_t block_count = 0;
    std::uint64_t end_sequence = 0;  // range_end.blocks: the sequence of the range's last block
    std::uint64_t byte_count = 0;
    std::uint8_t final_status = 0;
    friend bool operator==(const FinalHashProof&, const FinalHashProof&) = default;
};

// The one answer: the proof, or a failure sentence without a prefix.
using FinalHashResult = std::variant<FinalHashProof, std::string>;

struct FinalHashRequest {
    Sender<FinalHashResult> reply;  // room for one answer
    std::filesystem::path journal_path;
    SharedCancelFlag cancel;
    JournalIdentity expected_identity;
    Position range_start;           // the blocks up to here are skipped
    Position range_end;             // the terminated journal's committed position
    std::uint64_t block_count = 0;  // range_end.blocks - range_start.blocks
    std::uint64_t byte_count = 0;   // range_end.bytes - range_start.bytes
    std::uint8_t final_status = 0;  // 1 clean, 0 interrupted
};

// The thread body: sends exactly one answer, also when cancelled, and ends.
void hash_committed_range(FinalHashRequest job);

}  // namespace morvel
