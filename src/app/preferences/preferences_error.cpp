/*
 * Builds, compares and words the errors of loading and saving preferences. Each factory sets the
 * kind and just the fields that kind uses, and comparison and formatting both switch on the kind
 * to know which fields count. A cleanup failure wraps the earlier error, so both operations
 * recurse into it.
 */
#include "app/preferences/preferences_error.hpp"
#include "support/text_helpers.hpp"

namespace morvel {

PreferencesError PreferencesError::text(std::string message) {
    PreferencesError e;
    e.kind = Kind::Message;
    e.message = std::move(message);
    return e;
}

PreferencesError PreferencesError::io(PreferencesIoStep step, platform::SystemError system) {
    PreferencesError e;
    e.kind = Kind::Io;
    e.step = step;
    e.system = std::move(system);
    return e;
}

PreferencesError PreferencesError::changed_elsewhere() {
    PreferencesError e;
    e.kind = Kind::ChangedElsewhere;
    return e;
}

PreferencesError PreferencesError::other_instance_saving() {
    PreferencesError e;
    e.kind = Kind::OtherInstanceSaving;
    return e;
}

PreferencesError PreferencesError::cleanup_failed(PreferencesError cause,
                                                  platform::SystemError cleanup) {
    PreferencesError e;
    e.kind = Kind::CleanupFailed;
    e.system = std::move(cleanup);
    // The first error lives behind a pointer because a type cannot contain itself by value; being
    // const, it can be shared between copies of the outer error.
    e.cause = std::make_shared<const PreferencesError>(std::move(cause));
    return e;
}

bool operator==(const PreferencesError& a, const PreferencesError& b) {
    if (a.kind != b.kind) {
        return false;
    }
    // Only the fields that belong to the kind are compared; the two kinds without details are
    // equal as soon as the kinds match.
    switch (a.kind) {
        case PreferencesError::Kind::Message:
            return a.message == b.message;
        case PreferencesError::Kind::Io:
            return a.step == b.step && a.system == b.system;
        case PreferencesError::Kind::ChangedElsewhere:
        case PreferencesError::Kind::OtherInstanceSaving:
            return true;
        case PreferencesError::Kind::CleanupFailed:
            if (!(a.system == b.system)) {
                return false;
            }
            // Guards the dereference below: with a null on either side, the errors are equal only
            // if both causes are null.
            if (!a.cause || !b.cause) {
                return a.cause == b.cause;
            }
            // Compares contents and not pointers, so separately built errors with the same cause
            // are equal.
            return *a.cause == *b.cause;
    }
    return false;
}

// Each phrase has to fit between "Could not " and " preferences: ", as in "Could not create the
// directory for preferences: ".
const char* preferences_io_operation_word(PreferencesIoStep step) {
    switch (step) {
        case PreferencesIoStep::Read:
            return "read";
        case PreferencesIoStep::Inspect:
            return "inspect";
        case PreferencesIoStep::CreateDirectory:
            return "create the directory for";
        case PreferencesIoStep::OpenLock:
            return "open the lock for";
        case PreferencesIoStep::Lock:
            return "lock";
        case PreferencesIoStep::CreateTemporary:
            return "create a temporary file for";
        case PreferencesIoStep::Save:
            return "save";
    }
    return "read";
}

std::string fmt_preferences_error(const PreferencesError& error) {
    switch (error.kind) {
        case PreferencesError::Kind::Message:
            return error.message;
        case PreferencesError::Kind::Io:
            return as_sentence(std::string("Could not ") +
                               preferences_io_operation_word(error.step) +
                               " preferences: " + error.system.text);
        case PreferencesError::Kind::ChangedElsewhere:
            return "Preferences changed in another instance. Reload before saving.";
        case PreferencesError::Kind::OtherInstanceSaving:
            return "Another instance is saving preferences. Try again shortly.";
        case PreferencesError::Kind::CleanupFailed: {
            // The cause is worded in full first. For OtherInstanceSaving the text begins "Another
            // instance is saving preferences. Try again shortly. Temporary-file cleanup also
            // failed: ".
            std::string first = error.cause ? fmt_preferences_error(*error.cause) : std::string();
            return as_sentence(first + " Temporary-file cleanup also failed: " + error.system.text);
        }
    }
    return error.message;
}

// Wraps the encoder's message as plain text, so the result has kind Message and is later shown as
// it stands.
PreferencesError format_preferences_error(std::string encoder_error) {
    return PreferencesError::text(
        as_sentence("Could not encode preferences: " + std::move(encoder_error)));
}

}  // namespace morvel
