// The morvel-preferences worker: one load or one save of preferences.json, answered once
// over a single-slot channel.
//
// A load takes no lock and never changes the file. A save takes the exclusive lock on
// preferences.lock without waiting (another running instance holding it is
// OtherInstanceSaving), re-reads the file under the lock and goes on only when it still has
// exactly the bytes that this process last read or wrote (else ChangedElsewhere), then
// replaces the file atomically. The lock file stays in place and is reused.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/worker.hpp"
#include "app/preferences/preferences_error.hpp"
#include "app/preferences/preferences_store_files.hpp"
#include "app/preferences/stored_preferences.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

inline constexpr const char* kPreferencesWorkerName = "morvel-preferences";

using PreferencesAnswer = Result<SharedStoredPreferences, PreferencesError>;

struct PreferencesLoadRequest {
    std::filesystem::path path;  // the preferences file
};

struct PreferencesSaveRequest {
    CommandUsage recorded_usage;       // counts recorded since the last save
    SharedStoredPreferences current;   // the accepted state the draft was made from
    std::optional<Preferences> draft;  // none: save the usage counts only
    std::filesystem::path path;        // the preferences file
};

// The bodies: what the worker answers.
PreferencesAnswer load_preferences_file(const PreferencesLoadRequest& request);
PreferencesAnswer save_preferences_file(const PreferencesSaveRequest& request,
                                        const TemporaryFileNaming& naming);

// Runs the body and sends its answer once.
void run_preferences_load(const PreferencesLoadRequest& request, Sender<PreferencesAnswer> answer);
void run_preferences_save(const PreferencesSaveRequest& request, Sender<PreferencesAnswer> answer,
                          const TemporaryFileNaming& naming);

// A running worker: its thread and the receiving end of its answer slot.
using PreferencesWorker = AnswerWorker<PreferencesAnswer>;

// Start the worker thread; the error is the system's text when it could not be started.
Result<PreferencesWorker, std::string> start_preferences_load_worker(
    PreferencesLoadRequest request);
Result<PreferencesWorker, std::string> start_preferences_save_worker(
    PreferencesSaveRequest request, TemporaryFileNaming naming = system_temporary_file_naming());

}  // namespace morvel
