/*
 * Decides what the project browser shows, without drawing anything: functions over the read state
 * and single records that return modes, texts, enabled flags and sizes. The mode from browser_mode
 * is passed on to the functions for the project pointer, the error line and the header sizes, so
 * one frame should use one mode throughout. Results are returned, except that
 * follow_browser_view_key updates the caller's stored key and write_recording_summary_line fills
 * the caller's string. Some returned pointers refer into the read state and last only as long as
 * the element they point to.
 */
#include "ui/collaboration/projects/browser_decisions.hpp"

#include <algorithm>

namespace morvel::ui {

namespace {

using Kind = ServiceError::Kind;

constexpr char kMiddleDot[] = " \u00b7 ";

}  // namespace

// A selection alone is not enough: show_projects_list brings the list back while the selected
// project stays held in the state.
BrowserMode browser_mode(const CollaborationReadState& reads, bool show_projects_list) {
    return reads.selected_project && !show_projects_list ? BrowserMode::Project
                                                         : BrowserMode::Projects;
}

// The selection is tested again, so a Project mode computed before the selection was dropped
// yields null instead of reading an empty optional.
const Project* mode_project(const CollaborationReadState& reads, BrowserMode mode) {
    return mode == BrowserMode::Project && reads.selected_project ? &*reads.selected_project
                                                                  : nullptr;
}

bool browser_signed_in(const CollaborationReadState& reads) {
    return reads.sign_in_credential != nullptr;
}

bool browser_read_busy(const CollaborationReadState& reads) {
    return collaboration_read_pending(reads);
}

bool read_controls_enabled(bool install_pending, bool read_busy) {
    return !install_pending && !read_busy;
}

// A missing address or principal leaves its field at the default, so signing in, signing out or
// switching the service changes the key.
BrowserViewKey browser_view_key(const CollaborationReadState& reads) {
    BrowserViewKey key;
    if (reads.service_address)
        key.service_address = reads.service_address->text;
    if (reads.principal)
        key.principal_id = reads.principal->principal_id;
    key.signed_in = browser_signed_in(reads);
    return key;
}

// The first call only stores the key and reports no change, as there is nothing to compare with.
// For the keys A, A, B the results are false, false, true.
bool follow_browser_view_key(std::optional<BrowserViewKey>& stored, const BrowserViewKey& now) {
    const bool changed = stored && *stored != now;
    stored = now;
    return changed;
}

// A null status and a failed one both count as signed out; only a sign-in in progress waits for
// the browser.
SignInPrompt sign_in_prompt(const SignInStatus* status) {
    return status && status->kind == SignInStatus::Kind::InProgress
               ? SignInPrompt::WaitingForBrowser
               : SignInPrompt::SignedOut;
}

// Either source is enough: the sign-in itself failed, or a service request was refused for want of
// one.
bool sign_in_again(const SignInStatus* status, const std::optional<ServiceError>& last_error) {
    if (status && status->kind == SignInStatus::Kind::Failed)
        return true;
    return last_error && last_error->kind == Kind::SignInRequired;
}

bool sign_in_idle(const IdentityState& identity) {
    return !identity.pending && !identity.last_message;
}

ErrorBlock error_block(const ServiceError& error) {
    switch (error.kind) {
        case Kind::SignInRequired:
            return ErrorBlock::SignInRequired;
        case Kind::AccessDenied:
        case Kind::Unavailable:
            return ErrorBlock::Unavailable;
        // Other kinds get no block of their own, which makes browser_error_line fall through to
        // its "Could not refresh" text.
        default:
            return ErrorBlock::None;
    }
}

// The second value is true only for a failed refresh while the list still has rows. The sign-in
// and unavailable cases set it to false whatever the list holds.
BrowserErrorLine browser_error_line(BrowserMode mode, const ServiceError& error,
                                    bool current_list_empty) {
    switch (error_block(error)) {
        case ErrorBlock::SignInRequired:
            return {"Sign in again to view shared projects.", false};
        case ErrorBlock::Unavailable:
            return {mode == BrowserMode::Projects
                        ? "Projects are unavailable for this account."
                        : "This project is unavailable or its access was removed.",
                    false};
        case ErrorBlock::None:
            break;
    }
    std::string text = "Could not refresh ";
    text += mode == BrowserMode::Projects ? "projects" : "recordings";
    text += ". ";
    text += format_service_error(error);
    return {std::move(text), !current_list_empty};
}

float header_reserve(BrowserMode mode, bool signed_in) {
    if (mode == BrowserMode::Project)
        return 42.0f;
    return signed_in ? 90.0f : 0.0f;
}

float header_title_height(BrowserMode mode) {
    return mode == BrowserMode::Project ? 52.0f : 32.0f;
}

// In the signed-in project list 400 points leave 400 - 90 = 310 for the title. A width smaller
// than the reserve gives 0, not a negative size.
float header_title_width(float available_width, BrowserMode mode, bool signed_in) {
    return std::max(available_width - header_reserve(mode, signed_in), 0.0f);
}

// The list is called empty only after a read has finished without an error; until then its
// emptiness proves nothing.
bool empty_list_text_shown(bool list_empty, bool read_busy, bool has_error) {
    return list_empty && !read_busy && !has_error;
}

ProjectPaging project_paging(const CollaborationReadState& reads) {
    return {reads.projects_has_more, reads.projects_page_cursor.has_value()};
}

RecordingPaging recording_paging(const CollaborationReadState& reads) {
    RecordingPaging paging;
    // A cursor is needed to fetch the next page, so it decides first. When more recordings exist
    // but no cursor came with them, a line can say so but no button is offered.
    if (reads.recordings_next_cursor)
        paging.next = RecordingsNext::NextButton;
    else if (reads.recordings_has_more)
        paging.next = RecordingsNext::MoreExistLine;
    paging.first = reads.recordings_page_cursor.has_value();
    return paging;
}

std::string_view recording_completion_text(const Recording& recording) {
    // The state is tested first, so final_clean is ignored until the recording is sealed. After
    // that a missing value means unknown, which differs from false, an interrupted capture.
    if (recording.state != "sealed")
        return "Open recording \u00b7 Completion unknown";
    if (!recording.final_clean)
        return "Completion unknown";
    return *recording.final_clean ? "Capture ended cleanly" : "Interrupted capture";
}

std::string recording_summary_line(const Recording& recording) {
    std::string line;
    write_recording_summary_line(recording, line);
    return line;
}

void write_recording_summary_line(const Recording& recording, std::string& line) {
    line = recording_completion_text(recording);
    line += kMiddleDot;
    // Without the right to view, the download right is not mentioned, even if can_download is set.
    if (!recording.can_view)
        line += "View unavailable";
    else
        line += recording.can_download ? "View + download" : "View only";
    if (recording.restricted) {
        line += kMiddleDot;
        line += "Restricted";
    }
}

// The caller passes the summary in, so one already written for the row can be reused. A viewable
// recording titled "Boot" starts "Open recording Boot read-only"; otherwise the label starts with
// the bare title.
std::string recording_row_label(const Recording& recording, std::string_view summary) {
    std::string label = recording.can_view ? "Open recording " : "";
    label += recording.title;
    label += recording.can_view ? " read-only" : "";
    label += kMiddleDot;
    label += summary;
    return label;
}

float browser_row_text_width(float width) {
    return std::max(width - 86.0f, 24.0f);
}

// A 16 point title gives 40 and is raised to 48. With a 14 point subtitle the sum is 40 + 18 = 58.
float browser_row_height(float title_height, std::optional<float> subtitle_height) {
    float height = title_height + 24.0f;
    if (subtitle_height)
        height += *subtitle_height + 4.0f;
    return std::max(height, 48.0f);
}

ProjectMenuItems project_menu_items(const Project& project, bool disabled,
                                    ShareCaptureOffer share_capture) {
    ProjectMenuItems items;
    items.settings_enabled = !disabled;
    // Without the right to publish, the share and hint fields keep their defaults and only the
    // settings entry is decided.
    if (!project.can_publish)
        return items;
    items.share_shown = true;
    items.share_enabled = !disabled && share_capture.available;
    items.hint_shown = !share_capture.available;
    // The hint can be dismissed only when sharing is unavailable and an upload status is held;
    // `disabled` does not affect this.
    items.dismiss_hint_shown = !share_capture.available && share_capture.upload_status_held;
    return items;
}

RecordingMenuItems recording_menu_items(bool row_enabled) {
    return {row_enabled, row_enabled};
}

bool recording_row_enabled(bool row_enabled, const Recording& recording) {
    return row_enabled && recording.can_view;
}

// Points into loaded_recordings, so look it up again after the list changes. Null means no id, no
// selected project or no match.
const Recording* details_recording(const CollaborationReadState& reads,
                                   const std::optional<std::string>& recording_id) {
    if (!recording_id || !reads.selected_project)
        return nullptr;
    for (const Recording& recording : reads.loaded_recordings) {
        // The project is compared too, so a loaded recording of another project is not shown under
        // the selected one.
        if (recording.id == *recording_id && recording.project_id == reads.selected_project->id)
            return &recording;
    }
    return nullptr;
}

// A 400 point screen gives 336; the result stays at 240 below 304 points and at 520 above 584.
float details_dialog_width(float screen_width) {
    return std::clamp(screen_width - 64.0f, 240.0f, 520.0f);
}

float details_scroll_height(float screen_height) {
    return std::clamp(screen_height - 160.0f, 100.0f, 360.0f);
}

RecordingDetailsText recording_access_details_text(const Recording& recording) {
    const auto permitted = [](bool yes) { return yes ? "permitted" : "denied"; };
    RecordingDetailsText text;
    text.access.emplace_back(recording_completion_text(recording));
    text.access.emplace_back(recording.restricted ? "Restricted recording" : "Project access");
    // The leading std::string is required, because two character pointers cannot be joined with +.
    text.access.push_back(std::string("View: ") + permitted(recording.can_view) + kMiddleDot +
                          "Download: " + permitted(recording.can_download));
    text.identity.push_back("Recording " + recording.id);
    text.identity.push_back("Stream " + recording.stream_id + kMiddleDot + "Epoch " +
                            std::to_string(recording.epoch));
    text.identity.push_back("Committed raw range: " + std::to_string(recording.first_offset) +
                            ".." + std::to_string(recording.next_offset));
    return text;
}

// Outside a recording the name comes from the selected project. For an open recording it is looked
// up by the recording's own ids, so it does not depend on the selection.
std::optional<std::string> workspace_project_name(bool showing_recording,
                                                  const CollaborationReadState& reads) {
    if (!showing_recording) {
        if (reads.selected_project)
            return reads.selected_project->name;
        return std::nullopt;
    }
    if (!reads.open_remote_view)
        return std::nullopt;
    const Recording& recording = reads.open_remote_view->recording;
    for (const Project& project : reads.loaded_projects) {
        // Both the project and the organization must match. If that project is not among the
        // loaded ones, there is no name rather than a wrong one.
        if (project.id == recording.project_id &&
            project.organization_id == recording.organization_id)
            return project.name;
    }
    return std::nullopt;
}

}  // namespace morvel::ui
