/*
 * Draws the connection page and guards changes to the service and identity settings. The facts
 * describe the connection in force, while the view holds the drafts, an optional review and the
 * snapshot the drafts were loaded from. An edit goes from draft to review to a single command, and
 * a change of the live connection on the way throws the drafts and the review away. The drafts
 * must therefore be synchronised before the cards are drawn, and nothing is applied here directly.
 */
#include "ui/collaboration/account_connection.hpp"

#include <imgui.h>

#include <algorithm>
#include <variant>

#include "app/collaboration/service_transport.hpp"
#include "support/text_rules.hpp"
#include "ui/settings/settings_form_rows.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

namespace {

constexpr float kPageMaxWidth = 780.0f;
constexpr char kReviewServiceText[] = "Review connection change\u2026";
constexpr char kReviewIdentityText[] = "Review identity change\u2026";

// The click is held until EndDisabled has run, so the disabled scope is closed on each path. A
// disabled button reports no click, so callers need not test `enabled` again.
bool enabled_button(const char* label, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = themed_button(label);
    ImGui::EndDisabled();
    return clicked;
}

bool trimmed_empty(std::string_view text) { return trim_unicode_white_space(text).empty(); }

// Points into `facts`, so it is valid only as long as they are; null when there is no sign-in
// status.
const SignInStatus* status_of(const ConnectionFacts& facts) {
    return facts.sign_in_status ? &*facts.sign_in_status : nullptr;
}

// A missing status counts as not in progress, so editing is possible before an identity is
// configured.
bool sign_in_in_progress(const ConnectionFacts& facts) {
    return facts.sign_in_status && facts.sign_in_status->kind == SignInStatus::Kind::InProgress;
}

FrameLook account_card_look() {
    return FrameLook{palette::kCardFill, palette::kStroke, 12.0f, ImVec2(12.0f, 12.0f), 0.0f};
}

void show_sign_in_card(CollaborationViewState& view, CollaborationCommands& commands,
                       const ConnectionFacts& facts, bool busy) {
    if (sign_in_in_progress(facts))
        body_label("Complete sign-in in your browser");
    else
        show_account_status(facts.account);
    // The button hands back a command only when it has one to send. It depends on `busy` alone,
    // not on whether editing is allowed, so a sign-in in progress does not disable it here.
    if (auto command = sign_in_or_out_button(account_screen_logo_slot(), facts.google_offered,
                                             facts.account.session_present, status_of(facts),
                                             !busy))
        commands.push_back(std::move(*command));
    show_sign_in_error(view.sign_in_notice, status_of(facts));
    // Refusals that arrive after a sign-in outcome stay visible here, unless a window says them
    // or they are about what another screen shows.
    if (const auto message = account_message_beside_sign_in_error(view, status_of(facts)))
        show_sign_in_error(std::string(*message), nullptr);
}

void show_editor_header(CollaborationViewState& view, bool allowed,
                        const ConnectionFacts& facts) {
    const float width = ImGui::GetContentRegionAvail().x;
    // The edit button belongs to the plain summary; while an edit or a review is open, their own
    // buttons lead out.
    const bool summary = !view.editing && !view.review;
    ImGui::BeginGroup();
    // Keeps 137 points at the right for the edit button, but at least 110 for the text. At width
    // 500 the text wraps 363 points in, and the button starts one item spacing after that.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(width - 137.0f, 110.0f));
    add_sized_label("Connection", FontFamily::InterMedium, 14.0f, palette::kLightText);
    if (facts.organization_server) {
        ImGui::SameLine();
        server_kind_badge(*facts.organization_server);
    }
    add_colored_label(facts.service_address ? *facts.service_address
                                            : "No collaboration service configured",
                      12.0f, palette::kSecondaryText);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    if (summary) {
        ImGui::SameLine(std::max(width - 137.0f, 110.0f) + ImGui::GetStyle().ItemSpacing.x);
        if (enabled_button("Edit connection", allowed)) {
            view.editing = true;
            // Starting a new edit acknowledges the notice that an earlier draft was dropped.
            view.draft_discarded = false;
        }
    }
}

void show_service_editor(CollaborationViewState& view, bool allowed,
                         const ConnectionSnapshot& live, const ConnectionFacts& facts) {
    body_label("Service origin");
    ImGui::BeginDisabled(!allowed);
    limited_text_input("##connection_service_origin", "", view.service_url_draft, 2048,
                       ImGui::GetContentRegionAvail().x);
    ImGui::EndDisabled();
    body_label(kSignsOutText);
    if (trimmed_empty(view.service_url_draft))
        body_label("Enter a service origin.");
    // Blank text is tested separately, although service_draft_differs rejects it too when no
    // service is set: against a configured service, a blank draft would count as a difference.
    const bool reviewable = allowed && !trimmed_empty(view.service_url_draft) &&
                            service_draft_differs(view.service_url_draft, facts.service_address);
    if (enabled_button(kReviewServiceText, reviewable)) {
        view.sign_in_error.reset();
        // Keeps the draft as typed together with the live snapshot, so the review can be dropped
        // if the connection changes before it is applied. Setting it replaces the editors with the
        // review from the next frame.
        view.review = ConfigurationReview{live, ServiceChange{view.service_url_draft}};
    }
    ImGui::SameLine();
    // Not tied to `allowed`: leaving the editor stays possible while other work blocks changes.
    if (themed_button("Cancel connection edit"))
        load_connection_draft(view, facts);
}

void show_identity_section(CollaborationViewState& view, bool allowed,
                           const ConnectionSnapshot& live, const ConnectionFacts& facts) {
    // Text after "##" is not shown but is part of the widget id. A new sign-in attempt, or an
    // identity becoming configured, gives a new id such as "advanced_identity_1_4", so the header
    // forgets that it was open and starts collapsed.
    const std::string header = "Advanced identity##advanced_identity_" +
                               std::to_string(live.identity_configured ? 1 : 0) + "_" +
                               std::to_string(live.sign_in_attempt);
    if (!ImGui::CollapsingHeader(header.c_str()))
        return;
    body_label("Use the public identity configuration supplied by your organization.");
    body_label("Identity issuer");
    ImGui::BeginDisabled(!allowed);
    limited_text_input("##connection_identity_issuer", "", view.issuer_draft, 2048,
                       ImGui::GetContentRegionAvail().x);
    ImGui::EndDisabled();
    body_label("Public native client ID");
    ImGui::BeginDisabled(!allowed);
    limited_text_input("##connection_identity_client_id", "", view.client_id_draft, 256,
                       ImGui::GetContentRegionAvail().x);
    ImGui::EndDisabled();
    // The service editor above already shows this warning while an edit is open.
    if (!view.editing)
        body_label(kSignsOutText);
    if (trimmed_empty(view.issuer_draft) || trimmed_empty(view.client_id_draft))
        body_label("Enter an issuer and public client ID.");
    if (enabled_button(kReviewIdentityText,
                       allowed && identity_draft_reviewable(view, facts.identity))) {
        view.sign_in_error.reset();
        view.review =
            ConfigurationReview{live, IdentityChange{view.issuer_draft, view.client_id_draft}};
    }
}

void labelled_line(const char* caption, std::string_view value) {
    body_label(std::string(caption) + std::string(value));
}

// Needs `view.review` to be set. The current values come from the live facts and the new ones from
// the review, so the drafts play no part in what is shown.
void show_review(CollaborationViewState& view, bool allowed, CollaborationCommands& commands,
                 const ConnectionFacts& facts) {
    body_label("Review configuration change");
    if (const auto* service = std::get_if<ServiceChange>(&view.review->change)) {
        labelled_line("Current service: ",
                      facts.service_address ? *facts.service_address : "Not configured");
        labelled_line("New service: ", service->service_url);
    } else {
        const auto& identity = std::get<IdentityChange>(view.review->change);
        // With no identity configured there is nothing to compare with, so just the new values are
        // listed.
        if (facts.identity) {
            labelled_line("Current identity issuer: ", facts.identity->issuer);
            labelled_line("Current public client ID: ", facts.identity->client_id);
        }
        labelled_line("New identity issuer: ", identity.issuer);
        labelled_line("Public client ID: ", identity.client_id);
    }
    body_label("Apply signs out and closes remote views. Local capture and saved logs are "
                "retained.");
    // Both clicks are collected before either is acted on, because each action clears the review
    // and both buttons should be drawn in full. Apply needs permission; cancel does not.
    const bool apply = enabled_button("Apply configuration change", allowed);
    ImGui::SameLine();
    const bool cancel = themed_button("Cancel change");
    if (apply)
        apply_configuration_review(view, commands);
    else if (cancel)
        view.review.reset();
}

}  // namespace

