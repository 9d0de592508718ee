// The answers of the open remote view's investigation workers (history search, loaded-record
// filter, record inspection, filtered text export), taken once per frame on the GUI thread
// after each worker's thread has ended. What still belongs to the current view is stored;
// the rest becomes a line for the remote view's notice, text for the clipboard, or the close
// of the view when the service refused access. Answers of an older view, sign-in or filter,
// and answers of a cancelled search, filter or inspection, leave no trace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "app/collaboration/investigation/investigation_scope.hpp"
#include "app/collaboration/investigation_error.hpp"

namespace morvel {

struct AppState;

// What a taken answer asks of the window; applied after every slot was visited, in order.
struct CopyText {
    std::string text;
    SharedInvestigationScope scope;
};
struct Exported {
    std::filesystem::path destination;
    std::optional<InvestigationError> warning;
    SharedInvestigationScope scope;
    std::uint64_t records_written = 0;
    std::uint64_t matching_records = 0;
    std::uint64_t loaded_records = 0;
};
struct InvestigationFailed {
    std::optional<std::filesystem::path> partial_file;
    InvestigationError error;
    SharedInvestigationScope scope;
    // An export's failure: its text becomes the notice. A search or an inspection shows its
    // failure in its own window.
    bool export_failure = false;
};
using InvestigationOutcome = std::variant<CopyText, Exported, InvestigationFailed>;

// The notice line of an outcome: "Exported 10 of 12 matching records from 40 loaded records
// to /path." with the warning after it, or the error's text with the kept partial file.
std::string investigation_notice_text(const Exported& outcome);
std::string investigation_notice_text(const InvestigationFailed& outcome);

// The open remote view's monitor is in the monitor set and is not closing.
bool remote_view_monitor_open(const AppState& app);

// Keeps the investigation in step with the open view (or resets it, with the presence
// session, the screens' view values, the pending export and the notice, when no viewable
// view is open), resets a stale scope, visits the four worker slots in their order and
// applies the queued outcomes. Text to copy goes to app.frame.window.clipboard_text.
void drain_remote_view_results(AppState& app);

}  // namespace morvel
