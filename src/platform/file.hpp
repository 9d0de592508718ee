// Files and folders: an owned file handle with reads, writes, seeks, flushes to disk and
// whole-file locks that never wait, plus the path operations that stored files need
// (create only if new, a path's own attributes without following links, folders with their
// parents, and publishing a finished temporary file without replacing an existing one).
//
// Locks are open-file-description locks: they belong to the handle, not to the process, so
// two handles in one process (two threads) exclude each other, and closing the handle
// releases its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "platform/system_error.hpp"
#include "support/result.hpp"

namespace morvel::platform {

// Reads until the buffer is full or the source ends; gives how many bytes were read. Works
// over anything with read_some(span) -> Result<size_t, SystemError>.
template <class Source>
Result<std::size_t, SystemError> read_until_full(Source& source, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        auto n = source.read_some(buffer.subspan(done));
        if (!n) {
            return err(std::move(n.error()));
        }
        if (*n == 0) {
            break;
        }
        done += *n;
    }
    return done;
}

enum class FileAccess { Read, ReadWrite };
enum class LockKind { Shared, Exclusive };
enum class SeekFrom { Start, Current, End };

enum class PathKind { Regular, Directory, SymbolicLink, Other };

struct PathAttributes {
    PathKind kind = PathKind::Other;
    std::uint64_t size = 0;
};

class File {
  public:
    File() = default;
    explicit File(int descriptor) : fd_(descriptor) {}
    File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(); }

    bool is_open() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    void close();

    // A second handle on the same open file, whatever has become of its name since: it shares
    // the file position and the locks held through this handle, which closing it keeps.
    Result<File, SystemError> duplicate() const;

    // Reads up to buffer.size() bytes; 0 means the end of the file. Interrupted reads are
    // retried.
    Result<std::size_t, SystemError> read_some(std::span<std::uint8_t> buffer);
    // Reads until the buffer is full or the file ends; gives the count read.
    Result<std::size_t, SystemError> read_full(std::span<std::uint8_t> buffer);
    // One write of up to bytes.size() bytes; gives how many were taken. Interrupted writes
    // are retried.
    Result<std::size_t, SystemError> write_some(std::span<const std::uint8_t> bytes);
    // Writes every byte, retrying interrupted writes. A write that takes no bytes fails with
    // "failed to write whole buffer".
    Result<void, SystemError> write_all(std::span<const std::uint8_t> bytes);
    // Moves the file position; gives the new position from the start.
    Result<std::uint64_t, SystemError> seek(std::int64_t offset, SeekFrom from);

    // The attributes of the open file itself.
    Result<PathAttributes, SystemError> attributes() const;

    // Flushes the file's data, and the metadata needed to read it back, to the disk.
    Result<void, SystemError> sync_data();
    // Flushes the file's data and all its metadata to the disk.
    Result<void, SystemError> sync_all();

    // Locks the whole file (offset 0, every length) without waiting. A lock held through
    // another handle gives SystemErrorKind::WouldBlock. An exclusive lock needs a handle open
    // for writing.
    Result<void, SystemError> try_lock(LockKind kind);
    Result<void, SystemError> unlock();

  private:
    int fd_ = -1;
};

// Creates a new file, failing with SystemErrorKind::AlreadyExists when the name is taken
// (a symbolic link counts as taken and is never followed).
Result<File, SystemError> create_new_file(const std::filesystem::path& path,
                                          FileAccess access = FileAccess::ReadWrite);

// Opens an existing file. A symbolic link as the last part of the path is refused. The open
// itself never waits, even for a pipe without a writer; check attributes() before reading.
Result<File, SystemError> open_file(const std::filesystem::path& path, FileAccess access);

// The path's own attributes: a symbolic link is reported as one, never followed.
Result<PathAttributes, SystemError> read_path_attributes(const std::filesystem::path& path);

// The path as the disk has it: every link in it followed, no "." or ".." left. The path must
// exist.
Result<std::filesystem::path, SystemError> resolve_real_path(const std::filesystem::path& path);

// Creates the folder and every missing parent; an existing folder is fine.
Result<void, SystemError> create_directory_with_parents(const std::filesystem::path& path);

// As create_directory_with_parents, and every folder made is synced into the folder that
// holds it, so that a crash keeps its name.
Result<void, SystemError> create_directory_durably(const std::filesystem::path& path);

// Flushes a folder's entries (names created, renamed or removed in it) to the disk.
Result<void, SystemError> sync_directory(const std::filesystem::path& path);

// Makes `to` a second name of the file at `from`; never replaces: AlreadyExists when `to`
// exists. A file system without hard links refuses it.
Result<void, SystemError> add_hard_link(const std::filesystem::path& from,
                                           const std::filesystem::path& to);
using HardLink = std::function<Result<void, SystemError>(const std::filesystem::path& from,
                                                         const std::filesystem::path& to)>;

enum class PublishLinking : std::uint8_t {
    // An exclusive rename; where the file system cannot rename without replacing, a hard link
    // and the removal of the old name.
    RenameFirst,
    // Always a hard link under the new name, then the removal of the old name: when the link
    // fails, the file keeps only its old name; when the removal fails, it has both.
    LinkOnly,
};

// Gives the finished file at `from` the name `to` without ever replacing a file there:
// SystemErrorKind::AlreadyExists when `to` exists, and `from` is left in place. Every hard
// link goes through `link`.
Result<void, SystemError> publish_without_replacing(
    const std::filesystem::path& from, const std::filesystem::path& to,
    PublishLinking linking = PublishLinking::RenameFirst, const HardLink& link = add_hard_link);

Result<void, SystemError> remove_file(const std::filesystem::path& path);

}  // namespace morvel::platform
