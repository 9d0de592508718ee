/*
 * Builds the view the login window draws from and, after drawing, turns the actions it recorded
 * into changes of the application state. Nothing signs in here: sign-ins, sign-outs and connection
 * changes are appended to the frame's collaboration commands, in the order they are meant to take
 * effect. The helpers that can refuse return an optional text, where an empty optional means there
 * is nothing to report, and apply_login_actions puts such texts into the login form's failure
 * field. The view handed back with the actions is the one built for the same frame.
 */
#include "ui/window/login_outcomes.hpp"

#include <string>
#include <string_view>

#include "app/authentication/identity_settings.hpp"
#include "app/authentication/sign_in_failure.hpp"
#include "app/collaboration/service_transport.hpp"
#include "support/text_rules.hpp"
#include "ui/window/login_view.hpp"

namespace morvel::ui {

namespace {

bool preferences_ready(const PreferencesStoreState& store) {
    return store.settled && !store.worker;
}

CollaborationCommand sign_in_command(bool google) {
    if (google)
        return collaboration_command::SignInWithGoogle{};
    return collaboration_command::SignIn{};
}

// Checks and stores the organization server, then asks for the new connection and a
// sign-in. The refusal text, if any.
std::optional<std::string> connect_self_hosted(AppState& app, const LoginView& view,
                                               const login_action::ConnectSelfHosted& a) {
    // Each refusal from here down to the save returns before preferences are written or a command
    // is queued, so a refused form leaves the connection as it was.
    if (app.environment_overrides_active)
        return kManagedConnectionText;
    if (view.sign_in_pending())
        return kSignInStillRunningText;
    // The texts are checked as typed, before trimming, so a control character at either end is
    // refused and not quietly trimmed away. When several fields are at fault, the first in this
    // order is named.
    const std::pair<std::string_view, const std::string*> fields[] = {
        {"Server URL", &a.service_url},
        {"Identity issuer", &a.issuer},
        {"Public client ID", &a.client_id},
    };
    for (const auto& [label, text] : fields) {
        if (has_control_character(*text))
            return std::string(label) + " cannot contain control characters.";
    }
    // The trimmed copies are what is checked, saved and applied from here on; a field of blanks
    // alone therefore counts as missing.
    const std::string url(trim_unicode_white_space(a.service_url));
    const std::string issuer(trim_unicode_white_space(a.issuer));
    const std::string client_id(trim_unicode_white_space(a.client_id));
    if (url.empty())
        return kServerUrlMissingText;
    if (issuer.empty() || client_id.empty())
        return kIdentityMissingText;
    // The trimmed url is what gets saved and queued; the validated origin's text serves only the
    // comparison with the address in force below.
    const auto origin = validate_service_origin(url);
    if (!origin)
        return format_service_error(origin.error());
    if (auto identity = build_identity_settings(issuer, client_id); !identity)
        return std::string(sign_in_failure_text(identity.error()));

    std::optional<std::string> notice;
    // Saving precedes queueing, so a save error ends the attempt with no command sent. NotSaved is
    // milder: it leaves a notice to return, and the connection and sign-in still go ahead.
    const auto saved = save_server_connection(app.preferences_store, app.login,
                                              ServerConnectionChange{url, issuer, client_id});
    if (!saved)
        return saved.error();
    if (*saved == ConnectionSaveOutcome::NotSaved)
        notice = kServerNotSavedText;

    // What is in force already is not applied again: applying resets the collaboration state,
    // and the reset's sign-out message would refuse the sign-in queued after it.
    CollaborationCommands& commands = app.frame.collaboration_commands;
    const auto& address = app.collaboration_reads.service_address;
    const bool address_in_force = address && address->text == origin->text;
    if (!address_in_force)
        commands.push_back(collaboration_command::ApplyServiceAddress{url});
    const auto& identity = app.identity.settings;
    const bool identity_in_force =
        identity && identity->issuer == issuer && identity->client_id == client_id;
    if (!identity_in_force)
        commands.push_back(collaboration_command::ApplyIdentitySettings{issuer, client_id});
    // Signed in to this very server with these settings: the session in force is what the
    // operator asked for, and the window closes as after a completed sign-in (a sign-in would
    // only be refused while the session lasts).
    if (address_in_force && identity_in_force && app.identity.signed_in_session) {
        // A notice keeps the window open, since closing it would take the text out of sight.
        if (!notice)
            app.login_prompt_pending = false;
        return notice;
    }
    // Queued last, so that the new address and identity settings stand before the sign-in in the
    // list.
    commands.push_back(sign_in_command(a.google));
    return notice;
}

std::optional<std::string> set_skip_launch_sign_in(AppState& app, bool skip) {
    PreferencesStoreState& store = app.preferences_store;
    if (!preferences_ready(store))
        return kPreferencesBusyForLoginText;
    // The draft copies the whole stored preferences and changes one flag, so the other settings
    // are saved back as they were. If the flag already has the wanted value, no save is started.
    Preferences draft = store.stored->preferences;
    if (draft.server_connection.skip_launch_sign_in == skip)
        return std::nullopt;
    draft.server_connection.skip_launch_sign_in = skip;
    if (auto started = save_preferences(store, std::move(draft)); !started)
        return started.error();
    return std::nullopt;
}

}  // namespace

bool login_window_wanted(const AppState& app) {
    return app.login_prompt_pending && !app.connection_form_stale &&
           !app.monitor_set.window_closing;
}

LoginView build_login_view(const AppState& app) {
    LoginView view;
    const PreferencesStoreState& store = app.preferences_store;
    // This flag follows the issuer currently in the form; the flag for the configured server is
    // filled separately by fill_login_view_session.
    view.self_hosted_google_available =
        is_google_broker_issuer(app.login.form.issuer, app.monitor_set.environment);
    view.managed_environment = app.environment_overrides_active;
    view.skip_launch_sign_in = store.stored->preferences.server_connection.skip_launch_sign_in;
    view.preferences_ready = preferences_ready(store);
    view.closing = app.monitor_set.window_closing;
    fill_login_view_session(view, app);
    return view;
}

// A passing refusal is recognised by its exact text, so these two constants must reach the failure
// field unaltered. With other wording the message would stay until a later action replaces it.
bool login_refusal_outlived(const std::optional<std::string>& failure, const LoginView& view) {
    if (!failure)
        return false;
    if (*failure == kSignInStillRunningText)
        return !view.sign_in_pending();
    if (*failure == kPreferencesBusyForLoginText)
        return view.preferences_ready;
    return false;
}

void apply_login_actions(AppState& app, const LoginView& view, const LoginActions& actions) {
    LoginForm& form = app.login.form;
    // Done before the closing check and without needing an action, so an outdated refusal goes
    // away in a frame where nothing was clicked.
    if (login_refusal_outlived(form.failure, view))
        form.failure.reset();
    if (app.monitor_set.window_closing)
        return;
    CollaborationCommands& commands = app.frame.collaboration_commands;
    for (const LoginAction& action : actions) {
        // What the window's sign-in and cancel commands meet is said in the window.
        if (!std::holds_alternative<login_action::Close>(action) &&
            !std::holds_alternative<login_action::SetSkipLaunchSignIn>(action))
            note_refusal_origin(app.collaboration_view, CollaborationWindow::Login);
        if (const auto* connect = std::get_if<login_action::ConnectSelfHosted>(&action)) {
            // Assigned even when empty, so a successful connect clears the previous failure; the
            // notice about an unsaved server also ends up in this field.
            form.failure = connect_self_hosted(app, view, *connect);
        } else if (const auto* trial = std::get_if<login_action::SignInTrial>(&action)) {
            form.failure.reset();
            ServerSwitchContext context;
            context.environment_overrides_active = app.environment_overrides_active;
            context.sign_in_worker_recorded = view.sign_in_pending();
            // An empty text means that the switch is allowed.
            const std::string_view refusal = check_server_switch_allowed(context);
            if (!refusal.empty())
                form.failure = std::string(refusal);
            else
                commands.push_back(sign_in_command(trial->google));
        } else if (const auto* configured =
                       std::get_if<login_action::SignInConfigured>(&action)) {
            // The server stays the same here, so the switch check of the trial branch is not made.
            form.failure.reset();
            commands.push_back(sign_in_command(configured->google));
        } else if (std::holds_alternative<login_action::CancelSignIn>(action)) {
            // Cancelling is expressed as a sign-out command and leaves the form's failure text
            // alone.
            commands.push_back(collaboration_command::SignOut{});
        } else if (std::holds_alternative<login_action::Close>(action)) {
            form.failure.reset();
            app.login_prompt_pending = false;
        } else if (const auto* skip = std::get_if<login_action::SetSkipLaunchSignIn>(&action)) {
            // Only a refusal overwrites the failure; a successful change leaves an earlier message
            // standing.
            if (std::optional<std::string> refusal = set_skip_launch_sign_in(app, skip->skip))
                form.failure = std::move(refusal);
        }
    }
}

}  // namespace morvel::ui
