/*
 * Wraps Linux file descriptors and path operations so that failures come back as SystemError
 * values. A File owns one descriptor, with -1 for none; open_file, create_new_file and duplicate
 * hand out new ones. Reads, writes, syncs and locks start again when a signal interrupts them.
 * Some path functions build on others: durable folder creation syncs each parent through
 * sync_directory, which itself uses a File, and publish_without_replacing gives a file its new
 * name without overwriting another.
 */
#include "platform/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

namespace morvel::platform {

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the process's umask
constexpr mode_t kNewFolderMode = 0777;

int open_flags(FileAccess access) {
    return (access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
}

PathAttributes attributes_of(const struct stat& st) {
    // Pipes, sockets and devices match no branch below and keep the kind that PathAttributes
    // starts with.
    PathAttributes out;
    if (S_ISREG(st.st_mode)) {
        out.kind = PathKind::Regular;
    } else if (S_ISDIR(st.st_mode)) {
        out.kind = PathKind::Directory;
    } else if (S_ISLNK(st.st_mode)) {
        out.kind = PathKind::SymbolicLink;
    }
    out.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    return out;
}

// Sets or clears a lock on the whole file without waiting. The lock belongs to the open file
// description, not to the process: two separate opens in one process can conflict, while a
// duplicate shares the lock, and unlocking through either one releases it for both.
Result<void, SystemError> set_ofd_lock(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, however far the file grows
    lock.l_pid = 0;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
            return {};
        }
        int code = errno;
        if (code == EINTR) {
            continue;
        }
        SystemError e = system_error_from_code(code);
        // Both codes can mean that another holder has a conflicting lock, so callers need to test
        // just one kind.
        if (code == EAGAIN || code == EACCES) {
            e.kind = SystemErrorKind::WouldBlock;
        }
        return err(std::move(e));
    }
}

}  // namespace

File& File::operator=(File&& other) noexcept {
    // Without this check a self-assignment would close the descriptor and lose it.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void File::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Result<File, SystemError> File::duplicate() const {
    // The copy shares the file offset with this File, so a seek or read through one moves the
    // other. A plain dup would leave the copy open across exec.
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        return err(last_system_error());
    }
    return File(fd);
}

Result<std::size_t, SystemError> File::read_some(std::span<std::uint8_t> buffer) {
    for (;;) {
        ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0) {
            // May be fewer bytes than asked for; 0 for a non-empty buffer means the end of the
            // file.
            return static_cast<std::size_t>(n);
        }
        if (errno == EINTR) {
            continue;
        }
        return err(last_system_error());
    }
}

Result<std::size_t, SystemError> File::read_full(std::span<std::uint8_t> buffer) {
    return read_until_full(*this, buffer);
}

Result<std::size_t, SystemError> File::write_some(std::span<const std::uint8_t> bytes) {
    for (;;) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno == EINTR) {
            continue;
        }
        return err(last_system_error());
    }
}

// Continues short writes from where the last one stopped: if 4 of 10 bytes go out, the next call
// starts at byte 4 with 6 left. After an error, the earlier bytes stay written.
Result<void, SystemError> File::write_all(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return err(last_system_error());
        }
        // A write that takes nothing could otherwise repeat forever.
        if (n == 0) {
            return err(SystemError{SystemErrorKind::Other, 0, "failed to write whole buffer"});
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Result<std::uint64_t, SystemError> File::seek(std::int64_t offset, SeekFrom from) {
    int whence = from == SeekFrom::Start     ? SEEK_SET
                 : from == SeekFrom::Current ? SEEK_CUR
                                             : SEEK_END;
    off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (at < 0) {
        return err(last_system_error());
    }
    return static_cast<std::uint64_t>(at);
}

Result<PathAttributes, SystemError> File::attributes() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        return err(last_system_error());
    }
    return attributes_of(st);
}

Result<void, SystemError> File::sync_data() {
    for (;;) {
        // fdatasync may leave out metadata not needed to read the data back, such as the
        // modification time; sync_all flushes that as well.
        if (::fdatasync(fd_) == 0) {
            return {};
        }
        if (errno == EINTR) {
            continue;
        }
        return err(last_system_error());
    }
}

Result<void, SystemError> File::sync_all() {
    for (;;) {
        if (::fsync(fd_) == 0) {
            return {};
        }
        if (errno == EINTR) {
            continue;
        }
        return err(last_system_error());
    }
}

Result<void, SystemError> File::try_lock(LockKind kind) {
    // A shared lock needs a descriptor open for reading and an exclusive one needs it open for
    // writing, so a File opened with FileAccess::Read can take just shared locks.
    return set_ofd_lock(fd_, kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK);
}

