/*
 * Draws the account menu and the account card from a ConnectionFacts value and turns clicks into
 * commands appended to the caller's list; nothing here signs in or out by itself. The menu is a
 * header in a height-limited child, a sign-in button while there is no session, and then its
 * entries. The card uses the same button with or without a session. The browser sign-in supplies
 * the shown name only when its identity is the verified principal; otherwise the principal's
 * subject does.
 */
#include "ui/collaboration/account_menu.hpp"

#include <imgui.h>

#include <algorithm>

#include "ui/collaboration/shown_names.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/layout_rows.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

namespace {

constexpr float kHeaderMaxHeight = 100.0f;
constexpr float kHeaderLeastScrolled = 64.0f;

const SignInStatus* status_of(const ConnectionFacts& facts) {
    return facts.sign_in_status ? &*facts.sign_in_status : nullptr;
}

void queue(CollaborationCommands& commands, CollaborationCommand command) {
    commands.push_back(std::move(command));
}

void show_account_menu_header_scroll(const ConnectionFacts& facts) {
    // The toolkit has no self-sizing child: the area takes its content's height of the last
    // frame, kept in the window's storage.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The key and the storage are taken before BeginChild. Inside the child both would belong to
    // the child window, and the stored height would not be found next frame.
    const ImGuiID key = ImGui::GetID("##account_menu_header_height");
    // With nothing stored yet the height is the limit, 100. Content measured at 140 keeps the
    // child at 100 and scrolls; content measured at 50 shrinks it to 50 on the next frame.
    const float last = storage->GetFloat(key, kHeaderMaxHeight);
    const float height = last > kHeaderMaxHeight ? kHeaderMaxHeight : last;
    ImGui::BeginChild("##account_menu_header",
                      ImVec2(ImGui::GetContentRegionAvail().x,
                             last > kHeaderMaxHeight ? std::max(height, kHeaderLeastScrolled)
                                                     : height),
                      false);
    show_account_menu_header(facts);
    // The cursor stands one item spacing below the last item, so that spacing is taken off. This
    // must be read before EndChild, while the cursor is still the child's.
    keep_child_content_height(*storage, key,
                              ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
    ImGui::EndChild();
}

}  // namespace

// Issuer and subject must both agree, because a subject is unique only within its issuer. A null
// status never matches.
bool identity_matches_account(const SignInStatus* status, const VerifiedPrincipal& principal) {
    return status && status->kind == SignInStatus::Kind::SignedIn &&
           status->identity.issuer == principal.issuer &&
           status->identity.subject == principal.subject;
}

AccountName account_display_name(const SignInStatus* status, const VerifiedPrincipal& principal) {
    if (identity_matches_account(status, principal)) {
        const SignedInIdentity& identity = status->identity;
        if (identity.display_name) {
            AccountName result{shown_name(*identity.display_name, kMorvelAccountName),
                               std::nullopt};
            // An e-mail equal to the display name would only show the same text twice, so it gives
            // no caption.
            if (identity.email && *identity.email != *identity.display_name)
                result.caption = identity.email;
            return result;
        }
        if (identity.email)
            return {shown_name(*identity.email, kMorvelAccountName), std::nullopt};
    }
    return {shown_name(principal.subject, kMorvelAccountName), std::nullopt};
}

// A 1920-point screen gives 320 and a 300-point one 252; a 200-point one gives 160, since 152 is
// below the floor.
float account_menu_width(float screen_width) {
    return std::min(320.0f, std::max(160.0f, screen_width - 48.0f));
}

void show_account_menu_header(const ConnectionFacts& facts) {
    const AccountFacts& account = facts.account;
    // connection_facts fills the principal without looking at the session, so both are checked. A
    // principal without a session reads as "Not signed in".
    if (!account.principal || !account.session_present) {
        show_account_status(account);
        return;
    }
    ImGui::TextUnformatted("Signed in");
    const AccountName name = account_display_name(status_of(facts), *account.principal);
    add_sized_label(name.name, FontFamily::InterMedium, 16.0f, palette::kLightText);
    if (name.caption)
        small_muted_label(*name.caption);
    if (facts.organization_server)
        server_kind_badge(*facts.organization_server);
}

void show_account_menu(const ConnectionFacts& facts, CollaborationViewState& view, bool disabled,
                       CollaborationCommands& commands, bool& account_view_requested) {
    (void)view;
    ImGui::PushID("account_menu");
    // An empty item fixes the content width. The window adds its padding on both sides, so with a
    // padding of 8 a menu of 320 needs an item of 304.
    ImGui::Dummy(ImVec2(account_menu_width(ImGui::GetIO().DisplaySize.x) -
                            2.0f * ImGui::GetStyle().WindowPadding.x,
                        0.0f));
    show_account_menu_header_scroll(facts);
    menu_separator();
    if (!facts.account.session_present) {
        // This branch runs only without a session, so the button offers sign-in or cancelling one.
        // A plain button leaves its popup open, hence the explicit close.
        if (auto command = sign_in_or_out_button(account_screen_logo_slot(),
                                                 facts.google_offered, false, status_of(facts),
                                                 !disabled)) {
            queue(commands, std::move(*command));
            ImGui::CloseCurrentPopup();
        }
    }
    if (closing_menu_item("Server & Sign-In\u2026", !disabled))
        queue(commands, collaboration_command::OpenLoginWindow{
                            collaboration_command::ServerChoice::KeepSaved});
    if (closing_menu_item("Account & Team", !disabled)) {
        queue(commands, collaboration_command::OpenProfileAccount{});
        account_view_requested = true;
    }
    if (facts.account.session_present && closing_menu_item("Sign out", !disabled))
        queue(commands, collaboration_command::SignOut{});
    ImGui::PopID();
}

void show_account_card_contents(const std::string& name, const std::optional<std::string>& caption) {
    // Nobody is signed in: the title is a sentence, not a name to take initials from.
    avatar_initials_badge("");
    ImGui::SameLine(0.0f, 13.0f);
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3.0f));
    add_sized_label(name, FontFamily::InterBold, 19.0f, palette::kLightText);
    if (caption)
        small_muted_label(*caption);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

