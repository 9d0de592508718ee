// What a recovery learns of a source journal read to its end, whether that end matches a
// saved proof, and the shared lock that keeps a live writer out while a journal is read.
#pragma once

#include <cstdint>
#include <optional>

#include "domain/journal/journal_fault.hpp"
#include "domain/journal/raw_journal_format.hpp"
#include "platform/file.hpp"
#include "support/result.hpp"

namespace morvel {

enum class TailDamage : std::uint8_t { None, Truncated, Corrupt };

// A source journal read to its recoverable end. Damage is not a failure: the fields say how
// far the journal was valid before it.
struct RecoverableSource {
    std::uint64_t validated_offset = 0;
    Position position;
    std::optional<Position> last_checkpoint;
    std::uint64_t committed_offset = 0;  // 0 while no checkpoint or final marker was accepted
    JournalEndState end_state = JournalEndState::Reading;
    TailDamage tail_damage = TailDamage::None;
    friend bool operator==(const RecoverableSource&, const RecoverableSource&) = default;
};

// True only when the source ends exactly where the proof says, committed there, the way the
// proof says it ends. A damaged tail never matches.
bool matches_saved_source_state(const RecoverableSource& source, const JournalProof& proof);

}  // namespace morvel
