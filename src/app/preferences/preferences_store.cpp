/*
 * Keeps the accepted preferences in memory and passes loads and saves to a worker, at most one at
 * a time. start_preferences_load and start_preferences_save hand over a request.
 * poll_preferences_worker later collects the answer, and apply_preferences_answer turns it into
 * new store state and may at once start a save of waiting counts. Command counts travel beside the
 * preferences: record_command_use adds them as pending, and a save carries them away. The
 * functions share one PreferencesStoreState without any locking, so they must all be called from
 * the same thread.
 */
#include "app/preferences/preferences_store.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "app/preferences/command_usage_maps.hpp"
#include "app/preferences/preferences_defaults.hpp"
#include "app/preferences/preferences_validation.hpp"
#include "platform/folders.hpp"
#include "support/text_rules.hpp"
#include "support/utf8.hpp"

namespace morvel {
namespace {

UsageLayers layers_of(const PreferencesStoreState& store) {
    return UsageLayers{store.stored->command_usage, store.in_flight_usage, store.pending_usage};
}

// The automatic usage-only save: only from a settled, idle store without a failure to show.
void save_pending_usage_when_idle(PreferencesStoreState& store) {
    // Each condition guards something. An unsettled store may not match the file, a running worker
    // must not be replaced, and a started save would erase the error on show. The error check also
    // ends a loop: a failed save puts its counts back to pending and comes here again, so without
    // it the save would restart after every failure.
    if (!has_usage_counts(store.pending_usage) || !store.settled || store.worker ||
        store.error_text) {
        return;
    }
    if (auto started = start_preferences_save(store, std::nullopt); !started) {
        // The counts are still pending after a failed start. The flag is set here because
        // start_preferences_save has just cleared it.
        store.error_text = std::move(started.error());
        store.usage_error = true;
    }
}

}  // namespace

PreferencesLauncher system_preferences_launcher() {
    PreferencesLauncher launcher;
    launcher.find_preferences_path = []() -> std::optional<std::filesystem::path> {
        auto folders = platform::find_user_folders();
        if (!folders)
            return std::nullopt;
        return preferences_file_path(folders->configuration);
    };
    launcher.start_load = [](PreferencesLoadRequest request) {
        return start_preferences_load_worker(std::move(request));
    };
    launcher.start_save = [](PreferencesSaveRequest request) {
        return start_preferences_save_worker(std::move(request));
    };
    return launcher;
}

PreferencesStoreState make_preferences_store(PreferencesLauncher launcher) {
    // The path is empty and settled is true from the start, so a save before
    // open_preferences_store would change memory only.
    PreferencesStoreState store;
    store.stored = default_preferences();
    store.launcher = std::move(launcher);
    return store;
}

void open_preferences_store(PreferencesStoreState& store) {
    store.path = store.launcher.find_preferences_path();
    if (!store.path) {
        store.error_text = kConfigurationFolderUnavailableText;
        return;
    }
    // From here until a load succeeds, the defaults in stored must not be saved over a file that
    // has not been read yet.
    store.settled = false;
    if (auto started = start_preferences_load(store); !started) {
        store.error_text = std::move(started.error());
    }
}

Result<void, std::string> start_preferences_load(PreferencesStoreState& store) {
    // This refusal is only returned; error_text and the running worker stay as they are.
    if (store.worker)
        return err(std::string(kPreferencesBusyText));
    // Without a path, a settled store has nothing to read, so the call succeeds without a worker.
    // An unsettled one looks the folder up again before giving up.
    if (!store.path) {
        if (store.settled) {
            store.error_text.reset();
            return {};
        }
        store.path = store.launcher.find_preferences_path();
        if (!store.path)
            return err(std::string(kConfigurationFolderUnavailableText));
    }
    // Cleared before the start, so a worker that cannot be started also leaves draft saves refused
    // until a later load succeeds.
    store.settled = false;
    store.usage_error = false;
    auto worker = store.launcher.start_load(PreferencesLoadRequest{*store.path});
    if (!worker) {
        std::string text = kPreferencesWorkerStartText + worker.error();
        store.error_text = text;
        return err(std::move(text));
    }
    store.worker = std::move(*worker);
    store.worker_kind = PreferencesWorkerKind::Load;
    store.error_text.reset();
    return {};
}

Result<void, std::string> save_preferences(PreferencesStoreState& store, Preferences draft) {
    if (store.worker || !store.settled)
        return err(std::string(kPreferencesNotSettledText));
    // Validation may rewrite the draft, so the validated value is what gets saved. A refusal goes
    // back to the caller and leaves error_text alone.
    auto validated = validate_preferences(std::move(draft));
    if (!validated)
        return err(std::move(validated.error()));
    return start_preferences_save(store, std::move(*validated));
}

Result<void, std::string> start_preferences_save(PreferencesStoreState& store,
                                                 std::optional<Preferences> draft) {
    if (!store.path) {
        // No configuration folder: the save happens at once, in memory only.
        auto copy = std::make_shared<StoredPreferences>(*store.stored);
        // The pending counts are merged first so that retain_known_usage sees them too. That call
        // reads the draft's profiles and must therefore come before the draft is moved away. All
        // of this happens on a copy, so other holders of the old stored value see no change.
        merge_command_usage(copy->command_usage, store.pending_usage);
        const bool with_draft = draft.has_value();
        if (draft) {
            retain_known_usage(copy->command_usage, draft->device_profiles);
            copy->preferences = std::move(*draft);
        }
        store.stored = std::move(copy);
        // The counts are now part of stored; left here as well, they would be counted twice in the
        // rankings below.
        store.pending_usage.clear();
        if (with_draft)
            refresh_command_shortcuts(store);
        store.error_text.reset();
        return {};
    }
    const bool usage_only = !draft.has_value();
    PreferencesSaveRequest request{store.pending_usage, store.stored, std::move(draft),
                                   *store.path};
    store.usage_error = false;
    auto worker = store.launcher.start_save(std::move(request));
    // The pending counts are moved out only after a successful start, so this return loses none.
    // The caller decides whether the text goes to error_text.
    if (!worker)
        return err(kPreferencesWorkerStartText + worker.error());
    store.worker = std::move(*worker);
    store.worker_kind = PreferencesWorkerKind::Save;
    store.error_text.reset();
    store.usage_only_save = usage_only;
    // This replaces the in-flight counts, which is right only because they are empty whenever no
    // worker runs: apply_preferences_answer clears them for every answer.
    store.in_flight_usage = std::move(store.pending_usage);
    store.pending_usage.clear();
    return {};
}

void apply_preferences_answer(PreferencesStoreState& store,
                              std::optional<PreferencesAnswer> answer) {
    // Released first, because the last call of this function may start the next worker.
    store.worker.reset();
    const bool usage_only = store.usage_only_save;
    store.usage_only_save = false;
    // Set even when the save succeeded; usage_save_failed therefore also asks for an error text.
    store.usage_error = usage_only;

    if (!answer) {
        // A worker lost during a save may or may not have replaced the file, so only a new load
        // can tell what it holds.
        store.settled = false;
        store.error_text = kPreferencesWorkerLostText;
    } else if (!answer->ok()) {
        const PreferencesError& error = answer->error();
        store.error_text = fmt_preferences_error(error);
        // After these failures stored cannot be taken for the file's content. Other save failures
        // keep settled as it was, so the operator can save again without loading.
        if (store.worker_kind == PreferencesWorkerKind::Load ||
            error.kind == PreferencesError::Kind::ChangedElsewhere) {
            store.settled = false;
        }
    } else {
        store.stored = std::move(answer->value());
        store.settled = true;
        store.error_text.reset();
        // Cleared before the merge below, which then adds nothing. With 10 saved, 3 in flight and
        // 1 pending, success gives 13 saved and 1 pending, failure 10 saved and 4 pending: 14
        // either way.
        store.in_flight_usage.clear();  // now part of the saved counts
        retain_known_usage(store.pending_usage, store.stored->preferences.device_profiles);
        // A usage-only save leaves the totals, and so the rankings, as they were.
        if (!usage_only)
            refresh_command_shortcuts(store);
    }

    // Counts of a failed save wait for the next one.
    merge_command_usage(store.pending_usage, store.in_flight_usage);
    store.in_flight_usage.clear();

    // Runs last, when stored, settled and the pending counts are final. It also picks up commands
    // counted while the worker was running.
    save_pending_usage_when_idle(store);
}

bool poll_preferences_worker(PreferencesStoreState& store) {
    if (!store.worker)
        return false;
    // A placeholder for try_recv to fill; it is applied only after Received has replaced it.
    PreferencesAnswer answer = err(PreferencesError::text(std::string()));
    switch (store.worker->answer.try_recv(answer)) {
        case RecvStatus::Received:
            apply_preferences_answer(store, std::move(answer));
            return true;
        case RecvStatus::Disconnected:
            apply_preferences_answer(store, std::nullopt);
            return true;
        // Neither result ends the worker, so it stays in the store for the next poll.
        case RecvStatus::Empty:
        case RecvStatus::Timeout:
            return false;
    }
    return false;
}

void record_command_use(PreferencesStoreState& store, const std::string& profile_id,
                        std::string_view sent_text) {
    // Library commands are valid UTF-8, so other text can never match one.
    if (!is_valid_utf8(sent_text))
        return;
    const std::string_view command = trim_unicode_white_space(sent_text);
    const auto& profiles = store.stored->preferences.device_profiles;
    const auto profile = std::find_if(profiles.begin(), profiles.end(),
                                      [&](const DeviceProfile& p) { return p.id == profile_id; });
    if (profile == profiles.end())
        return;
    const auto known = std::find_if(profile->commands.begin(), profile->commands.end(),
                                    [&](const DeviceCommand& c) { return c.command == command; });
    if (known == profile->commands.end())
        return;

    add_command_use(store.pending_usage, profile->id, known->command);
    // Only this profile's ranking can have changed. It is rebuilt here because a usage-only save
    // does not refresh the shortcuts.
    store.shortcuts[profile->id] = top_commands_by_usage(store, *profile);
    // Must stay last: without a path this call replaces store.stored, into which profile and known
    // point.
    save_pending_usage_when_idle(store);
}

CommandShortcuts top_commands_by_usage(const PreferencesStoreState& store,
                                       const DeviceProfile& profile) {
    return rank_command_shortcuts(profile, layers_of(store));
}

void refresh_command_shortcuts(PreferencesStoreState& store) {
    // The stored value stays alive while the map is rebuilt from it.
    const SharedStoredPreferences stored = store.stored;
    // Emptied first so that profiles no longer stored leave no entry behind.
    store.shortcuts.clear();
    for (const DeviceProfile& profile : stored->preferences.device_profiles) {
        store.shortcuts[profile.id] = top_commands_by_usage(store, profile);
    }
}

void retry_usage_save(PreferencesStoreState& store) {
    // When this ends in a load, its success clears the error, and apply_preferences_answer then
    // starts the usage save itself. While a worker runs, the load is refused with the busy text.
    Result<void, std::string> started = store.settled && !store.worker
                                            ? start_preferences_save(store, std::nullopt)
                                            : start_preferences_load(store);
    if (!started)
        store.error_text = std::move(started.error());
}

bool usage_save_failed(const PreferencesStoreState& store) {
    return store.usage_error && store.error_text.has_value();
}

bool has_unsaved_usage(const PreferencesStoreState& store) {
    return has_usage_counts(store.pending_usage) || has_usage_counts(store.in_flight_usage);
}

bool unsaved_usage_at_risk(const PreferencesStoreState& store) {
    return store.path.has_value() && store.error_text.has_value() && has_unsaved_usage(store);
}

void discard_unsaved_usage(PreferencesStoreState& store) {
    store.pending_usage.clear();
    store.in_flight_usage.clear();
    // The totals fall back to the saved counts, so the rankings may change.
    refresh_command_shortcuts(store);
}

}  // namespace morvel