Result<void, SystemError> File::unlock() {
    return set_ofd_lock(fd_, F_UNLCK);
}

Result<File, SystemError> create_new_file(const std::filesystem::path& path, FileAccess access) {
    // O_EXCL makes the check and the creation one step: an existing name, even a dangling link,
    // gives an error instead of being opened.
    int fd = ::open(path.c_str(), open_flags(access) | O_CREAT | O_EXCL | O_NOFOLLOW, kNewFileMode);
    if (fd < 0) {
        return err(last_system_error());
    }
    return File(fd);
}

Result<File, SystemError> open_file(const std::filesystem::path& path, FileAccess access) {
    // Opened without waiting: a pipe or device put under the name after a caller looked at
    // it must not hold the open up (the caller then refuses what fstat shows). Reads and
    // writes wait as usual.
    int fd = ::open(path.c_str(), open_flags(access) | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return err(last_system_error());
    }
    File file(fd);
    int flags = ::fcntl(fd, F_GETFL);
    // Clears the one bit and writes the other status flags back as they were.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return err(last_system_error());
    }
    return file;
}

Result<PathAttributes, SystemError> read_path_attributes(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return err(last_system_error());
    }
    return attributes_of(st);
}

Result<std::filesystem::path, SystemError> resolve_real_path(const std::filesystem::path& path) {
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
    if (!resolved) {
        return err(last_system_error());
    }
    return std::filesystem::path(resolved.get());
}

namespace {

// Makes the missing folders of `path`, the outermost first; `durably`: each one made is
// synced into its parent before the next is made.
Result<void, SystemError> make_folders(const std::filesystem::path& path, bool durably) {
    std::filesystem::path partial;
    for (const auto& part : path) {
        partial /= part;
        // The root cannot be made, and a trailing slash gives an empty last part. For /a/b the
        // loop thus makes /a, then /a/b.
        if (part.empty() || part == partial.root_path() || part == partial.root_directory()) {
            continue;
        }
        // Making first and looking afterwards means that a folder made meanwhile by another
        // process counts as success.
        if (::mkdir(partial.c_str(), kNewFolderMode) == 0) {
            if (durably) {
                const std::filesystem::path parent = partial.parent_path();
                // The first folder of a relative path has an empty parent, which stands for the
                // current folder.
                if (auto synced = sync_directory(parent.empty() ? "." : parent); !synced) {
                    return synced;
                }
            }
            continue;
        }
        int code = errno;
        if (code != EEXIST) {
            return err(system_error_from_code(code));
        }
        // Something exists under the name: it must be a folder (a link to one is fine here;
        // callers that refuse links check the path's own attributes).
        struct stat st {};
        if (::stat(partial.c_str(), &st) != 0) {
            return err(last_system_error());
        }
        if (!S_ISDIR(st.st_mode)) {
            return err(system_error_from_code(ENOTDIR));
        }
    }
    return {};
}

}  // namespace

Result<void, SystemError> create_directory_with_parents(const std::filesystem::path& path) {
    return make_folders(path, false);
}

Result<void, SystemError> create_directory_durably(const std::filesystem::path& path) {
    return make_folders(path, true);
}

Result<void, SystemError> sync_directory(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return err(last_system_error());
    }
    File folder(fd);
    return folder.sync_all();
}

Result<void, SystemError> add_hard_link(const std::filesystem::path& from,
                                           const std::filesystem::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) {
        return err(last_system_error());
    }
    return {};
}

Result<void, SystemError> publish_without_replacing(const std::filesystem::path& from,
                                                    const std::filesystem::path& to,
                                                    PublishLinking linking, const HardLink& link) {
    if (linking == PublishLinking::RenameFirst) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            return {};
        }
        int code = errno;
        // EEXIST, for a name already taken, is a real answer and goes back to the caller; just the
        // codes that can mean an unsupported flag lead on to the link.
        if (code != EINVAL && code != ENOSYS && code != ENOTSUP) {
            return err(system_error_from_code(code));
        }
        // The file system cannot rename without replacing: a hard link never replaces either.
    }
    if (auto linked = link(from, to); !linked) {
        return linked;
    }
    // Until this succeeds both names lead to the same file. If it fails, the caller gets an error
    // although `to` is already in place.
    return remove_file(from);
}

Result<void, SystemError> remove_file(const std::filesystem::path& path) {
    // Removes a link itself, not its target; a file's data lives on while another hard link or an
    // open descriptor remains.
    if (::unlink(path.c_str()) != 0) {
        return err(last_system_error());
    }
    return {};
}

}  // namespace morvel::platform
