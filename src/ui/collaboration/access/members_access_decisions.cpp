/*
 * Decides what the members and access window says and allows, from the view and administration
 * states alone. The window takes its flags once per frame from members_access_flags and passes
 * them on to the refresh and footer decisions. A change result is worked out first, then reduced
 * to a mark that the window compares with the mark of the frame before, to scroll to a new failure
 * once. Nothing is remembered here; the earlier mark is the caller's to keep.
 */
#include "ui/collaboration/access/members_access_decisions.hpp"

#include <algorithm>
#include <functional>

#include "ui/collaboration/access/access_editor.hpp"

namespace morvel::ui {
namespace {

using ScopeKind = AdministrationScope::Kind;

// Returns the name of the first item with the id, or nothing if no item has it. The accessors let
// organizations, projects and recordings share one search.
template <class Item, class Id, class Name>
std::optional<std::string> listed_name(const std::vector<Item>& items, std::string_view id,
                                       Id id_of, Name name_of) {
    const auto it = std::find_if(items.begin(), items.end(),
                                 [&](const Item& item) { return id_of(item) == id; });
    if (it == items.end())
        return std::nullopt;
    return name_of(*it);
}

// A name is found only if the scope's object is on the page now loaded; otherwise the heading
// falls back to the general one.
std::optional<std::string> scope_name(const AdministrationState& state,
                                      const AdministrationScope& scope) {
    switch (scope.kind) {
        case ScopeKind::OrganizationMembers:
            if (!state.organizations_page)
                return std::nullopt;
            return listed_name(
                state.organizations_page->items, scope.organization_id,
                [](const Organization& o) { return o.id; },
                [](const Organization& o) { return o.name; });
        // The project list is not optional, so it is searched without a presence check; an empty
        // list simply finds nothing.
        case ScopeKind::ProjectGrants:
            return listed_name(
                state.managed_projects.projects, scope.project_id,
                [](const ManagedProject& p) { return p.id; },
                [](const ManagedProject& p) { return p.name; });
        case ScopeKind::RecordingGrants:
        case ScopeKind::RecordingPresenterGrants:
            if (!state.recordings_page)
                return std::nullopt;
            return listed_name(
                state.recordings_page->items, scope.recording_id,
                [](const ManagedRecording& r) { return r.id; },
                [](const ManagedRecording& r) { return r.title; });
    }
    return std::nullopt;
}

bool receipt_pending(const AdministrationState& state) {
    return state.unknown_outcome_change.has_value();
}

}  // namespace

std::string_view members_access_window_title(const AdministrationState& state) {
    if (!state.selected_scope)
        return "Organization administration";
    if (state.selected_scope->scope.kind == ScopeKind::ProjectGrants)
        return "Project settings";
    return "Recording access";
}

MembersAccessHeading members_access_heading(const AdministrationState& state) {
    std::optional<std::string> name;
    // A selected scope decides alone: if its display name is empty, the general heading is used
    // and the page scope is not tried.
    if (state.selected_scope)
        name = state.selected_scope->display_name;
    else if (state.page_scope)
        name = scope_name(state, *state.page_scope);
    if (!name || name->empty())
        return {kMembersAccessHeading, false};
    return {std::move(*name), true};
}

float members_access_window_width(float area_width) {
    // An area of 1000 gives 680, one of 500 gives 468, and one of 100 gives 80 although only 68
    // would be left.
    return std::clamp(area_width - 32.0f, 80.0f, 680.0f);
}

float members_access_item_spacing_y(float area_height) {
    return area_height < 600.0f ? 6.0f : 10.0f;
}

bool members_access_header_stacks(float available_width) {
    return available_width < 360.0f;
}

float members_access_scroll_height(float room_to_bottom, float bottom_margin, float item_spacing_y,
                                   float button_row_height) {
    // With a spacing of 10 and a row of 30 the footer takes 56; a room of 500 with a margin of 8
    // then leaves 436 for the content. The lower bound of 48 holds even if that room is not there.
    const float footer = 2.0f * item_spacing_y + button_row_height + 6.0f;
    return std::clamp(room_to_bottom - bottom_margin - footer, 48.0f, 620.0f);
}

float access_button_row_height(float text_height, float padding_y, float interactive_height) {
    return std::max(text_height + 2.0f * padding_y, interactive_height);
}

MembersAccessFlags members_access_flags(const CollaborationViewState& view,
                                        const AdministrationState& state) {
    MembersAccessFlags flags;
    flags.prompt_open =
        view.reviewed_access_change.has_value() || view.pending_access_navigation.has_value();
    flags.busy = administration_busy(state);
    // An open prompt ends idleness but does not count as busy, so the footer does not report an
    // update while a prompt waits.
    flags.idle = !flags.busy && !receipt_pending(state) && !flags.prompt_open;
    return flags;
}

bool access_refresh_enabled(const MembersAccessFlags& flags, const AdministrationState& state) {
    return !flags.prompt_open && !flags.busy && !receipt_pending(state);
}

AccessChangeResult access_change_results(const AdministrationState& state) {
    AccessChangeResult result;
    const bool busy = administration_busy(state);
    // Without an error no retry is offered. The line stays empty if there is also no receipt and
    // no first load under way; while busy with a grants page loaded, the last receipt's line
    // stays.
    if (!state.last_error) {
        if (busy && !state.grants_page)
            result.line = kLoadingMembersAccessText;
        else if (state.last_receipt)
            result.line =
                state.last_receipt->changed ? kAccessUpdatedText : kPermissionsAlreadyMatchedText;
        return result;
    }
    result.tone = AccessChangeResult::Tone::Failure;
    result.line = state.last_error->kind == ServiceError::Kind::Conflict
                      ? std::string(kAccessConflictText)
                      : format_service_error(*state.last_error);
    // A change with an unknown outcome is offered again only when nothing is in flight. While work
    // is in flight, the same state gives a disabled access retry instead.
    if (!busy && receipt_pending(state)) {
        result.retry = AccessChangeResult::Retry::RetryChange;
        result.retry_enabled = true;
    } else {
        result.retry = AccessChangeResult::Retry::RetryAccess;
        result.retry_enabled = !busy;
    }
    return result;
}

std::uint32_t access_result_mark(const AccessChangeResult& result,
                                 const std::optional<std::string>& held_opening) {
    if (result.tone != AccessChangeResult::Tone::Failure || !result.line)
        return 0;
    // Joins everything the block shows into one text: a line "Failed" with an enabled change retry
    // becomes "Failed", a line break and "1+". A change in the text, the button or its enabled
    // state therefore normally gives a new mark.
    std::string said = *result.line;
    said += '\n';
    said += static_cast<char>('0' + static_cast<int>(result.retry));
    said += result.retry_enabled ? '+' : '-';
    if (result.retry == AccessChangeResult::Retry::RetryChange && held_opening)
        said += '\n' + *held_opening;
    const auto hash = static_cast<std::uint64_t>(std::hash<std::string>{}(said));
    // Folds the upper half into the lower, so both halves of a 64-bit hash count in the 32-bit
    // mark.
    const auto mark = static_cast<std::uint32_t>(hash ^ (hash >> 32U));
    // 0 is kept for no failure, so a hash that folds to 0 is moved to 1.
    return mark == 0 ? 1 : mark;
}

bool access_result_comes_into_view(std::uint32_t said_before, std::uint32_t said_now) {
    // Going from 0 to 5 scrolls, 5 to 5 leaves the operator's scroll position alone, and 5 to 0
    // has nothing to show.
    return said_now != 0 && said_now != said_before;
}

AccessFooterStatus access_footer_status(const CollaborationViewState& view,
                                        const MembersAccessFlags& flags) {
    // Work in flight wins over unsaved edits, so the footer shows one status at a time.
    if (flags.busy)
        return AccessFooterStatus::Updating;
    if (draft_has_unsaved_edits(view.access_edit_draft))
        return AccessFooterStatus::Unsaved;
    return AccessFooterStatus::None;
}

}  // namespace morvel::ui
