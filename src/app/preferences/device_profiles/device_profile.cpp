/*
 * Validates single commands and converts commands and profiles to and from JSON. Reading is driven
 * by key tables: each key maps to a slot number, and a callback stores the value in the member for
 * that slot. Reading doesn't call validate_device_command, so the limits on a command must be
 * checked separately.
 */
#include "app/preferences/device_profiles/device_profile.hpp"

#include "support/json_writer.hpp"
#include "support/text_field.hpp"

namespace morvel {

namespace {

// The number is the slot given to the read callback, and the flag tells whether the key is
// required.
constexpr JsonRecordKey kCommandKeys[] = {
    {"name", 0, true},
    {"command", 1, true},
};
constexpr JsonRecordShape kCommandShape{"struct DeviceCommand", kCommandKeys};

// The slots must match the cases in read_device_profile; renumbering one without the other would
// store values in the wrong members.
constexpr JsonRecordKey kProfileKeys[] = {
    {"id", 0, true},   {"name", 1, true},      {"device_type", 2, true},
    {"port", 3, true}, {"commands", 4, false},
};
constexpr JsonRecordShape kProfileShape{"struct DeviceProfile", kProfileKeys};

}  // namespace

// Works in place: if the command text is refused, the name may already be trimmed.
Result<void, std::string> validate_device_command(DeviceCommand& command) {
    if (auto r = validate_text_field(command.name, "Command name", kMaxCommandNameChars); !r) {
        return r;
    }
    if (auto r = validate_text_field(command.command, "Command", kMaxDeviceCommandChars); !r) {
        return r;
    }
    // The character limit alone isn't enough: 2,000 three-byte characters pass it but take 6,000
    // bytes. It runs after trimming, so outer white space doesn't count.
    if (command.command.size() > kMaxDeviceCommandBytes) {
        return err("Command exceeds " + std::to_string(kMaxDeviceCommandBytes) + " UTF-8 bytes.");
    }
    return {};
}

JsonRead<DeviceCommand> read_device_command(JsonValue value) {
    DeviceCommand c;
    auto r = read_json_record(value, kCommandShape, [&](std::uint8_t slot, JsonValue v) {
        return json_assign(read_json_string(v), slot == 0 ? c.name : c.command);
    });
    if (!r) {
        return err(std::move(r).error());
    }
    return c;
}

JsonRead<DeviceProfile> read_device_profile(JsonValue value) {
    DeviceProfile p;
    auto r = read_json_record(value, kProfileShape, [&](std::uint8_t slot, JsonValue v) {
        switch (slot) {
            case 0:
                return json_assign(read_json_string(v), p.id);
            case 1:
                return json_assign(read_json_string(v), p.name);
            case 2:
                return json_assign(read_json_string(v), p.device_type);
            case 3:
                return json_assign(read_json_string(v), p.port);
            // Slot 4, the commands. When the key is missing this isn't reached and the list stays
            // empty.
            default:
                return read_json_array(v, "a sequence", [&](JsonValue element) -> JsonRead<Unit> {
                    auto c = read_device_command(element);
                    if (!c) {
                        // Handing the error back makes one bad command fail the read instead of
                        // being skipped.
                        return err(std::move(c).error());
                    }
                    p.commands.push_back(std::move(c).value());
                    return Unit{};
                });
        }
    });
    if (!r) {
        return err(std::move(r).error());
    }
    return p;
}

void write_device_command(JsonWriter& out, const DeviceCommand& command) {
    out.begin_object();
    out.key("name");
    out.string(command.name);
    out.key("command");
    out.string(command.command);
    out.end_object();
}

// The commands array is written even when empty, although reading accepts its absence.
void write_device_profile(JsonWriter& out, const DeviceProfile& profile) {
    out.begin_object();
    out.key("id");
    out.string(profile.id);
    out.key("name");
    out.string(profile.name);
    out.key("device_type");
    out.string(profile.device_type);
    out.key("port");
    out.string(profile.port);
    out.key("commands");
    out.begin_array();
    for (const auto& c : profile.commands) {
        write_device_command(out, c);
    }
    out.end_array();
    out.end_object();
}

}  // namespace morvel
