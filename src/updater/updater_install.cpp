/*
 * Carries out one update handed over through environment variables. read_updater_request turns the
 * variables into a request, system_updater supplies the clock, the process wait, the file
 * replacement and the setup start, and install_update runs the steps in a fixed order. It copies
 * the package into a private folder and makes its checks on that copy, then either runs it as a
 * setup program or passes it to replace_in_place. Errors travel back as text for the user. The
 * lock and the staging folder are held by local objects of install_update, so each of its returns
 * releases them.
 */
#include "updater/updater_install.hpp"

#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock.hpp"
#include "platform/file.hpp"
#include "platform/process_id.hpp"
#include "platform/random.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"
#include "support/text_case.hpp"

// POSIX leaves the declaration of this variable to the program; run_setup_program passes it on, so
// the setup program inherits the updater's environment.
extern char** environ;

namespace morvel::updater {

namespace fs = std::filesystem;

namespace {

// Takes the whole text as a decimal number or nothing: an empty text, a sign, a blank, trailing
// characters and a value beyond 64 bits all give nullopt.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string malformed(const char* name) {
    return std::string("The update request is incomplete: ") + name + " is missing or malformed.";
}

}  // namespace

// Stops at the first required variable that is absent or does not parse and names it in the error.
// Only the form is checked here; whether the hash, the versions and the expiry hold is decided in
// install_update.
Result<UpdaterRequest, std::string> read_updater_request(
    const platform::EnvironmentLookup& environment) {
    auto text = [&](const char* name) { return environment(name); };
    UpdaterRequest request;
    const auto source = text("MORVEL_OTA_SOURCE");
    if (!source || source->empty())
        return err(malformed("MORVEL_OTA_SOURCE"));
    request.source = *source;
    const auto destination = text("MORVEL_OTA_DEST");
    if (!destination || destination->empty())
        return err(malformed("MORVEL_OTA_DEST"));
    request.destination = *destination;
    const auto base = text("MORVEL_OTA_BASE");
    // An absent variable becomes an error result with an empty text, so absent and unparsable
    // values share the refusal below.
    auto base_version = base ? parse_version(*base) : Result<ReleaseVersion, std::string>(err(std::string()));
    if (!base_version)
        return err(malformed("MORVEL_OTA_BASE"));
    request.base = *base_version;
    const auto version = text("MORVEL_OTA_VERSION");
    auto new_version =
        version ? parse_version(*version) : Result<ReleaseVersion, std::string>(err(std::string()));
    if (!new_version)
        return err(malformed("MORVEL_OTA_VERSION"));
    request.version = *new_version;
    const auto hash = text("MORVEL_OTA_HASH");
    if (!hash || hash->empty())
        return err(malformed("MORVEL_OTA_HASH"));
    request.sha256 = *hash;
    const auto expires = text("MORVEL_OTA_EXPIRES");
    const auto expiry = expires ? parse_unsigned(*expires) : std::nullopt;
    if (!expiry)
        return err(malformed("MORVEL_OTA_EXPIRES"));
    request.expires = *expiry;
    // May stay empty here; package_kind accepts only its two known words, so install_update
    // refuses an empty one later.
    request.package_kind = text("MORVEL_OTA_PACKAGE").value_or("");
    // An absent or unreadable parent is no reason to stop: there is nothing to wait for.
    if (const auto parent = text("MORVEL_OTA_PARENT"))
        request.parent = parse_unsigned(*parent).value_or(0);
    return request;
}

namespace {

// Starts the program without arguments, waits for it to end and returns its exit code. An error
// result means that it could not be started or waited for, not that the setup itself failed.
Result<int, std::string> run_setup_program(const fs::path& program, const fs::path& folder) {
    posix_spawn_file_actions_t actions;
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0)
        return err(platform::system_error_from_code(rc).text);
    // Changes the folder in the child only; the updater keeps its own working directory.
    int rc = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    if (rc == 0)
        rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    // Released before rc is looked at, so both outcomes free it. The posix_spawn functions return
    // their error code instead of setting errno, which is why the text is made from rc.
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return err(platform::system_error_from_code(rc).text);
    int status = 0;
    // A signal arriving at the updater can interrupt the wait; only other errors end it.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return err(platform::last_system_error().text);
    }
    // An end by signal becomes a nonzero code in the shell's manner: SIGKILL, number 9, gives 137,
    // which install_update reports as a failed setup.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// 16 random bytes give 32 hex digits. Without random bytes the name is built from the process id,
// which another run may repeat; the hard link made with it then fails on an existing name instead
// of overwriting a backup.
std::string random_hex32() {
    std::uint8_t bytes[16] = {};
    if (!platform::fill_secure_random(bytes))
        return encode_hex_lower(std::string_view(std::to_string(::getpid()) + "-backup"));
    return encode_hex_lower(std::span<const std::uint8_t>(bytes));
}

}  // namespace

