/*
 * Loads or saves the preferences file as a blocking call, with wrappers that run it on a worker
 * thread and send back its PreferencesAnswer. A load reads, parses and checks the document before
 * accepting it; a save merges the usage counts, validates the draft, takes the lock, compares the
 * file with the bytes last seen and only then replaces it. A successful read or write yields a
 * shared, immutable StoredPreferences that keeps the file's bytes beside the values. A later save
 * gets that object back as its current state, and those bytes decide whether the file may be
 * replaced.
 */
#include "app/preferences/preferences_worker.hpp"

#include "app/preferences/command_usage_maps.hpp"
#include "app/preferences/preferences_defaults.hpp"
#include "app/preferences/preferences_validation.hpp"
#include "platform/file.hpp"
#include "platform/replace_file.hpp"
#include "support/text_helpers.hpp"

namespace morvel {

namespace {

constexpr std::uint32_t kPreferencesVersion = 1;

PreferencesAnswer shared(StoredPreferences stored) {
    return SharedStoredPreferences(std::make_shared<const StoredPreferences>(std::move(stored)));
}

}  // namespace

PreferencesAnswer load_preferences_file(const PreferencesLoadRequest& request) {
    // A save killed mid-way leaves its temporary behind; the load at start clears those of
    // processes that no longer run, so none waits for the next save.
    remove_abandoned_preferences_temporaries(request.path, system_temporary_file_naming());
    auto bytes = read_preferences_file(request.path);
    if (!bytes) {
        return err(std::move(bytes.error()));
    }
    // A missing file is not an error: the defaults are answered and nothing is written until a
    // save.
    if (!*bytes) {
        return default_preferences();
    }
    auto document = parse_preferences_document(**bytes);
    if (!document) {
        return err(PreferencesError::text(
            as_sentence("Preferences could not be parsed; the file was preserved: " +
                        document.error().text())));
    }
    // Checked before the value rules, so that a document of another version is refused for its
    // version and not for some value in it.
    if (document->version != kPreferencesVersion) {
        return err(PreferencesError::text("Preferences version " +
                                          std::to_string(document->version) +
                                          " is unsupported. The file was preserved."));
    }
    auto validated = validate_preferences(std::move(document->preferences));
    if (!validated) {
        return err(PreferencesError::text(std::move(validated.error())));
    }
    // Checked against the validated profiles, whose texts are already normalized. A true result
    // refuses the whole file here, while a save ignores it.
    if (retain_known_usage(document->command_usage, validated->device_profiles)) {
        return err(PreferencesError::text(
            "Saved command usage refers to an unknown device or command. The file was "
            "preserved."));
    }
    return shared(StoredPreferences{std::move(*validated), std::move(**bytes),
                                    std::move(document->command_usage)});
}

// Everything that can be refused without touching the disk comes first, so a draft that breaks a
// rule creates no folder and no lock file. From the lock onwards the order is fixed: read,
// compare, write. Comparing before the lock would let another instance replace the file in
// between.
PreferencesAnswer save_preferences_file(const PreferencesSaveRequest& request,
                                        const TemporaryFileNaming& naming) {
    const SharedStoredPreferences current =
        request.current ? request.current : default_preferences();
    // A copy, because the current state is shared and const; if the save fails, the caller still
    // has its old counts and its recorded_usage.
    CommandUsage usage = current->command_usage;
    merge_command_usage(usage, request.recorded_usage);

    auto validated = validate_preferences(request.draft ? *request.draft : current->preferences);
    if (!validated) {
        return err(PreferencesError::text(std::move(validated.error())));
    }
    // Removing a device profile or command in the draft can leave counts behind for it. They have
    // to go before writing, since the next load would refuse a file that still holds them.
    retain_known_usage(usage, validated->device_profiles);

    const std::filesystem::path folder = request.path.parent_path();
    if (folder.empty()) {
        return err(
            PreferencesError::text("Preferences require an application configuration directory."));
    }
    // A folder made here is synced into its parent, so that a saved document is not lost with
    // the folder's name.
    if (auto made = platform::create_directory_durably(folder); !made) {
        return err(
            PreferencesError::io(PreferencesIoStep::CreateDirectory, std::move(made.error())));
    }
    const std::filesystem::path lock_path = preferences_lock_path(request.path);
    if (auto checked = check_preferences_path(request.path); !checked) {
        return err(std::move(checked.error()));
    }
    if (auto checked = check_preferences_path(lock_path); !checked) {
        return err(std::move(checked.error()));
    }
    // Closing the lock file at any return below releases the lock; the file stays.
    auto lock = platform::open_or_create_file(lock_path);
    if (!lock) {
        return err(PreferencesError::io(PreferencesIoStep::OpenLock, std::move(lock.error())));
    }
    if (auto locked = lock->try_lock(platform::LockKind::Exclusive); !locked) {
        // Only a lock held elsewhere counts as another instance saving; other failures are
        // reported as an I/O error of the lock step.
        if (locked.error().kind == platform::SystemErrorKind::WouldBlock) {
            return err(PreferencesError::other_instance_saving());
        }
        return err(PreferencesError::io(PreferencesIoStep::Lock, std::move(locked.error())));
    }

    auto on_disk = read_preferences_file(request.path);
    if (!on_disk) {
        return err(std::move(on_disk.error()));
    }
    // Both sides may be empty, meaning no file. A file deleted since it was loaded therefore
    // counts as changed, just as one with different bytes does.
    if (*on_disk != current->loaded_bytes) {
        return err(PreferencesError::changed_elsewhere());
    }

    PreferencesDocument document{kPreferencesVersion, std::move(*validated), std::move(usage)};
    auto bytes = write_preferences_document(document);
    if (!bytes) {
        return err(format_preferences_error(std::move(bytes.error())));
    }
    // Tested before the replacement, so an oversized document leaves the old file in place;
    // exactly kMaxPreferencesBytes still passes.
    if (bytes->size() > kMaxPreferencesBytes) {
        return err(PreferencesError::text("Preferences exceed the 2 MiB size limit."));
    }
    if (auto saved = save_preferences_atomically(request.path, *bytes, naming); !saved) {
        return err(std::move(saved.error()));
    }
    // The bytes just written become the new loaded_bytes, so the next save from this state matches
    // the file without a reload.
    return shared(StoredPreferences{std::move(document.preferences), std::move(*bytes),
                                    std::move(document.command_usage)});
}

void run_preferences_load(const PreferencesLoadRequest& request, Sender<PreferencesAnswer> answer) {
    answer.try_send(load_preferences_file(request));
}

void run_preferences_save(const PreferencesSaveRequest& request, Sender<PreferencesAnswer> answer,
                          const TemporaryFileNaming& naming) {
    answer.try_send(save_preferences_file(request, naming));
}

Result<PreferencesWorker, std::string> start_preferences_load_worker(
    PreferencesLoadRequest request) {
    return spawn_answer_worker<PreferencesAnswer>(
        kPreferencesWorkerName, [request = std::move(request)](Sender<PreferencesAnswer> answer) {
        run_preferences_load(request, std::move(answer));
    });
}

// The request and the naming are moved into the closure because run_preferences_save takes both by
// reference, and the thread may outlive this call.
Result<PreferencesWorker, std::string> start_preferences_save_worker(PreferencesSaveRequest request,
                                                                     TemporaryFileNaming naming) {
    return spawn_answer_worker<PreferencesAnswer>(
        kPreferencesWorkerName,
        [request = std::move(request), naming = std::move(naming)](Sender<PreferencesAnswer> answer) {
        run_preferences_save(request, std::move(answer), naming);
    });
}

}  // namespace morvel
