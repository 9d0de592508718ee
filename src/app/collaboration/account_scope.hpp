// AccountScope: the context in which a collaboration item (an answer, a loaded page, a reviewed
// change) was asked for. The item is applied only while its scope is still current.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "app/collaboration/access_token_holder.hpp"
#include "app/collaboration/administration_scope.hpp"
#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/service_error.hpp"
#include "support/result.hpp"

namespace morvel {

struct SelectedProjectKey {
    ResourceId organization_id;
    ResourceId project_id;
    friend bool operator==(const SelectedProjectKey&, const SelectedProjectKey&) = default;
};

// What a scoped item is about.
struct ScopeView {
    std::optional<std::uint64_t> open_remote_view;
    std::optional<std::uint64_t> addressed_remote_view;
    AdministrationScope administration_scope;
    std::optional<SelectedProjectKey> selected_project;
};

// Immutable once made; shared between the stored item and the requests made for it.
struct AccountScope {
    std::optional<ScopeView> view;  // none: depends only on the account and the service
    ServiceAddress service_address;
    SharedAccessToken access_token;  // the read state's very holder, with its client
    std::uint64_t request_generation = 0;
};

using SharedAccountScope = std::shared_ptr<const AccountScope>;

// A scope of the current account and service with the given view (none for an unscoped item).
// SignInRequired when no service address or no access token is set.
Result<SharedAccountScope, ServiceError> make_account_scope_key(const CollaborationReadState& state,
                                                                std::optional<ScopeView> view);

// A scope for an administration item whose target is still reachable, with the view taken
// from the current state; Unavailable when the target is not reachable.
Result<SharedAccountScope, ServiceError> clone_scope_if_current(const CollaborationReadState& state,
                                                                const AdministrationScope& scope);

// True while the request generation, the service address text and the token holder (the same
// object) are the state's.
bool is_current_account(std::uint64_t generation, std::string_view address,
                        const SharedAccessToken& token, const CollaborationReadState& state);

// True while the scope still belongs to the current account, service, selection and views.
bool is_current_account_scope(const AccountScope& scope, const CollaborationReadState& state);

// True while what the administration scope addresses is still present in the state.
bool is_administration_scope_reachable(const CollaborationReadState& state,
                                       const AdministrationScope& scope);

// What a request of the remote recording view (an indexed search, for one) keeps of the view
// it was made for.
struct RemoteViewRequestScope {
    std::uint64_t request_generation = 0;
    std::string service_address;
    SharedAccessToken access_token;
    std::uint64_t view_id = 0;
    Recording recording;
};

// True while the request still belongs to the open remote view.
bool is_current_remote_view_scope(const RemoteViewRequestScope& request,
                                  const CollaborationReadState& state);

// The same test for a view named by its parts: the request generation, the service address
// text, the token holder (the same object), the view id and the recording's metadata.
bool is_current_remote_view(std::uint64_t generation, std::string_view address,
                            const SharedAccessToken& token, std::uint64_t view_id,
                            const Recording& recording, const CollaborationReadState& state);

}  // namespace morvel
