// The application's one preferences store: the accepted preferences, the morvel-preferences
// worker that loads or saves them, the last failure, and the command usage counts that are
// not saved yet. It belongs to the GUI thread; worker answers are applied once per frame.
//
// States:
//   settled, idle    normal; draft saves allowed
//   loading          a load worker runs; not settled
//   saving           a save worker runs; settled as before
//   unsettled, idle  the last load failed, a save met ChangedElsewhere or the worker was
//                    lost; draft saves are refused and usage saves not started until a load
//                    succeeds
//   no folder        no configuration folder: settled, loads only clear the error, saves
//                    apply at once in memory, nothing is ever read or written
//
// Command usage has three layers (saved, in flight, pending) that always add up to the same
// totals: a save moves the pending counts in flight, success makes them saved, failure puts
// them back to pending for the next save. Whenever counts are pending, the store is settled,
// idle and without an error, it saves them on its own (a usage-only save).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/preferences/command_usage.hpp"
#include "app/preferences/preferences_worker.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr const char* kPreferencesBusyText =
    "Preferences are busy. Wait before loading again.";
inline constexpr const char* kPreferencesNotSettledText =
    "Wait for preferences to finish loading or saving; retry a failed load first.";
inline constexpr const char* kConfigurationFolderUnavailableText =
    "The operating system configuration directory is unavailable.";
inline constexpr const char* kPreferencesWorkerLostText =
    "The preferences worker stopped unexpectedly. Reload preferences before saving.";
inline constexpr const char* kPreferencesWorkerStartText =
    "Could not start the preferences worker: ";
// What the settings screens show while usage_save_failed holds.
inline constexpr const char* kUsageSaveFailedTitle = "Command usage could not be saved";
inline constexpr const char* kUsageSaveFailedDetail =
    "Retry to keep your latest command rankings after restart.";

// Where the store finds preferences.json and how it starts its worker. Tests replace these.
struct PreferencesLauncher {
    // The preferences path, or none when the configuration folder cannot be named.
    std::function<std::optional<std::filesystem::path>()> find_preferences_path;
    // Start the worker thread; the error is the system's text.
    std::function<Result<PreferencesWorker, std::string>(PreferencesLoadRequest)> start_load;
    std::function<Result<PreferencesWorker, std::string>(PreferencesSaveRequest)> start_save;
};

// The user's configuration folder and the real worker threads.
PreferencesLauncher system_preferences_launcher();

enum class PreferencesWorkerKind { Load, Save };

struct PreferencesStoreState {
    std::optional<PreferencesWorker> worker;  // from a start until its answer is taken
    PreferencesWorkerKind worker_kind = PreferencesWorkerKind::Load;
    std::optional<std::filesystem::path> path;  // none: no configuration folder
    std::optional<std::string> error_text;      // the last failure; none after a success
    SharedStoredPreferences stored;
    CommandUsage pending_usage;                         // recorded since the last save was started
    CommandUsage in_flight_usage;                       // handed to the running save
    std::map<std::string, CommandShortcuts> shortcuts;  // per device profile id
    bool settled = true;           // stored is what the file holds; draft saves need it
    bool usage_only_save = false;  // the running save carries no draft
    bool usage_error = false;      // error_text comes from saving usage counts
    PreferencesLauncher launcher;
};

// The initial state: default preferences, nothing started, no path.
PreferencesStoreState make_preferences_store(PreferencesLauncher launcher);

// Start-up: finds the preferences path and starts loading it. Without a configuration
// folder the store keeps the defaults and says so in error_text.
void open_preferences_store(PreferencesStoreState& store);

Result<void, std::string> start_preferences_load(PreferencesStoreState& store);

// The operator's "Save Preferences": validates the draft and saves it.
Result<void, std::string> save_preferences(PreferencesStoreState& store, Preferences draft);

// Saves the validated draft, or with none the usage counts only. Callers make sure that no
// worker runs.
Result<void, std::string> start_preferences_save(PreferencesStoreState& store,
                                                 std::optional<Preferences> draft);

// Applies the worker's answer, or its loss when it ended without one (nullopt).
void apply_preferences_answer(PreferencesStoreState& store,
                              std::optional<PreferencesAnswer> answer);

// Takes the worker's answer when it has one (or the worker's loss) and applies it. True
// when something was applied.
bool poll_preferences_worker(PreferencesStoreState& store);

// Counts one sent command for the device profile with this id, when the trimmed text is one
// of that profile's library commands.
void record_command_use(PreferencesStoreState& store, const std::string& profile_id,
                        std::string_view sent_text);

// Positions of at most three of the profile's commands, most used first.
CommandShortcuts top_commands_by_usage(const PreferencesStoreState& store,
                                       const DeviceProfile& profile);

void refresh_command_shortcuts(PreferencesStoreState& store);

// The settings screens' Retry after a failed usage save: saves the usage counts when the
// store is settled and idle, and loads again otherwise. A failure goes to error_text.
void retry_usage_save(PreferencesStoreState& store);

// True when the last failure was a usage save (kUsageSaveFailedTitle applies).
bool usage_save_failed(const PreferencesStoreState& store);

// Counts that no save has stored yet (pending or in flight).
bool has_unsaved_usage(const PreferencesStoreState& store);

// Whether unsaved command counts are at risk: the store holds an error and counts that no
// save has stored. Without a configuration folder nothing is ever written, so nothing is at
// risk and nothing holds the exit.
bool unsaved_usage_at_risk(const PreferencesStoreState& store);

// Forgets the counts that are not saved yet, for an exit that leaves without saving the
// rankings. A running save still stores what it carries, but a failed one gives nothing back.
void discard_unsaved_usage(PreferencesStoreState& store);

}  // namespace morvel
