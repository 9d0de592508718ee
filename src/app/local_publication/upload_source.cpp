/*
 * Prepares a saved capture journal for upload and, when asked, writes a recovery copy of it, each
 * job on a worker thread that sends one reply. start_upload_source_worker leads to prepare, which
 * leases the journal and its sidecar, compares the bytes with the saved proof and reports how far
 * the file can be read. The resulting ValidatedUploadSource goes either to select_prepared_source
 * or through start_source_recovery_worker to copy_source, which writes a new journal into the same
 * folder. A SourceLease keeps the open, locked handles alive from one stage to the next, so later
 * stages work on the file that was checked and not on its name.
 */
#include "app/local_publication/upload_source.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "app/local_publication/recovery_copy.hpp"
#include "app/local_publication/recovery_write_ownership.hpp"
#include "domain/journal/journal_reader.hpp"
#include "domain/journal/recovery_source.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"

namespace morvel {

namespace {

using SourceSyncKind = SourceSyncError::Kind;

// Sets both the size of the buffer in check_prefix_digest and how many bytes are hashed between
// two looks at the cancel flag.
constexpr std::size_t kHashPiece = kSourcePiece;

// Step names travel in the error beside the system's own failure, so that the same kind of call,
// such as reading attributes by path or from an open handle, can be told apart in a report.
constexpr const char* kStepInspectPath = "inspect source path";
constexpr const char* kStepOpenLease = kSourceStepReadLease;
constexpr const char* kStepInspectOwnership = "inspect source ownership";
constexpr const char* kStepInspectOpened = "inspect opened source";
constexpr const char* kStepInspectExtent = "inspect source extent";
constexpr const char* kStepSeek = "seek source";
constexpr const char* kStepReadPrefix = "read saved source prefix";
constexpr const char* kStepStartWorker = "start source worker";
constexpr const char* kStepCloneLease = "clone source read lease";
constexpr const char* kStepReserveOwnership = "reserve recovery ownership";
constexpr const char* kStepReserveFile = "reserve recovery file";
constexpr const char* kStepRandom = "draw recovery name";
constexpr const char* kStepSyncRecoveryFolder = "sync recovery folder";

constexpr const char* kBadFileName =
    "The saved source must be one journal filename under captures.";
constexpr const char* kRelativeRoot =
    "Source preparation requires an absolute application data root.";
constexpr const char* kNotRegularPath =
    "Source paths must be regular files/directories without symlinks or reparse points.";
constexpr const char* kSidecarNotEmpty = "The source ownership sidecar is not empty.";
constexpr const char* kOpenedSidecarNotEmpty = "The opened source ownership sidecar is not empty.";
constexpr const char* kNotBoundedJournal =
    "The source is not a regular journal within the 64 MiB bound.";
constexpr const char* kTerminalTail =
    "A proven terminal cannot include later bytes. Preserve the original and choose only its "
    "proven prefix.";
constexpr const char* kNoCapturesFolder = "The source has no captures directory.";
constexpr const char* kNoFreshName =
    "Could not reserve a fresh recovery filename. Existing files are preserved.";

constexpr char kCapturesFolder[] = "captures";

// The fail helpers return only the error side, which converts to whichever Result the calling
// function returns.
auto fail(SourceSyncError e) {
    return err(std::move(e));
}
auto fail(SourceSyncKind kind) {
    return err(SourceSyncError::of(kind));
}
auto fail_message(const char* text) {
    return err(SourceSyncError::message(text));
}
auto fail_step(const char* step, const platform::SystemError& e) {
    return err(source_system_failure(step, e));
}

// The local data folder as the disk has it, resolved once: the folders above it with every
// link in them followed (a home folder or data home reached through a link is the system's
// layout, not a stored path), its own name kept, so that a link at the data folder itself is
// still seen by check_own_folder.
Result<std::filesystem::path, SourceSyncError> resolve_data_folder(
    const std::filesystem::path& folder) {
    std::filesystem::path named = folder;
    // "/data/app/" has an empty filename, so one step up gives "/data/app"; otherwise the folder's
    // own name would be resolved with those above it and a link there would go unseen. The
    // has_relative_path test stops at "/", whose parent is itself and would loop forever.
    while (!named.has_filename() && named.has_relative_path()) {
        named = named.parent_path();  // a trailing separator
    }
    auto above = platform::resolve_real_path(named.parent_path());
    if (!above) {
        return fail_step(kStepInspectPath, above.error());
    }
    return *above / named.filename();
}

// A folder at or below the data folder, read for itself: a folder, never a link.
Result<void, SourceSyncError> check_own_folder(const std::filesystem::path& folder) {
    auto attributes = platform::read_path_attributes(folder);
    if (!attributes) {
        return fail_step(kStepInspectPath, attributes.error());
    }
    // A link that points to a folder is refused too, because the link's own kind is compared and
    // not its target's.
    if (attributes->kind != platform::PathKind::Directory) {
        return fail_message(kNotRegularPath);
    }
    return {};
}

// A file's own attributes: neither a folder nor a link.
Result<platform::PathAttributes, SourceSyncError> inspect_leaf(const std::filesystem::path& path) {
    auto attributes = platform::read_path_attributes(path);
    if (!attributes) {
        return fail_step(kStepInspectPath, attributes.error());
    }
    // Other kinds that are not regular files pass here; prepare refuses them once the file is open
    // and its handle can be asked.
    if (attributes->kind == platform::PathKind::Directory ||
        attributes->kind == platform::PathKind::SymbolicLink) {
        return fail_message(kNotRegularPath);
    }
    return *attributes;
}

// Opens for reading and takes the shared lock; an exclusive owner makes it busy.
Result<platform::File, SourceSyncError> open_leased(const std::filesystem::path& path) {
    auto file = platform::open_file(path, platform::FileAccess::Read);
    if (!file) {
        return fail_step(kStepOpenLease, file.error());
    }
    if (auto locked = lock_source_file(*file); !locked) {
        return fail(std::move(locked.error()));
    }
    return std::move(*file);
}

// The passes over a journal read through one handle and move its position, so each pass has to
// rewind first.
Result<void, SourceSyncError> seek_start(platform::File& file) {
    if (auto at = file.seek(0, platform::SeekFrom::Start); !at) {
        return fail_step(kStepSeek, at.error());
    }
    return {};
}

// The first `length` bytes of a file read from its current position; nothing past them.
class PrefixSource final : public platform::ByteSource {
  public:
    // Borrows the file without owning it, so the file must outlive this source. In prepare the
    // lease keeps it open.
    PrefixSource(platform::File& file, std::uint64_t length) : file_(&file), left_(length) {}
    Result<std::size_t, platform::SystemError> read_some(std::span<std::uint8_t> buffer) override {
        // The minimum is taken in 64 bits and never exceeds the buffer's size, so the cast cannot
        // cut it short.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_));
        // Zero tells the reader that the data has ended. With a length of 100 and a buffer of 64,
        // the reads ask for 64 and then 36 bytes, and the next returns 0 without touching the
        // file.
        if (want == 0) {
            return std::size_t{0};
        }
        auto n = file_->read_some(buffer.first(want));
        // Only bytes really read are counted, so a short read leaves the rest for the next call
        // and a failed one changes nothing.
        if (n) {
            left_ -= *n;
        }
        return n;
    }

