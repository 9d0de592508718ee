// What the collaboration pump does with the read worker each frame: the account reload when
// one is due, the reply of a finished read applied while it still belongs to the current
// request generation and the signed-in identity, and the refresh of the open remote view.
// Never waits: a read that has not finished is left for a later frame.
#pragma once

#include <string_view>
#include <vector>

#include "app/collaboration/collaboration_read_state.hpp"
#include "app/shell/app_state.hpp"
#include "app/wire/project.hpp"

namespace morvel {

inline constexpr ServiceError kAccountIdentityMismatch =
    ServiceError::invalid("The service account did not match the signed-in identity.");

// True when either text differs, by length or bytes, from the stored identity's.
bool account_identity_differs(std::string_view issuer, std::string_view subject,
                              const AccountIdentityPair& identity);

// The first listed project with the selected project's id and name, or null.
const Project* find_listed_project(const std::vector<Project>& page, const Project& selected);

// The reload, then the intake of a finished read's reply. A projects page that fails keeps the
// list shown unless its error is one after which no list is shown (sign-in required, access
// denied, unavailable). A projects page that replaced the list is what a failed acceptance
// waiting on it is proven by.
void pump_collaboration_reads(AppState& app);

// Reads the open remote view again when a refresh was asked for and no read runs or is due;
// a refusal goes to the account message.
void pump_remote_view_refresh(AppState& app);

}  // namespace morvel