// A function-local static gives one slot that lives for the whole program, so the returned
// reference can be held and its value lasts between frames.
std::uint32_t& account_screen_logo_slot() {
    static std::uint32_t slot = 0;
    return slot;
}

// Collects the facts that identify a connection. They are compared to decide whether drafts and
// reviews still apply, so a field added here makes its changes discard open edits. Without a
// principal the id keeps its default.
ConnectionSnapshot live_connection_snapshot(const ConnectionFacts& facts) {
    ConnectionSnapshot snapshot;
    snapshot.identity_configured = facts.sign_in_status.has_value();
    snapshot.sign_in_attempt = facts.sign_in_attempt;
    snapshot.service_address = facts.service_address;
    if (facts.account.principal)
        snapshot.principal_id = facts.account.principal->principal_id;
    snapshot.signed_in = facts.account.session_present;
    return snapshot;
}

// Returns the view to the connection in force and closes any edit, review or awaited outcome. It
// leaves `connection_snapshot` and `draft_discarded` alone, so callers that follow a new
// connection set those afterwards.
void load_connection_draft(CollaborationViewState& view, const ConnectionFacts& facts) {
    view.service_url_draft = facts.service_address.value_or(std::string());
    view.issuer_draft = facts.identity ? facts.identity->issuer : std::string();
    view.client_id_draft = facts.identity ? facts.identity->client_id : std::string();
    view.editing = false;
    view.review.reset();
    view.awaiting_sign_in_outcome = false;
    view.sign_in_error.reset();
}

