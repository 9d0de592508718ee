// The upload catalog worker: the thread `morvel-upload-catalog` that owns one open
// PublicationCatalog and serves one request at a time, and the upload locks that keep two
// workers (of this process or another) from driving the same publication.
//
// The GUI side holds a CatalogClient and only ever tries to send (submit_catalog_request) and
// tries to receive (poll_catalog_answer); neither waits. The first answer, `Listed`, comes
// without a request. Dropping the request sender stops the worker: it releases its lock,
// checkpoints, closes and answers `Closed` (or `Failed`).
//
// An upload lock is an exclusive open-file-description lock over the whole file
// `upload-locks/<id>.lock`: it excludes every other handle, in this process or another, and
// ends when its handle closes, also when the process dies. The file is created if missing and
// never truncated, written or deleted.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/local_publication/catalog_entry.hpp"
#include "app/local_publication/catalog_error.hpp"
#include "app/local_publication/publication_catalog.hpp"
#include "platform/file.hpp"
#include "platform/os_seam.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

inline constexpr char kUploadCatalogThreadName[] = "morvel-upload-catalog";
inline constexpr char kUploadLocksFolderName[] = "upload-locks";

struct CatalogRequest {
    enum class Kind : std::uint8_t { List, Insert, Claim, Update };
    Kind kind = Kind::List;
    CatalogEntry entry;  // Insert, Update
    std::string id;      // Claim

    static CatalogRequest list() { return {Kind::List, {}, {}}; }
    static CatalogRequest insert(CatalogEntry e) { return {Kind::Insert, std::move(e), {}}; }
    static CatalogRequest claim(std::string id) { return {Kind::Claim, {}, std::move(id)}; }
    static CatalogRequest update(CatalogEntry e) { return {Kind::Update, std::move(e), {}}; }
};

struct CatalogAnswer {
    enum class Kind : std::uint8_t { Listed, Saved, Loaded, Failed, Closed };
    Kind kind = Kind::Closed;
    std::vector<CatalogEntry> entries;  // Listed
    CatalogEntry entry;                 // Saved, Loaded
    CatalogError error;                 // Failed
};

// The lock a worker holds: the publication id and the open handle that carries the lock.
struct HeldUploadLock {
    std::string id;
    platform::File file;
};

// What lives on the worker thread: the catalog and the one lock it may hold.
struct UploadCatalogWorkerState {
    PublicationCatalog catalog;
    std::optional<HeldUploadLock> lock;
};

struct CatalogClient {
    std::optional<Sender<CatalogRequest>> requests;  // gone once the worker is known stopped
    Receiver<CatalogAnswer> answers;
    std::optional<WorkerHandle<void>> thread;  // gone once joined
    bool outstanding = false;
};

// Starts the worker on `directory`. A thread the system refuses to start is Storage.
Result<CatalogClient, CatalogError> spawn_upload_catalog(std::filesystem::path directory,
                                                         const platform::OsSeam& os = {});

// Never waits. Busy while an answer is outstanding or the channel is full (the request is
// dropped); WorkerStopped once the worker has gone.
Result<void, CatalogError> submit_catalog_request(CatalogClient& client, CatalogRequest request);

// Never waits: one answer, nothing, or WorkerStopped. Joins a finished worker thread.
Result<std::optional<CatalogAnswer>, CatalogError> poll_catalog_answer(CatalogClient& client);

// The worker's body, run on its thread; returns when it has shut down.
void run_upload_catalog(const std::filesystem::path& directory, Receiver<CatalogRequest> requests,
                        Sender<CatalogAnswer> answers);

// Takes the lock of `id`: nothing changes when this state already holds it, Busy when it holds
// another id's or another handle holds this one.
Result<void, CatalogError> acquire_upload_lock(UploadCatalogWorkerState& state,
                                               const std::string& id);
void release_upload_lock(UploadCatalogWorkerState& state);

}  // namespace morvel
