/*
 * Ties the presence session to the remote view open in the tab and brings its results back into
 * the application. The tie is a shared link holding the address, token, generation, recording and
 * view id of the moment it was made; once it no longer matches the reads, the session is reset.
 * pump_presence_session renews the link and moves the session on, while apply_presence_effects
 * carries out what the session queued. Effects and commands both pass the presence context check
 * first, because the tab, monitors or reads may have changed since the link was made.
 */
#include "app/shell/collaboration/presence_steps.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "app/authentication/account_messages.hpp"
#include "app/collaboration/account_scope.hpp"
#include "app/collaboration/investigation/loaded_record_filter.hpp"
#include "app/collaboration/presence/presence_protocol.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"
#include "app/shell/collaboration/remote_view_commands.hpp"

namespace morvel {

namespace {

// The tab must be present, as it is read without a test; tab_usable checks it before calling.
const MonitorSession* tab_monitor(const AppState& app) {
    for (const MonitorSession& monitor : app.monitor_set.monitors)
        if (monitor.id == app.remote_view_tab->monitor_id)
            return &monitor;
    return nullptr;
}

// A tab is open, the application is not closing, and the tab's monitor is there without a
// file operation.
bool tab_usable(const AppState& app) {
    if (!app.remote_view_tab || app.monitor_set.window_closing)
        return false;
    const MonitorSession* monitor = tab_monitor(app);
    return monitor && !monitor->file_work;
}

// The pointer leads into the reads and holds only while their open view is neither replaced nor
// cleared.
const OpenRemoteView* viewable_addressed_view(const CollaborationReadState& reads) {
    const auto& view = reads.open_remote_view;
    return view && view->recording.can_view ? &*view : nullptr;
}

bool link_current(const AppState& app, const SharedPresenceViewLink& link) {
    return link && is_presence_link_current(app.collaboration_reads, *link);
}

// The address is read without a test, so the caller must check it first. The link keeps its own
// fields, so a later change in the reads shows as a mismatch.
SharedPresenceViewLink make_view_link(const CollaborationReadState& reads,
                                      const OpenRemoteView& view) {
    auto link = std::make_shared<PresenceViewLink>();
    link->address = *reads.service_address;
    link->recording = view.recording;
    link->token = reads.sign_in_credential;
    link->generation = reads.request_generation;
    link->view_id = view.view_id;
    return link;
}

// The investigation's latest filtered snapshot when it was made for the link's view and
// recording.
SharedFilterResult filtered_snapshot_for(const InvestigationState& investigation,
                                         const PresenceViewLink& link) {
    // A result can lack its window or scope, and it may belong to a view shown earlier. Such a
    // result must not reach the session as this view's records.
    const SharedFilterResult& result = investigation.filter_result;
    if (!result || !result->window || !result->window->scope)
        return nullptr;
    const RemoteViewRequestScope& scope = result->window->scope->view;
    if (scope.view_id != link.view_id || scope.recording.id != link.recording.id)
        return nullptr;
    return result;
}

// Step A: the link of the eligible open view, its snapshot, expiries and the session's turn.
void tie_session_to_open_view(AppState& app) {
    PresenceSessionState& session = app.presence;
    const CollaborationReadState& reads = app.collaboration_reads;
    const OpenRemoteView* view = viewable_addressed_view(reads);
    // The tab and the reads must name the same view: a tab on view 7 while the reads hold view 8
    // ends the session.
    if (!tab_usable(app) || !view || view->view_id != app.remote_view_tab->view_id) {
        reset_presence_state(session);
        return;
    }
    // A link that still fits is kept, so the session's state lasts from pass to pass.
    if (!(link_current(app, session.view_link) &&
          session.view_link->view_id == app.remote_view_tab->view_id)) {
        // The old session goes even when a missing address or token prevents a new link.
        reset_presence_state(session);
        if (!reads.service_address || !reads.sign_in_credential)
            return;
        session.view_link = make_view_link(reads, *view);
    }
    session.filtered_snapshot = filtered_snapshot_for(app.investigation, *session.view_link);
    expire_presentations(session);
    if (session.lease) {
        const auto now = presence_unix_now(*session.os.clock);
        // The expiry second itself counts as expired: a lease until 100 ends at 100, not at 101.
        // When the clock gives no time, the lease is left as it is.
        if (now && *now >= session.lease->expires_unix_seconds) {
            if (session.worker)
                request_cancel(*session.worker->cancel);
            leave_collaboration(session, true);
            end_collaboration_notice(session, PresenceError::of(PresenceError::Kind::LeaseEnded));
        }
    }
    advance_presence_session(session);
}

// The text of the loaded-record filter to set, or of a location to restore, for the view.
Result<void, InvestigationError> set_view_filter(AppState& app, std::uint64_t view_id,
                                                 const std::string& text, LogLevelSet levels) {
    // The view must be open, because its snapshot is read without a test; effects get here only
    // after their context check.
    const auto& view = app.collaboration_reads.open_remote_view;
    return set_loaded_record_filter(app.investigation, app.collaboration_reads,
                                    loaded_remote_window(view->snapshot), view_id,
                                    LoadedRecordFilter{text, levels});
}

// A filter that an effect could not set is said in the remote window whose view it filters,
// as the filter's message: a filter set later, the presenter's or the operator's, ends it.
void show_filter_refusal(AppState& app, const InvestigationError& error) {
    set_account_message_for(app.collaboration_view,
                            remote_answer_window(app, CollaborationWindow::RemoteRecording),
                            AccountMessageSource::RecordFilter, format_investigation_error(error));
}

void apply_effect(AppState& app, PresenceEffect& effect) {
    const std::uint64_t view_id = effect.link->view_id;
    CollaborationViewState& screens = app.collaboration_view;
    if (auto* filter = std::get_if<PresenceEffect::ApplyPresenterFilter>(&effect.value)) {
        // The filter is set before the search fields change, so a refusal leaves the fields as
        // they were.
        auto set = set_view_filter(app, view_id, filter->search_text, filter->levels);
        if (!set)
            return show_filter_refusal(app, set.error());
        clear_account_message_of(screens, AccountMessageSource::RecordFilter);
        // The filter belongs to the view, but the search fields belong to the window, so they
        // change only while the window shows that view.
        if (remote_window_shows(screens, view_id)) {
            screens.loaded_search_text = filter->search_text;
            screens.loaded_search_levels = filter->levels;
        }
        return;
    }
    if (auto* restore = std::get_if<PresenceEffect::RestorePersonalLocation>(&effect.value)) {
        const PersonalLocation& place = restore->location;
        auto set = set_view_filter(app, view_id, place.search_text, place.levels);
        if (!set)
            return show_filter_refusal(app, set.error());
        clear_account_message_of(screens, AccountMessageSource::RecordFilter);
        // The selection and the incoming records switch return together with the search text; a
        // refused filter above restores none of them.
        if (remote_window_shows(screens, view_id)) {
            screens.loaded_search_text = place.search_text;
            screens.loaded_search_levels = place.levels;
            screens.remote_selection_flag = place.selection_flag;
            screens.remote_selection = place.selection;
            screens.incoming_records_enabled = place.incoming_records_enabled;
        }
        return;
    }
    // Whatever is left must be a notice, since std::get throws for another alternative. A new kind
    // of effect needs its own branch above.
    const PresenceError& error = std::get<PresenceEffect::Notice>(effect.value).error;
    std::string text = format_presence_error(error);
    // The flag is used up by one text: with a reply pending and two notices in the batch, the
    // first becomes the reply and the second the notice.
    if (screens.presence_reply_pending) {
        screens.presence_reply = std::move(text);
        screens.presence_reply_pending = false;
    } else {
        screens.presence_notice = std::move(text);
    }
    // Lost access costs the remote view, and a needed sign-in resets the whole collaboration
    // state. Other errors change nothing beyond the text.
    switch (error.tag()) {
        case static_cast<std::uint16_t>(ServiceError::Kind::AccessDenied):
        case static_cast<std::uint16_t>(ServiceError::Kind::Unavailable):
            close_remote_view(app);
            break;
        case static_cast<std::uint16_t>(ServiceError::Kind::SignInRequired):
            reset_collaboration_state(app);
            break;
        default:
            break;
    }
}

}  // namespace

bool is_presence_link_current(const CollaborationReadState& reads, const PresenceViewLink& link) {
    return is_current_remote_view(link.generation, link.address.text, link.token, link.view_id,
                                  link.recording, reads);
}

PublicationTargetFields publication_target_fields(const AppState& app) {
    // Without a tab or an open view, the fields for them keep their defaults, so the comparison
    // sees that nothing is selected or opened.
    PublicationTargetFields fields;
    if (app.remote_view_tab) {
        fields.selection_kind = kSourceSelectionMonitor;
        fields.selection_monitor = app.remote_view_tab->monitor_id;
        fields.selection_id = app.remote_view_tab->view_id;
    }
    fields.monitor_set_closing = app.monitor_set.window_closing;
    fields.monitors.reserve(app.monitor_set.monitors.size());
    for (const MonitorSession& monitor : app.monitor_set.monitors)
        fields.monitors.push_back({monitor.id, monitor.file_work.has_value()});
    const SharedPresenceViewLink& link = app.presence.view_link;
    fields.presence_context = link;
    const CollaborationReadState& reads = app.collaboration_reads;
    fields.read_generation = reads.request_generation;
    fields.read_status = kReadStatusClosed;
    if (reads.open_remote_view) {
        fields.opened_recording = reads.open_remote_view->recording;
        fields.read_status = kReadStatusOpen;
        fields.read_id = reads.open_remote_view->view_id;
    }
    // The context is set even from an outdated link; the owner is set only while the link's
    // account is still that of the reads. The comparison can thus tell the two apart.
    if (link && is_current_account(link->generation, link->address.text, link->token, reads))
        fields.read_owner = link;
    return fields;
}

bool is_presence_context_current(const AppState& app, const SharedPresenceViewLink& link) {
    return check_publication_target_matches(publication_target_fields(app), link);
}

void pump_presence_session(AppState& app) {
    PresenceSessionState& session = app.presence;
    tie_session_to_open_view(app);
    // The link is tested again after the tie, before a worker's result is collected for it.
    if (session.view_link && !link_current(app, session.view_link))
        reset_presence_state(session);
    expire_presentations(session);
    // Evaluated afresh, because the reset above may have dropped the link; an empty link counts as
    // not current.
    if (auto error = collect_presence_worker(session, link_current(app, session.view_link)))
        end_presence_failure(session, *error);
    // The second advance comes after the collection, so it works from the state the worker's
    // result has left.
    advance_presence_session(session);
}

void apply_presence_effects(AppState& app) {
    // The queue is emptied before anything is applied, because an effect can close the view or
    // reset collaboration while the loop runs. The clear is needed since a moved-from vector has
    // no promised content.
    std::vector<PresenceEffect> effects = std::move(app.presence.effects);
    app.presence.effects.clear();
    for (PresenceEffect& effect : effects) {
        // Tested for each effect and not once for the batch: after one effect has closed the view,
        // those that follow may no longer fit.
        if (is_presence_context_current(app, effect.link))
            apply_effect(app, effect);
    }
}

Result<void, PresenceError> run_presence_command(AppState& app, PresenceCommand command) {
    PresenceSessionState& session = app.presence;
    if (!is_presence_context_current(app, session.view_link))
        return err(PresenceError::message(kPresenceViewNotAuthorizedText));
    // Expired presentations go first, so the command does not act on one whose time is over.
    expire_presentations(session);
    // Read without a test, so the context check above has to stay before it.
    const OpenRemoteView& open = *app.collaboration_reads.open_remote_view;
    const PresenceViewIdentity view{open.view_id, open.recording.id, app.investigation.window,
                                    open.recording.can_view, open.recording};
    return apply_presence_command(session, view, std::move(command));
}

}  // namespace morvel
