/*
 * Formats scopes and history events as plain strings, decides whether the histories appear, and
 * cuts long text into rows for clipped drawing. The audit and activity formatters share one title
 * builder and one identity line, so both histories read alike. Values that an event lacks are
 * spelled out as words instead of being dropped, except for the download and export lines, which
 * appear only with their data. The row functions work together: the count sets how many rows to
 * ask for, and each row ends where the next one starts.
 */
#include "ui/collaboration/access/activity_decisions.hpp"

#include <algorithm>

namespace morvel::ui {
namespace {

using ScopeKind = AdministrationScope::Kind;

constexpr std::string_view kDot = " \u00b7 ";

// Returns a view into the optional's own string, or `absent` itself, so both must outlive the use;
// the callers pass literals and append the result at once.
std::string_view or_text(const std::optional<std::string>& value, std::string_view absent) {
    return value ? std::string_view(*value) : absent;
}

// Three outcomes: a missing value is reported as unknown and is not folded into "Incomplete".
std::string_view completion_text(const std::optional<bool>& complete) {
    if (!complete)
        return "Unknown / not supplied";
    return *complete ? "Complete" : "Incomplete";
}

std::string_view ending_text(const std::optional<bool>& clean) {
    if (!clean)
        return "Unknown / not supplied";
    return *clean ? "Clean ending reported" : "Interrupted ending reported";
}

// The time is printed as the raw microsecond count, without conversion to a date.
std::string identity_line(std::string_view lead, std::string_view id, std::string_view actor,
                          std::uint64_t micros) {
    std::string line(lead);
    line += id;
    line += " \u00b7 Actor ";
    line += actor;
    line += " \u00b7 Time ";
    line += std::to_string(micros);
    line += " \u00b5s";
    return line;
}

// "<lead><number> · <kind> · <id>".
std::string event_title(std::string_view lead, std::uint64_t number, std::string_view kind,
                        std::string_view id) {
    std::string title(lead);
    title += std::to_string(number);
    title += kDot;
    title += kind;
    title += kDot;
    title += id;
    return title;
}

// A text's start of row `row`: the row's first byte, moved back to the start of the UTF-8
// character it falls in.
std::size_t row_start(std::string_view text, std::size_t row_bytes, std::size_t row) {
    // The clamp makes a row past the end start at `text.size()`, which gives the last row its end.
    std::size_t at = std::min(text.size(), row * row_bytes);
    // UTF-8 continuation bytes have the form 10xxxxxx, so this steps back to the character's lead
    // byte. The size check comes before the read because `at` may equal the length.
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

}  // namespace

std::vector<std::string> scope_detail_lines(const AdministrationScope& scope,
                                            std::optional<std::uint64_t> revision) {
    std::vector<std::string> lines{"Organization ID: " + scope.organization_id};
    if (scope.kind != ScopeKind::OrganizationMembers)
        lines.push_back("Project ID: " + scope.project_id);
    if (scope.kind == ScopeKind::RecordingGrants ||
        scope.kind == ScopeKind::RecordingPresenterGrants)
        lines.push_back("Recording ID: " + scope.recording_id);
    if (revision)
        lines.push_back("Reviewed organization revision: " + std::to_string(*revision));
    return lines;
}

std::optional<std::uint64_t> loaded_grants_revision(const AdministrationState& state) {
    // A negative revision counts as not loaded; the cast below would otherwise turn -1 into the
    // largest 64-bit value.
    if (!state.grants_page || !state.grants_page->revision || *state.grants_page->revision < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(*state.grants_page->revision);
}

bool organization_histories_offered(const AdministrationState& state) {
    // The scope is tested first because the last operand dereferences it.
    return state.page_scope && state.organizations_page &&
           organization_manageable(state, state.page_scope->organization_id);
}

std::string audit_event_title(const AuditEvent& event) {
    return event_title("Revision ", event.revision, event.target_kind, event.mutation_id);
}

std::vector<std::string> audit_event_lines(const AuditEvent& event) {
    return {identity_line("Mutation ", event.mutation_id, event.actor_principal_id,
                          event.occurred_unix_micros),
            "Target " + event.target_id};
}

std::string activity_event_title(const ActivityEvent& event) {
    return event_title("Event ", event.sequence, event.event_kind, event.recording_id);
}

std::vector<std::string> activity_event_lines(const ActivityEvent& event) {
    std::vector<std::string> lines{identity_line(
        "Event ID ", event.event_id, event.actor_principal_id, event.occurred_unix_micros)};
    // With ordinal 12, no byte total, complete true and no ending, the line reads "Through ordinal
    // 12 · unknown bytes · Completion: Complete · Capture ending: Unknown / not supplied".
    std::string ordinal = "Through ordinal ";
    ordinal += or_text(event.through_ordinal, "unknown");
    ordinal += kDot;
    ordinal += or_text(event.total_bytes, "unknown");
    ordinal += " bytes \u00b7 Completion: ";
    ordinal += completion_text(event.complete);
    ordinal += " \u00b7 Capture ending: ";
    ordinal += ending_text(event.clean);
    lines.push_back(std::move(ordinal));
    // The download id decides the whole line: without it, a part or expiry on the event is not
    // shown.
    if (event.download_id) {
        std::string download = "Download " + *event.download_id;
        download += " \u00b7 Part: ";
        download += or_text(event.ordinal, "none");
        download += " \u00b7 Expires: ";
        download += or_text(event.expires_unix_seconds, "unknown");
        lines.push_back(std::move(download));
    }
    if (const auto& e = event.exported) {
        lines.push_back("Export " + e->operation_id + std::string(kDot) + e->phase +
                        " \u00b7 Stream " + e->stream_id + " \u00b7 Epoch " + e->epoch +
                        std::string(kDot) + e->parser_version);
        lines.push_back("Declared " + e->record_count + " matching / " + e->loaded_record_count +
                        " loaded records \u00b7 Loaded record sequence " +
                        e->first_loaded_record_sequence + ".." + e->last_loaded_record_sequence);
    }
    return lines;
}

std::string event_section_name(const std::string& title) {
    return "##event_" + title;
}

std::size_t text_row_count(std::string_view text, std::size_t row_bytes) {
    if (row_bytes == 0)
        return 0;
    // Division rounded up, so a partial last row counts: 145 bytes in rows of 72 give (145 + 71) /
    // 72 = 3. Empty text gives 0.
    return (text.size() + row_bytes - 1) / row_bytes;
}

std::string_view text_row(std::string_view text, std::size_t row_bytes, std::size_t row) {
    // Both ends come from the same function, so neighbouring rows join without gap or overlap. For
    // "abcéd" (6 bytes, é at bytes 3 and 4) in rows of 4, row 1 would start at byte 4 and moves
    // back to 3: the rows are "abc" and "éd".
    const std::size_t start = row_start(text, row_bytes, row);
    const std::size_t end = row_start(text, row_bytes, row + 1);
    return text.substr(start, end - start);
}

}  // namespace morvel::ui
