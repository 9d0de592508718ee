/*
 * Condenses the publication, the upload state and the outcome set aside for an account into one
 * UploadStatus, and keeps ended publications per account in UploadStatusMemory. upload_status_text
 * does the condensing, and note_missing_upload_storage corrects its result afterwards. The status
 * holds pointers and text views into its inputs, so it must not outlive them; ended_upload_outcome
 * therefore copies the texts before the publication is stored with set_aside_upload_outcome, to be
 * taken back or dismissed later.
 */
#include "app/collaboration/publishing/upload_status.hpp"

#include <algorithm>
#include <utility>

namespace morvel {
namespace {

// A copy of the few journal fields the status needs, so the lock is not held while the text is
// chosen. An empty recording means there is no journal or its identity is not known yet.
struct JournalGlance {
    std::optional<JournalId> recording;
    Position committed;
    std::uint8_t final_status = kJournalFinalNone;
};

// Only the fields the line needs, under the status lock: no path or text is copied.
JournalGlance glance_at_journal(const SharedJournalStatus& journal) {
    if (!journal) {
        return {};
    }
    return journal->with_lock([](const JournalStatusFields& f) {
        JournalGlance g;
        if (f.identity) {
            g.recording = f.identity->recording;
        }
        g.committed = f.committed_position;
        g.final_status = f.final_status;
        return g;
    });
}

// Bytes counted from the start of the upload: 500 with a first offset of 200 gives 300. A position
// before the start gives 0 instead of wrapping to a huge number.
std::uint64_t bytes_after(std::uint64_t bytes, std::uint64_t first) {
    return bytes > first ? bytes - first : 0;
}

// A proof without a final marker needs attention just as a conflict does, whichever way a present
// marker points.
bool is_attention_entry(const CatalogEntry& entry) {
    return entry.state == SavedUploadState::Conflict || !entry.proof.final_clean.has_value();
}

std::string_view title_of(UploadPublicationKind kind, const PublicationControllerState& p,
                          const JournalGlance& journal, bool work) {
    // For a publication that is not the signed-in account's own, the title tells only whether work
    // is running, nothing about its outcome.
    if (kind != UploadPublicationKind::Own) {
        return work ? kUploadWorkInProgressTitle : kPreviousUploadStatusTitle;
    }
    // The order matters: sealed wins over cancelled, and cancelled over a status text, so a
    // finished upload is not shown as paused or in need of attention.
    if (p.sealed) {
        return journal.final_status == kJournalFinalInterrupted ? kInterruptedPrefixUploadedTitle
                                                                : kUploadCompleteTitle;
    }
    if (p.cancelled) {
        return work ? kStoppingUploadTitle : kUploadPausedTitle;
    }
    return p.status_text ? kUploadNeedsAttentionTitle : kUploadingSavedBytesTitle;
}

}  // namespace

UploadStatus upload_status_text(const UploadStatusInputs& in) {
    UploadStatus out;
    out.closing = in.closing;
    out.share_pending = in.share_pending && !in.closing;
    if (in.account) {
        out.account = *in.account;
    }
    // Right after a switch, the upload state may still belong to the former account until
    // reconcile_upload adopts the new one. It is then treated as absent, so no foreign entries are
    // counted.
    const UploadState* upload =
        in.account && in.upload && in.upload->account && *in.upload->account == *in.account
            ? in.upload
            : nullptr;
    out.upload_part = upload;
    out.set_aside =
        in.set_aside && in.account && in.set_aside->account == *in.account ? in.set_aside : nullptr;
    const PublicationControllerState* p = in.publication;

    bool work = in.publish_running;
    bool own = false;
    JournalGlance journal;
    if (p) {
        // Ownership is read from the catalog client's account, so a publication without a client
        // counts as Other.
        own = in.account && p->catalog && p->catalog->account == *in.account;
        journal = glance_at_journal(p->journal);
        work = publication_threads_running(*p) || in.publish_running;
        out.publication_kind = own ? UploadPublicationKind::Own : UploadPublicationKind::Other;
        out.journal_identity_known = journal.recording.has_value();
        out.journal_recording = journal.recording;
        out.publication = &p->target;
        out.title = title_of(out.publication_kind, *p, journal, work);
        // A status text does not end the run: a publication that reports a problem is still
        // running until it is cancelled or sealed.
        const bool running = !p->cancelled && !p->sealed;
        if (own) {
            // Both figures are relative to the first offset. With a first offset of 1000, 1600
            // acknowledged and 3000 committed, the status shows 600 of 2000 bytes.
            out.published_bytes = bytes_after(p->acknowledged.bytes, p->target.first_offset);
            out.total_bytes = bytes_after(journal.committed.bytes, p->target.first_offset);
            out.recording_title = p->target.title;
            out.project_name = p->target.project_name;
            if (p->status_text) {
                out.status_text = *p->status_text;
            }
            // Reading through p->catalog is valid because own is true only when the client exists.
            out.may_retry =
                p->status_text && running && !p->stalled && !p->catalog->error_text && !in.closing;
            out.may_stop = running && !in.closing;
            // Finished and busy are exact opposites: a cancelled or sealed publication stays busy
            // until its threads and the publish request have ended.
            out.finished = !running && !work;
            out.busy = running || work;
            if (p->status_text) {
                ++out.attention_count;
            }
        } else {
            out.busy = work;
        }
        out.uploading = !p->status_text && out.busy;
    }
    out.uploading = out.uploading || out.share_pending;

    if (upload) {
        // The recording being published may also be in the saved list; leaving it out keeps it
        // from being counted as resumable too.
        const bool skip_own_entry = p && journal.recording.has_value();
        bool reviewed_counted = false;
        for (const CatalogEntry& entry : upload->saved_uploads) {
            if (entry.state == SavedUploadState::Complete || entry.account != *upload->account ||
                (skip_own_entry && entry.target.identity.recording == *journal.recording) ||
                (out.set_aside && entry.id == out.set_aside->entry_id)) {
                continue;
            }
            ++out.resumable_uploads;
            if (is_attention_entry(entry)) {
                ++out.attention_count;
                // Remembers that the reviewed upload has already been counted, so its review below
                // does not add a second count for the same upload.
                reviewed_counted = reviewed_counted || (upload->reviewed_upload &&
                                                        upload->reviewed_upload->id == entry.id);
            }
        }
        out.loading = has_pending_upload_work(*upload);
        // A waiting review asks for attention only when the source has to be copied.
        const bool awaiting = upload->phase == UploadPhase::AwaitingReview &&
                              upload->reviewed_upload && upload->source_review &&
                              upload->source_review->copy_required;
        // Holds while a failed resume is stopping. The saved list is already empty then, so the
        // failure itself adds the one count; when the stop clears reviewed_upload, the remaining
        // message raises the general attention flag instead.
        const bool failed_review = upload->last_message && upload->reviewed_upload &&
                                   upload->reviewed_upload->account == *in.account;
        if ((awaiting || failed_review) && !reviewed_counted) {
            ++out.attention_count;
        }
        out.attention = upload->last_message && !failed_review;
    } else if (in.account && !in.closing) {
        // An account without a matching upload state is shown as loading, as the state is expected
        // to catch up; note_missing_upload_storage withdraws this when storage is unavailable.
        out.loading = true;
    }

    // The general publish error gives way to a status text of the publication or a message of the
    // upload state, so one problem is not reported twice.
    const bool show_publish_error = in.account && in.publish_error && (!p || !p->status_text) &&
                                    !(upload && upload->last_message);
    if (show_publish_error) {
        out.publish_error = *in.publish_error;
        out.attention = true;
    }
    out.idle_close = !p && !in.publish_running && !in.closing;
    return out;
}

void remember_upload_status_if_changed(UploadStatusMemory& memory,
                                       const std::optional<AccountBinding>& account) {
    // The queue is closed on the first call and at each change of account, including signing out.
    // Outcomes set aside are not touched, so they are found again when their account returns.
    if (memory.stored && memory.account == account) {
        return;
    }
    memory.stored = true;
    memory.account = account;
    memory.queue_open = false;
}

std::optional<EndedUploadOutcome> ended_upload_outcome(const UploadStatus& status) {
    // An outcome exists only once the account's own publication has ended and its threads have
    // stopped; before that, the byte counts could still change.
    if (status.publication_kind != UploadPublicationKind::Own || !status.finished ||
        !status.account) {
        return std::nullopt;
    }
    EndedUploadOutcome outcome;
    outcome.account = *status.account;
    // Copied into owned strings, because the views point into a publication that is about to be
    // moved.
    outcome.title = std::string(status.title.value_or(std::string_view{}));
    outcome.recording_title = std::string(status.recording_title.value_or(std::string_view{}));
    outcome.project_name = std::string(status.project_name.value_or(std::string_view{}));
    if (status.status_text) {
        outcome.status_text = std::string(*status.status_text);
    }
    outcome.published_bytes = status.published_bytes;
    outcome.total_bytes = status.total_bytes;
    return outcome;
}

void set_aside_upload_outcome(UploadStatusMemory& memory, EndedUploadOutcome outcome,
                              PublicationControllerState publication) {
    memory.set_aside.push_back({std::move(outcome), std::move(publication)});
}

namespace {

// A template, so one search serves both const and mutable memory: the lookup gets a const
// iterator, while taking and dismissing get one they can move from or erase. Among several entries
// for an account, the oldest is found.
template <typename Held>
auto held_for(Held& held, const AccountBinding& account) {
    return std::find_if(held.begin(), held.end(), [&](const HeldAsidePublication& h) {
        return h.outcome.account == account;
    });
}

}  // namespace

const EndedUploadOutcome* set_aside_outcome_of(const UploadStatusMemory& memory,
                                               const std::optional<AccountBinding>& account) {
    if (!account) {
        return nullptr;
    }
    const auto held = held_for(memory.set_aside, *account);
    // The pointer refers into the vector, so it holds only until an outcome is next added or
    // removed.
    return held == memory.set_aside.end() ? nullptr : &held->outcome;
}

std::optional<PublicationControllerState> take_set_aside_publication(
    UploadStatusMemory& memory, const AccountBinding& account) {
    const auto held = held_for(memory.set_aside, account);
    if (held == memory.set_aside.end()) {
        return std::nullopt;
    }
    // Moved out before the erase, which destroys the held entry together with its outcome.
    std::optional<PublicationControllerState> publication = std::move(held->publication);
    memory.set_aside.erase(held);
    return publication;
}

bool dismiss_set_aside_upload_outcome(UploadStatusMemory& memory,
                                      const std::optional<AccountBinding>& account) {
    if (!account) {
        return false;
    }
    const auto held = held_for(memory.set_aside, *account);
    if (held == memory.set_aside.end()) {
        return false;
    }
    // Unlike taking it back, dismissing destroys the held publication along with its outcome.
    memory.set_aside.erase(held);
    return true;
}

void note_missing_upload_storage(UploadStatus& status, const UploadStatusMemory& memory) {
    // Must run after upload_status_text, whose loading flag it withdraws. A status that has an
    // upload part is left alone, since its state is there to be shown.
    if (!memory.storage_unavailable || !status.account || status.upload_part || status.closing) {
        return;
    }
    status.storage_unavailable = true;
    status.loading = false;
    status.attention = true;
}

std::string error_to_owned_message(UploadSourceError error) {
    // The text is made while the error is still whole; system_error is cleared afterwards, and the
    // caller gets a string that does not depend on the error.
    std::string text = source_sync_error_to_string(error);
    error.system_error.reset();
    return text;
}

}  // namespace morvel
