// The login window's state between frames: the server form with its typed texts and its
// failure line, the focus it gives back when it closes, and a change of the saved server
// connection that waits for a running preferences load or save.
//
// The window's open flag and the flag that holds it back until the start-up preferences
// answered are the launch flags of AppState (login_prompt_pending, connection_form_stale).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/preferences/preferences.hpp"
#include "app/preferences/preferences_store.hpp"

namespace morvel {

// Shown when a server was applied while the preferences could not take it.
inline constexpr const char* kServerNotSavedText =
    "Preferences are not loaded; this server is used for this launch only and was not saved.";

struct LoginForm {
    std::string service_url;  // the self-hosted texts exactly as typed
    std::string issuer;
    std::string client_id;
    std::optional<std::string> failure;  // the last refusal or failure shown in the window
    bool self_hosted = false;            // the organization server is chosen
};

// The self-hosted server connection to store; each given field replaces the saved one, and
// the mode becomes self-hosted.
struct ServerConnectionChange {
    std::optional<std::string> service_url;
    std::optional<std::string> issuer;
    std::optional<std::string> client_id;

    friend bool operator==(const ServerConnectionChange&, const ServerConnectionChange&) = default;
};

struct LoginWindowState {
    LoginForm form;
    // The widget that had the keyboard focus when the window was first shown.
    bool focus_saved = false;
    std::uint32_t focus_id = 0;
    std::uint32_t focus_window = 0;
    // The Google mark's texture, made on first use (0 until then).
    std::uint32_t google_logo = 0;
    // Waits for the running preferences operation; a later change is merged over it.
    std::optional<ServerConnectionChange> queued_connection_save;
};

// The form filled from the saved connection: the three self-hosted texts and the mode.
void fill_login_form(LoginForm& form, const ServerConnectionPreferences& saved);

// `change` applied to a copy of `saved`.
ServerConnectionPreferences with_connection_change(ServerConnectionPreferences saved,
                                                   const ServerConnectionChange& change);

enum class ConnectionSaveOutcome : std::uint8_t {
    Started,       // a preferences save of the change runs
    Queued,        // it waits for the running preferences operation
    NotSaved,      // the preferences are not loaded: the change was dropped
    AlreadySaved,  // the saved connection holds it: nothing to write
};

// Stores the change: at once when the preferences are loaded and idle, after the running
// load or save otherwise (merged over a change already waiting). A change that the saved
// connection already holds is not written, so one connection saved by the login window and
// then applied by the collaboration commands is written once. The error is the refusal text
// of the check or of the save.
Result<ConnectionSaveOutcome, std::string> save_server_connection(
    PreferencesStoreState& store, LoginWindowState& login, const ServerConnectionChange& change);

// Once no preferences operation runs: the waiting change is saved unless the saved connection
// holds it by then, or, when the preferences ended up not loaded, dropped with
// kServerNotSavedText in the form's failure. A refusal of the save goes to the form's failure
// too.
void flush_queued_connection_save(PreferencesStoreState& store, LoginWindowState& login);

}  // namespace morvel