void show_account_card_actions(CollaborationCommands& commands, const ConnectionFacts& facts,
                               bool enabled) {
    ImGui::PushID("account_card_actions");
    // The shared button handles its own disabled state and so stands outside the block below. It
    // offers to cancel a running sign-in even when a session is present.
    if (auto command = sign_in_or_out_button(account_screen_logo_slot(), facts.google_offered,
                                             facts.account.session_present, status_of(facts),
                                             enabled))
        queue(commands, std::move(*command));
    ImGui::BeginDisabled(!enabled);
    if (themed_button("Server & Sign-In\u2026"))
        queue(commands, collaboration_command::OpenLoginWindow{
                            collaboration_command::ServerChoice::KeepSaved});
    if (themed_button("Connection settings"))
        queue(commands, collaboration_command::OpenConnectionSettings{});
    ImGui::EndDisabled();
    ImGui::PopID();
}

void show_connect_organization_server_button(bool organization, bool enabled,
                                             CollaborationCommands& commands) {
    // The badge and, on a trial server, the button share a row that wraps when narrow.
    LayoutRow row(RowFlow::Wrapping);
    server_kind_badge(organization);
    // An organization server shows the badge alone; the button below opens the login window with
    // the self-hosted choice instead of the saved one.
    if (organization)
        return;
    constexpr const char* kConnect = "Connect Organization Server\u2026";
    row_item(button_width(kConnect));
    ImGui::BeginDisabled(!enabled);
    if (themed_button(kConnect))
        queue(commands, collaboration_command::OpenLoginWindow{
                            collaboration_command::ServerChoice::SelfHosted});
    ImGui::EndDisabled();
}

}  // namespace morvel::ui
