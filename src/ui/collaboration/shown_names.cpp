/*
 * Turns account and member records into the text shown for a person. person_label_context collects
 * what is known from the application state, and principal_display_label looks an id up in it,
 * passing a match on to member_label and building a label from the id itself when nobody matches.
 * Display names, e-mails and subjects all go through the identifier test before they are shown, so
 * the choice of a fallback is made along the way and not by the caller of the label functions.
 */
#include "ui/collaboration/shown_names.hpp"

#include <algorithm>

#include "app/shell/app_state.hpp"
#include "support/utf8.hpp"

namespace morvel::ui {

namespace {

bool identifier_character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

}  // namespace

bool is_signed_in_member(const SignedInPerson* identity, const OrganizationMember& member) {
    return identity && identity->principal_id == member.principal_id &&
           identity->issuer == member.issuer && identity->subject == member.subject;
}

bool looks_like_identifier(std::string_view text) {
    // Both limits count characters, while the digit test runs over bytes; a multi-byte character
    // fails that test, so a text holding one counts as an identifier only when it exceeds 80
    // characters. A 36-character UUID is an identifier, the 8-character "deadbeef" is not.
    const std::size_t chars = utf8_char_count(text);
    if (chars > kShownNameMaxChars)
        return true;
    return chars >= kIdentifierMinChars &&
           std::all_of(text.begin(), text.end(), identifier_character);
}

std::string shown_name(std::string_view text, std::string_view fallback) {
    return std::string(looks_like_identifier(text) ? fallback : text);
}

std::string unnamed_principal_label(std::string_view principal_id) {
    // Step back over whole characters so that a multi-byte one is never cut.
    std::size_t start = principal_id.size();
    // Each pass steps back one byte, then over continuation bytes (10xxxxxx) to the start of the
    // character. For "abcdefghijkl" `start` goes from 12 to 4 and leaves "efghijkl"; a shorter id
    // stops at 0 and stays whole.
    for (int kept = 0; start > 0 && kept < 8; ++kept) {
        --start;
        while (start > 0 && (static_cast<unsigned char>(principal_id[start]) & 0xC0) == 0x80)
            --start;
    }
    return "Member \u00b7 " + std::string(principal_id.substr(start));
}

std::string member_label(const SignedInPerson* identity, const SignedInAccountNames* names,
                         const OrganizationMember& member) {
    const bool you = is_signed_in_member(identity, member);
    if (you && names) {
        // A display name that is present settles the label: if it looks like an identifier the
        // result is "Your account", and the e-mail is not tried.
        if (names->display_name)
            return shown_name(*names->display_name, kYourAccountName);
        if (names->email)
            return shown_name(*names->email, kYourAccountName);
    }
    if (member.email)
        return shown_name(*member.email, you ? kYourAccountName : kTeamMemberName);
    // Tested directly instead of through shown_name, because a rejected subject has to fall
    // through to the choices below.
    if (!member.subject.empty() && !looks_like_identifier(member.subject))
        return member.subject;
    if (you)
        return std::string(kYourAccountName);
    return unnamed_principal_label(member.principal_id);
}

std::string principal_display_label(const PersonLabelContext& context,
                                    std::string_view principal_id) {
    // Comes before the member search so that the own principal reads "You" even when it is also
    // among the loaded members.
    if (context.own_principal_id && *context.own_principal_id == principal_id)
        return std::string(kYouLabel);
    for (const OrganizationMember& member : context.members) {
        if (member.principal_id == principal_id) {
            return member_label(context.identity ? &*context.identity : nullptr,
                                context.names ? &*context.names : nullptr, member);
        }
    }
    return unnamed_principal_label(principal_id);
}

PersonLabelContext person_label_context(const AppState& app,
                                        std::optional<std::string_view> organization) {
    PersonLabelContext context;
    const auto& principal = app.collaboration_reads.principal;
    if (principal) {
        context.own_principal_id = principal->principal_id;
        const SignInStatus& status = app.identity.status;
        if (app.identity.settings && status.kind == SignInStatus::Kind::SignedIn) {
            // The id comes from the verified principal, the issuer and subject from the sign-in
            // status; is_signed_in_member later needs all three to agree.
            context.identity = SignedInPerson{principal->principal_id, status.identity.issuer,
                                              status.identity.subject};
            // The recorded names describe the signed-in account, so they are attached only when
            // the verified principal has the same issuer and subject. Without this check one
            // account's e-mail could label another.
            if (principal->issuer == status.identity.issuer &&
                principal->subject == status.identity.subject) {
                context.names =
                    SignedInAccountNames{status.identity.email, status.identity.display_name};
            }
        }
    }
    const AdministrationState& administration = app.administration;
    // Without an organization the loaded page is taken whatever its scope. The span refers to the
    // page's own items, so replacing that page leaves the context dangling.
    if (administration.members_page &&
        (!organization ||
         loaded_members_name_organization(
             administration_snapshot_current(administration, app.collaboration_reads),
             administration.page_scope, *organization)))
        context.members = administration.members_page->items;
    return context;
}

bool loaded_members_name_organization(bool administration_current,
                                      const std::optional<AdministrationScope>& page_scope,
                                      std::string_view organization) {
    return administration_current && page_scope && page_scope->organization_id == organization;
}

}  // namespace morvel::ui