UpdaterSystem system_updater(fs::path lock_path) {
    UpdaterSystem system;
    system.lock_path = std::move(lock_path);
    system.unix_now = [] {
        // Whole seconds, the unit in which install_update compares the expiry.
        return platform::unix_microseconds(platform::system_clock().wall_now()) / 1'000'000;
    };
    system.wait_for_exit = platform::wait_for_process_end;
    system.replace_installed = [](const fs::path& staged, const fs::path& installed) {
        std::error_code ec;
        // A rename within one file system swaps the name in one step, so the installed path refers
        // to the old file or the new one and never to a partly written one.
        fs::rename(staged, installed, ec);
        return ec;
    };
    system.unique_hex = random_hex32;
    system.run_setup = run_setup_program;
    return system;
}

// Prefers the runtime folder, for example "/run/user/1000/morvel-update.lock". An unset, empty or
// relative value falls back to the user's local data folder, which is created if needed; nullopt
// means that neither can be used.
std::optional<fs::path> updater_lock_path(const platform::EnvironmentLookup& environment) {
    if (const auto runtime = environment("XDG_RUNTIME_DIR");
        runtime && !runtime->empty() && fs::path(*runtime).is_absolute())
        return fs::path(*runtime) / "morvel-update.lock";
    const auto folders = platform::find_user_folders(environment);
    if (!folders)
        return std::nullopt;
    if (!platform::create_directory_with_parents(folders->local_data))
        return std::nullopt;
    return folders->local_data / "update.lock";
}

namespace {

// The private folder the package is copied into: created only for this user (0700) beside
// the package, removed with whatever is still in it.
class StagingFolder {
  public:
    // The folder lies beside the package so that a later rename of the copy to the installed path,
    // which must be in that same folder, stays within one file system.
    static Result<StagingFolder, std::string> create_beside(const fs::path& file) {
        std::string pattern = (file.parent_path() / ".morvel-update-XXXXXX").string();
        // mkdtemp replaces the six X characters in the string itself, so pattern holds the real
        // path afterwards.
        if (::mkdtemp(pattern.data()) == nullptr)
            return err("Could not prepare the update: " + platform::last_system_error().text);
        return StagingFolder(fs::path(pattern));
    }
    // Empties the source's path, so that its destructor does not delete the folder that the new
    // object now owns.
    StagingFolder(StagingFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    StagingFolder& operator=(StagingFolder&&) = delete;
    // Runs on each way out of install_update. After a successful swap the copy has already left by
    // rename and only the folder itself is removed.
    ~StagingFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }
    const fs::path& path() const { return path_; }

