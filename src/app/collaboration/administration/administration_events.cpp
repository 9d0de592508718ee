/*
 * Turns the parsed values of an audit or activity page into typed events, and gives one error for
 * the whole list if any event fails. Both public readers hand read_events two functions: one reads
 * a single value through a key table and a switch over its slots, the other checks the finished
 * event against its rules. The reading pass covers the full list before the rules pass starts. The
 * rules rest on constant tables of target kinds with their flags and of activity kinds, so a name
 * outside those tables refuses the page.
 */
#include "app/collaboration/administration/administration_events.hpp"

#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "app/collaboration/administration/event_page_check.hpp"
#include "app/wire/decimal_coordinate.hpp"
#include "app/wire/resource_id_reader.hpp"
#include "app/wire/value_record_reader.hpp"

namespace morvel {

namespace {

// Field readers over the event's parsed members; a refusal refuses the event. Optional
// fields read null as none.
template <class T, class Read>
WireRead<Unit> read_optional(WireValueRef value, std::optional<T>& out, Read read) {
    // Null is settled before `read` runs, so the reader passed in needs no null case of its own.
    // Anything else goes to `read`.
    if (value.is_null()) {
        out.reset();
        return Unit{};
    }
    return wire_assign(read(value), out);
}

// A key's position is the slot number that read_audit_event switches on: "before" is entry 7 and
// lands in case 7. Moving or inserting a key without renumbering the switch would fill the wrong
// fields.
constexpr std::array<WireKey, 9> kAuditKeys{{
    {"mutation_id", true},
    {"revision", true},
    {"occurred_unix_micros", true},
    {"actor_principal_id", true},
    {"target_kind", true},
    {"target_id", true},
    {"subject_principal_id", true},
    {"before", true},
    {"after", true},
}};
constexpr WireRecordShape kAuditShape{"AuditEvent", kAuditKeys};

// Positions are the slots of read_activity_event. The eight entries marked false are those whose
// event fields are optional; activity_rules_hold still demands some of them later.
constexpr std::array<WireKey, 14> kActivityKeys{{
    {"event_id", true},
    {"sequence", true},
    {"occurred_unix_micros", true},
    {"actor_principal_id", true},
    {"recording_id", true},
    {"event_kind", true},
    {"download_id", false},
    {"ordinal", false},
    {"through_ordinal", false},
    {"total_bytes", false},
    {"complete", false},
    {"clean", false},
    {"expires_unix_seconds", false},
    {"export", false},
}};
constexpr WireRecordShape kActivityShape{"ActivityEvent", kActivityKeys};

// Reads the fields through references into `value`, then moves `value` into the event. What
// outlives the read is two node numbers, which are looked up again in the event's own source.
WireRead<AuditEvent> read_audit_event(WireValue value) {
    auto event = read_wire_struct_from_value<AuditEvent>(
        value.root(), kAuditShape, [](AuditEvent& e, std::size_t slot, WireValueRef field) {
            switch (slot) {
                case 0:
                    return wire_assign(deserialize_resource_id_from_value(field), e.mutation_id);
                case 1:
                    return wire_assign(deserialize_decimal_coordinate_from_value(field),
                                       e.revision);
                case 2:
                    return wire_assign(deserialize_decimal_coordinate_from_value(field),
                                       e.occurred_unix_micros);
                case 3:
                    return wire_assign(deserialize_resource_id_from_value(field),
                                       e.actor_principal_id);
                case 4:
                    return wire_assign(read_wire_string_from_value(field), e.target_kind);
                case 5:
                    return wire_assign(deserialize_resource_id_from_value(field), e.target_id);
                case 6:
                    return wire_assign(deserialize_resource_id_from_value(field),
                                       e.subject_principal_id);
                // Only the node's number is kept, because `field` refers to the local `value`,
                // which is moved away below. The form of the state is not looked at until
                // audit_rules_hold.
                case 7:
                    e.before_node = field.index();
                    return WireRead<Unit>(Unit{});
                default:
                    e.after_node = field.index();
                    return WireRead<Unit>(Unit{});
            }
        });
    if (event) {
        // The nodes are places in `value`, which the event keeps.
        event->source = std::move(value);
        // before() and after() combine `source` with the node numbers, so both texts can be
        // written only once the move above has put the tree in place.
        event->before_json = compact_json_text(event->before());
        event->after_json = compact_json_text(event->after());
    }
    return event;
}

// No node numbers are stored here: each slot is converted into a field of the event, so `value`
// may end with the call.
WireRead<ActivityEvent> read_activity_event(WireValue value) {
    return read_wire_struct_from_value<ActivityEvent>(
        value.root(), kActivityShape, [](ActivityEvent& e, std::size_t slot, WireValueRef field) {
            switch (slot) {
                case 0:
                    return wire_assign(deserialize_resource_id_from_value(field), e.event_id);
                case 1:
                    return wire_assign(deserialize_decimal_coordinate_from_value(field),
                                       e.sequence);
                case 2:
                    return wire_assign(deserialize_decimal_coordinate_from_value(field),
                                       e.occurred_unix_micros);
                case 3:
                    return wire_assign(deserialize_resource_id_from_value(field),
                                       e.actor_principal_id);
                case 4:
                    return wire_assign(deserialize_resource_id_from_value(field), e.recording_id);
                case 5:
                    return wire_assign(read_wire_string_from_value(field), e.event_kind);
                // From here to slot 12 a null counts as absent. The decimal fields among them stay
                // text, and activity_rules_hold checks their form.
                case 6:
                    return read_optional(field, e.download_id, deserialize_resource_id_from_value);
                case 7:
                    return read_optional(field, e.ordinal, read_wire_string_from_value);
                case 8:
                    return read_optional(field, e.through_ordinal, read_wire_string_from_value);
                case 9:
                    return read_optional(field, e.total_bytes, read_wire_string_from_value);
                case 10:
                    return read_optional(field, e.complete, read_wire_bool_from_value);
                case 11:
                    return read_optional(field, e.clean, read_wire_bool_from_value);
                case 12:
                    return read_optional(field, e.expires_unix_seconds,
                                         read_wire_string_from_value);
                // Slot 13. There is no null check of the kind slots 6 to 12 have; whatever the
                // field holds is left to deserialize_activity_export.
                default:
                    return wire_assign(deserialize_activity_export(field), e.exported);
            }
        });
}

// The permission keys that "before" and "after" hold for each target kind.
struct TargetKind {
    std::string_view name;
    // A view of one of the arrays below, not a copy, so those arrays must have static storage, as
    // they do at namespace scope.
    std::span<const std::string_view> keys;
};
constexpr std::array<std::string_view, 2> kMemberFlags{"active", "can_manage"};
constexpr std::array<std::string_view, 4> kProjectFlags{"can_publish", "can_view", "can_download",
                                                        "can_manage"};
constexpr std::array<std::string_view, 2> kRecordingFlags{"can_view", "can_download"};
constexpr std::array<std::string_view, 1> kPresenterFlags{"can_present"};
constexpr std::array<TargetKind, 4> kTargetKinds{{
    {"member", kMemberFlags},
    {"project_grant", kProjectFlags},
    {"recording_grant", kRecordingFlags},
    {"presenter_grant", kPresenterFlags},
}};

// An object holding exactly the kind's keys, each with a boolean.
bool holds_exactly_flags(WireValueRef value, std::span<const std::string_view> flags) {
    // The equal count is what makes the match exact. For the member flags, an object that holds
    // "active" twice has the right size but fails because nothing matches "can_manage", and an
    // object with a third key fails on size.
    if (value.kind() != WireValueKind::Object || value.size() != flags.size()) {
        return false;
    }
    for (std::string_view flag : flags) {
        bool found = false;
        for (WireValueRef member : value) {
            if (member.key() == flag && member.kind() == WireValueKind::Boolean) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

// Picks the flag list by target kind and requires it of both states, so a change must show its
// full set of flags before and after, not just those that differ.
bool audit_rules_hold(const AuditEvent& event) {
    for (const TargetKind& kind : kTargetKinds) {
        if (kind.name == event.target_kind) {
            return holds_exactly_flags(event.before(), kind.keys) &&
                   holds_exactly_flags(event.after(), kind.keys) && event.revision >= 1;
        }
    }
    // The target kind is in no table entry, so there is no flag list to check the states against.
    return false;
}

constexpr std::string_view kExportKind = "filtered_export_authorized";
constexpr std::array<std::string_view, 6> kActivityKinds{
    "recording_shared",  "recording_sealed",         "download_created",
    "download_released", "download_part_authorized", kExportKind,
};

// Asks only whether the text parses; the number is dropped and the event keeps its text.
bool is_decimal_text(std::string_view text) {
    return parse_decimal_coordinate(text).ok();
}

// An absent text passes, so a rule that needs the field must ask for its presence separately.
bool optional_decimal(const std::optional<std::string>& text) {
    return !text || is_decimal_text(*text);
}

// The authorized export's header: its phase, parser and a consistent range of loaded records.
bool export_rules_hold(const ActivityExport& exported) {
    if (exported.phase != "before_publish" && exported.phase != "before_write") {
        return false;
    }
    if (exported.parser_version != "morvel-line-v1") {
        return false;
    }
    auto epoch = parse_decimal_coordinate(exported.epoch);
    auto first = parse_decimal_coordinate(exported.first_loaded_record_sequence);
    auto last = parse_decimal_coordinate(exported.last_loaded_record_sequence);
    auto loaded = parse_decimal_coordinate(exported.loaded_record_count);
    auto count = parse_decimal_coordinate(exported.record_count);
    // value() below may be read only from a parse that succeeded, so one malformed number refuses
    // the export before anything is compared.
    if (!epoch || !first || !last || !loaded || !count) {
        return false;
    }
    constexpr std::uint64_t kMaxLoadedRecords = 10000;
    // The order matters: first <= last is settled before the subtraction, which is unsigned and
    // would wrap. With first 5 and last 9 the range spans 9 - 5 + 1 = 5 records, so loaded may be
    // 1 to 5 and count 1 to loaded. A loaded count below the span is accepted.
    return 1 <= first.value() && first.value() <= last.value() && 1 <= loaded.value() &&
           loaded.value() <= kMaxLoadedRecords &&
           loaded.value() <= last.value() - first.value() + 1 && 1 <= count.value() &&
           count.value() <= loaded.value();
}

bool activity_rules_hold(const ActivityEvent& event) {
    // The sequence is unsigned, so this refuses just 0.
    if (event.sequence < 1) {
        return false;
    }
    bool known_kind = false;
    for (std::string_view kind : kActivityKinds) {
        known_kind = known_kind || kind == event.event_kind;
    }
    if (!known_kind) {
        return false;
    }
    if (!optional_decimal(event.ordinal) || !optional_decimal(event.through_ordinal) ||
        !optional_decimal(event.total_bytes) || !optional_decimal(event.expires_unix_seconds)) {
        return false;
    }
    // Required of every activity kind, although the fields are optional in the event. For
    // `complete` only presence counts: a false value passes.
    if (!event.through_ordinal || !event.total_bytes || !event.complete) {
        return false;
    }
    const bool export_kind = event.event_kind == kExportKind;
    // The export header must be there for the export kind and missing for the other five. This
    // also ensures that the last line dereferences `exported` only when it holds a value.
    if (event.exported.has_value() != export_kind) {
        return false;
    }
    return !export_kind || export_rules_hold(*event.exported);
}

// Takes the values over and gives back one event for each, in the same order; an empty list gives
// an empty result.
template <class Event, class Read, class Rules>
Result<std::vector<Event>, ServiceError> read_events(std::vector<WireValue> values, Read read,
                                                     Rules rules_hold) {
    std::vector<Event> events;
    events.reserve(values.size());
    for (WireValue& value : values) {
        // The value is moved into the reader and is not used again here. The reader's own error is
        // replaced by the page error, so callers cannot tell a malformed event from one that
        // breaks a rule.
        auto event = read(std::move(value));
        if (!event) {
            return err(kAdministrationPageError);
        }
        events.push_back(std::move(event).value());
    }
    for (const Event& event : events) {
        if (!rules_hold(event)) {
            return err(kAdministrationPageError);
        }
    }
    return events;
}

}  // namespace

Result<std::vector<AuditEvent>, ServiceError> read_audit_events(std::vector<WireValue> values) {
    return read_events<AuditEvent>(std::move(values), read_audit_event, audit_rules_hold);
}

Result<std::vector<ActivityEvent>, ServiceError> read_activity_events(
    std::vector<WireValue> values) {
    return read_events<ActivityEvent>(std::move(values), read_activity_event, activity_rules_hold);
}

}  // namespace morvel
