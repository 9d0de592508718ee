// The publication controller: the one publication (or live share) of the process, from the
// start that admits a monitor's journal into the catalog and starts the journal upload reader,
// through the per-frame run that checkpoints every service answer before applying it, to the
// sealed recording; and its cancellation.
//
// Everything here runs on the GUI thread and never waits: the catalog worker, the publish
// request worker, the journal upload reader and the final hash worker are reached only through
// their channels and cancel flags.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/collaboration/publishing/final_hash_verification.hpp"
#include "app/collaboration/publishing/journal_upload_reader.hpp"
#include "app/collaboration/publishing/publish_request.hpp"
#include "app/local_publication/account_binding.hpp"
#include "app/local_publication/catalog_entry.hpp"
#include "app/local_publication/publish_target.hpp"
#include "app/local_publication/upload_catalog.hpp"
#include "domain/journal/journal_status.hpp"
#include "platform/clock.hpp"
#include "platform/os_seam.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr std::uint64_t kPublicationBlocksPerRun = 1;
inline constexpr std::uint64_t kLiveShareBlocksPerRun = 16;
inline constexpr std::chrono::seconds kLiveShareRetryWindow{120};

// The reviewed share, held by the caller until the start.
struct ShareRequest {
    std::string recording;  // the journal's recording identity, 32 lower-case hex digits
    std::string stream;     // the journal's stream identity, 32 lower-case hex digits
    std::uint64_t monitor = 0;
    std::uint64_t epoch = 0;
    std::string project;
    std::string organization;
    std::string title;
    bool restricted = false;
    bool live = false;
};

// The publication's link to its upload catalog worker (a publication only).
struct PublicationCatalogLink {
    std::optional<CatalogClient> worker;  // gone once released
    bool request_in_flight = false;
    bool paused = false;
    AccountBinding account;
    std::optional<CatalogEntry> current;  // as the catalog last stored it
    std::optional<CatalogEntry> waiting;  // to be inserted when the worker has listed
    std::optional<std::string> error_text;
};

struct PublicationControllerState {
    // source
    std::optional<std::uint64_t> monitor;  // none for a resumed publication
    SharedJournalStatus journal;
    // journal upload reader
    JournalUploadReader reader;
    // final hash
    std::optional<FinalHashHandle> final_hash;
    std::optional<SavedManifest> final_manifest;
    // catalog link; absent for a live share
    std::optional<PublicationCatalogLink> catalog;
    // publish: an answer waiting to be applied
    std::optional<TakenPublishAnswer> waiting_answer;
    // target
    PublishTarget target;
    JournalIdentity identity;
    // cursors
    Position acknowledged;
    Position first;
    std::uint64_t next_ordinal = 1;
    // batches
    std::shared_ptr<const std::vector<RawBlock>> current_batch;
    std::shared_ptr<const std::vector<RawBlock>> next_batch;
    // status
    std::optional<std::string> status_text;
    // retry, on the monotonic clock
    std::optional<platform::MonotonicTime> first_failure;
    std::optional<platform::MonotonicTime> retry_at;
    std::uint32_t attempts = 0;
    // flags
    bool cancelled = false;
    bool sealed = false;
    bool registered = false;
    bool live = false;
    bool stalled = false;
    // held source: a resumed publication keeps the journal's read lease through it
    std::shared_ptr<const SelectedUploadSource> held_source;
    // A request refused as already done (409, its reply lost on the way): before anything is
    // sent again, the service is read to check what it holds. A publication's run: its
    // receipts against the journal as a resume checks them (a Reconcile of the current entry);
    // a share's run: the receipts from the run's first ordinal against the run; the creation:
    // the recording, open and empty; the finalize: the recording sealed as the manifest states.
    // Due: the check starts at the next gate; Running: the request in flight is that check.
    enum class HeldRunCheck : std::uint8_t { None, Due, Running };
    HeldRunCheck held_run_check = HeldRunCheck::None;
};

// Where a share begins: the journal position after which blocks are published.
struct SharingBoundary {
    std::uint64_t blocks = 0;
    std::uint64_t bytes = 0;
};

// The publication branch of a start: checks the journal against the captures folder of
// `local_data`, admits a new catalog entry through a new catalog worker and starts the reader.
// On a refusal nothing is left running.
Result<PublicationControllerState, std::string> admit_saved_publication(
    std::uint64_t monitor, const PublishTarget& target, const SharedJournalStatus& journal,
    SharingBoundary boundary, const std::filesystem::path& local_data,
    const AccountBinding& account, const platform::OsSeam& os = {});

// The common last part of both branches: checks the target against the journal and starts
// the journal upload reader at the boundary (16 blocks per read for a live share, else 1).
Result<PublicationControllerState, std::string> start_publication_reader(
    std::uint64_t monitor, const PublishTarget& target, const SharedJournalStatus& journal,
    SharingBoundary boundary, bool live, const platform::OsSeam& os = {});

// Saves a changed copy of the current entry. True when nothing needs to be saved (the copy
// equals what is stored); false when an Update was submitted or cannot be now.
bool checkpoint_publication_entry(PublicationCatalogLink& link, CatalogEntry copy);

// One frame of the publication: takes what its workers answered, applies it (checkpoint
// first) and starts at most one new operation. Never waits.
void run_publication(PublicationControllerState& publication, PublishRequestState& publish,
                     const platform::Clock& clock = platform::system_clock(),
                     const platform::OsSeam& os = {});

// Stops the publication and the running publish request without waiting: raises flags, drops
// channels and advances the publish request generation.
void cancel_publication_requests(PublicationControllerState& publication,
                                 PublishRequestState& publish);

// True while the reader, final hash or catalog thread of the publication has not been joined.
bool publication_threads_running(const PublicationControllerState& publication);

// Retryable publish failures: timeouts, unreachable, HTTP 502 to 504, and 429 for a live share.
bool is_retryable_publish_failure(const ServiceError& error, bool live);

}  // namespace morvel