  private:
    explicit StagingFolder(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};

// Starts from the beginning whatever the read position was; for the fresh package copy that
// position is at the end of the written data. It ends at the end of the file again, so later
// readers must seek too.
Result<std::string, std::string> sha256_of(platform::File& file) {
    if (auto at = file.seek(0, platform::SeekFrom::Start); !at)
        return err(at.error().text);
    Sha256 hash;
    std::vector<std::uint8_t> buffer(1 << 16);
    while (true) {
        auto n = file.read_some(buffer);
        if (!n)
            return err(n.error().text);
        if (*n == 0)
            break;
        hash.update(std::span<const std::uint8_t>(buffer.data(), *n));
    }
    const Sha256Digest digest = hash.digest();
    return encode_hex_lower(std::span<const std::uint8_t>(digest));
}

// Only the handed-over digest is lowered, so the first argument must already be lowercase, as
// sha256_of returns it.
bool same_digest(std::string_view computed_lower, std::string_view handed_over) {
    return computed_lower == lowercase_text(handed_over);
}

// Copies the package, which must be a regular file and not a link, into the staging folder.
// The copy stays open for reading and writing; nothing else can write into the folder.
Result<platform::File, std::string> copy_package(const fs::path& source,
                                                 const fs::path& staged) {
    auto reason = [](const platform::SystemError& e) {
        return "Could not read the downloaded update: " + e.text;
    };
    auto in = platform::open_file(source, platform::FileAccess::Read);
    if (!in)
        return err(reason(in.error()));
    auto attributes = in->attributes();
    if (!attributes)
        return err(reason(attributes.error()));
    // Asked of the open file rather than of the path, so the answer concerns the file that is then
    // read.
    if (attributes->kind != platform::PathKind::Regular)
        return err(std::string("Could not read the downloaded update: it is not a regular file."));
    auto out = platform::create_new_file(staged, platform::FileAccess::ReadWrite);
    if (!out)
        return err("Could not prepare the update: " + out.error().text);
    std::vector<std::uint8_t> buffer(1 << 16);
    while (true) {
        auto n = in->read_some(buffer);
        if (!n)
            return err(reason(n.error()));
        if (*n == 0)
            break;
        if (auto w = out->write_all(std::span<const std::uint8_t>(buffer.data(), *n)); !w)
            return err("Could not prepare the update: " + w.error().text);
    }
    // The data must reach the disk before the copy can take the installed name; otherwise a crash
    // after the rename could leave that name on an incomplete program.
    if (auto s = out->sync_data(); !s)
        return err("Could not prepare the update: " + s.error().text);
    return std::move(out).value();
}

// Installed is not offered: it describes the program being replaced, never a package. The match is
// exact, so "Portable" gives nullopt.
std::optional<ReleaseFileKind> package_kind(std::string_view kind) {
    if (kind == "installer")
        return ReleaseFileKind::Installer;
    if (kind == "portable")
        return ReleaseFileKind::Portable;
    return std::nullopt;
}

// Compares the directories themselves, so two spellings of one folder count as the same. A bare
// file name has an empty parent, which stands for the current folder. If the comparison fails, the
// folders count as different.
bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const bool same = fs::equivalent(a.parent_path().empty() ? "." : a.parent_path(),
                                     b.parent_path().empty() ? "." : b.parent_path(), ec);
    return !ec && same;
}

// Expects a copy whose digest, marker and version install_update has already checked. Every
// refusal up to the backup leaves the installed program as it was; from then on, a failed swap
// drops the backup again and a failed verification renames it back.
Result<void, std::string> replace_in_place(const UpdaterRequest& request,
                                           const UpdaterSystem& system, const fs::path& staged,
                                           platform::File& copy, const ReleaseVersion& package_version,
                                           const std::string& staged_digest) {
    const fs::path& installed_path = request.destination;
    if (!same_folder(request.source, installed_path))
        return err(std::string(kNotStagedText));
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link with this name marks the
    // folder as managed by an installer.
    if (fs::exists(symlink_status(installed_path.parent_path() / kOwnedMarkerName, ec)))
        return err(std::string(kInstallerManagedText));

    auto installed = platform::open_file(installed_path, platform::FileAccess::Read);
    if (!installed)
        return err(std::string(kInstalledChangedText));
    auto identity = read_release_marker(*installed);
    if (!identity)
        return err(std::string(kInstalledChangedText));
    auto installed_version = checked_release_version(*identity, ReleaseFileKind::Installed);
    if (!installed_version)
        return err(std::move(installed_version).error());
    if (*installed_version != request.base)
        return err(std::string(kInstalledChangedText));
    // An equal version is refused as well, so a package is not installed over itself.
    if (!(package_version > *installed_version))
        return err(std::string(kNotNewerText));
    installed->close();
    // No handle open for writing may remain on the file that becomes the program: Linux refuses to
    // execute a file while it is open for writing.
    copy.close();

    // The new program keeps the installed one's permissions.
    const fs::perms perms = fs::status(installed_path, ec).permissions();
    if (ec)
        return err("Could not replace the installed program: " + ec.message());
    // Set on the copy before the swap, so the installed path never shows a program with the wrong
    // permissions.
    fs::permissions(staged, perms, ec);
    if (ec)
        return err("Could not replace the installed program: " + ec.message());

    // The backup is a second name of the installed file, so the replacement below leaves it
    // intact; the rename then swaps in the new program in one step.
    const fs::path backup = installed_path.string() + ".before-" +
                            format_release_version(*installed_version) + "-" + system.unique_hex() +
                            ".bak";
    fs::create_hard_link(installed_path, backup, ec);
    if (ec)
        return err("Could not keep a backup of the installed program: " + ec.message());
    if (const std::error_code replaced = system.replace_installed(staged, installed_path)) {
        // The installed path still refers to the old program, so only its second name goes. The
        // message below uses the error of the swap, because ec now holds that of this removal.
        fs::remove(backup, ec);
        return err("Could not replace the installed program: " + replaced.message());
    }
    static_cast<void>(platform::sync_directory(installed_path.parent_path()));

    // Opened anew through the installed path, so the digest covers what now lies there. A file
    // that cannot be opened or read leaves digest empty and counts as a mismatch.
    auto result = platform::open_file(installed_path, platform::FileAccess::Read);
    std::optional<std::string> digest;
    if (result) {
        if (auto d = sha256_of(*result))
            digest = std::move(d).value();
        result->close();
    }
    if (!digest || *digest != staged_digest) {
        const fs::path rejected = request.source.string() + ".rejected";
        // The faulty file is moved aside first, to the package's path plus ".rejected", because
        // renaming the backup back would otherwise overwrite it. The package itself stays in this
        // case.
        fs::rename(installed_path, rejected, ec);
        fs::rename(backup, installed_path, ec);
        static_cast<void>(platform::sync_directory(installed_path.parent_path()));
        return err(std::string(kDigestRestoredText));
    }
    // The package has become the installed program and verified. The backup of the replaced
    // program stays beside it, so the operator can go back by hand; the handed-over file is
    // done with.
    fs::remove(request.source, ec);
    return {};
}

}  // namespace

