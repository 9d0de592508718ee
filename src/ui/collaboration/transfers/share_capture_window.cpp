/*
 * Decides whether and how a local capture may be shared, and draws the dialog that asks for it.
 * The first half draws nothing: it picks projects, compares capture sources and turns the state of
 * the saved uploads into flags and finished sentences. The second half receives such results
 * through ShareCaptureInputs, edits the user's choices directly in the view state and reports a
 * start or a cancel by replacing the outcome. The dialog draws the form before it evaluates the
 * boundary and the start button, so a change made in the form counts in the same frame.
 */
#include "ui/collaboration/transfers/share_capture_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/local_publication/publication_catalog.hpp"
#include "support/hex.hpp"
#include "support/text_rules.hpp"
#include "support/utf8.hpp"
#include "ui/collaboration/refusal_line.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/data_labels.hpp"
#include "ui/widgets/layout_rows.hpp"
#include "ui/widgets/limited_text_field.hpp"

namespace morvel::ui {

// ---- decisions ----

const Project* chosen_share_project(const std::vector<Project>& projects,
                                    const std::optional<std::string>& selection) {
    // A selection counts only while its project is listed and can be published to. If it loses
    // that right or leaves the list, the result is null and the start is blocked, although the id
    // stays selected. The pointer leads into `projects` and is good only as long as that vector is
    // unchanged.
    if (!selection)
        return nullptr;
    const auto found = std::find_if(projects.begin(), projects.end(), [&](const Project& p) {
        return p.id == *selection && p.can_publish;
    });
    return found == projects.end() ? nullptr : &*found;
}

std::string share_project_label(const std::vector<Project>& projects,
                                const std::optional<std::string>& selection) {
    const Project* chosen = chosen_share_project(projects, selection);
    return chosen ? chosen->name : std::string(kChoosePermittedProjectText);
}

std::optional<std::string> preselected_share_project(const std::vector<Project>& projects,
                                                     const std::optional<std::string>& selection) {
    // An existing selection is kept even when it can no longer be published to.
    // chosen_share_project then rejects it, so the user has to choose again and is not moved to
    // another project unawares.
    if (selection)
        return selection;
    const auto first = std::find_if(projects.begin(), projects.end(),
                                    [](const Project& p) { return p.can_publish; });
    if (first == projects.end())
        return std::nullopt;
    return first->id;
}

std::string_view trimmed_share_title(std::string_view title) {
    return trim_unicode_white_space(title);
}

bool share_title_acceptable(std::string_view title) {
    // The bytes are checked first because the trimming and counting below work on characters.
    if (!is_valid_utf8(title))
        return false;
    const std::string_view trimmed = trimmed_share_title(title);
    const std::size_t chars = utf8_char_count(trimmed);
    // The limits apply to the trimmed title, which is also what the request carries. A title of
    // spaces alone trims to 0 characters and is refused, while spaces around a title of the
    // maximum length do no harm.
    return chars >= 1 && chars <= kShareTitleMaxChars && !has_control_character(trimmed);
}

bool share_start_enabled(bool title_acceptable, bool sharing_allowed, bool project_chosen) {
    return title_acceptable && sharing_allowed && project_chosen;
}

// `ready` is not compared, so a capture that merely stops being ready still counts as the same
// source. That is what lets share_boundary_offer receive a matching source and recognise an ended
// capture.
bool same_capture_source(const MonitorCaptureSource& a, const MonitorCaptureSource& b) {
    return a.recording_id == b.recording_id && a.stream_id == b.stream_id && a.epoch == b.epoch &&
           a.monitor_id == b.monitor_id && a.title == b.title && a.committed == b.committed &&
           a.healthy == b.healthy;
}

std::optional<MonitorCaptureSource> matching_capture_source(
    const std::optional<MonitorCaptureSource>& current, const MonitorCaptureSource& reviewed) {
    if (!current)
        return std::nullopt;
    // A running capture keeps growing during the review, so the reviewed extent is put into the
    // copy and growth is judged on its own. After a review at 10 blocks and 4000 bytes, 12 blocks
    // and 5200 bytes match, but 12 blocks and 3900 bytes do not, as neither count may shrink.
    MonitorCaptureSource at_review = *current;
    at_review.committed = reviewed.committed;
    const bool grown = current->committed.blocks >= reviewed.committed.blocks &&
                       current->committed.bytes >= reviewed.committed.bytes;
    // Returns the current source and not the reviewed one, so the caller gets the newer extent and
    // `ready` value.
    if (grown && same_capture_source(at_review, reviewed))
        return current;
    return std::nullopt;
}

ShareCaptureFlags share_capture_flags(bool signed_in, bool source_matches,
                                      bool publish_request_runs, bool publication_present,
                                      bool share_start_pending, bool upload_held, bool closing) {
    ShareCaptureFlags flags;
    // Must be set before sharing_available, which reads it. Any one of the four conditions is
    // enough to make the dialog busy.
    flags.busy = publish_request_runs || publication_present || share_start_pending || upload_held;
    flags.closing = closing;
    flags.sharing_available = signed_in && source_matches && !flags.busy && !closing;
    return flags;
}

ShareBoundaryOffer share_boundary_offer(const std::optional<MonitorCaptureSource>& matching) {
    // The two flags are never true together. Both are false when no source matches or when the
    // capture is unhealthy and not ready: sharing from now is then not offered, yet the capture is
    // not called ended either.
    ShareBoundaryOffer offer;
    offer.from_now_offered = matching && matching->ready;
    // A healthy capture that is not ready has stopped: its monitor disconnected or its journal
    // ended. One that is not healthy may be held by its own publication for a while.
    offer.capture_ended = matching && matching->healthy && !matching->ready;
    return offer;
}

ShareBoundary opening_share_boundary(ShareBoundary chosen, const ShareBoundaryOffer& offer) {
    // Only an ended capture overrides the choice. When sharing from now is merely not offered at
    // the moment, the choice passes through unchanged.
    return offer.capture_ended ? ShareBoundary::EntireJournal : chosen;
}

std::string_view share_boundary_refusal(ShareBoundary boundary, const ShareBoundaryOffer& offer) {
    if (boundary == ShareBoundary::FromNow && offer.capture_ended)
        return kCaptureEndedText;
    // An empty text means no objection; the dialog tests for emptiness to decide whether the start
    // stays possible.
    return {};
}

SavedUploadsKnown saved_uploads_known(const SavedUploadsProbe& p) {
    // The checks run in order and the first that applies decides. Without a bound account there is
    // nothing to consult; a missing upload state means that either the storage is unavailable,
    // which does not hold the share back, or reading is still under way. A probe that was asked,
    // is idle for the same account, has no open catalog and keeps a failure gives Refused or
    // Unread; the same probe without the kept failure gives Ask.
    if (!p.account_bound)
        return SavedUploadsKnown::NotNeeded;
    if (!p.upload_state)
        return p.storage_unavailable ? SavedUploadsKnown::NotNeeded : SavedUploadsKnown::Reading;
    if (!p.same_account || !p.idle)
        return SavedUploadsKnown::Reading;
    if (p.asked && p.catalog_open)
        return SavedUploadsKnown::Known;
    // Asked again only without a failure kept: a read that fails keeps its text, and is not
    // repeated frame after frame.
    if (!p.asked || !p.failure_kept)
        return SavedUploadsKnown::Ask;
    return p.list_refused ? SavedUploadsKnown::Refused : SavedUploadsKnown::Unread;
}

const CatalogEntry* saved_upload_at_destination(const std::vector<CatalogEntry>& saved,
                                                std::string_view service,
                                                std::string_view organization,
                                                std::string_view recording) {
    const auto bytes = decode_hex_lower(recording);
    CatalogEntry share;
    // The copy below writes as many bytes as were decoded, so the length must equal that of the
    // target field; a longer id would write past its end. An id that is not valid hexadecimal or
    // has another length simply matches no saved upload.
    if (!bytes || bytes->size() != share.target.identity.recording.size())
        return nullptr;
    // Only the service, organization and recording are filled in. The temporary entry goes through
    // the same catalog_destination_key as the stored ones, so the key's format need not be known
    // here and the two sides cannot drift apart.
    share.account.service = std::string(service);
    share.target.organization = std::string(organization);
    std::copy(bytes->begin(), bytes->end(), share.target.identity.recording.begin());
    const std::string key = catalog_destination_key(share);
    const auto found = std::find_if(saved.begin(), saved.end(), [&](const CatalogEntry& entry) {
        return catalog_destination_key(entry) == key;
    });
    return found == saved.end() ? nullptr : &*found;
}

std::string held_destination_text(const CatalogEntry& held, const HeldDestinationFacts& facts) {
    std::string text;
    // Two questions select the sentence: whose upload it is and whether it is complete. The title
    // and project are named only for the user's own upload; for another account's, the text says
    // just that it exists. An own, incomplete upload whose capture is still running reads "once
    // the capture has ended, continue it with its “Review…” in Uploads."
    if (facts.own) {
        const std::string upload =
            "\u201c" + held.target.title + "\u201d to " + held.target.project_name;
        if (held.state == SavedUploadState::Complete) {
            text = "This capture was published to this organization already, as " + upload + ".";
        } else {
            // A saved upload is reviewed only once its capture no longer writes its journal.
            text = "Your saved upload " + upload +
                   " already holds this capture for its organization: " +
                   (facts.capture_running ? "once the capture has ended, continue it"
                                          : "continue it") +
                   " with its \u201cReview\u2026\u201d in Uploads.";
        }
    } else if (held.state == SavedUploadState::Complete) {
        text = "Another account on this computer published this capture to this organization "
               "already.";
    } else {
        text = std::string("A saved upload of another account on this computer already holds "
                           "this capture for its organization: that account continues it from "
                           "Uploads once it signs in") +
               (facts.capture_running ? " and the capture has ended." : ".");
    }
    // Added to whichever sentence was chosen, since a held destination concerns one organization
    // only.
    if (facts.other_organization)
        text += " A project of another organization can take it.";
    return text;
}

bool saved_uploads_full(const std::vector<CatalogEntry>& saved) {
    return !catalog_takes_one_more(saved);
}

ShareDestinationCheck share_destination_check(SavedUploadsKnown known, const CatalogEntry* held,
                                              const HeldDestinationFacts& facts, bool catalog_full,
                                              std::string_view catalog_refusal) {
    // Results that hold the start back carry a line saying why. Ask and Reading are passing
    // states, so their line comes without the attention mark; Unread and Refused set it. Only
    // Known goes on to look at the upload itself, because `held` and `catalog_full` mean something
    // only once the saved uploads have been read.
    switch (known) {
        case SavedUploadsKnown::NotNeeded:
            return {};
        case SavedUploadsKnown::Ask:
        case SavedUploadsKnown::Reading:
            return {false, kCheckingSavedUploadsText, false};
        case SavedUploadsKnown::Unread:
            return {false, kSavedUploadsUnreadText, true};
        case SavedUploadsKnown::Refused:
            return {false, std::string(catalog_refusal), true};
        case SavedUploadsKnown::Known:
            break;
    }
    // Tested before the full catalog: a capture already held at this destination is the more
    // specific reason, and making room would not remove it.
    if (held)
        return {false, held_destination_text(*held, facts), true};
    // The catalog would refuse the new saved upload once the share had started.
    if (catalog_full)
        return {false, format_catalog_error(CatalogError::of(CatalogError::Kind::StorageLimit)),
                true};
    return {};
}

ShareStartKind share_start_kind(ShareBoundary boundary) {
    return boundary == ShareBoundary::EntireJournal ? ShareStartKind::EntireJournalNow
                                                    : ShareStartKind::FromSharingMarker;
}

// ---- the window ----

void show_share_project_choices(const std::vector<Project>& projects,
                                std::optional<std::string>& selection) {
    int index = 0;
    for (const Project& project : projects) {
        // Counted before the filter, so the id follows the place in the whole list: if the first
        // of three projects cannot be published to, the others get 2 and 3. The id also keeps two
        // projects of the same name apart for ImGui.
        ++index;
        if (!project.can_publish)
            continue;
        ImGui::PushID(index);
        const bool selected = selection && *selection == project.id;
        if (text_selectable(project.name, selected))
            selection = project.id;
        // Gives the chosen project the keyboard focus when the list opens, so that arrow keys
        // start from it.
        if (selected)
            ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
}

void show_share_capture_actions(const std::vector<Project>& projects,
                                const std::optional<std::string>& selection,
                                const std::string& title, ShareBoundary boundary,
                                bool restrict_access, bool sharing_allowed,
                                ShareCaptureOutcome& outcome, const MonitorCaptureSource& source) {
    // Looked up again in every frame from the current list, so a click can only send a project
    // that is listed and publishable in that same frame.
    const Project* chosen = chosen_share_project(projects, selection);
    const bool enabled =
        share_start_enabled(share_title_acceptable(title), sharing_allowed, chosen != nullptr);
    LayoutRow row(RowFlow::Wrapping);
    ImGui::BeginDisabled(!enabled);
    const bool start = primary_action_button(kStartSharingText);
    ImGui::EndDisabled();
    // `enabled` is tested again beside the disabled scope, because `*chosen` is dereferenced below
    // and may be null when the start is not enabled.
    if (start && enabled) {
        outcome = std::monostate{};  // what the slot held goes first
        outcome = ShareCaptureRequest{source, *chosen, std::string(trimmed_share_title(title)),
                                      boundary, restrict_access};
    }
    // Available whatever the other checks say. It is handled after the start button, so a cancel
    // would replace a start written in the same frame.
    if (secondary_action_button(kShareCancelText, true)) {
        outcome = std::monostate{};
        outcome = ShareCaptureCancel{};
    }
}

void share_capture_form(bool editable, const std::vector<Project>& projects,
                        std::string_view project_label, CollaborationViewState& view,
                        bool from_now_offered) {
    ImGui::BeginDisabled(!editable);
    const float width = ImGui::GetContentRegionAvail().x;

    field_caption_label("Project");
    ImGui::SetNextItemWidth(width);
    // Returns true only while the list is open, and EndCombo belongs to that case alone; calling
    // it for a closed list breaks ImGui's window stack.
    if (text_combo("##share_project", project_label)) {
        show_share_project_choices(projects, view.share_project_id);
        ImGui::EndCombo();
    }

    field_caption_label("Recording title");
    limited_text_input("##share_recording_title", "", view.share_recording_title,
                       kShareTitleMaxChars, width);

    ImGui::Spacing();
    // Nested disabled scopes in ImGui add up: when the whole form is locked, passing false here
    // does not unlock this button. The scope ends before the next radio button, so the entire
    // journal can still be chosen when sharing from now is not offered.
    ImGui::BeginDisabled(!from_now_offered);
    // A click writes both fields. share_boundary is what the buttons show and the start takes,
    // while share_boundary_chosen keeps the user's own pick, so the first can be set to something
    // else without losing the second.
    if (ImGui::RadioButton(kShareFromNowText, view.share_boundary == ShareBoundary::FromNow))
        view.share_boundary = view.share_boundary_chosen = ShareBoundary::FromNow;
    ImGui::EndDisabled();
    small_muted_label(
        "Starts at a new byte boundary with a fresh parser. Earlier committed bytes and any "
        "pending partial line are excluded.");
    if (ImGui::RadioButton(kShareEntireJournalText,
                           view.share_boundary == ShareBoundary::EntireJournal))
        view.share_boundary = view.share_boundary_chosen = ShareBoundary::EntireJournal;
    small_muted_label(
        "Includes original bytes retained in this journal only. Older normalized records and "
        "bytes never journaled are not reconstructed.");
    ImGui::Spacing();
    ImGui::Checkbox(kRestrictAccessText, &view.share_restrict_access);
    ImGui::EndDisabled();
}

void share_capture_source_lines(const ShareCaptureInputs& in) {
    wrapped_label("Local source \u00b7 " + std::string(in.source_name), FontFamily::InterMedium,
                  14.0f, palette::kLightText);
    if (in.committed) {
        body_label("Currently committed locally: " + std::to_string(in.committed->blocks) +
                   " blocks / " + std::to_string(in.committed->bytes) + " raw bytes");
    }
    body_label(
        "The source and sharing boundary are rechecked when you start; selecting a project does "
        "not upload anything.");
}

void share_capture_notes(const ShareCaptureInputs& in, const CollaborationViewState& view) {
    static const std::vector<Project> kNoProjects;
    // A project list that is absent counts as an empty one, so the sentence about having no
    // publishable project appears in that case too.
    const std::vector<Project>& projects = in.loaded_projects ? *in.loaded_projects : kNoProjects;
    // The sentence follows the check box in the frame it is toggled.
    body_label(view.share_restrict_access
                   ? "Viewing requires an explicit recording grant. This screen does not add "
                     "people or change customer access."
                   : "Existing project View grants may expose this recording. This screen does "
                     "not list or edit individual recipients.");
    body_label("Filters do not limit shared bytes. Logs may contain customer data or secrets.");
    if (!in.flags.sharing_available) {
        wrapped_label(kSharingUnavailableText, FontFamily::Proportional, ImGui::GetFontSize(),
                      palette::kAttentionAmber);
    }
    // Looks at the whole list and not at the selection: the sentence is about having nothing to
    // choose, not about having chosen nothing.
    const bool any_publishable = std::any_of(projects.begin(), projects.end(),
                                             [](const Project& p) { return p.can_publish; });
    if (!any_publishable)
        body_label(kNoPublishableProjectText);
}

void share_capture_body(const ShareCaptureInputs& in, CollaborationViewState& view) {
    static const std::vector<Project> kNoProjects;
    const std::vector<Project>& projects = in.loaded_projects ? *in.loaded_projects : kNoProjects;
    share_capture_source_lines(in);
    ImGui::Spacing();
    // Locks the form only while something runs or the dialog closes. When sharing is unavailable
    // for another reason, such as being signed out, the fields stay editable and only the start is
    // held back.
    const bool editable = !in.flags.busy && !in.flags.closing;
    share_capture_form(editable, projects, in.project_label, view, in.boundary.from_now_offered);
    ImGui::Spacing();
    share_capture_notes(in, view);
}

void show_share_capture_dialog(float width, const ScreenRect& screen_rect,
                               const ShareCaptureInputs& in, CollaborationViewState& view,
                               ShareCaptureOutcome& outcome) {
    (void)width;  // the host fixes the content width
    window_heading_label(kShareCaptureHeading);
    // Keeps 180 points of the rectangle for what surrounds the scroll area: a height of 720 gives
    // a limit of 540, and below 280 the limit stays at 100.
    const float max_height = std::max(screen_rect.max_y - screen_rect.min_y - 180.0f, 100.0f);
    bounded_scroll_area(
        "##share_capture_body", max_height, [&] { share_capture_body(in, view); }, 64.0f);
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    show_refusal_line(view, CollaborationWindow::ShareCapture);
    // What holds "Start sharing" back beside the button: a boundary that can no longer be
    // honoured, and what the saved uploads say of the destination; said only while nothing else
    // makes sharing unavailable.
    const std::string_view boundary_refusal =
        share_boundary_refusal(view.share_boundary, in.boundary);
    if (in.flags.sharing_available && !boundary_refusal.empty())
        coloured_label(boundary_refusal, palette::kAttentionAmber);
    if (in.flags.sharing_available && !in.destination.line.empty()) {
        if (in.destination.attention)
            coloured_label(in.destination.line, palette::kAttentionAmber);
        else
            body_label(in.destination.line);
    }
    static const std::vector<Project> kNoProjects;
    static const MonitorCaptureSource kNoSource;
    // The start needs all three: sharing available, a clear destination and no boundary refusal.
    // The last two explain themselves in the lines above the buttons, and missing availability is
    // explained by the amber line among the notes. Title and project are checked inside the call.
    show_share_capture_actions(in.loaded_projects ? *in.loaded_projects : kNoProjects,
                               view.share_project_id, view.share_recording_title,
                               view.share_boundary, view.share_restrict_access,
                               in.flags.sharing_available && in.destination.clear &&
                                   boundary_refusal.empty(),
                               outcome,
                               in.reviewed_source ? *in.reviewed_source : kNoSource);
}

}  // namespace morvel::ui
