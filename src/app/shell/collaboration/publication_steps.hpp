// The publication's steps of the collaboration pump: the upload part with the resume it may
// hand back, the share start that waits for its journal, and the running publication.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/collaboration/publishing/publication_controller.hpp"
#include "app/local_publication/account_binding.hpp"
#include "domain/journal/journal_status.hpp"

namespace morvel {

struct AppState;

inline constexpr char kUploaderAlreadyOwned[] =
    "Another publication already owns the uploader; reviewed upload remains saved.";

// A share or publication of a monitor's capture that waits until the capture's journal is
// synchronized at `marker`.
struct PendingShareStart {
    ShareRequest request;
    SharedJournalStatus journal;
    std::uint64_t marker = 0;
    bool live = false;
};

// The signed-in account binding, or none while sharing is refused.
std::optional<AccountBinding> current_account_binding(const AppState& app);

// The account uploads are bound to in this frame: none while the application closes or while
// sharing is refused.
std::optional<AccountBinding> upload_account_binding(const AppState& app);

// Creates the upload part for a bound account (on the local data folder), reconciles it and
// installs the publication a resume hands back when the uploader is free. Without a local data
// folder the upload status remembers that storage is unavailable, which Uploads and its badge
// say.
void run_upload_step(AppState& app);

// Cancels a publication that follows a monitor which is gone or busy with a session file,
// then runs the publication (carry_publication_steps); an ended publication that another
// account than the bound one admitted is then held aside for its account, what it came to
// kept for that account's Uploads, and the uploader is free. While the uploader is free, the
// bound account's own ended publication held aside before is installed again: it holds the
// uploader until its "Dismiss status". A live share's refusal because an ended publication
// held the uploader goes once the uploader is free. With neither a publication nor a
// publishing upload part, a finished publish request's answer is taken and discarded.
void run_publication_step(AppState& app);

// Runs the publication again and again while a run finds something ready (an answer to take,
// an operation to start), so that one call carries every step that is ready, not one per
// frame; each request still sends one block. True when anything moved.
bool carry_publication_steps(AppState& app);

// The publication's steps alone between two frames (the window runs them with the live
// share's in pump_transfers_between_frames): a publication advances as fast as its round trips
// and the catalog's syncs allow, not one step per frame. True when the publication moved.
// Nothing without a publication.
bool advance_publication_between_frames(AppState& app);

// The publication has ended (sealed or cancelled) and nothing of it runs any more: no publish
// request, no reader, final hash or catalog thread. Its status stays in Uploads and it holds
// the uploader until it is dismissed.
bool publication_ended(const AppState& app);

// The ended publication is the signed-in account's own: Uploads offers its "Dismiss status",
// and until then it holds the uploader. An ended publication of another account is held aside
// for that account by the publication step (run_publication_step) once an account is bound.
bool own_publication_ended(const AppState& app);

// "Dismiss status": drops the publication held aside for the signed-in account when there is
// one (another publication holds the uploader); otherwise drops an ended publication and reads
// the saved uploads again. False, changing nothing, when there is neither.
bool dismiss_ended_publication(AppState& app);

// The share start that waits for its journal: dropped with the journal's failure, started
// once the journal is synchronized at its marker (from the position recorded for it), or
// left waiting. A failure stops a live share and is shown as the account message.
void run_pending_share_start(AppState& app);

// While a share is active: stops it when its capture source changed, when it is stopping,
// when neither its start nor its publication exists, or when its publication failed for good.
void check_live_share_source(AppState& app);

// The live share may send its invitations: its publication registered the share's recording
// and is neither cancelled nor sealed.
bool live_share_source_ready(const AppState& app);

// Once the share is over, its publication is dropped when idle and the record cleared.
void clean_up_live_share_publication(AppState& app);

// A sign-in or sign-out ends the resume: the upload part's own publish request is cancelled,
// then its operation abandoned.
void stop_upload_operation(AppState& app);

}  // namespace morvel
