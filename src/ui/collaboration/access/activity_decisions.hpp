// What "Details and activity" of the members and access window shows: the selected scope's
// details, whether the organization's audit and activity histories are offered, and the title
// and lines of each audit and activity event. Pure functions of the administration state and
// the events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/collaboration/administration/administration_state.hpp"

namespace morvel::ui {

inline constexpr char kDetailsAndActivityText[] = "Details and activity";
inline constexpr char kScopeDetailsText[] = "Scope details";
inline constexpr char kAccessAuditText[] = "Access audit";
inline constexpr char kAuditNoteText[] =
    "Persisted administrative changes \u00b7 Historical receipts do not describe current "
    "effective access.";
inline constexpr char kLoadAccessAuditText[] = "Load access audit";
inline constexpr char kNextAuditEventsText[] = "Next audit events";
inline constexpr char kRecordingActivityText[] = "Recording and export activity";
inline constexpr char kActivityNoteText[] =
    "Authorized operations only \u00b7 The service does not attest that a file was saved on a "
    "recipient's computer.";
inline constexpr char kLoadActivityText[] = "Load activity";
inline constexpr char kNextActivityEventsText[] = "Next activity events";

// "Scope details" of a scope: the organization id, the project id (project, recording and
// presenter scopes), the recording id (recording and presenter scopes), and the organization
// revision the lines were read at, when one is known.
std::vector<std::string> scope_detail_lines(const AdministrationScope& scope,
                                            std::optional<std::uint64_t> revision);

// The revision of the loaded grants page, when one is loaded.
std::optional<std::uint64_t> loaded_grants_revision(const AdministrationState& state);

// The audit and activity histories are offered for a selected scope whose organization is
// listed on the loaded organizations page with the manage flag.
bool organization_histories_offered(const AdministrationState& state);

// "Revision 7 · member · <mutation id>".
std::string audit_event_title(const AuditEvent& event);
// "Mutation … · Actor … · Time … µs" and "Target …". The states follow as "Before: " and
// "After: " with the event's compact JSON, which can be long and is drawn apart.
std::vector<std::string> audit_event_lines(const AuditEvent& event);
inline constexpr char kBeforePrefix[] = "Before: ";
inline constexpr char kAfterPrefix[] = "After: ";

// "Event 3 · download · <recording id>".
std::string activity_event_title(const ActivityEvent& event);
// The identity line, the ordinal line, and the download and export lines when present.
std::vector<std::string> activity_event_lines(const ActivityEvent& event);

// An event section's toolkit id, made from its title alone (which names the event by its
// mutation id or sequence), so the section stays open or closed wherever the event stands on
// the page. All of it is id: the title itself is drawn as data.
std::string event_section_name(const std::string& title);

// A long text cut into rows of at most `row_bytes` bytes, never inside a UTF-8 character:
// the number of rows and the bytes of one row, so that only the rows in view are drawn.
std::size_t text_row_count(std::string_view text, std::size_t row_bytes);
std::string_view text_row(std::string_view text, std::size_t row_bytes, std::size_t row);

}  // namespace morvel::ui