// Does nothing while the live connection matches the snapshot, which is what lets typed text
// survive from frame to frame. If the sign-in attempt goes from 3 to 4 during an edit, the drafts
// are reloaded and the discarded notice appears.
void synchronise_connection_draft(CollaborationViewState& view, const ConnectionFacts& facts) {
    const ConnectionSnapshot live = live_connection_snapshot(facts);
    if (view.connection_snapshot && *view.connection_snapshot == live)
        return;
    // Must be read before the load below, which clears both flags. The first run has no snapshot,
    // so it never reports a discarded draft.
    const bool edit_open =
        view.connection_snapshot.has_value() && (view.editing || view.review.has_value());
    load_connection_draft(view, facts);
    view.connection_snapshot = live;
    view.draft_discarded = edit_open;
}

void follow_live_connection(CollaborationViewState& view, const ConnectionFacts& facts) {
    load_connection_draft(view, facts);
    // With no snapshot, the next synchronisation counts as a first load: it takes the live
    // connection without reporting a discarded draft.
    view.connection_snapshot.reset();
    view.draft_discarded = false;
}

// Changing the connection signs the user out, so it waits for other work, running reads and a
// sign-in in progress.
bool connection_editing_allowed(const ConnectionFacts& facts, bool busy) {
    return !busy && !facts.reads_busy && !sign_in_in_progress(facts);
}

// Surrounding white space never counts as a difference. The exact comparison comes first, and just
// a mismatch is normalised, so another spelling of the same origin is not offered as a change.
bool service_draft_differs(std::string_view draft, const std::optional<std::string>& in_force) {
    const std::string_view trimmed = trim_unicode_white_space(draft);
    if (!in_force)
        return !trimmed.empty();
    if (trimmed == *in_force)
        return false;
    const auto normalized = validate_service_origin(trimmed);
    // A draft that cannot be normalised counts as different, so it can still be sent to review.
    return !(normalized && normalized->text == *in_force);
}

