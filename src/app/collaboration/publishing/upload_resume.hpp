// The resume of saved uploads: UploadState lists the signed-in account's saved uploads and
// drives one of them, a stage per awaited worker answer, from its claim in the catalog
// through the check of its journal, the operator's review, the checkpoint of the chosen
// source and the service's receipts to a running publication. reconcile_upload runs once per
// frame on the GUI thread and never waits; every doubt stops the resume with one sentence
// while the catalog keeps the saved upload as last checkpointed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/collaboration/publishing/journal_upload_reader.hpp"
#include "app/collaboration/publishing/publish_request.hpp"
#include "app/local_publication/account_binding.hpp"
#include "app/local_publication/catalog_entry.hpp"
#include "app/local_publication/publish_target.hpp"
#include "app/local_publication/upload_catalog.hpp"
#include "app/local_publication/upload_source.hpp"
#include "domain/journal/journal_status.hpp"
#include "platform/os_seam.hpp"

namespace morvel {

enum class UploadPhase : std::uint8_t {
    ResumeAvailable = 0,
    LoadingPending = 1,
    ClaimingSaved = 2,
    CheckingSource = 3,
    AwaitingReview = 4,
    PreparingRecovery = 5,
    SavingSourceCheckpoint = 6,
    CheckingServer = 7,
    SavingServerCheckpoint = 8,
    Stopping = 9,
};

// The status text the upload queue shows for the phase.
std::string_view upload_phase_text(UploadPhase phase);

struct UploadState {
    std::optional<CatalogClient> catalog;
    std::optional<UploadSourceWorker> source_worker;
    std::filesystem::path storage_folder;
    std::vector<CatalogEntry> saved_uploads;
    std::optional<AccountBinding> account;
    std::optional<CatalogEntry> reviewed_upload;  // the catalog's own copy
    std::optional<ValidatedUploadSource> source_review;
    std::optional<std::string> last_message;
    // The list's last read ended with the catalog's refusal, which `last_message` keeps: read
    // again, the catalog refuses it as long as it stays as it is. Forgotten when work of the
    // saved uploads stops or the list is asked for again.
    bool list_refused = false;
    SharedSelectedSource validated_source;
    std::uint64_t review_id = 0;
    bool owns_publish_request = false;
    bool reload_after_stop = false;
    UploadPhase phase = UploadPhase::ResumeAvailable;
    platform::OsSeam os;  // how the state's workers start
};

// A resumed publication, as handed over: everything the running publication is built from.
struct ResumedUpload {
    SharedJournalStatus status;  // the selected journal, closed at its proof
    JournalUploadReader reader;
    std::optional<SavedManifest> final_hash;  // the saved manifest, when there is one
    CatalogClient catalog;
    AccountBinding account;
    CatalogEntry entry;
    PublishTarget target;
    JournalIdentity identity;
    Position acknowledged;
    Position first;
    std::uint64_t next_ordinal = 0;
    bool sealed = false;
    bool registered = false;
    SharedSelectedSource source;  // keeps the journal's read lease for the publication's life
};

// Once per frame. Gives the resumed publication in the frame in which a resume completes.
std::optional<ResumedUpload> reconcile_upload(UploadState& state,
                                              std::optional<AccountBinding> current,
                                              PublishRequestState& publish);

// Stops the current operation: every worker of the state is told to stop and the phase
// becomes Stopping.
void abandon_upload_operation(UploadState& state);

// Cancels the publish request this state owns, keeping the request state's session.
void cancel_owned_publish_request(PublishRequestState& publish);

// Stops the resume and keeps `message`; the list is not reloaded.
void fail_upload_resume(UploadState& state, std::string message, PublishRequestState& publish);

// Writes the selected source into a copy of the reviewed upload and submits it; the text of
// a refusal, which changes nothing.
Result<void, std::string> checkpoint_selected_source(UploadState& state);

bool has_pending_upload_work(const UploadState& state);

// Starts the catalog worker, or asks it for the list; the refusal's text.
Result<void, std::string> request_pending_uploads(UploadState& state);

// The list again, as a refresh asks for it, keeping `last_message`: for the moments in which
// the catalog changed behind the list (a resume handed its upload over, a publication was
// dismissed). Nothing is asked without an account; the refusal's text while resume work runs.
Result<void, std::string> reload_saved_uploads(UploadState& state);

}  // namespace morvel
