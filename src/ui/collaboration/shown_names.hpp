// The names the collaboration screens show for people. Every screen that shows a person (the
// account menu and card, the account status, member cards and rosters, participants,
// teammates) takes the text from here: a name that looks like an opaque identifier, or is
// too long to be a name, is never shown; the caller's fallback is shown instead.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/collaboration/administration_scope.hpp"
#include "app/wire/administration/administration_items.hpp"

namespace morvel {
struct AppState;
}

namespace morvel::ui {

// The fallbacks.
inline constexpr std::string_view kTeamMemberName = "Team member";
inline constexpr std::string_view kYourAccountName = "Your account";
inline constexpr std::string_view kMorvelAccountName = "Morvel account";
inline constexpr std::string_view kYouLabel = "You";

// Longer texts (in characters) are never shown as a name; shorter ones from this length on
// are when they hold a character besides hexadecimal digits and "-".
inline constexpr std::size_t kShownNameMaxChars = 80;
inline constexpr std::size_t kIdentifierMinChars = 20;

// A text of 20 characters or more made only of hexadecimal digits (either case) and "-", or
// any text longer than 80 characters.
bool looks_like_identifier(std::string_view text);

// The text, or `fallback` when it looks like an identifier.
std::string shown_name(std::string_view text, std::string_view fallback);

// "Member · " and the last 8 characters of the id (the whole id when it is shorter).
std::string unnamed_principal_label(std::string_view principal_id);

// The signed-in identity: the verified principal and the issuer and subject it signed in as.
struct SignedInPerson {
    std::string principal_id;
    std::string issuer;
    std::string subject;
};

// The member is the signed-in user: principal id, issuer and subject all equal.
bool is_signed_in_member(const SignedInPerson* identity, const OrganizationMember& member);

// The two names recorded for the signed-in account (e-mail and display name); present only
// when the verified account is the signed-in identity.
struct SignedInAccountNames {
    std::optional<std::string> email;
    std::optional<std::string> display_name;
};

// A member's label: the signed-in user's recorded name (display name, else e-mail); the name
// the service gave (its e-mail); the subject unless it looks like an identifier; "Your
// account" for the signed-in user; else unnamed_principal_label. Names that look like an
// identifier give way to "Your account" or "Team member".
std::string member_label(const SignedInPerson* identity, const SignedInAccountNames* names,
                         const OrganizationMember& member);

// What principal_display_label needs: the own principal id, the signed-in identity with its
// names, and the loaded organization members.
struct PersonLabelContext {
    std::optional<std::string> own_principal_id;
    std::optional<SignedInPerson> identity;
    std::optional<SignedInAccountNames> names;
    std::span<const OrganizationMember> members;
};

// "You" for the own principal; the member_label of a loaded member; else
// unnamed_principal_label.
std::string principal_display_label(const PersonLabelContext& context,
                                    std::string_view principal_id);

// The context as the application state gives it this frame. The members span points into
// `app` and holds for the frame. With `organization` (a recording's), the loaded members are
// taken only while the administration data belongs to the current account and its loaded
// scope is that organization's; otherwise the context names nobody from them.
PersonLabelContext person_label_context(const AppState& app,
                                        std::optional<std::string_view> organization = {});

// Whether members loaded for `page_scope`, under administration data that is (or is not) of
// the current account, may name the people of a recording of `organization`.
bool loaded_members_name_organization(bool administration_current,
                                      const std::optional<AdministrationScope>& page_scope,
                                      std::string_view organization);

}  // namespace morvel::ui
