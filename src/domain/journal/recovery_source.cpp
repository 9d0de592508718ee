#include "domain/journal/recovery_source.hpp"

namespace morvel {

bool matches_saved_source_state(const RecoverableSource& source, const JournalProof& proof) {
    if (source.tail_damage != TailDamage::None || source.position != proof.position ||
        source.last_checkpoint != proof.position || source.validated_offset != proof.file_bytes ||
        source.committed_offset != proof.file_bytes) {
        return false;
    }
    if (!proof.final_clean) {
        return source.end_state == JournalEndState::Unfinished;
    }
    return source.end_state ==
           (*proof.final_clean ? JournalEndState::Clean : JournalEndState::Interrupted);
}

Result<void, JournalFault> lock_opened_journal_shared(platform::File& file) {
    auto locked = file.try_lock(platform::LockKind::Shared);
    if (locked) {
        return {};
    }
    if (locked.error().kind == platform::SystemErrorKind::WouldBlock) {
        return err(JournalFault::io(kJournalStillOwned));
    }
    return err(JournalFault::io(locked.error().text));
}

}  // namespace morvel
