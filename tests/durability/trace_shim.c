/* A tracing shim for the durability tests, loaded into a child process with LD_PRELOAD.
 *
 * It records, in the order they complete, the calls that decide what a power cut leaves on
 * disk, for paths under one folder:
 *   open/openat (and their 64-bit and fortified forms, creat), write, pwrite, writev,
 *   pwritev/pwritev2, copy_file_range and sendfile (as the bytes they wrote), ftruncate,
 *   fallocate and posix_fallocate, fsync and fdatasync (files and folders),
 *   rename/renameat/renameat2, link/linkat, unlink/unlinkat/remove/rmdir, mkdir/mkdirat,
 *   mkdtemp and mkstemp/mkostemp (as the folder or file they made), and close.
 * Only calls that succeeded are recorded: a failed call changed nothing on disk. A call that
 * changes a traced file in a way the crash-state model cannot rebuild (truncate by name,
 * fallocate modes that move data) is recorded as X, and the trace's reader refuses it.
 *
 * Environment:
 *   MORVEL_TRACE_FOLDER  absolute path of the folder to watch (required)
 *   MORVEL_TRACE_FD      open file descriptor the trace is appended to (required)
 *   MORVEL_TRACE_SYNC_HANDSHAKE  when "1", a file sync first waits (at most a second) until
 *                        the process's observer has completed two polls (see
 *                        morvel_trace_polled), so whatever the observer reports before a
 *                        sync really happened lands in the trace before that sync.
 *
 * Trace records (the path is always the last field of its line, relative to the folder):
 *   O <fd> <flags> <path>\n                 an open that succeeded (flags in decimal)
 *   W <fd> <offset> <length> <path>\n<bytes>\n    bytes written at a file offset
 *   T <fd> <length> <path>\n                ftruncate
 *   F <fd> <mode> <offset> <length> <path>\n  fallocate (posix_fallocate as mode 0)
 *   S <fd> <path>\n                         fsync or fdatasync that succeeded
 *   R <flags> <from>\t<to>\n                rename (flags of renameat2, 0 otherwise)
 *   L <from>\t<to>\n                        link
 *   U <path>\n                              unlink
 *   D <path>\n                              mkdir
 *   C <fd> <path>\n                         close
 *   M <length>\n<bytes>\n                   a mark the process itself wrote (morvel_trace_mark)
 *   X <what>[\t<path>]\n                    a change the model does not cover
 *
 * The process may call two functions, found with dlsym(RTLD_DEFAULT, ...):
 *   void morvel_trace_mark(const void* bytes, size_t length);  adds an M record
 *   void morvel_trace_polled(void);  counts one completed poll of the process's observer
 *
 * Thread safety: one spin lock orders the records of all threads; it is held across the real
 * call and its record, so the trace order is the order the calls took effect. Records are
 * formatted by hand into a stack buffer and written with the real write(), with no allocation
 * and no stdio, so a signal handler or the sanitizer runtime may call into the shim.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#define MAX_FDS 4096
#define PATH_BYTES 1024

static char g_folder[PATH_BYTES];
static size_t g_folder_length;
static int g_trace_fd = -1;
static int g_handshake;
static int g_ready;
static volatile int g_lock;
static volatile unsigned long g_polls;
/* The path (relative to the folder) of every traced descriptor; empty for the others. */
static char g_paths[MAX_FDS][PATH_BYTES];

