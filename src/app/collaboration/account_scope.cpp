/*
 * Ties requests and stored items to the account, service and view they were made for, and later
 * tests whether the state still matches. A scope copies ids, the address and a share of the token
 * holder out of the state; nothing here changes the state or keeps anything between calls. Both
 * the scope test and the remote view test start with is_current_account and look at views only
 * once it passes. Reachability is checked when an administration scope is made and again whenever
 * that scope is tested.
 */
#include "app/collaboration/account_scope.hpp"

#include <algorithm>

#include "app/collaboration/recording_metadata.hpp"

namespace morvel {
// A signed-out state is never current: the state must hold a credential before the pointers are
// compared, so two null holders don't match.
bool is_current_account(std::uint64_t generation, std::string_view address,
                        const SharedAccessToken& token, const CollaborationReadState& state) {
    if (generation != state.request_generation)
        return false;
    if (!state.service_address || state.service_address->text != address)
        return false;
    // A new sign-in makes a new holder even for the same token text.
    return state.sign_in_credential && state.sign_in_credential == token;
}

namespace {

// All three ids must agree, so a recording with the same id under another project or organization
// doesn't count.
bool recording_in(const Recording& r, std::string_view organization_id, std::string_view project_id,
                  std::string_view recording_id) {
    return r.id == recording_id && r.project_id == project_id &&
           r.organization_id == organization_id;
}

}  // namespace

Result<SharedAccountScope, ServiceError> make_account_scope_key(const CollaborationReadState& state,
                                                                std::optional<ScopeView> view) {
    // Must come before the copies below, which dereference the address.
    if (!state.service_address || !state.sign_in_credential) {
        return err(ServiceError::of(ServiceError::Kind::SignInRequired));
    }
    // Filled through a mutable pointer, then handed out as a pointer to const, so every field has
    // to be set before the return.
    auto scope = std::make_shared<AccountScope>();
    scope->view = std::move(view);
    scope->service_address = *state.service_address;
    scope->access_token = state.sign_in_credential;
    scope->request_generation = state.request_generation;
    return SharedAccountScope(std::move(scope));
}

Result<SharedAccountScope, ServiceError> clone_scope_if_current(const CollaborationReadState& state,
                                                                const AdministrationScope& scope) {
    // An unreachable target would make the new scope fail is_current_account_scope at once.
    if (!is_administration_scope_reachable(state, scope)) {
        return err(ServiceError::of(ServiceError::Kind::Unavailable));
    }
    ScopeView view;
    if (state.open_remote_view)
        view.open_remote_view = state.open_remote_view->view_id;
    view.addressed_remote_view = state.addressed_remote_view;
    view.administration_scope = scope;
    if (state.selected_project) {
        view.selected_project =
            SelectedProjectKey{state.selected_project->organization_id, state.selected_project->id};
    }
    return make_account_scope_key(state, std::move(view));
}

bool is_current_account_scope(const AccountScope& scope, const CollaborationReadState& state) {
    if (!is_current_account(scope.request_generation, scope.service_address.text,
                            scope.access_token, state)) {
        return false;
    }
    // Without a view the selection and the open views don't matter; the account test alone
    // decides.
    if (!scope.view)
        return true;
    const ScopeView& view = *scope.view;

    // The selection must match in both directions: a scope made with no project selected stops
    // being current once one is selected, and the reverse.
    if (state.selected_project) {
        if (!view.selected_project ||
            view.selected_project->organization_id != state.selected_project->organization_id ||
            view.selected_project->project_id != state.selected_project->id) {
            return false;
        }
    } else if (view.selected_project) {
        return false;
    }

    if (state.open_remote_view) {
        // An empty optional differs from every id, so a scope made while no view was open fails
        // here too.
        if (view.open_remote_view != state.open_remote_view->view_id)
            return false;
    } else if (view.open_remote_view) {
        return false;
    }

    if (view.addressed_remote_view != state.addressed_remote_view)
        return false;
    // The target can vanish while all the rest still matches, for example when its project is no
    // longer selected or among the loaded ones.
    return is_administration_scope_reachable(state, view.administration_scope);
}

bool is_administration_scope_reachable(const CollaborationReadState& state,
                                       const AdministrationScope& scope) {
    const auto selected_is = [&](std::string_view organization_id, std::string_view project_id) {
        return state.selected_project && state.selected_project->id == project_id &&
               state.selected_project->organization_id == organization_id;
    };
    switch (scope.kind) {
        case AdministrationScope::Kind::OrganizationMembers:
            // The read state never makes a member list reachable, so clone_scope_if_current
            // answers Unavailable for this kind.
            return false;
        case AdministrationScope::Kind::ProjectGrants:
            if (selected_is(scope.organization_id, scope.project_id))
                return true;
            return std::any_of(
                state.loaded_projects.begin(), state.loaded_projects.end(), [&](const Project& p) {
                    return p.id == scope.project_id && p.organization_id == scope.organization_id;
                });
        case AdministrationScope::Kind::RecordingGrants:
        case AdministrationScope::Kind::RecordingPresenterGrants: {
            // Loaded recordings count only while the scope's own project is the selected one.
            if (selected_is(scope.organization_id, scope.project_id) &&
                std::any_of(state.loaded_recordings.begin(), state.loaded_recordings.end(),
                            [&](const Recording& r) {
                                return recording_in(r, scope.organization_id, scope.project_id,
                                                    scope.recording_id);
                            })) {
                return true;
            }
            // The recording in the open remote view is reachable whichever project is selected.
            return state.open_remote_view &&
                   recording_in(state.open_remote_view->recording, scope.organization_id,
                                scope.project_id, scope.recording_id);
        }
    }
    return false;
}

bool is_current_remote_view_scope(const RemoteViewRequestScope& request,
                                  const CollaborationReadState& state) {
    return is_current_remote_view(request.request_generation, request.service_address,
                                  request.access_token, request.view_id, request.recording, state);
}

bool is_current_remote_view(std::uint64_t generation, std::string_view address,
                            const SharedAccessToken& token, std::uint64_t view_id,
                            const Recording& recording, const CollaborationReadState& state) {
    if (!is_current_account(generation, address, token, state)) {
        return false;
    }
    if (!state.open_remote_view || state.open_remote_view->view_id != view_id) {
        return false;
    }
    const Recording& open = state.open_remote_view->recording;
    // The state's own copy decides: losing can_view, or metadata that recording_metadata_equals
    // tells apart, ends the request's currency even though the view id is unchanged.
    return open.can_view && recording_metadata_equals(open, recording);
}

}  // namespace morvel
