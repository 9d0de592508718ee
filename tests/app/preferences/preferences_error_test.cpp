/*
 * Pins the exact sentences shown for preferences errors. Each row builds an error through one of
 * the factory functions and compares the formatted text, so rewording a message means changing
 * this table too. For file errors the step chooses the first half of the sentence and the system
 * text supplies the second.
 */
#include "app/preferences/preferences_error.hpp"

#include <gtest/gtest.h>

namespace morvel {
namespace {

// The code 5 is the same in each row and appears in none of the expected texts: only the message
// string reaches the user.
platform::SystemError system_error(std::string text) {
    return {platform::SystemErrorKind::Other, 5, std::move(text)};
}

// The system text comes without a full stop and the formatter adds one, so "e" ends as "e.". A
// failed cleanup keeps the original error as a complete sentence and appends its own after it, so
// the first cause is still readable.
TEST(PreferencesError, Texts) {
    const struct {
        PreferencesError error;
        const char* text;
    } cases[] = {
        {PreferencesError::text("Select a supported baud rate."), "Select a supported baud rate."},
        {PreferencesError::io(PreferencesIoStep::Read, system_error("Input/output error")),
         "Could not read preferences: Input/output error."},
        {PreferencesError::io(PreferencesIoStep::Inspect, system_error("e")),
         "Could not inspect preferences: e."},
        {PreferencesError::io(PreferencesIoStep::CreateDirectory, system_error("e")),
         "Could not create the directory for preferences: e."},
        {PreferencesError::io(PreferencesIoStep::OpenLock, system_error("e")),
         "Could not open the lock for preferences: e."},
        {PreferencesError::io(PreferencesIoStep::Lock, system_error("e")),
         "Could not lock preferences: e."},
        {PreferencesError::io(PreferencesIoStep::CreateTemporary, system_error("e")),
         "Could not create a temporary file for preferences: e."},
        {PreferencesError::io(PreferencesIoStep::Save, system_error("e")),
         "Could not save preferences: e."},
        {PreferencesError::changed_elsewhere(),
         "Preferences changed in another instance. Reload before saving."},
        {PreferencesError::other_instance_saving(),
         "Another instance is saving preferences. Try again shortly."},
        {PreferencesError::cleanup_failed(
             PreferencesError::io(PreferencesIoStep::Save, system_error("No space left on device")),
             system_error("Permission denied")),
         "Could not save preferences: No space left on device. Temporary-file cleanup also "
         "failed: Permission denied."},
        {format_preferences_error("path contains invalid UTF-8 characters"),
         "Could not encode preferences: path contains invalid UTF-8 characters."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmt_preferences_error(c.error), c.text);
    }
    // An encoding failure has the kind Message, so code that branches on the kind cannot tell it
    // apart from other errors of that kind.
    EXPECT_EQ(format_preferences_error("x").kind, PreferencesError::Kind::Message);
}

}  // namespace
}  // namespace morvel