// The expiry is tested after the wait and the lock, so time spent waiting for the program to close
// counts; a request is refused from the very second it expires. A parent of 0 means there is no
// process to wait for.
Result<void, std::string> install_update(const UpdaterRequest& request,
                                         const UpdaterSystem& system) {
    // 1. The program must be gone before anything is touched.
    if (request.parent != 0 && !system.wait_for_exit(request.parent, kParentExitWait))
        return err(std::string(kStillOpenText));

    // 2. One update at a time per user. The lock belongs to the open file: it goes with this
    //    process, however it ends.
    auto lock_file = platform::open_file(system.lock_path, platform::FileAccess::ReadWrite);
    // Two updaters may both find the lock file absent. The one whose creation comes second gets
    // AlreadyExists and opens the other's file, so both compete for a lock on the same file.
    if (!lock_file && lock_file.error().kind == platform::SystemErrorKind::NotFound)
        lock_file = platform::create_new_file(system.lock_path, platform::FileAccess::ReadWrite);
    if (!lock_file && lock_file.error().kind == platform::SystemErrorKind::AlreadyExists)
        lock_file = platform::open_file(system.lock_path, platform::FileAccess::ReadWrite);
    if (!lock_file)
        return err("Could not take the update lock: " + lock_file.error().text);
    // Does not wait: a lock held by another updater ends this run with its own message. The lock
    // file stays on disk afterwards, as the lock and not the file's existence tells that an update
    // is running.
    if (auto locked = lock_file->try_lock(platform::LockKind::Exclusive); !locked) {
        if (locked.error().kind == platform::SystemErrorKind::WouldBlock)
            return err(std::string(kUpdateBusyText));
        return err("Could not take the update lock: " + locked.error().text);
    }

    // 3. Expiry.
    if (system.unix_now() >= request.expires)
        return err(std::string(kExpiredText));

    // 4, 5. The private copy, and its digest.
    auto staging = StagingFolder::create_beside(request.source);
    if (!staging)
        return err(std::move(staging).error());
    const fs::path staged = staging->path() / request.source.filename();
    auto copy = copy_package(request.source, staged);
    if (!copy)
        return err(std::move(copy).error());
    // Taken from the open copy, not from the package, so a later change to the package does not
    // affect what is checked and installed.
    auto digest = sha256_of(*copy);
    if (!digest)
        return err("Could not read the downloaded update: " + digest.error());
    if (!same_digest(*digest, request.sha256))
        return err(std::string(kPackageChangedText));

    // 6. The copy's release marker, checked as the kind of package it claims to be.
    const std::optional<ReleaseFileKind> kind = package_kind(request.package_kind);
    if (!kind)
        return err(std::string(kUnknownKindText));
    auto identity = read_release_marker(*copy);
    if (!identity)
        return err(std::string(kVersionMismatchText));
    auto version = checked_release_version(*identity, *kind);
    if (!version)
        return err(std::move(version).error());
    // The marker must name exactly the announced version; being newer than the installed one is
    // checked separately for portable packages.
    if (*version != request.version)
        return err(std::string(kVersionMismatchText));

    // 7. A setup program runs from the private copy, in the package's folder.
    if (*kind == ReleaseFileKind::Installer) {
        // Gives the owner the right to execute the copy. It must come before the close, which ends
        // the descriptor, and the close before the start, since a file open for writing cannot be
        // executed.
        if (::fchmod(copy->descriptor(), S_IRWXU) != 0)
            return err("Could not start the setup program: " + platform::last_system_error().text);
        copy->close();
        const fs::path folder =
            request.source.parent_path().empty() ? fs::path(".") : request.source.parent_path();
        // Must return only once the setup program has ended: the staging folder it runs from is
        // deleted when this function returns.
        auto code = system.run_setup(staged, folder);
        if (!code)
            return err("Could not start the setup program: " + code.error());
        if (*code != 0)
            return err("Setup ended with code " + std::to_string(*code) +
                       ". Review the installer message before retrying.");
        // The package is removed only after code 0, so a failed setup leaves it in place for
        // another try. A failed removal does not turn the finished setup into an error.
        std::error_code ec;
        fs::remove(request.source, ec);
        return {};
    }

    // 8. A portable package replaces the installed program.
    return replace_in_place(request, system, staged, *copy, *version, *digest);
}

}  // namespace morvel::updater