// Blankness is judged on trimmed text, but the comparison uses the drafts exactly as typed. With
// no identity in force, two filled fields are enough.
bool identity_draft_reviewable(const CollaborationViewState& view,
                               const std::optional<IdentityCopy>& in_force) {
    if (trimmed_empty(view.issuer_draft) || trimmed_empty(view.client_id_draft))
        return false;
    return !in_force || view.issuer_draft != in_force->issuer ||
           view.client_id_draft != in_force->client_id;
}

void apply_configuration_review(CollaborationViewState& view, CollaborationCommands& commands) {
    if (!view.review)
        return;
    // Moved out first, because the reset on the next line destroys the stored review while its
    // values are still needed for the command.
    const ConfigurationReview review = std::move(*view.review);
    view.review.reset();
    // Set before the command is queued and cleared again by load_connection_draft. The old error
    // goes too, so one that appears later belongs to this change.
    view.awaiting_sign_in_outcome = true;
    view.sign_in_error.reset();
    if (const auto* service = std::get_if<ServiceChange>(&review.change)) {
        commands.push_back(collaboration_command::ApplyServiceAddress{service->service_url});
    } else {
        const auto& identity = std::get<IdentityChange>(review.change);
        commands.push_back(
            collaboration_command::ApplyIdentitySettings{identity.issuer, identity.client_id});
    }
}

// Shows either the editors or the review, never both in one pass. `live` should be the snapshot
// the drafts were last synchronised with, as new reviews are stamped with it and pending ones are
// checked against it.
void show_connection_editor_card(CollaborationViewState& view, bool allowed,
                                 CollaborationCommands& commands,
                                 const ConnectionSnapshot& live, const ConnectionFacts& facts) {
    ImGui::PushID("connection_editor_card");
    show_editor_header(view, allowed, facts);
    if (!view.editing && !view.review) {
        if (enabled_button("Server & Sign-In\u2026", allowed)) {
            commands.push_back(collaboration_command::OpenLoginWindow{
                collaboration_command::ServerChoice::KeepSaved});
        }
    }
    if (view.draft_discarded)
        coloured_label(kDraftDiscardedText, palette::kAmber);
    // Comes before the review is drawn, so "Apply" cannot be clicked for a change that was
    // reviewed against another connection; the editors are shown again in the same frame.
    if (view.review && !(view.review->snapshot == live))
        view.review.reset();  // the connection changed under the review
    if (!view.review) {
        if (view.editing)
            show_service_editor(view, allowed, live, facts);
        // Drawn whether or not the service is being edited, so the identity can be changed
        // straight from the summary.
        show_identity_section(view, allowed, live, facts);
    } else {
        show_review(view, allowed, commands, facts);
    }
    // Drawn last, so the message stays visible below the editors as well as below a review.
    if (view.sign_in_error)
        coloured_label(*view.sign_in_error, palette::kRed);
    ImGui::PopID();
}

void show_account_connection_section(bool& connection_page, CollaborationViewState& view,
                                     CollaborationCommands& commands,
                                     const ConnectionFacts& facts, bool busy) {
    const float width = std::min(ImGui::GetContentRegionAvail().x, kPageMaxWidth);
    ImGui::PushID("account_connection");
    ImGui::BeginGroup();
    ImGui::PushItemWidth(width);
    // Only clears the caller's flag; the rest of the page is still drawn in this frame, which
    // keeps the group and id scopes balanced.
    if (themed_button("Back to account"))
        connection_page = false;
    add_sized_label("Account connection", text_style_font(TextStyle::Heading).family,
                    text_style_font(TextStyle::Heading).points, palette::kLightText);

    // Has to come first: it guarantees that `connection_snapshot` holds a value, which the next
    // line reads without a check.
    synchronise_connection_draft(view, facts);
    // A copy, so both cards work with the same snapshot even if something they call changes the
    // view.
    const ConnectionSnapshot live = *view.connection_snapshot;
    // Worked out once for the editor card. The sign-in card gets the plain `busy` flag instead,
    // because its button follows a looser rule.
    const bool allowed = connection_editing_allowed(facts, busy);

    framed_area("##sign_in_card", account_card_look(),
                [&] { show_sign_in_card(view, commands, facts, busy); }, width);
    framed_area("##connection_card", account_card_look(),
                [&] { show_connection_editor_card(view, allowed, commands, live, facts); },
                width);
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace morvel::ui
