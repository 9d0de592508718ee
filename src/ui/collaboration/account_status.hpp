// The small pieces every account screen draws: the account status lines, the sign-in error
// line, the sign-in buttons, the Google mark, the server kind badge and the "Server quotas"
// heading. None talks to the service: a button gives a CollaborationCommand that the calling
// screen appends to the frame's list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/authentication/pending_sign_in.hpp"
#include "app/collaboration/collaboration_command.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/service_error.hpp"

namespace morvel::ui {

inline constexpr char kContinueWithGoogleText[] = "Continue with Google";
inline constexpr char kCancelSignInText[] = "Cancel sign-in";
inline constexpr char kGoogleLogoTextureName[] = "google-sign-in-logo";
inline constexpr int kGoogleLogoSide = 40;

// The principal the service verified for the signed-in account.
struct VerifiedPrincipal {
    std::string principal_id;
    std::string issuer;
    std::string subject;
};

// What the status lines read of the collaboration reads.
struct AccountFacts {
    bool session_present = false;  // the service accepted the sign-in
    std::optional<VerifiedPrincipal> principal;
    std::optional<ServiceError> principal_error;
};

enum class AccountStatusLine : std::uint8_t { Verified, VerificationPending, NotSignedIn };
AccountStatusLine account_status_line(const AccountFacts& facts);

// "Verified account" with the subject and the "Account details" section; "Signed in · Service
// account verification pending" with the principal check's error; or "Not signed in".
void show_account_status(const AccountFacts& facts);

// The sign-in error line's text: the notice, else the failed status's text, else none.
std::optional<std::string_view> sign_in_error_text(const std::optional<std::string>& notice,
                                                   const SignInStatus* status);
void show_sign_in_error(const std::optional<std::string>& notice, const SignInStatus* status);

// The account message a signed-out view shows under its sign-in error line
// (account_message_outside_windows), except the failed sign-in's own text: the failure is
// written to the account message too, and the sign-in error line already says it (or shows
// the notice that hides it).
std::optional<std::string_view> account_message_beside_sign_in_error(
    const CollaborationViewState& view, const SignInStatus* status);

// "Sign in" (or "Sign in again" after a failure) and, when `google_offered` (the identity
// settings have an account-linking address), "Continue with Google" with the mark, whose
// texture `logo_slot` keeps; Google wins when both were clicked in one frame.
std::optional<CollaborationCommand> show_sign_in_actions(std::uint32_t& logo_slot,
                                                         bool google_offered, bool enabled,
                                                         bool failed_before);

// The one button that fits the state, decided in this order.
struct SignInButtonCase {
    enum class Kind : std::uint8_t { CancelSignIn, SignInActions, SignOut };
    Kind kind;
    bool failed_before = false;
    friend bool operator==(const SignInButtonCase&, const SignInButtonCase&) = default;
};
SignInButtonCase sign_in_button_case(bool session_present, const SignInStatus* status);
std::optional<CollaborationCommand> sign_in_or_out_button(std::uint32_t& logo_slot,
                                                          bool google_offered,
                                                          bool session_present,
                                                          const SignInStatus* status,
                                                          bool enabled);

// The Google mark's unmultiplied RGBA pixels, 40 × 40, row by row.
const std::array<std::uint8_t, kGoogleLogoSide * kGoogleLogoSide * 4>& google_logo_pixels();
// The mark's texture, registered under kGoogleLogoTextureName on first use and kept in `slot`
// (0 until then); later calls give the same texture.
ImTextureID google_logo_texture(std::uint32_t& slot);

// A colour multiplied by a factor, alpha included (premultiplied): channel × f + 0.5, cut to
// an integer and kept within 0..255.
struct PremultipliedColour {
    int r, g, b, a;
    friend bool operator==(const PremultipliedColour&, const PremultipliedColour&) = default;
};
PremultipliedColour multiplied_colour(ImU32 opaque, double factor);

struct ServerKindBadgeLook {
    std::string_view text;
    ImU32 colour;
    PremultipliedColour stroke;  // the colour × 0.45
    PremultipliedColour fill;    // the colour × 0.14
};
// "Organization Server" in the accent for an organization server, else "Trial Server" in amber.
ServerKindBadgeLook server_kind_badge_look(bool organization);
void server_kind_badge(bool organization);

// "Server quotas" in "Inter Medium" 13 points, then the badge.
void show_server_quotas_heading(bool organization);

// A button "Continue with Google": white text at `points`, fill RGB 19,19,20, stroke 1 point
// RGB 142,145,143, the given corner radius and minimum height, the mark before the text when
// `logo` is given. True when clicked.
bool google_sign_in_button(float points, float corner_radius, float min_height,
                           std::optional<ImTextureID> logo);

}  // namespace morvel::ui
