#include "app/collaboration/administration/administration_events.hpp"

#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "app/collaboration/administration/event_page_check.hpp"
#include "app/wire/decimal_coordinate.hpp"
#include "app/wire/resource_id_reader.hpp"

namespace morvel {

namespace {

struct ValueKey {
    std::string_view name;
    bool required;
};

// The members of a record held in a parsed value, one per declared key (none when absent or
// null): an object by its keys, each at most once, unknown keys skipped; an array by position,
// exactly one element per key. None when the value is not such a record.
template <std::size_t N>
std::optional<std::array<std::optional<WireValueRef>, N>> value_record(
    WireValueRef value, const std::array<ValueKey, N>& keys) {
    std::array<std::optional<WireValueRef>, N> slots;
    std::array<bool, N> seen{};
    if (value.kind() == WireValueKind::Array) {
        if (value.size() != N) {
            return std::nullopt;
        }
        std::size_t slot = 0;
        for (WireValueRef element : value) {
            seen[slot] = true;
            if (!element.is_null()) {
                slots[slot] = element;
            }
            ++slot;
        }
    } else if (value.kind() == WireValueKind::Object) {
        for (WireValueRef member : value) {
            for (std::size_t slot = 0; slot < N; ++slot) {
                if (keys[slot].name != member.key()) {
                    continue;
                }
                if (seen[slot]) {
                    return std::nullopt;
                }
                seen[slot] = true;
                if (!member.is_null()) {
                    slots[slot] = member;
                }
            }
        }
    } else {
        return std::nullopt;
    }
    for (std::size_t slot = 0; slot < N; ++slot) {
        if (keys[slot].required && !seen[slot]) {
            return std::nullopt;
        }
    }
    return slots;
}

// Field conversions; false refuses the event. A required field given as null is absent here
// and refused by its conversion.
bool take_id(const std::optional<WireValueRef>& value, ResourceId& out) {
    if (!value) {
        return false;
    }
    auto id = deserialize_resource_id_from_value(*value);
    if (!id) {
        return false;
    }
    out = std::move(id).value();
    return true;
}

bool take_coordinate(const std::optional<WireValueRef>& value, std::uint64_t& out) {
    if (!value) {
        return false;
    }
    auto read = deserialize_decimal_coordinate_from_value(*value);
    if (!read) {
        return false;
    }
    out = read.value();
    return true;
}

bool take_text(const std::optional<WireValueRef>& value, std::string& out) {
    if (!value || value->kind() != WireValueKind::String) {
        return false;
    }
    out = std::string(value->text());
    return true;
}

bool take_optional_text(const std::optional<WireValueRef>& value, std::optional<std::string>& out) {
    if (!value) {
        return true;
    }
    std::string text;
    if (!take_text(value, text)) {
        return false;
    }
    out = std::move(text);
    return true;
}

bool take_optional_bool(const std::optional<WireValueRef>& value, std::optional<bool>& out) {
    if (!value) {
        return true;
    }
    if (value->kind() != WireValueKind::Boolean) {
        return false;
    }
    out = value->boolean();
    return true;
}

bool take_optional_id(const std::optional<WireValueRef>& value, std::optional<ResourceId>& out) {
    if (!value) {
        return true;
    }
    ResourceId id;
    if (!take_id(value, id)) {
        return false;
    }
    out = std::move(id);
    return true;
}

// "before" and "after" are any JSON value, null included: present by key or by position.
bool take_node(const std::optional<WireValueRef>& value, WireValueRef event, std::string_view key,
               std::size_t position, std::uint32_t& out) {
    if (value) {
        out = value->index();
        return true;
    }
    // A null member: find its node, which the slot leaves out.
    std::size_t index = 0;
    for (WireValueRef member : event) {
        if (event.kind() == WireValueKind::Array ? index == position : member.key() == key) {
            out = member.index();
            return true;
        }
        ++index;
    }
    return false;
}

constexpr std::array<ValueKey, 9> kAuditKeys{{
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

constexpr std::array<ValueKey, 14> kActivityKeys{{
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

constexpr std::array<ValueKey, 9> kExportKeys{{
    {"operation_id", true},
    {"phase", true},
    {"stream_id", true},
    {"epoch", true},
    {"parser_version", true},
    {"first_loaded_record_sequence", true},
    {"last_loaded_record_sequence", true},
    {"loaded_record_count", true},
    {"record_count", true},
}};

std::optional<AuditEvent> read_audit_event(WireValue value) {
    AuditEvent event;
    event.source = std::move(value);
    const WireValueRef root = event.source.root();
    const auto slots = value_record(root, kAuditKeys);
    if (!slots) {
        return std::nullopt;
    }
    const auto& s = *slots;
    const bool read = take_id(s[0], event.mutation_id) && take_coordinate(s[1], event.revision) &&
                      take_coordinate(s[2], event.occurred_unix_micros) &&
                      take_id(s[3], event.actor_principal_id) &&
                      take_text(s[4], event.target_kind) && take_id(s[5], event.target_id) &&
                      take_id(s[6], event.subject_principal_id) &&
                      take_node(s[7], root, "before", 7, event.before_node) &&
                      take_node(s[8], root, "after", 8, event.after_node);
    if (!read) {
        return std::nullopt;
    }
    return event;
}

std::optional<ActivityEvent> read_activity_event(WireValue value) {
    ActivityEvent event;
    event.source = std::move(value);
    const auto slots = value_record(event.source.root(), kActivityKeys);
    if (!slots) {
        return std::nullopt;
    }
    const auto& s = *slots;
    const bool read =
        take_id(s[0], event.event_id) && take_coordinate(s[1], event.sequence) &&
        take_coordinate(s[2], event.occurred_unix_micros) &&
        take_id(s[3], event.actor_principal_id) && take_id(s[4], event.recording_id) &&
        take_text(s[5], event.event_kind) && take_optional_id(s[6], event.download_id) &&
        take_optional_text(s[7], event.ordinal) &&
        take_optional_text(s[8], event.through_ordinal) &&
        take_optional_text(s[9], event.total_bytes) && take_optional_bool(s[10], event.complete) &&
        take_optional_bool(s[11], event.clean) &&
        take_optional_text(s[12], event.expires_unix_seconds);
    if (!read) {
        return std::nullopt;
    }
    if (s[13]) {
        if (s[13]->kind() != WireValueKind::Object && s[13]->kind() != WireValueKind::Array) {
            return std::nullopt;
        }
        event.export_node = s[13]->index();
    }
    return event;
}

// The permission keys that "before" and "after" hold for each target kind.
struct TargetKind {
    std::string_view name;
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

bool audit_rules_hold(const AuditEvent& event) {
    for (const TargetKind& kind : kTargetKinds) {
        if (kind.name == event.target_kind) {
            return holds_exactly_flags(event.before(), kind.keys) &&
                   holds_exactly_flags(event.after(), kind.keys) && event.revision >= 1;
        }
    }
    return false;
}

constexpr std::string_view kExportKind = "filtered_export_authorized";
constexpr std::array<std::string_view, 6> kActivityKinds{
    "recording_shared",  "recording_sealed",         "download_created",
    "download_released", "download_part_authorized", kExportKind,
};

bool is_decimal_text(std::string_view text) {
    return parse_decimal_coordinate(text).ok();
}

bool optional_decimal(const std::optional<std::string>& text) {
    return !text || is_decimal_text(*text);
}

// The authorized export's header: its phase, parser and a consistent range of loaded records.
bool export_rules_hold(WireValueRef value) {
    const auto slots = value_record(value, kExportKeys);
    if (!slots) {
        return false;
    }
    const auto& s = *slots;
    ResourceId operation_id;
    ResourceId stream_id;
    std::array<std::string, 7> texts;
    const std::array<std::size_t, 7> text_slots{1, 3, 4, 5, 6, 7, 8};
    if (!take_id(s[0], operation_id) || !take_id(s[2], stream_id)) {
        return false;
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!take_text(s[text_slots[i]], texts[i])) {
            return false;
        }
    }
    const std::string& phase = texts[0];
    const std::string& parser_version = texts[2];
    if (phase != "before_publish" && phase != "before_write") {
        return false;
    }
    if (parser_version != "morvel-line-v1") {
        return false;
    }
    auto epoch = parse_decimal_coordinate(texts[1]);
    auto first = parse_decimal_coordinate(texts[3]);
    auto last = parse_decimal_coordinate(texts[4]);
    auto loaded = parse_decimal_coordinate(texts[5]);
    auto count = parse_decimal_coordinate(texts[6]);
    if (!epoch || !first || !last || !loaded || !count) {
        return false;
    }
    constexpr std::uint64_t kMaxLoadedRecords = 10000;
    return 1 <= first.value() && first.value() <= last.value() && 1 <= loaded.value() &&
           loaded.value() <= kMaxLoadedRecords &&
           loaded.value() <= last.value() - first.value() + 1 && 1 <= count.value() &&
           count.value() <= loaded.value();
}

bool activity_rules_hold(const ActivityEvent& event) {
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
    if (!event.through_ordinal || !event.total_bytes || !event.complete) {
        return false;
    }
    const bool export_kind = event.event_kind == kExportKind;
    const auto exported = event.export_value();
    if (exported.has_value() != export_kind) {
        return false;
    }
    return !export_kind || export_rules_hold(*exported);
}

template <class Event, class Read, class Rules>
Result<std::vector<Event>, ServiceError> read_events(std::vector<WireValue> values, Read read,
                                                     Rules rules_hold) {
    std::vector<Event> events;
    events.reserve(values.size());
    for (WireValue& value : values) {
        auto event = read(std::move(value));
        if (!event) {
            return err(kAdministrationPageError);
        }
        events.push_back(std::move(*event));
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
