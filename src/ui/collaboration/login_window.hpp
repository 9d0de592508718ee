// The login window: a modal card with the header, the managed-environment box or the service
// choice with the server form, and the footer with "Continue Offline (Free Local Monitor)" and
// "Skip login window at startup". It reads the frame's LoginView, edits the LoginForm's texts
// and server choice, and reports everything else as LoginAction values that the dialog host
// applies after drawing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <imgui.h>

#include "app/authentication/pending_sign_in.hpp"
#include "app/shell/collaboration/login_window_state.hpp"

namespace morvel::ui {

inline constexpr char kSkipLoginWindowText[] = "Skip login window at startup";
inline constexpr char kContinueOfflineText[] = "Continue Offline (Free Local Monitor)";
inline constexpr char kSelfHostedChoiceText[] = "Organization Server (Self-Hosted)";
inline constexpr char kTrialChoiceText[] = "Morvel Trial Server";
inline constexpr char kSignInToConfiguredText[] = "Sign in to configured server";
inline constexpr char kSignInPendingText[] = "Complete sign-in in your browser\u2026";

// What the host knows of the frame, read by the window.
struct LoginView {
    std::optional<std::string> sign_in_notice;
    std::optional<std::string> service_address;  // the address the client uses
    std::optional<SignInStatus> sign_in_status;
    bool signed_in = false;
    bool trial_endpoint_built_in = false;  // no trial endpoint is built into this program
    bool trial_google_available = false;
    bool self_hosted_google_available = false;
    bool configured_google_available = false;
    bool managed_environment = false;
    bool skip_launch_sign_in = false;  // the saved value
    bool preferences_ready = false;    // loaded, and no load or save runs
    bool closing = false;
    // The refusal line of the window's last action: a browser that could not open the sign-in
    // address, a connection the service refused.
    std::optional<std::string> refusal_line;

    bool sign_in_pending() const {
        return sign_in_status && sign_in_status->kind == SignInStatus::Kind::InProgress;
    }
};

// What the operator asked for, one value per action.
namespace login_action {
struct ConnectSelfHosted {
    std::string service_url;  // the form's texts as typed
    std::string issuer;
    std::string client_id;
    bool google = false;
    friend bool operator==(const ConnectSelfHosted&, const ConnectSelfHosted&) = default;
};
struct SignInTrial {
    bool google = false;
    friend bool operator==(const SignInTrial&, const SignInTrial&) = default;
};
struct SignInConfigured {
    bool google = false;
    friend bool operator==(const SignInConfigured&, const SignInConfigured&) = default;
};
struct CancelSignIn {
    friend bool operator==(const CancelSignIn&, const CancelSignIn&) = default;
};
struct Close {
    friend bool operator==(const Close&, const Close&) = default;
};
struct SetSkipLaunchSignIn {
    bool skip = false;
    friend bool operator==(const SetSkipLaunchSignIn&, const SetSkipLaunchSignIn&) = default;
};
}  // namespace login_action

using LoginAction =
    std::variant<login_action::ConnectSelfHosted, login_action::SignInTrial,
                 login_action::SignInConfigured, login_action::CancelSignIn, login_action::Close,
                 login_action::SetSkipLaunchSignIn>;
using LoginActions = std::vector<LoginAction>;

// The card's content width and the server form's greatest height, in points.
float login_content_width(float screen_width);    // min(560, max(320, width − 48))
float login_form_max_height(float screen_height);  // max(120, height − 210)

// Which controls the view allows.
struct LoginControls {
    bool service_choice_enabled;   // no sign-in pending and not closing
    bool footer_close_enabled;     // the same
    const char* footer_close_label;  // "Close" when signed in
    bool skip_box_enabled;         // preferences ready and not closing
    bool managed_sign_in_shown;    // no sign-in pending, not signed in, address known
    bool trial_sign_in_enabled;    // only with a built-in trial endpoint
    bool trial_google_shown;
    friend bool operator==(const LoginControls&, const LoginControls&) = default;
};
LoginControls login_controls(const LoginView& view);

// The managed-environment box's notice.
std::string managed_environment_notice(const LoginView& view);

// The failure line: the form's failure, else the view's sign_in_notice, else the failed
// status's text; none when none exists.
std::optional<std::string_view> login_failure_text(const LoginForm& form, const LoginView& view);

// Which button of a sign-in row was clicked; Google wins when both were.
enum class SignInRowClick : std::uint8_t { None, Primary, Google };
SignInRowClick sign_in_row_click(bool primary_clicked, bool google_clicked);

// A service choice button's colours (the chosen one's fill is premultiplied 12,32,27,41,
// given here in straight alpha).
struct ServerChoiceLook {
    ImU32 text;
    ImU32 fill;
    ImU32 stroke;
    friend bool operator==(const ServerChoiceLook&, const ServerChoiceLook&) = default;
};
ServerChoiceLook server_choice_look(bool chosen);

// A click on a service choice button: the other server is chosen and the failure cleared;
// the chosen one changes nothing.
void choose_server(LoginForm& form, bool self_hosted);

// The window's body, drawn inside the host's card `content_width` wide.
void show_login_window(const LoginView& view, LoginForm& form, LoginActions& actions,
                       float form_max_height);

// One row: the primary action button with `label` and, with `google`, "Continue with Google"
// beside it; both follow `enabled`.
SignInRowClick show_sign_in_button_row(const char* label, bool enabled, bool google);

// The sign-in status row: the spinner and "Complete sign-in in your browser…", left to right.
void show_login_window_status();
// The status row, and "Cancel sign-in" below it, enabled unless `disabled`; true when it was
// clicked (the caller records what follows).
bool show_cancel_sign_in_button(bool disabled);

void show_failure_label(const LoginForm& form, const LoginView& view);

// The server form inside the scroll area: the pending row, or the self-hosted or trial form;
// then the failure line.
void show_server_sign_in_form(const LoginView& view, LoginForm& form, LoginActions& actions);

// A caption in "Inter Medium" 12 points and 3 points below it a text field of the full width
// with the placeholder, the widget id and a limit in characters; input only when enabled.
bool show_login_field_row(std::string_view caption, std::string& text, const char* placeholder,
                          const char* widget_id, std::size_t character_limit, bool enabled);

}  // namespace morvel::ui
