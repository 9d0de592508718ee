/*
 * Runs one open publication catalog on a thread of its own and carries requests and answers over
 * two bounded channels. spawn_upload_catalog builds the channels and the thread;
 * run_upload_catalog opens and checks the catalog, sends a first listing, then turns each received
 * request into one answer through serve. The serve functions share UploadCatalogWorkerState, whose
 * lock decides what may be updated: an Insert or Claim must have taken an id's lock before an
 * Update of that id is accepted. On the client's side submit_catalog_request sets `outstanding`,
 * and poll_catalog_answer clears it.
 */
#include "app/local_publication/upload_catalog.hpp"

#include <memory>
#include <utility>

#include "platform/replace_file.hpp"
#include "support/worker.hpp"

namespace morvel {

namespace {

// One slot is enough, since submit_catalog_request refuses a second request while an answer is
// outstanding.
constexpr std::size_t kRequestCapacity = 1;
constexpr std::size_t kAnswerCapacity = 4;

CatalogError busy() { return CatalogError::of(CatalogError::Kind::Busy); }
CatalogError worker_stopped() { return CatalogError::of(CatalogError::Kind::WorkerStopped); }

CatalogAnswer failed(CatalogError error) {
    CatalogAnswer a;
    a.kind = CatalogAnswer::Kind::Failed;
    a.error = std::move(error);
    return a;
}

CatalogAnswer with_entry(CatalogAnswer::Kind kind, CatalogEntry entry) {
    CatalogAnswer a;
    a.kind = kind;
    a.entry = std::move(entry);
    return a;
}

// A catalog without entries still answers Listed, with an empty vector, so it stays distinct from
// a listing that failed.
CatalogAnswer listed(Result<std::vector<CatalogEntry>, CatalogError> entries) {
    if (!entries) return failed(std::move(entries.error()));
    CatalogAnswer a;
    a.kind = CatalogAnswer::Kind::Listed;
    a.entries = std::move(*entries);
    return a;
}

// `kind` is used only on success; an error answers Failed whatever kind was asked for.
CatalogAnswer saved_or_failed(CatalogAnswer::Kind kind,
                              Result<CatalogEntry, CatalogError> entry) {
    if (!entry) return failed(std::move(entry.error()));
    return with_entry(kind, std::move(*entry));
}

// The check made when the worker started speaks only for that moment, so it is repeated before the
// catalog is read again.
CatalogAnswer serve_list(UploadCatalogWorkerState& state) {
    if (auto r = check_catalog_files(state.catalog.directory()); !r) {
        return failed(std::move(r.error()));
    }
    return listed(list_publication_intents(state.catalog));
}

// The entry is checked before the lock is taken, because acquire_upload_lock creates the lock
// folder and file: a refused entry leaves neither behind.
CatalogAnswer serve_insert(UploadCatalogWorkerState& state, CatalogEntry entry) {
    if (auto r = check_catalog_files(state.catalog.directory()); !r) {
        return failed(std::move(r.error()));
    }
    if (auto r = check_catalog_entry(entry); !r) return failed(std::move(r.error()));
    if (auto r = check_new_upload(entry); !r) return failed(std::move(r.error()));
    if (auto r = acquire_upload_lock(state, entry.id); !r) return failed(std::move(r.error()));
    // A new entry starts at revision 1, whatever number the caller put in it.
    entry.revision = 1;
    auto inserted = insert_publication_intent(state.catalog, entry);
    // A lock kept after a failed insert would make each later Insert or Claim of another id answer
    // Busy.
    if (!inserted) {
        release_upload_lock(state);
    }
    return saved_or_failed(CatalogAnswer::Kind::Saved, std::move(inserted));
}

// Locks first and loads second, so no other worker that takes the lock can change the entry
// between the two. On success the lock stays held, which is what lets later Updates through.
CatalogAnswer serve_claim(UploadCatalogWorkerState& state, const std::string& id) {
    if (auto r = acquire_upload_lock(state, id); !r) return failed(std::move(r.error()));
    auto loaded = load_publication_intent(state.catalog, id);
    if (!loaded) {
        release_upload_lock(state);
    }
    return saved_or_failed(CatalogAnswer::Kind::Loaded, std::move(loaded));
}

CatalogAnswer serve_update(UploadCatalogWorkerState& state, CatalogEntry entry) {
    if (auto r = check_catalog_files(state.catalog.directory()); !r) {
        return failed(std::move(r.error()));
    }
    // With the lock of "a" held, an Update of "b" is answered Busy before the catalog is touched;
    // so is any Update while no lock is held.
    if (!state.lock || state.lock->id != entry.id) {
        return failed(busy());
    }
    return saved_or_failed(CatalogAnswer::Kind::Saved,
                           update_publication_intent(state.catalog, std::move(entry)));
}

CatalogAnswer serve(UploadCatalogWorkerState& state, CatalogRequest request) {
    switch (request.kind) {
        case CatalogRequest::Kind::List:
            return serve_list(state);
        case CatalogRequest::Kind::Insert:
            return serve_insert(state, std::move(request.entry));
        case CatalogRequest::Kind::Claim:
            return serve_claim(state, request.id);
        case CatalogRequest::Kind::Update:
            return serve_update(state, std::move(request.entry));
    }
    // Reached only by a kind outside the enumerators, since the four cases all return.
    return failed(CatalogError::message("unknown catalog request"));
}

}  // namespace

Result<void, CatalogError> acquire_upload_lock(UploadCatalogWorkerState& state,
                                               const std::string& id) {
    // The id becomes part of a file name below, so it is checked before a path is built from it.
    if (!is_publication_id(id)) {
        return err(CatalogError::message(kCatalogInvalidIdText));
    }
    if (state.lock) {
        // Opening the file a second time would conflict with the handle already held, so the same
        // id succeeds at once.
        if (state.lock->id == id) return {};
        return err(busy());
    }
    const std::filesystem::path folder = state.catalog.directory() / kUploadLocksFolderName;
    if (auto made = platform::create_directory_with_parents(folder); !made) {
        return err(CatalogError{CatalogError::Kind::Storage, made.error().text});
    }
    if (auto r = check_catalog_path(folder); !r) return r;
    const std::filesystem::path path = folder / (id + ".lock");
    if (auto r = check_catalog_path(path); !r) return r;
    auto file = platform::open_or_create_file(path);
    if (!file) {
        if (file.error().kind == platform::SystemErrorKind::SymbolicLink) {
            // Put in place between the check and the open.
            return err(CatalogError::message(kCatalogPathLinkText));
        }
        return err(CatalogError{CatalogError::Kind::Storage, file.error().text});
    }
    // A failed attempt returns here and closes `file`, leaving state.lock empty.
    if (auto locked = file->try_lock(platform::LockKind::Exclusive); !locked) {
        if (locked.error().kind == platform::SystemErrorKind::WouldBlock) {
            return err(busy());
        }
        return err(CatalogError{CatalogError::Kind::Storage, locked.error().text});
    }
    // Recorded only once the lock is taken. The handle moves into the state because closing it
    // would end the lock.
    state.lock = HeldUploadLock{id, std::move(*file)};
    return {};
}

// Destroying the handle closes the file and so ends the lock; with no lock held this does nothing.
void release_upload_lock(UploadCatalogWorkerState& state) { state.lock.reset(); }

void run_upload_catalog(const std::filesystem::path& directory, Receiver<CatalogRequest> requests,
                        Sender<CatalogAnswer> answers) {
    auto opened = open_publication_catalog(directory);
    // A start that fails sends one Failed answer and returns without reading a request.
    if (!opened) {
        answers.send(failed(std::move(opened.error())));
        return;
    }
    UploadCatalogWorkerState state{std::move(*opened), std::nullopt};
    if (auto r = check_catalog_files(directory); !r) {
        (void)close_publication_catalog(state.catalog);
        answers.send(failed(std::move(r.error())));
        return;
    }
    // A listing that fails is sent as Failed and the worker goes on serving; only a send that
    // cannot be delivered ends it here.
    if (answers.send(listed(list_publication_intents(state.catalog))) != SendStatus::Sent) {
        (void)close_publication_catalog(state.catalog);
        return;
    }
    for (;;) {
        CatalogRequest request;
        // Anything but a received request, such as the client having dropped its sender, leads to
        // the shutdown below.
        if (requests.recv(request) != RecvStatus::Received) break;
        // The worker lives as long as its publication, so its end cannot wake the paced frame
        // loop: each answer does (the channel wakes it), or every checkpoint would wait.
        if (answers.send(serve(state, std::move(request))) != SendStatus::Sent) break;
    }
    release_upload_lock(state);
    auto closed = close_publication_catalog(state.catalog);
    // A default answer is already Closed, so only a failed close changes it. The result of the
    // send is ignored, as the client may be gone.
    CatalogAnswer last;
    if (!closed) last = failed(std::move(closed.error()));
    answers.send(std::move(last));
}

Result<CatalogClient, CatalogError> spawn_upload_catalog(std::filesystem::path directory,
                                                         const platform::OsSeam& os) {
    auto [request_sender, request_receiver] = make_channel<CatalogRequest>(kRequestCapacity);
    auto [answer_sender, answer_receiver] = make_channel<CatalogAnswer>(kAnswerCapacity);
    // The body must be copyable; the channel ends move in through one shared box.
    struct Ends {
        std::filesystem::path directory;
        Receiver<CatalogRequest> requests;
        Sender<CatalogAnswer> answers;
    };
    auto ends = std::make_shared<Ends>(
        Ends{std::move(directory), std::move(request_receiver), std::move(answer_sender)});
    // Its answers are taken by the publication's steps between frames.
    auto thread = os.spawn(kUploadCatalogThreadName, [ends] {
        wake_steps_for_this_thread();
        run_upload_catalog(ends->directory, std::move(ends->requests), std::move(ends->answers));
    });
    if (!thread) {
        return err(CatalogError{CatalogError::Kind::Storage, std::move(thread.error())});
    }
    CatalogClient client;
    client.requests = std::move(request_sender);
    client.answers = std::move(answer_receiver);
    client.thread = std::move(*thread);
    return client;
}

Result<void, CatalogError> submit_catalog_request(CatalogClient& client, CatalogRequest request) {
    if (client.outstanding) return err(busy());
    if (!client.requests) return err(worker_stopped());
    switch (client.requests->try_send(request)) {
        // Set only when the request was really sent, so a refused one does not block the next
        // attempt.
        case SendStatus::Sent:
            client.outstanding = true;
            return {};
        case SendStatus::Full:
            return err(busy());
        case SendStatus::Disconnected:
            break;
    }
    return err(worker_stopped());
}

Result<std::optional<CatalogAnswer>, CatalogError> poll_catalog_answer(CatalogClient& client) {
    Result<std::optional<CatalogAnswer>, CatalogError> result = std::optional<CatalogAnswer>();
    CatalogAnswer answer;
    switch (client.answers.try_recv(answer)) {
        case RecvStatus::Received:
            client.outstanding = false;
            result = std::optional<CatalogAnswer>(std::move(answer));
            break;
        case RecvStatus::Disconnected:
            // A closed channel is an error only while an answer is owed; after an ordinary
            // shutdown the poll just returns nothing.
            if (client.outstanding) {
                client.outstanding = false;
                result = err(worker_stopped());
            }
            break;
        case RecvStatus::Empty:
        case RecvStatus::Timeout:
            break;
    }
    // Joining only a finished thread keeps the poll from waiting. `answers` is not reset here, so
    // later polls can still read from it.
    if (client.thread && client.thread->is_finished()) {
        const bool ended_normally = client.thread->join().has_value();
        client.thread.reset();
        client.requests.reset();
        // An abnormal end replaces whatever this poll had received with WorkerStopped.
        if (!ended_normally) {
            client.outstanding = false;
            result = err(worker_stopped());
        }
    }
    return result;
}

}  // namespace morvel
