// The collaboration client's service address and its teardown. Three request clients talk to
// the service for the GUI thread: the reads, the publish requests and the downloads; each
// keeps its own address, token and request generation. A new address reaches all three; a
// sign-out or a change of service or identity tears every piece of collaboration work down.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app/authentication/identity_settings.hpp"
#include "app/collaboration/service_error.hpp"
#include "platform/folders.hpp"
#include "support/result.hpp"

namespace morvel {

struct AppState;

// The monitor title of a remote view whose account went away.
inline constexpr std::string_view kSignedOutViewTitle = "Shared view \u00b7 signed out";

// Gives the address to the read client, then the publish client, then the download client;
// the text is checked again before each step, so a refused text changes nothing. The answer
// is the refusal, or the exhaustion error of the first client whose generations ran out (the
// clients before it keep the new address).
Result<void, ServiceError> set_collaboration_service_address(AppState& app,
                                                              std::string_view text);

// Named steps, recorded in `trace` when given, in the order they ran.
using CollaborationResetTrace = std::vector<std::string_view>;

// Ends live sharing, the sign-in, every read, publish and download request and the reviews,
// marks the screens signed out and closes the remote view. Afterwards no worker result of
// before can be applied.
void reset_collaboration_state(AppState& app, CollaborationResetTrace* trace = nullptr);

// The requests' side of a lost connection, shared by the reset and the session teardown: the
// reads, the share start waiting for its journal, the publication's requests, the publish and
// download generations (so no answer of before applies) and the download status line.
void release_collaboration_requests(AppState& app, CollaborationResetTrace* trace = nullptr);

// The screens' side of a lost account: the remote view's screen values and handles, the
// uploader's requests, and the remote view's monitor title.
void mark_collaboration_signed_out(AppState& app, CollaborationResetTrace* trace = nullptr);

// Forgets what the open remote view showed: its presence, its investigation (running workers
// are asked to stop), the screens' values of the view, the export waiting for its file dialog
// (with its frozen selection) and the investigation notice.
void forget_remote_view_state(AppState& app, CollaborationResetTrace* trace = nullptr);

// Closes the open remote view: the live stream it shows, everything forget_remote_view_state
// forgets, then, when a view is open, its reads, its record and its monitor (asked to close
// unless the window is closing; a refusal becomes the account message).
void close_remote_view(AppState& app, CollaborationResetTrace* trace = nullptr);

// The address first; only when it is taken, the identity settings (none: browser sign-in is
// not set up) through apply_service_configuration. A refused address discards the settings.
void apply_collaboration_connection_settings(
    AppState& app, std::string_view address, std::optional<IdentitySettings> settings,
    const platform::EnvironmentLookup& environment = platform::read_environment_variable);

// The account-linking address that the account screens offer: kept only while identity
// settings with one exist and the read client has a service address.
void refresh_collaboration_account_text(AppState& app);

}  // namespace morvel
