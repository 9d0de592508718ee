// SessionRecordOwner: the slot through which a monitor lends its retained records to a save or
// export worker. The worker holds the lock for the whole job and only reads the records; the
// monitor takes them back with take_saved_records once the reply has arrived (or the thread
// never started). An owner whose records were taken back holds none.
//
// The lock is poisoned when a holder leaves it by an exception; later holders can see that,
// and take_saved_records takes the records regardless.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "domain/session_file/session_file_writer.hpp"

namespace morvel {

class SessionRecordOwner {
  public:
    explicit SessionRecordOwner(SessionRecordList records) : records_(std::move(records)) {}

    class Lock {
      public:
        explicit Lock(SessionRecordOwner& owner)
            : owner_(owner), guard_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
        ~Lock() {
            if (std::uncaught_exceptions() > exceptions_) {
                owner_.poisoned_ = true;
            }
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        bool poisoned() const { return owner_.poisoned_; }
        // The lent records; nothing once they have been taken back.
        std::optional<SessionRecordList>& records() { return owner_.records_; }

      private:
        SessionRecordOwner& owner_;
        std::lock_guard<std::mutex> guard_;
        int exceptions_;
    };

    Lock lock() { return Lock(*this); }

  private:
    std::mutex mutex_;
    bool poisoned_ = false;
    std::optional<SessionRecordList> records_;
};

std::shared_ptr<SessionRecordOwner> make_session_record_owner(SessionRecordList records);

// Takes the records out (an empty list when they were already taken), marks the owner taken
// and drops this reference to it. A poisoned lock is ignored.
SessionRecordList take_saved_records(std::shared_ptr<SessionRecordOwner> owner);

}  // namespace morvel
