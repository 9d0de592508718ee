#include "app/shell/collaboration/administration_step.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "app/authentication/account_messages.hpp"
#include "app/collaboration/administration/access_management_worker.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"

namespace morvel {
namespace {

using Kind = ServiceError::Kind;

void record_failure(AdministrationState& state, ServiceError error,
                    AdministrationEffects& effects) {
    state.last_error = error;
    // GCC 12 false positive: moving this temporary variant into the vector, it takes the
    // members of the alternatives the temporary does not hold for uninitialized reads. (Clang
    // has no such warning, nor its name.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    effects.push_back({AdministrationEffect::Failed{error}});
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
}

void handle_result_error(AdministrationState& state, const CollaborationReadState& reads,
                         ServiceError error, AdministrationEffects& effects) {
    // A scope waiting to be read after a failed refresh is not read: the error stays shown.
    state.queued_reload.reset();
    switch (error.kind) {
        case Kind::SignInRequired:
            reset_administration_state(state);
            break;
        case Kind::AccessDenied:
        case Kind::Unavailable:
            if (!rewind_administration_view(state, reads))
                reset_administration_state(state);
            break;
        case Kind::Conflict:
            clear_administration_pages(state);
            break;
        default:
            break;
    }
    record_failure(state, error, effects);
}

// True when a result was applied without an error.
bool collect_result(AdministrationState& state, const CollaborationReadState& reads,
                    AdministrationEffects& effects) {
    auto collected = collect_access_management_worker(state.worker);
    if (!collected || !access_management_result_applies(*collected, state.snapshot, reads))
        return false;
    Result<void, ServiceError> applied;
    if (auto* failed = std::get_if<AccessManagementResult::Failed>(&collected->result.value))
        applied = err(failed->error);
    else
        applied =
            apply_access_management_result(state, reads, std::move(collected->result), effects);
    if (applied)
        return true;
    // An acceptance's failure is its invitation's to say; after some, reads follow that may
    // show the acceptance made after all.
    if (collected->acceptance && applied.error().kind != Kind::SignInRequired) {
        state.last_team_outcome_kind =
            static_cast<std::uint16_t>(static_cast<std::uint16_t>(applied.error().kind) + 1);
        auto settled = apply_failed_acceptance(state, reads, std::move(*collected->acceptance),
                                               applied.error(), effects);
        if (!settled)
            handle_result_error(state, reads, settled.error(), effects);
        return false;
    }
    // A refused team request is that request's outcome: the loaded data stays as it is.
    if (collected->team_request && applied.error().kind != Kind::SignInRequired) {
        state.team_error = applied.error();
        state.last_team_outcome_kind =
            static_cast<std::uint16_t>(static_cast<std::uint16_t>(applied.error().kind) + 1);
        return false;
    }
    handle_result_error(state, reads, applied.error(), effects);
    return false;
}

void start_queued_reload(AdministrationState& state, const CollaborationReadState& reads,
                         AdministrationEffects& effects) {
    if (state.worker || !state.queued_reload)
        return;
    AdministrationScope scope = std::move(*state.queued_reload);
    state.queued_reload.reset();
    if (auto renewed = renew_administration_snapshot(state, reads); !renewed) {
        record_failure(state, renewed.error(), effects);
        return;
    }
    if (auto started = start_access_management_worker(
            state, administration_overview(state, std::move(scope)), state.os);
        !started)
        record_failure(state, started.error(), effects);
}

}  // namespace

void run_administration_step(AppState& app) {
    AdministrationState& state = app.administration;
    const CollaborationReadState& reads = app.collaboration_reads;
    AdministrationEffects effects;
    if (state.snapshot && !is_current_account_scope(*state.snapshot, reads))
        reset_administration_state(state);
    // The service answers the administration again: its earlier failure no longer holds.
    if (collect_result(state, reads, effects))
        clear_account_message(app.collaboration_view, AccountMessageEvent::AdministrationSucceeded);
    start_queued_reload(state, reads, effects);
    // A refusal because the work was still running no longer holds once it has ended.
    if (!administration_busy(state))
        clear_account_message(app.collaboration_view, AccountMessageEvent::AdministrationIdle);
    apply_administration_effects(app, std::move(effects));
}

void apply_administration_effects(AppState& app, AdministrationEffects effects) {
    CollaborationViewState& view = app.collaboration_view;
    for (AdministrationEffect& effect : effects) {
        std::visit(
            [&](auto& value) {
                using V = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<V, AdministrationEffect::AccessChanged>) {
                    app.refresh_remote_view = true;
                } else if constexpr (std::is_same_v<V, AdministrationEffect::ProjectsChanged>) {
                    if (value.organization_id) {
                        select_organization(view, *value.organization_id);
                    } else if (auto sent =
                                   std::exchange(view.last_created_project_name, std::nullopt);
                               sent && *sent == view.new_project_name) {
                        view.new_project_name.clear();
                    }
                    app.collaboration_reads.projects_reload = true;
                } else if constexpr (std::is_same_v<V, AdministrationEffect::ProjectsToRead>) {
                    app.collaboration_reads.projects_reload = true;
                } else if constexpr (std::is_same_v<V, AdministrationEffect::InvitationCreated>) {
                    auto organization =
                        std::exchange(view.invite_last_organization_id, std::nullopt);
                    auto email = std::exchange(view.invite_last_email, std::nullopt);
                    if (organization == value.organization_id && email == view.invite_email)
                        view.invite_email.clear();
                } else if constexpr (std::is_same_v<V, AdministrationEffect::Failed>) {
                    if (value.error.kind == Kind::SignInRequired)
                        reset_collaboration_state(app);
                    else
                        set_account_message_from_administration_error(app.collaboration_view,
                                                                      value.error);
                }
            },
            effect.value);
    }
}

void reset_administration_on_identity_change(AppState& app) {
    reset_administration_state(app.administration);
    reset_access_window_state(app.collaboration_view);
    // The Account & Team window's organization, tab and half-typed forms were the previous
    // account's: the next one on this computer starts without them.
    clear_organization_selection(app.collaboration_view);
    app.refresh_remote_view = false;
}

}  // namespace morvel
