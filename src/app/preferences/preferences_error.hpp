// PreferencesError: the one error of loading and saving preferences.json, with its texts.
#pragma once

#include <memory>
#include <string>

#include "platform/system_error.hpp"

namespace morvel {

// The step of an Io error, named in its text by a fixed operation word.
enum class PreferencesIoStep {
    Read,             // opening or reading the file
    Inspect,          // examining a path
    CreateDirectory,  // creating the folders
    OpenLock,         // opening the lock file
    Lock,             // locking failed, other than a lock held elsewhere
    CreateTemporary,  // creating the temporary file
    Save,             // writing, flushing or moving the temporary file
};

struct PreferencesError {
    enum class Kind { Message, Io, ChangedElsewhere, OtherInstanceSaving, CleanupFailed };

    Kind kind = Kind::Message;
    std::string message;                               // Message: the whole text
    PreferencesIoStep step = PreferencesIoStep::Read;  // Io
    platform::SystemError system;  // Io: the failure; CleanupFailed: the clean-up's
    std::shared_ptr<const PreferencesError> cause;  // CleanupFailed: what caused the clean-up

    static PreferencesError text(std::string message);
    static PreferencesError io(PreferencesIoStep step, platform::SystemError system);
    static PreferencesError changed_elsewhere();
    static PreferencesError other_instance_saving();
    static PreferencesError cleanup_failed(PreferencesError cause, platform::SystemError cleanup);

    friend bool operator==(const PreferencesError& a, const PreferencesError& b);
};

// The operation word of an Io step, as its text shows it ("read", "inspect", …).
const char* preferences_io_operation_word(PreferencesIoStep step);

// The error's text:
//   Message              the text itself
//   Io                   "Could not " + operation word + " preferences: " + system error
//   ChangedElsewhere     "Preferences changed in another instance. Reload before saving."
//   OtherInstanceSaving  "Another instance is saving preferences. Try again shortly."
//   CleanupFailed        the cause's text + " Temporary-file cleanup also failed: " + error
std::string fmt_preferences_error(const PreferencesError& error);

// The error of a document that the writer could not encode:
// "Could not encode preferences: " + the writer's text.
PreferencesError format_preferences_error(std::string encoder_error);

}  // namespace morvel
