/*
 * Puts lent records into a shared, locked owner and later takes them out again, leaving the owner
 * empty.
 */
#include "app/session/files/session_record_owner.hpp"

namespace morvel {

std::shared_ptr<SessionRecordOwner> make_session_record_owner(SessionRecordList records) {
    return std::make_shared<SessionRecordOwner>(std::move(records));
}

SessionRecordList take_saved_records(std::shared_ptr<SessionRecordOwner> owner) {
    if (!owner) {
        return {};
    }
    SessionRecordList out;
    {
        // Waits here while a worker still holds the lock.
        auto lock = owner->lock();
        if (lock.records()) {
            out = std::move(*lock.records());
            // A moved-from optional still counts as filled; the reset is what marks the records as
            // taken.
            lock.records().reset();
        }
    }
    // Must follow the inner block: the lock refers to the mutex inside the owner, which this may
    // destroy.
    owner.reset();
    return out;
}

}  // namespace morvel
