// InvestigationScope: the remote view, account and service in which the investigation of a
// remote recording (the loaded-record filter, record inspection) was asked for. Scopes are
// shared and immutable; a request, a snapshot or an answer belongs to the very scope object
// it carries, so an equal-looking scope made after a sign-in or view change never matches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/collaboration/account_scope.hpp"
#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/remote_view_cursor.hpp"
#include "domain/log/log_record.hpp"
#include "support/url.hpp"

namespace morvel {

struct InvestigationScope {
    // The view's recording (a copy), the service address text, the signed-in identity object,
    // the read generation and the view id.
    RemoteViewRequestScope view;
    Url service_url;  // the parsed form of the service address
};

using SharedInvestigationScope = std::shared_ptr<const InvestigationScope>;

using SharedLogRecord = std::shared_ptr<const LogRecord>;

// The loaded window of the addressed remote view as the read state keeps it: its records,
// oldest first, and the bookkeeping that tells whether it changed.
struct LoadedRemoteWindow {
    const RemoteRows* rows = nullptr;  // none: nothing loaded
    std::uint64_t received_upload_ordinal = 0;
    std::uint64_t evicted_rows = 0;
    std::optional<std::uint64_t> raw_extent_start;
    std::optional<std::uint64_t> raw_extent_end;

    std::size_t row_count() const { return rows ? rows->size() : 0; }
};

// The loaded window of a remote view (its cursor or a snapshot of it): its rows, the ordinal
// of the last applied chunk, the evicted rows and the loaded byte range. It refers to the
// view's rows.
LoadedRemoteWindow loaded_remote_window(const RemoteViewSnapshot& view);

// A scope of the read state's addressed remote view, or none when the state has no service
// address, no signed-in identity or no addressed view.
SharedInvestigationScope make_investigation_scope(const CollaborationReadState& read);

// The selection test: the scope still belongs to the read state's generation, service
// address, signed-in identity (the same object) and addressed remote view, which may still be
// viewed and still describes the same recording.
bool investigation_scope_is_current(const InvestigationScope& scope,
                                    const CollaborationReadState& read);

}  // namespace morvel
