/*
 * Compares the state a journal reading ended in with a saved proof.
 */
#include "domain/journal/recovery_source.hpp"

namespace morvel {

bool matches_saved_source_state(const RecoverableSource& source, const JournalProof& proof) {
    if (source.tail_damage != TailDamage::None || source.position != proof.position ||
        source.last_checkpoint != proof.position || source.validated_offset != proof.file_bytes ||
        source.committed_offset != proof.file_bytes) {
        return false;
    }
    // An absent flag demands an unfinished end, true a clean one and false an interrupted one, so
    // a source still Reading never matches.
    if (!proof.final_clean) {
        return source.end_state == JournalEndState::Unfinished;
    }
    return source.end_state ==
           (*proof.final_clean ? JournalEndState::Clean : JournalEndState::Interrupted);
}

}  // namespace morvel