/* The next definition of a function: the C library's, or a sanitizer's in front of it. */
#define REAL(name) \
    static __typeof__(name)* real_##name; \
    if (!real_##name) real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

static void lock(void) {
    while (__atomic_exchange_n(&g_lock, 1, __ATOMIC_ACQUIRE)) {
        while (__atomic_load_n(&g_lock, __ATOMIC_RELAXED)) {
        }
    }
}
static void unlock(void) { __atomic_store_n(&g_lock, 0, __ATOMIC_RELEASE); }

static ssize_t raw_write(int fd, const void* bytes, size_t n) {
    REAL(write);
    return real_write(fd, bytes, n);
}

static void emit(const void* bytes, size_t n) {
    const char* p = (const char*)bytes;
    while (n > 0) {
        ssize_t done = raw_write(g_trace_fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;
        p += done;
        n -= (size_t)done;
    }
}

/* A small line builder. */
struct line {
    char text[3 * PATH_BYTES];
    size_t n;
};
static void put_text(struct line* l, const char* s) {
    while (*s && l->n < sizeof l->text - 1) l->text[l->n++] = *s++;
}
static void put_number(struct line* l, long long v) {
    char digits[24];
    int k = 0;
    unsigned long long u = v < 0 ? (unsigned long long)(-v) : (unsigned long long)v;
    if (v < 0) put_text(l, "-");
    do {
        digits[k++] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    while (k > 0 && l->n < sizeof l->text - 1) l->text[l->n++] = digits[--k];
}

/* Writes one record line: the kind, the numbers, then the path (and a second path after a
 * tab) when given. */
static void emit_record(char kind, int count, const long long* numbers, const char* path,
                        const char* second) {
    struct line l = {.n = 0};
    char head[3] = {kind, ' ', 0};
    int i;
    put_text(&l, head);
    for (i = 0; i < count; ++i) {
        if (i > 0) put_text(&l, " ");
        put_number(&l, numbers[i]);
    }
    if (path) {
        if (count > 0) put_text(&l, " ");
        put_text(&l, path);
    }
    if (second) {
        put_text(&l, "\t");
        put_text(&l, second);
    }
    put_text(&l, "\n");
    emit(l.text, l.n);
}

static __attribute__((constructor)) void shim_init(void) {
    const char* folder = getenv("MORVEL_TRACE_FOLDER");
    const char* fd = getenv("MORVEL_TRACE_FD");
    const char* handshake = getenv("MORVEL_TRACE_SYNC_HANDSHAKE");
    if (!folder || !fd || strlen(folder) + 1 >= PATH_BYTES) return;
    strcpy(g_folder, folder);
    g_folder_length = strlen(g_folder);
    while (g_folder_length > 1 && g_folder[g_folder_length - 1] == '/') g_folder[--g_folder_length] = 0;
    g_trace_fd = atoi(fd);
    g_handshake = handshake && strcmp(handshake, "1") == 0;
    __atomic_store_n(&g_ready, 1, __ATOMIC_RELEASE);
}

/* Writes into `out` the path relative to the folder when `path` (relative to `dirfd`) lies
 * under it ("." for the folder itself); returns 0 when it does not. "/./" parts and trailing
 * slashes are dropped; ".." is not resolved (the programs traced do not use it). */
static int traced_path(int dirfd, const char* path, char* out) {
    char full[2 * PATH_BYTES];
    size_t n = 0;
    if (!__atomic_load_n(&g_ready, __ATOMIC_ACQUIRE) || !path) return 0;
    if (path[0] == '/') {
        full[0] = 0;
    } else if (dirfd == AT_FDCWD) {
        if (!getcwd(full, PATH_BYTES)) return 0;
    } else if (dirfd >= 0 && dirfd < MAX_FDS && g_paths[dirfd][0]) {
        memcpy(full, g_folder, g_folder_length);
        full[g_folder_length] = '/';
        strcpy(full + g_folder_length + 1, g_paths[dirfd]);
    } else {
        return 0;
    }
    n = strlen(full);
    if (strlen(path) + n + 2 >= sizeof full) return 0;
    if (path[0] != '/') full[n++] = '/';
    strcpy(full + n, path);
    /* Normalise: no "//", no "/./", no trailing "/" or "/.". */
    {
        char clean[2 * PATH_BYTES];
        size_t i = 0, j = 0;
        while (full[i]) {
            if (full[i] == '/') {
                while (full[i] == '/') i++;
                if (full[i] == '.' && (full[i + 1] == '/' || full[i + 1] == 0)) {
                    i++;
                    continue;
                }
                clean[j++] = '/';
                continue;
            }
            clean[j++] = full[i++];
        }
        while (j > 1 && clean[j - 1] == '/') j--;
        clean[j] = 0;
        if (strncmp(clean, g_folder, g_folder_length) != 0) return 0;
        if (clean[g_folder_length] == 0) {
            strcpy(out, ".");
            return 1;
        }
        if (clean[g_folder_length] != '/') return 0;
        if (strlen(clean + g_folder_length + 1) >= PATH_BYTES) return 0;
        strcpy(out, clean + g_folder_length + 1);
        return 1;
    }
}

static const char* fd_path(int fd) {
    if (!__atomic_load_n(&g_ready, __ATOMIC_ACQUIRE) || fd < 0 || fd >= MAX_FDS) return 0;
    return g_paths[fd][0] ? g_paths[fd] : 0;
}

static void record_open(int fd, int flags, const char* rel) {
    const long long numbers[2] = {fd, flags};
    if (fd < 0 || fd >= MAX_FDS) return;
    strcpy(g_paths[fd], rel);
    emit_record('O', 2, numbers, rel, 0);
}

static int do_openat(int dirfd, const char* path, int flags, mode_t mode) {
    REAL(openat);
    char rel[PATH_BYTES];
    int fd;
    if (!traced_path(dirfd, path, rel)) return real_openat(dirfd, path, flags, mode);
    lock();
    fd = real_openat(dirfd, path, flags, mode);
    if (fd >= 0) record_open(fd, flags, rel);
    unlock();
    return fd;
}

#define MODE_ARG(flags) \
    mode_t mode = 0; \
    if ((flags) & (O_CREAT | __O_TMPFILE)) { \
        va_list ap; \
        va_start(ap, flags); \
        mode = (mode_t)va_arg(ap, int); \
        va_end(ap); \
    }

int open(const char* path, int flags, ...) {
    MODE_ARG(flags);
    return do_openat(AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    MODE_ARG(flags);
    return do_openat(AT_FDCWD, path, flags, mode);
}
int openat(int dirfd, const char* path, int flags, ...) {
    MODE_ARG(flags);
    return do_openat(dirfd, path, flags, mode);
}
int openat64(int dirfd, const char* path, int flags, ...) {
    MODE_ARG(flags);
    return do_openat(dirfd, path, flags, mode);
}
int __open_2(const char* path, int flags) { return do_openat(AT_FDCWD, path, flags, 0); }
int __open64_2(const char* path, int flags) { return do_openat(AT_FDCWD, path, flags, 0); }
int __openat_2(int dirfd, const char* path, int flags) { return do_openat(dirfd, path, flags, 0); }
int __openat64_2(int dirfd, const char* path, int flags) { return do_openat(dirfd, path, flags, 0); }
int creat(const char* path, mode_t mode) {
    return do_openat(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}
int creat64(const char* path, mode_t mode) {
    return do_openat(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

static void record_write(int fd, const char* rel, off_t offset, const void* bytes, size_t n) {
    const long long numbers[3] = {fd, (long long)offset, (long long)n};
    emit_record('W', 3, numbers, rel, 0);
    emit(bytes, n);
    emit("\n", 1);
}

ssize_t write(int fd, const void* bytes, size_t n) {
    REAL(write);
    const char* rel = fd_path(fd);
    ssize_t done;
    if (!rel) return real_write(fd, bytes, n);
    lock();
    done = real_write(fd, bytes, n);
    if (done > 0) {
        /* O_APPEND writes land at the end, wherever the position stood. */
        off_t end = lseek(fd, 0, SEEK_CUR);
        record_write(fd, rel, end - done, bytes, (size_t)done);
    }
    unlock();
    return done;
}

static ssize_t traced_pwrite(int fd, const void* bytes, size_t n, off_t offset) {
    REAL(pwrite64);
    const char* rel = fd_path(fd);
    ssize_t done;
    if (!rel) return real_pwrite64(fd, bytes, n, offset);
    lock();
    done = real_pwrite64(fd, bytes, n, offset);
    if (done > 0) record_write(fd, rel, offset, bytes, (size_t)done);
    unlock();
    return done;
}
ssize_t pwrite(int fd, const void* bytes, size_t n, off_t offset) {
    return traced_pwrite(fd, bytes, n, offset);
}
ssize_t pwrite64(int fd, const void* bytes, size_t n, off_t offset) {
    return traced_pwrite(fd, bytes, n, offset);
}

/* The `done` bytes that a vectored write put at `at`, one record per part. */
static void record_parts(int fd, const char* rel, off_t at, const struct iovec* parts, int count,
                         ssize_t done) {
    ssize_t left = done;
    int i;
    for (i = 0; i < count && left > 0; ++i) {
        size_t n = parts[i].iov_len < (size_t)left ? parts[i].iov_len : (size_t)left;
        if (n == 0) continue;
        record_write(fd, rel, at, parts[i].iov_base, n);
        at += (off_t)n;
        left -= (ssize_t)n;
    }
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
    REAL(writev);
    const char* rel = fd_path(fd);
    ssize_t done;
    if (!rel) return real_writev(fd, parts, count);
    lock();
    done = real_writev(fd, parts, count);
    if (done > 0) record_parts(fd, rel, lseek(fd, 0, SEEK_CUR) - done, parts, count, done);
    unlock();
    return done;
}

/* pwritev2 with offset -1 writes at the file position, as writev does. */
static ssize_t traced_pwritev(int fd, const struct iovec* parts, int count, off_t offset,
                              int flags) {
    REAL(pwritev64v2);
    const char* rel = fd_path(fd);
    ssize_t done;
    if (!rel) return real_pwritev64v2(fd, parts, count, offset, flags);
    lock();
    done = real_pwritev64v2(fd, parts, count, offset, flags);
    if (done > 0) {
        const off_t at = offset == -1 ? lseek(fd, 0, SEEK_CUR) - done : offset;
        record_parts(fd, rel, at, parts, count, done);
    }
    unlock();
    return done;
}
ssize_t pwritev(int fd, const struct iovec* parts, int count, off_t offset) {
    return traced_pwritev(fd, parts, count, offset, 0);
}
ssize_t pwritev64(int fd, const struct iovec* parts, int count, off_t offset) {
    return traced_pwritev(fd, parts, count, offset, 0);
}
ssize_t pwritev2(int fd, const struct iovec* parts, int count, off_t offset, int flags) {
    return traced_pwritev(fd, parts, count, offset, flags);
}
ssize_t pwritev64v2(int fd, const struct iovec* parts, int count, off_t offset, int flags) {
    return traced_pwritev(fd, parts, count, offset, flags);
}

/* Bytes copied inside the kernel from `in` (read back from where they came, at `in_at`) to
 * `at` in the traced file: one write record, streamed through a small buffer. A source that
 * cannot be read back again is a change the model cannot rebuild. */
static void record_copied(int fd, const char* rel, off_t at, int in, off_t in_at, size_t n) {
    REAL(pread64);
    char buffer[16384];
    size_t left = n;
    const long long numbers[3] = {fd, (long long)at, (long long)n};
    emit_record('W', 3, numbers, rel, 0);
    while (left > 0) {
        const size_t want = left < sizeof buffer ? left : sizeof buffer;
        const ssize_t got = real_pread64(in, buffer, want, in_at);
        if (got <= 0) {
            /* Keep the record whole, then say that its bytes are not the file's. */
            memset(buffer, 0, want);
            while (left > 0) {
                const size_t z = left < sizeof buffer ? left : sizeof buffer;
                emit(buffer, z);
                left -= z;
            }
            emit("\n", 1);
            emit_record('X', 0, 0, "unreadable-copy-source", 0);
            return;
        }
        emit(buffer, (size_t)got);
        left -= (size_t)got;
        in_at += got;
    }
    emit("\n", 1);
}

ssize_t copy_file_range(int in, off_t* in_offset, int out, off_t* out_offset, size_t n,
                        unsigned flags) {
    REAL(copy_file_range);
    const char* rel = fd_path(out);
    ssize_t done;
    off_t in_at, out_at;
    if (!rel) return real_copy_file_range(in, in_offset, out, out_offset, n, flags);
    lock();
    in_at = in_offset ? *in_offset : lseek(in, 0, SEEK_CUR);
    out_at = out_offset ? *out_offset : lseek(out, 0, SEEK_CUR);
    done = real_copy_file_range(in, in_offset, out, out_offset, n, flags);
    if (done > 0) record_copied(out, rel, out_at, in, in_at, (size_t)done);
    unlock();
    return done;
}

static ssize_t traced_sendfile(int out, int in, off_t* in_offset, size_t n) {
    REAL(sendfile64);
    const char* rel = fd_path(out);
    ssize_t done;
    off_t in_at;
    if (!rel) return real_sendfile64(out, in, in_offset, n);
    lock();
    in_at = in_offset ? *in_offset : lseek(in, 0, SEEK_CUR);
    done = real_sendfile64(out, in, in_offset, n);
    /* Written at the file position, or at the end for O_APPEND, as write does. */
    if (done > 0) record_copied(out, rel, lseek(out, 0, SEEK_CUR) - done, in, in_at, (size_t)done);
    unlock();
    return done;
}
ssize_t sendfile(int out, int in, off_t* in_offset, size_t n) {
    return traced_sendfile(out, in, in_offset, n);
}
ssize_t sendfile64(int out, int in, off_t* in_offset, size_t n) {
    return traced_sendfile(out, in, in_offset, n);
}

static int traced_ftruncate(int fd, off_t length) {
    REAL(ftruncate64);
    const char* rel = fd_path(fd);
    int rc;
    if (!rel) return real_ftruncate64(fd, length);
    lock();
    rc = real_ftruncate64(fd, length);
    if (rc == 0) {
        const long long numbers[2] = {fd, (long long)length};
        emit_record('T', 2, numbers, rel, 0);
    }
    unlock();
    return rc;
}
int ftruncate(int fd, off_t length) { return traced_ftruncate(fd, length); }
int ftruncate64(int fd, off_t length) { return traced_ftruncate(fd, length); }

static void record_fallocate(int fd, const char* rel, int mode, off_t offset, off_t length) {
    const long long numbers[4] = {fd, mode, (long long)offset, (long long)length};
    emit_record('F', 4, numbers, rel, 0);
}

static int traced_fallocate(int fd, int mode, off_t offset, off_t length) {
    REAL(fallocate64);
    const char* rel = fd_path(fd);
    int rc;
    if (!rel) return real_fallocate64(fd, mode, offset, length);
    lock();
    rc = real_fallocate64(fd, mode, offset, length);
    if (rc == 0) record_fallocate(fd, rel, mode, offset, length);
    unlock();
    return rc;
}
int fallocate(int fd, int mode, off_t offset, off_t length) {
    return traced_fallocate(fd, mode, offset, length);
}
int fallocate64(int fd, int mode, off_t offset, off_t length) {
    return traced_fallocate(fd, mode, offset, length);
}

/* The C library's posix_fallocate calls the system directly, not through fallocate. It
 * answers an error number, not -1. */
static int traced_posix_fallocate(int fd, off_t offset, off_t length) {
    REAL(posix_fallocate64);
    const char* rel = fd_path(fd);
    int rc;
    if (!rel) return real_posix_fallocate64(fd, offset, length);
    lock();
    rc = real_posix_fallocate64(fd, offset, length);
    if (rc == 0) record_fallocate(fd, rel, 0, offset, length);
    unlock();
    return rc;
}
int posix_fallocate(int fd, off_t offset, off_t length) {
    return traced_posix_fallocate(fd, offset, length);
}
int posix_fallocate64(int fd, off_t offset, off_t length) {
    return traced_posix_fallocate(fd, offset, length);
}

/* Truncation by name reaches a file the model knows only by its descriptors. */
static int traced_truncate(const char* path, off_t length) {
    REAL(truncate64);
    char rel[PATH_BYTES];
    int rc;
    if (!traced_path(AT_FDCWD, path, rel)) return real_truncate64(path, length);
    lock();
    rc = real_truncate64(path, length);
    if (rc == 0) emit_record('X', 0, 0, "truncate", rel);
    unlock();
    return rc;
}
int truncate(const char* path, off_t length) { return traced_truncate(path, length); }
int truncate64(const char* path, off_t length) { return traced_truncate(path, length); }

void morvel_trace_polled(void) { __atomic_add_fetch(&g_polls, 1, __ATOMIC_SEQ_CST); }

static void wait_for_observer(void) {
    unsigned long start = __atomic_load_n(&g_polls, __ATOMIC_SEQ_CST);
    struct timespec pause = {0, 50000};
    int i;
    for (i = 0; i < 20000 && __atomic_load_n(&g_polls, __ATOMIC_SEQ_CST) < start + 2; ++i) {
        nanosleep(&pause, 0);
    }
}

static int traced_sync(int fd, int data_only) {
    REAL(fsync);
    REAL(fdatasync);
    const char* rel = fd_path(fd);
    int rc;
    if (!rel) return data_only ? real_fdatasync(fd) : real_fsync(fd);
    if (g_handshake) wait_for_observer();
    lock();
    rc = data_only ? real_fdatasync(fd) : real_fsync(fd);
    if (rc == 0) {
        const long long number = fd;
        emit_record('S', 1, &number, rel, 0);
    }
    unlock();
    return rc;
}
int fsync(int fd) { return traced_sync(fd, 0); }
int fdatasync(int fd) { return traced_sync(fd, 1); }

int close(int fd) {
    REAL(close);
    const char* rel = fd_path(fd);
    int rc;
    if (!rel) return real_close(fd);
    lock();
    {
        const long long number = fd;
        emit_record('C', 1, &number, rel, 0);
    }
    g_paths[fd][0] = 0;
    rc = real_close(fd);
    unlock();
    return rc;
}


/* A path outside the folder is recorded as "<outside>". */
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    REAL(renameat2);
    char a[PATH_BYTES], b[PATH_BYTES];
    int in_a = traced_path(from_dir, from, a), in_b = traced_path(to_dir, to, b);
    int rc;
    if (!in_a && !in_b) return real_renameat2(from_dir, from, to_dir, to, flags);
    lock();
    rc = real_renameat2(from_dir, from, to_dir, to, flags);
    if (rc == 0) {
        const long long number = flags;
        emit_record('R', 1, &number, in_a ? a : "<outside>", in_b ? b : "<outside>");
    }
    unlock();
    return rc;
}
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    return renameat2(from_dir, from, to_dir, to, 0);
}
int rename(const char* from, const char* to) {
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    REAL(linkat);
    char a[PATH_BYTES], b[PATH_BYTES];
    int in_a = traced_path(from_dir, from, a), in_b = traced_path(to_dir, to, b);
    int rc;
    if (!in_a && !in_b) return real_linkat(from_dir, from, to_dir, to, flags);
    lock();
    rc = real_linkat(from_dir, from, to_dir, to, flags);
    if (rc == 0) emit_record('L', 0, 0, in_a ? a : "<outside>", in_b ? b : "<outside>");
    unlock();
    return rc;
}
int link(const char* from, const char* to) { return linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }

int unlinkat(int dirfd, const char* path, int flags) {
    REAL(unlinkat);
    char rel[PATH_BYTES];
    int rc;
    if (!traced_path(dirfd, path, rel)) return real_unlinkat(dirfd, path, flags);
    lock();
    rc = real_unlinkat(dirfd, path, flags);
    if (rc == 0) emit_record('U', 0, 0, rel, 0);
    unlock();
    return rc;
}
int unlink(const char* path) { return unlinkat(AT_FDCWD, path, 0); }
int remove(const char* path) {
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) return unlinkat(AT_FDCWD, path, AT_REMOVEDIR);
    return unlinkat(AT_FDCWD, path, 0);
}
int rmdir(const char* path) { return unlinkat(AT_FDCWD, path, AT_REMOVEDIR); }

int mkdirat(int dirfd, const char* path, mode_t mode) {
    REAL(mkdirat);
    char rel[PATH_BYTES];
    int rc;
    if (!traced_path(dirfd, path, rel)) return real_mkdirat(dirfd, path, mode);
    lock();
    rc = real_mkdirat(dirfd, path, mode);
    if (rc == 0) emit_record('D', 0, 0, rel, 0);
    unlock();
    return rc;
}
int mkdir(const char* path, mode_t mode) { return mkdirat(AT_FDCWD, path, mode); }

/* The C library makes these names without calling mkdir or open by name. */
char* mkdtemp(char* pattern) {
    REAL(mkdtemp);
    char rel[PATH_BYTES];
    char* made;
    lock();
    made = real_mkdtemp(pattern);
    if (made && traced_path(AT_FDCWD, made, rel)) emit_record('D', 0, 0, rel, 0);
    unlock();
    return made;
}

static int traced_mkostemp(char* pattern, int flags) {
    REAL(mkostemp64);
    char rel[PATH_BYTES];
    int fd;
    lock();
    fd = real_mkostemp64(pattern, flags);
    if (fd >= 0 && traced_path(AT_FDCWD, pattern, rel)) record_open(fd, O_RDWR | O_CREAT | O_EXCL | flags, rel);
    unlock();
    return fd;
}
int mkstemp(char* pattern) { return traced_mkostemp(pattern, 0); }
int mkstemp64(char* pattern) { return traced_mkostemp(pattern, 0); }
int mkostemp(char* pattern, int flags) { return traced_mkostemp(pattern, flags); }
int mkostemp64(char* pattern, int flags) { return traced_mkostemp(pattern, flags); }

void morvel_trace_mark(const void* bytes, size_t n) {
    const long long number = (long long)n;
    if (!__atomic_load_n(&g_ready, __ATOMIC_ACQUIRE)) return;
    lock();
    emit_record('M', 1, &number, 0, 0);
    emit(bytes, n);
    emit("\n", 1);
    unlock();
}