  private:
    platform::File* file_;
    std::uint64_t left_;
};

// Hashes exactly the first proof.file_bytes bytes and compares them with the saved SHA-256. Later
// bytes play no part, so a journal that has grown since its proof still passes.
Result<void, SourceSyncError> check_prefix_digest(platform::File& journal,
                                                  const JournalProof& proof,
                                                  const CancelFlag& cancel) {
    if (auto sought = seek_start(journal); !sought) {
        return sought;
    }
    Sha256 hash;
    std::array<std::uint8_t, kHashPiece> piece{};
    std::uint64_t left = proof.file_bytes;
    while (left != 0) {
        if (is_cancelled(cancel)) {
            return fail(SourceSyncKind::Cancelled);
        }
        // The last piece may be shorter: three pieces' worth of bytes plus 10 gives three full
        // reads and one of 10.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kHashPiece));
        auto n = journal.read_full(std::span(piece).first(want));
        if (!n) {
            return fail_step(kStepReadPrefix, n.error());
        }
        // prepare has already found the file at least this long, so a short read means that it
        // shrank in the meantime.
        if (*n != want) {
            return fail(SourceSyncError::step_failed(kStepReadPrefix, "unexpected end of file"));
        }
        hash.update(std::span<const std::uint8_t>(piece).first(want));
        left -= want;
    }
    // Every byte could be read but the content differs, which is reported as a changed source and
    // not as a failed read.
    if (hash.digest() != proof.sha256) {
        return fail(SourceSyncKind::SourceChanged);
    }
    return {};
}

// Damage in the tail outranks the reader's end state, which is used only when the tail is
// undamaged.
RecoverableEnd recoverable_end_of(const RecoverableSource& read) {
    switch (read.tail_damage) {
        case TailDamage::Truncated:
            return RecoverableEnd::Truncated;
        case TailDamage::Corrupt:
            return RecoverableEnd::Corrupt;
        case TailDamage::None:
            break;
    }
    return read.end_state;
}

// Works from the same tail_damage as recoverable_end_of, so the two results agree. Anything but
// Complete makes prepare ask for a copy.
ReadCompleteness completeness_of(const RecoverableSource& read) {
    switch (read.tail_damage) {
        case TailDamage::Truncated:
            return ReadCompleteness::Truncated;
        case TailDamage::Corrupt:
            return ReadCompleteness::Damaged;
        case TailDamage::None:
            break;
    }
    return ReadCompleteness::Complete;
}

// Goes from cheap to costly: name and path checks, then both leases, then three passes over the
// bytes (the digest, the proven prefix, the whole file). `request.cancel` is dereferenced at once
// and must be set. An early return closes whatever was opened so far.
Result<ValidatedUploadSource, SourceSyncError> prepare(const UploadSourceRequest& request) {
    const CancelFlag& cancel = *request.cancel;
    const JournalProof& proof = request.proof;
    if (is_cancelled(cancel)) {
        return fail(SourceSyncKind::Cancelled);
    }
    // An accepted name holds no path separator, so joining it to the captures folder cannot lead
    // anywhere else.
    if (!is_saved_source_file_name(request.source)) {
        return fail_message(kBadFileName);
    }
    // A relative root would depend on the process's current directory.
    if (!request.storage_folder.is_absolute()) {
        return fail_message(kRelativeRoot);
    }
    auto data_folder = resolve_data_folder(request.storage_folder);
    if (!data_folder) {
        return fail(std::move(data_folder.error()));
    }
    if (auto checked = check_own_folder(*data_folder); !checked) {
        return fail(std::move(checked.error()));
    }
    const std::filesystem::path captures = *data_folder / kCapturesFolder;
    if (auto checked = check_own_folder(captures); !checked) {
        return fail(std::move(checked.error()));
    }
    const std::filesystem::path journal_path = captures / request.source;
    const std::filesystem::path sidecar_path = captures / journal_lock_file_name(request.source);
    if (auto leaf = inspect_leaf(journal_path); !leaf) {
        return fail(std::move(leaf.error()));
    }
    auto sidecar_leaf = inspect_leaf(sidecar_path);
    if (!sidecar_leaf) {
        return fail(std::move(sidecar_leaf.error()));
    }
    if (sidecar_leaf->size != 0) {
        return fail_message(kSidecarNotEmpty);
    }

    auto sidecar = open_leased(sidecar_path);
    if (!sidecar) {
        return fail(std::move(sidecar.error()));
    }
    // The name was inspected before the open and may have come to mean another file since, so kind
    // and size are asked again of the handle itself. The journal gets the same treatment below.
    auto sidecar_opened = sidecar->attributes();
    if (!sidecar_opened) {
        return fail_step(kStepInspectOwnership, sidecar_opened.error());
    }
    if (sidecar_opened->kind != platform::PathKind::Regular || sidecar_opened->size != 0) {
        return fail_message(kOpenedSidecarNotEmpty);
    }
    auto journal = open_leased(journal_path);
    if (!journal) {
        return fail(std::move(journal.error()));
    }
    auto opened = journal->attributes();
    if (!opened) {
        return fail_step(kStepInspectOpened, opened.error());
    }
    // A journal of exactly the bound's size is accepted; only a larger one is refused.
    if (opened->kind != platform::PathKind::Regular || opened->size > kUploadSourceBound) {
        return fail_message(kNotBoundedJournal);
    }
    // Both handles move into the lease, so `journal` and `sidecar` must not be used after this.
    // The lease is shared so that the prepared source, a selection and a recovery job can hold the
    // same locks.
    auto lease = std::make_shared<SourceLease>(
        SourceLease{journal_path, request.source, std::move(*journal), std::move(*sidecar)});
    platform::File& file = lease->journal;

    auto extent = file.attributes();
    if (!extent) {
        return fail_step(kStepInspectExtent, extent.error());
    }
    // This length is the one the proof is compared with and the one reported as
    // container_total_bytes.
    const std::uint64_t length = extent->size;
    // The proof must cover at least the header and no more than the file holds. With a proof of
    // 5000 bytes, a file of 4900 has changed, while one of 5300 passes with 300 bytes after the
    // proof.
    if (length > kUploadSourceBound || proof.file_bytes < kJournalHeaderBytes ||
        proof.file_bytes > length) {
        return fail(SourceSyncKind::SourceChanged);
    }
    // The digest comes before the frames are walked, so the walk of the prefix starts from bytes
    // known to match the proof.
    if (auto digest = check_prefix_digest(file, proof, cancel); !digest) {
        return fail(std::move(digest.error()));
    }

    // The proven prefix alone, walked frame by frame, must end exactly as the proof says.
    if (auto sought = seek_start(file); !sought) {
        return fail(std::move(sought.error()));
    }
    auto prefix =
        read_recoverable_source_from(std::make_unique<PrefixSource>(file, proof.file_bytes), cancel,
                                     kSourceStepValidatePrefix, &request.identity);
    if (!prefix) {
        return fail(std::move(prefix.error()));
    }
    if (!matches_saved_source_state(*prefix, proof)) {
        return fail(SourceSyncKind::SourceChanged);
    }

    // The third pass runs past the proof to the end of the file, to learn how much of the tail can
    // still be recovered.
    if (auto sought = seek_start(file); !sought) {
        return fail(std::move(sought.error()));
    }
    auto whole = read_recoverable_source(file, cancel);
    if (!whole) {
        return fail(std::move(whole.error()));
    }
    // The whole file must reach at least as far as its proven part, in blocks and in bytes. With
    // 10 blocks proven, reaching 12 leaves a tail of two to recover, while reaching 9 means that
    // the file changed.
    if (whole->position.blocks < proof.position.blocks ||
        whole->position.bytes < proof.position.bytes) {
        return fail(SourceSyncKind::SourceChanged);
    }
    if (is_cancelled(cancel)) {
        return fail(SourceSyncKind::Cancelled);
    }

    ValidatedUploadSource out;
    out.source = request.source;
    out.proof = proof;
    out.identity = request.identity;
    // `proven` and `recoverable` are journal positions, while the container_ fields count bytes of
    // the file. A proof of 5000 bytes in a file of 5300 that validates up to 5200 gives 5000
    // proven, 5300 total and 5200 valid.
    out.proven = proof.position;
    out.recoverable = whole->position;
    out.container_proven_bytes = proof.file_bytes;
    out.container_total_bytes = length;
    out.container_valid_bytes = whole->validated_offset;
    out.observed_termination = recoverable_end_of(*whole);
    out.final_clean = proof.final_clean;
    out.read_completeness = completeness_of(*whole);
    // The original can go up as it is only if the proof ends at its last byte, the read was
    // complete and the proof has a final_clean value. One missing condition is enough to need a
    // copy. For final_clean only its presence counts, not what it says.
    out.copy_required = length != proof.file_bytes ||
                        out.read_completeness != ReadCompleteness::Complete ||
                        !proof.final_clean.has_value();
    // Whoever holds the result keeps both files leased; the locks last until the last holder of
    // this lease lets go.
    out.lease = std::move(lease);
    return out;
}

template <class Reply>
void send_reply(Sender<UploadSourceReply>& sender, Reply reply) {
    // A receiver that has gone drops the reply, and with it any lease it holds.
    sender.try_send(UploadSourceReply{std::move(reply)});
    // Dropping the sender right after the reply closes the channel, so the receiver does not wait
    // for a second one.
    sender.reset();
}

// Runs `body(job)` on a new thread and gives the caller the receiving end, the cancel flag and the
// thread's handle. The job holds the same flag, so setting it reaches the is_cancelled checks
// inside the running job.
template <class Job, class Body>
Result<UploadSourceWorker, UploadSourceError> start_source_job(const platform::OsSeam& os, Job job,
                                                               Receiver<UploadSourceReply> reply,
                                                               SharedCancelFlag cancel, Body body) {
    // Both jobs can be copied, as the seam's body must be; the thread moves its own copy on.
    auto thread = os.spawn(kUploadSourceWorkerName,
                           [job = std::move(job), body]() mutable { body(std::move(job)); });
    // No thread means that no reply will ever come, so the failure is returned here and not
    // through the channel.
    if (!thread) {
        return err(SourceSyncError::step_failed(kStepStartWorker, thread.error()));
    }
    return UploadSourceWorker{std::move(reply), std::move(cancel), std::move(*thread)};
}

// A reserved recovery name: its sidecar, created and exclusively locked, and its journal,
// created empty.
Result<RecoveryWriteOwnership, SourceSyncError> reserve_recovery_name(
    const std::filesystem::path& captures, const platform::RandomFill& random) {
    for (int attempt = 0; attempt < kRecoveryNameAttempts; ++attempt) {
        // Drawn anew on each attempt; 16 bytes become 32 hex digits in the name.
        std::array<std::uint8_t, 16> drawn{};
        if (auto filled = random(drawn); !filled) {
            return fail_step(kStepRandom, filled.error());
        }
        const std::string name =
            std::string(kRecoveredNamePrefix) + encode_hex_lower(drawn) + ".mvlraw";
        // The copy may later be prepared as a source itself, so its name must pass the same test.
        // A new draw changes only the hex digits and would fail the same way, hence no retry.
        if (!is_saved_source_file_name(name)) {
            return fail_message(kBadFileName);
        }
        const std::filesystem::path journal_path = captures / name;
        const std::filesystem::path sidecar_path = captures / journal_lock_file_name(name);
        // create_new_file refuses an existing name instead of opening it, so earlier files are
        // left alone. Only a name already taken leads to another draw; other errors end the
        // attempt.
        auto sidecar = platform::create_new_file(sidecar_path);
        if (!sidecar) {
            if (sidecar.error().kind == platform::SystemErrorKind::AlreadyExists) {
                continue;
            }
            return fail_step(kStepReserveOwnership, sidecar.error());
        }
        // Locked before the journal exists: a reader who finds the new journal through prepare
        // needs the sidecar's shared lock first, and cannot get it while the copy is being
        // written.
        if (auto locked = sidecar->try_lock(platform::LockKind::Exclusive); !locked) {
            return fail_step(kSourceStepLock, locked.error());
        }
        auto journal = platform::create_new_file(journal_path);
        if (!journal) {
            if (journal.error().kind == platform::SystemErrorKind::AlreadyExists) {
                continue;  // the sidecar this attempt made stays, closed
            }
            return fail_step(kStepReserveFile, journal.error());
        }
        // The exclusive lock leaves with the sidecar's handle and lasts as long as the returned
        // ownership keeps it.
        return RecoveryWriteOwnership{journal_path, sidecar_path, std::move(*journal),
                                      std::move(*sidecar)};
    }
    return fail_message(kNoFreshName);
}

// Picks how far to copy, reads through the leased handle, reserves a fresh name, writes by one of
// two routes, syncs the folder and only then turns the write ownership into a lease for the reply.
Result<SharedSelectedSource, SourceSyncError> copy_source(SourceRecoveryRequest& request) {
    const CancelFlag& cancel = *request.cancel;
    const ValidatedUploadSource& prepared = request.prepared;
    const JournalProof& proof = prepared.proof;
    if (is_cancelled(cancel)) {
        return fail(SourceSyncKind::Cancelled);
    }
    // Refused before anything is created on disk. A proof with a final_clean value already covers
    // the journal's end.
    if (request.choice == ResumeMode::IncludeRecoverableTail && proof.final_clean) {
        return fail_message(kTerminalTail);
    }
    // With 10 blocks proven and 12 recoverable, IncludeRecoverableTail copies up to 12 and any
    // other choice up to 10. Only the route without final_clean uses this; the other goes by the
    // proof.
    const Position extent = request.choice == ResumeMode::IncludeRecoverableTail
                                ? prepared.recoverable
                                : prepared.proven;
    // A default-constructed ValidatedUploadSource has no lease, and everything below needs one.
    if (!prepared.lease) {
        return fail(SourceSyncKind::WorkerStopped);
    }
    const std::filesystem::path captures = prepared.lease->journal_path.parent_path();
    // A journal directly under "/" has the parent "/", which leaves no data folder above it to
    // check.
    if (captures.empty() || !captures.has_relative_path()) {
        return fail_message(kNoCapturesFolder);
    }
    // A second handle on the leased journal itself, never its name again: a file renamed and
    // replaced since the preparation is not the one prepared. The lease keeps writers out.
    auto source = prepared.lease->journal.duplicate();
    if (!source) {
        return fail_step(kStepCloneLease, source.error());
    }
    // A duplicated handle may start where earlier reads stopped, and the header has to be read
    // from byte 0.
    if (auto sought = seek_start(*source); !sought) {
        return fail(std::move(sought.error()));
    }
    // The lease's journal lies in the captures folder of the data folder that preparation
    // resolved: both are the data folder's own again, never links.
    for (const std::filesystem::path& folder : {captures.parent_path(), captures}) {
        if (auto checked = check_own_folder(folder); !checked) {
            return fail(std::move(checked.error()));
        }
    }
    auto ownership = reserve_recovery_name(captures, request.random);
    if (!ownership) {
        return fail(std::move(ownership.error()));
    }

    JournalProof copied;
    // Without final_clean the journal was cut off, so it is read through a journal reader and
    // written up to `extent`; with it, the proven bytes are written as the proof describes them.
    // Either way `copied` is the proof of the new file.
    if (!proof.final_clean) {
        // Tells a read that failed from a header that is not valid: the first is reported as a
        // failed step, the second as a changed source.
        std::optional<platform::SystemError> header_error;
        auto reader = read_journal_header_from(std::make_unique<BorrowedFileJournalSource>(*source),
                                               &header_error);
        if (!reader) {
            if (header_error) {
                return fail_step(kSourceStepValidatePrefix, *header_error);
            }
            return fail(SourceSyncKind::SourceChanged);
        }
        // Compared before the first byte is written, so another capture's journal is never copied
        // under this identity.
        if (reader->identity() != prepared.identity) {
            return fail(SourceSyncKind::SourceChanged);
        }
        auto written = copy_interrupted_recovery(*reader, ownership->journal, prepared.identity,
                                                 extent, cancel);
        if (!written) {
            return fail(std::move(written.error()));
        }
        copied = *written;
    } else {
        auto written = write_proven_terminal_copy(*source, ownership->journal, proof, cancel);
        if (!written) {
            return fail(std::move(written.error()));
        }
        copied = *written;
    }
    // The copy and its claim are new names in the captures folder: they must last through a
    // power cut as the copy's flushed bytes do before the copy is answered.
    if (auto synced = platform::sync_directory(captures); !synced) {
        return fail_step(kStepSyncRecoveryFolder, synced.error());
    }

    // Takes over the ownership, which must not be used afterwards, and returns the handles that
    // the reply's lease will hold.
    auto lease = reserve_recovery_journal(std::move(*ownership));
    if (!lease) {
        return fail(std::move(lease.error()));
    }
    // Taken before the next statement moves journal_path away.
    const std::string name = lease->journal_path.filename().string();
    auto shared = std::make_shared<SourceLease>(SourceLease{std::move(lease->journal_path), name,
                                                            std::move(lease->journal),
                                                            std::move(lease->sidecar)});
    // The selection keeps the capture's identity but carries the copy's own lease and proof, so
    // nothing in it refers to the old file.
    return std::make_shared<const SelectedUploadSource>(
        SelectedUploadSource{prepared.identity, std::move(shared), copied});
}

// Written out as ASCII ranges so that the locale has no say; path separators, spaces and bytes
// above 127 are refused.
bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

}  // namespace

bool is_saved_source_file_name(std::string_view name) {
    // Prefix and suffix cannot overlap, as the prefix holds no dot, so the shortest accepted name
    // is "Morvel-.mvlraw" with 14 characters. "Morvel-a..mvlraw" fails on its double dot.
    return name.size() >= 7 && name.size() <= 200 && name.starts_with("Morvel-") &&
           name.ends_with(".mvlraw") && name.find("..") == std::string_view::npos &&
           std::all_of(name.begin(), name.end(), is_name_byte);
}

// Success and failure both end in one reply, so the receiver learns the outcome either way,
// cancellation included.
void prepare_upload_source(UploadSourceRequest request) {
    auto prepared = prepare(request);
    if (prepared) {
        send_reply(request.reply, std::move(*prepared));
    } else {
        send_reply(request.reply, std::move(prepared.error()));
    }
}

void make_source_recovery_copy(SourceRecoveryRequest request) {
    // Works on the request by reference, which leaves the source's lease here to be dropped once
    // the copy is done.
    auto selected = copy_source(request);
    // The source's lease goes before the reply, so a taken reply holds only the copy.
    request.prepared = ValidatedUploadSource{};
    if (selected) {
        send_reply(request.reply, std::move(*selected));
    } else {
        send_reply(request.reply, std::move(selected.error()));
    }
}

Result<UploadSourceWorker, UploadSourceError> start_upload_source_worker(
    const std::filesystem::path& storage_folder, std::string source, const JournalProof& proof,
    const JournalIdentity& identity, const platform::OsSeam& os) {
    // A job replies once, so one slot lets its try_send find room even when nobody is receiving
    // yet.
    auto [sender, receiver] = make_channel<UploadSourceReply>(1);
    SharedCancelFlag cancel = make_cancel_flag();
    // The request takes a copy of the shared flag pointer while the original goes to the returned
    // worker; both refer to one flag.
    UploadSourceRequest request{storage_folder, std::move(source), proof,
                                identity,       std::move(sender), cancel};
    return start_source_job(os, std::move(request), std::move(receiver), std::move(cancel),
                            [](UploadSourceRequest r) { prepare_upload_source(std::move(r)); });
}

Result<UploadSourceWorker, UploadSourceError> start_source_recovery_worker(
    ValidatedUploadSource prepared, ResumeMode choice, const platform::OsSeam& os) {
    auto [sender, receiver] = make_channel<UploadSourceReply>(1);
    SharedCancelFlag cancel = make_cancel_flag();
    // The prepared source moves in and brings its lease, so the original stays locked while the
    // copy is made. `os.random` goes along because the names are drawn on the worker thread.
    SourceRecoveryRequest request{std::move(prepared), choice, std::move(sender), cancel,
                                  os.random};
    return start_source_job(
        os, std::move(request), std::move(receiver), std::move(cancel),
        [](SourceRecoveryRequest r) { make_source_recovery_copy(std::move(r)); });
}

SharedSelectedSource select_prepared_source(const ValidatedUploadSource& prepared) {
    return std::make_shared<const SelectedUploadSource>(
        SelectedUploadSource{prepared.identity, prepared.lease, prepared.proof});
}

}  // namespace morvel
