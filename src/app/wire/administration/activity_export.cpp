/*
 * Builds an ActivityExport from an already parsed value. The key table gives each field a slot,
 * the shared struct reader matches keys or array places to slots, and read_field stores the value
 * of one slot in the record. A null value ends the work early as a successful read with no record,
 * which callers can tell apart from an error.
 */
#include "app/wire/administration/activity_export.hpp"

#include <array>
#include <utility>

#include "app/wire/resource_id_reader.hpp"
#include "app/wire/value_record_reader.hpp"

namespace morvel {

namespace {

// A key's place in this table is the slot that read_field receives and also its place in the array
// form, so table and switch must change together.
constexpr std::array<WireKey, 9> kExportKeys{{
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
constexpr WireRecordShape kExportShape{"ActivityExport", kExportKeys};

WireRead<Unit> read_field(ActivityExport& record, std::size_t slot, WireValueRef value) {
    switch (slot) {
        case 0:
            return wire_assign(deserialize_resource_id_from_value(value), record.operation_id);
        case 1:
            return wire_assign(read_wire_string_from_value(value), record.phase);
        case 2:
            return wire_assign(deserialize_resource_id_from_value(value), record.stream_id);
        case 3:
            return wire_assign(read_wire_string_from_value(value), record.epoch);
        case 4:
            return wire_assign(read_wire_string_from_value(value), record.parser_version);
        case 5:
            return wire_assign(read_wire_string_from_value(value), record.first_loaded_record_sequence);
        case 6:
            return wire_assign(read_wire_string_from_value(value), record.last_loaded_record_sequence);
        case 7:
            return wire_assign(read_wire_string_from_value(value), record.loaded_record_count);
        // Slot 8, record_count; a tenth key would land here too unless it gets a case of its own.
        default:
            return wire_assign(read_wire_string_from_value(value), record.record_count);
    }
}

}  // namespace

WireRead<std::optional<ActivityExport>> deserialize_activity_export(WireValueRef value) {
    if (value.is_null()) {
        return std::optional<ActivityExport>();
    }
    auto record = read_wire_struct_from_value<ActivityExport>(value, kExportShape, read_field);
    // An error is passed on as it is, never turned into an empty result.
    if (!record) {
        return err(std::move(record).error());
    }
    return std::optional<ActivityExport>(std::move(record).value());
}

}  // namespace morvel
