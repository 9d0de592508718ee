/*
 * Turns the bytes of preferences.json into a PreferencesDocument and back. Reading goes down the
 * tree: each record has a table of keys with slot numbers, and its reader fills a fresh struct
 * through a callback that switches on the slot. A failure at one level is handed up unchanged and
 * the partly filled struct is dropped, so the caller gets a whole document or an error. Writing
 * walks the same tree by hand through one JsonWriter, and the keys it leaves out are ones whose
 * absence reads back as the same value.
 */
#include "app/preferences/preferences_document.hpp"

#include "support/base64.hpp"
#include "support/json_writer.hpp"
#include "support/utf8.hpp"

namespace morvel {

namespace {

// The division comes first and loses nothing: 36,864 bytes are 12,288 groups of three, and each
// group becomes four characters.
constexpr std::size_t kAvatarBase64Length = AvatarPixels::kByteCount / 3 * 4;  // 49,152

// ---- Reading -------------------------------------------------------------------------------

constexpr JsonRecordKey kDocumentKeys[] = {
    {"version", 0, true},
    {"preferences", 1, true},
    {"command_usage", 2, false},
};
constexpr JsonRecordShape kDocumentShape{"struct Document", kDocumentKeys};

// The number in a row is the slot that read_preferences switches on, and the flag marks a required
// key. A slot changed here has to change in that switch too, or a value lands in the wrong field.
constexpr JsonRecordKey kPreferencesKeys[] = {
    {"display_name", 0, true},       {"handle", 1, false},           {"avatar", 2, false},
    {"organization", 3, true},       {"ui_scale_percent", 4, true},  {"startup_view", 5, false},
    {"auto_detect", 6, false},       {"monitor_defaults", 7, false}, {"device_profiles", 8, false},
    {"server_connection", 9, false},
};
constexpr JsonRecordShape kPreferencesShape{"struct Preferences", kPreferencesKeys};

// Two names may share a slot, as command_ending and send_newline share 7; both then reach the same
// case, and giving both counts as a repeat.
constexpr JsonRecordKey kMonitorDefaultsKeys[] = {
    {"baud_rate", 0, false},
    {"data_bits", 1, false},
    {"parity", 2, false},
    {"stop_bits", 3, false},
    {"flow_control", 4, false},
    {"preview_row_limit", 5, false},
    {"timestamp_format", 6, false},
    {"command_ending", 7, false},
    {"send_newline", 7, false},  // the older name of command_ending
    {"auto_clear_command", 8, false},
    {"auto_save_limit_mb", 9, false},
    {"log_encoding", 10, false},
    {"auto_save_directory", 11, false},
};
constexpr JsonRecordShape kMonitorDefaultsShape{"struct MonitorDefaults", kMonitorDefaultsKeys};

// "enabled" is required only within a present auto_detect object; the object as a whole may be
// missing.
constexpr JsonRecordKey kAutoDetectKeys[] = {
    {"enabled", 0, true},
    {"device", 1, false},
};
constexpr JsonRecordShape kAutoDetectShape{"struct AutoDetectPreferences", kAutoDetectKeys};

constexpr JsonRecordKey kServerConnectionKeys[] = {
    {"mode", 0, false},
    {"self_hosted_service_url", 1, false},
    {"self_hosted_oidc_issuer", 2, false},
    {"self_hosted_oidc_client_id", 3, false},
    {"skip_launch_sign_in", 4, false},
};
constexpr JsonRecordShape kServerConnectionShape{"struct ServerConnectionPreferences",
                                                 kServerConnectionKeys};

// Fills the caller's avatar only after every check has passed; on an error it keeps its former
// value. Null means no picture, the same result as a missing key.
JsonRead<Unit> read_avatar(JsonValue v, std::optional<AvatarPixels>& avatar) {
    if (v.is_null()) {
        avatar.reset();
        return Unit{};
    }
    // Tested before v.string() is used below, so that a number or an object gives a type error and
    // not a length error.
    if (v.kind() != JsonKind::String) {
        return err(json_type_error(v, "a string"));
    }
    // Checked before decoding, so text of the wrong size is refused without the work of decoding
    // it. The count is in characters, not bytes; whether they belong to the Base64 alphabet is
    // left to decode_base64.
    if (utf8_char_count(v.string()) != kAvatarBase64Length) {
        return err(json_record_error(v, "Invalid saved avatar length."));
    }
    auto bytes = decode_base64(v.string());
    if (!bytes) {
        return err(json_record_error(v, std::move(bytes).error()));
    }
    auto pixels = avatar_pixels_from_rgba(std::move(bytes).value());
    if (!pixels) {
        return err(json_record_error(v, std::move(pixels).error()));
    }
    avatar = std::move(pixels).value();
    return Unit{};
}

// Starts from the member initializers and overwrites only what the object names: {"baud_rate":
// 9600} changes the speed and leaves, for example, the 25 MB log limit and the CrLf ending.
JsonRead<MonitorDefaults> read_monitor_defaults(JsonValue value) {
    MonitorDefaults m;
    auto r = read_json_record(value, kMonitorDefaultsShape, [&](std::uint8_t slot, JsonValue v) {
        switch (slot) {
            case 0:
                return json_assign(read_json_integer<std::uint32_t>(v), m.line.baud_rate);
            case 1:
                return json_assign(read_json_enum<platform::DataBits>(v), m.line.data_bits);
            case 2:
                return json_assign(read_json_enum<platform::Parity>(v), m.line.parity);
            case 3:
                return json_assign(read_json_enum<platform::StopBits>(v), m.line.stop_bits);
            case 4:
                return json_assign(read_json_enum<platform::FlowControl>(v), m.line.flow_control);
            case 5:
                return json_assign(read_json_integer<std::uint64_t>(v), m.preview_row_limit);
            case 6:
                return json_assign(read_json_enum<TimestampFormat>(v), m.timestamp_format);
            // Reached from command_ending and from send_newline alike, so both names accept the
            // same values, including the true and false forms.
            case 7: {
                auto ending = read_saved_ending(v);
                if (!ending) {
                    // The type is spelled out because a lambda with a deduced return type needs
                    // the same type at every return; a bare err(...) would not match the others.
                    return JsonRead<Unit>(err(std::move(ending).error()));
                }
                m.command_ending = ending->ending();
                return JsonRead<Unit>(Unit{});
            }
            case 8:
                return json_assign(read_json_bool(v), m.auto_clear_command);
            case 9:
                return json_assign(read_json_integer<std::uint64_t>(v), m.auto_save_limit_mb);
            case 10:
                return json_assign(read_json_enum<LogEncoding>(v), m.log_encoding);
            // Takes slot 11, the one left over in the table. A new key needs its own case, or its
            // value would be read as the autosave directory.
            default:
                // Null is what write_monitor_defaults stores for the default log folder, so it has
                // to read back as no directory and not fail as a non-string.
                if (v.is_null()) {
                    m.auto_save_directory.reset();
                    return JsonRead<Unit>(Unit{});
                }
                auto path = read_json_string(v);
                if (!path) {
                    return JsonRead<Unit>(err(std::move(path).error()));
                }
                m.auto_save_directory = std::filesystem::path(std::move(path).value());
                return JsonRead<Unit>(Unit{});
        }
    });
    if (!r) {
        return err(std::move(r).error());
    }
    return m;
}

// An error in either key fails the whole record, so a bad device never leaves auto-detect enabled
// without one.
JsonRead<AutoDetectPreferences> read_auto_detect(JsonValue value) {
    AutoDetectPreferences a;
    auto r = read_json_record(value, kAutoDetectShape, [&](std::uint8_t slot, JsonValue v) {
        if (slot == 0) {
            return json_assign(read_json_bool(v), a.enabled);
        }
        // Slot 1, the device. Null is the written form of "none chosen" and is handled here,
        // before read_usb_device_id is called.
        if (v.is_null()) {
            a.device.reset();
            return JsonRead<Unit>(Unit{});
        }
        return json_assign(read_usb_device_id(v), a.device);
    });
    if (!r) {
        return err(std::move(r).error());
    }
    return a;
}

// An empty text and a missing key give the same field, an empty string. The texts are not checked
// as addresses here, only read as JSON strings.
JsonRead<ServerConnectionPreferences> read_server_connection(JsonValue value) {
    ServerConnectionPreferences s;
    auto r = read_json_record(value, kServerConnectionShape, [&](std::uint8_t slot, JsonValue v) {
        switch (slot) {
            case 0:
                return json_assign(read_json_enum<DeploymentMode>(v), s.mode);
            case 1:
                return json_assign(read_json_string(v), s.self_hosted_service_url);
            case 2:
                return json_assign(read_json_string(v), s.self_hosted_oidc_issuer);
            case 3:
                return json_assign(read_json_string(v), s.self_hosted_oidc_client_id);
            // Slot 4, skip_launch_sign_in; a key added to the table must get a case above this
            // one.
            default:
                return json_assign(read_json_bool(v), s.skip_launch_sign_in);
        }
    });
    if (!r) {
        return err(std::move(r).error());
    }
    return s;
}

// The nested records are read by their own functions, each of which starts from fresh defaults, so
// a partial monitor_defaults object is completed from the initializers.
JsonRead<Preferences> read_preferences(JsonValue value) {
    Preferences p;
    auto r = read_json_record(value, kPreferencesShape, [&](std::uint8_t slot, JsonValue v) {
        switch (slot) {
            case 0:
                return json_assign(read_json_string(v), p.display_name);
            case 1:
                return json_assign(read_json_string(v), p.handle);
            case 2:
                // Needs no json_assign, since read_avatar stores through the reference and already
                // returns the Unit result the callback needs.
                return read_avatar(v, p.avatar);
            case 3:
                return json_assign(read_json_string(v), p.organization);
            case 4:
                // Only the width limits the number: 70000 does not fit 16 bits and is refused,
                // while 5 is taken as it stands.
                return json_assign(read_json_integer<std::uint16_t>(v), p.ui_scale_percent);
            case 5:
                return json_assign(read_json_enum<StartupView>(v), p.startup_view);
            case 6:
                return json_assign(read_auto_detect(v), p.auto_detect);
            case 7:
                return json_assign(read_monitor_defaults(v), p.monitor_defaults);
            case 8:
                // The callback below appends, so the list has to start empty; the profiles then
                // keep the order of the array. One bad profile fails the whole document.
                p.device_profiles.clear();
                return read_json_array(v, "a sequence", [&](JsonValue element) {
                    auto profile = read_device_profile(element);
                    if (!profile) {
                        return JsonRead<Unit>(err(std::move(profile).error()));
                    }
                    p.device_profiles.push_back(std::move(profile).value());
                    return JsonRead<Unit>(Unit{});
                });
            default:
                return json_assign(read_server_connection(v), p.server_connection);
        }
    });
    if (!r) {
        return err(std::move(r).error());
    }
    return p;
}

// Builds a fresh inner map for each profile id and stores it only once all its counts have been
// read.
JsonRead<CommandUsage> read_command_usage(JsonValue value) {
    CommandUsage usage;
    auto r = read_json_map(value, "a map", [&](std::string_view profile_id, JsonValue counts) {
        std::map<std::string, std::uint64_t> per_command;
        auto inner = read_json_map(counts, "a map", [&](std::string_view command, JsonValue v) {
            auto n = read_json_integer<std::uint64_t>(v);
            if (!n) {
                return JsonRead<Unit>(err(std::move(n).error()));
            }
            per_command[std::string(command)] = *n;  // a repeated key keeps the later count
            return JsonRead<Unit>(Unit{});
        });
        if (!inner) {
            return inner;
        }
        // Assignment replaces the entry and does not merge: {"p": {"a": 1}, "p": {"b": 2}} ends as
        // p with only b = 2.
        usage[std::string(profile_id)] = std::move(per_command);
        return JsonRead<Unit>(Unit{});
    });
    if (!r) {
        return err(std::move(r).error());
    }
    return usage;
}

JsonRead<PreferencesDocument> read_document(JsonValue value) {
    PreferencesDocument d;
    auto r = read_json_record(value, kDocumentShape, [&](std::uint8_t slot, JsonValue v) {
        switch (slot) {
            case 0:
                // Keys may come in any order, so the version can arrive after the preferences; the
                // other readers therefore cannot depend on it.
                return json_assign(read_json_integer<std::uint32_t>(v), d.version);
            case 1:
                return json_assign(read_preferences(v), d.preferences);
            default:
                return json_assign(read_command_usage(v), d.command_usage);
        }
    });
    if (!r) {
        return err(std::move(r).error());
    }
    return d;
}

// ---- Writing -------------------------------------------------------------------------------

void write_optional_text(JsonWriter& out, std::string_view key, const std::string& text) {
    // Leaving the key out loses nothing, because the fields written this way are initialized to an
    // empty string when the key is missing.
    if (text.empty()) {
        return;
    }
    out.key(key);
    out.string(text);
}

// Stores the name and not the number, so reordering enumerators leaves saved files readable, while
// changing a name does not. E needs a json_enum_name that accepts it.
template <class E>
void write_enum(JsonWriter& out, std::string_view key, E value) {
    out.key(key);
    out.string(json_enum_name(value));
}

// Writes every key, even at its default, so a later change to an initializer does not alter
// settings already saved. Only the newer name command_ending is written, so a file that used
// send_newline changes over at its next save.
void write_monitor_defaults(JsonWriter& out, const MonitorDefaults& m) {
    out.begin_object();
    out.key("baud_rate");
    out.unsigned_integer(m.line.baud_rate);
    write_enum(out, "data_bits", m.line.data_bits);
    write_enum(out, "parity", m.line.parity);
    write_enum(out, "stop_bits", m.line.stop_bits);
    write_enum(out, "flow_control", m.line.flow_control);
    out.key("preview_row_limit");
    out.unsigned_integer(m.preview_row_limit);
    write_enum(out, "timestamp_format", m.timestamp_format);
    write_enum(out, "command_ending", m.command_ending);
    out.key("auto_clear_command");
    out.boolean(m.auto_clear_command);
    out.key("auto_save_limit_mb");
    out.unsigned_integer(m.auto_save_limit_mb);
    write_enum(out, "log_encoding", m.log_encoding);
    out.key("auto_save_directory");
    if (m.auto_save_directory) {
        // Relies on write_preferences_document having checked this text for UTF-8 before any
        // writing began.
        out.string(m.auto_save_directory->native());
    } else {
        out.null();
    }
    out.end_object();
}

void write_preferences(JsonWriter& out, const Preferences& p) {
    out.begin_object();
    out.key("display_name");
    out.string(p.display_name);
    write_optional_text(out, "handle", p.handle);
    // Without a picture the key is omitted, not written as null; read_avatar accepts both.
    if (p.avatar) {
        out.key("avatar");
        out.string(encode_base64(p.avatar->bytes()));
    }
    out.key("organization");
    out.string(p.organization);
    out.key("ui_scale_percent");
    out.unsigned_integer(p.ui_scale_percent);
    write_enum(out, "startup_view", p.startup_view);

    out.key("auto_detect");
    out.begin_object();
    out.key("enabled");
    out.boolean(p.auto_detect.enabled);
    out.key("device");
    if (p.auto_detect.device) {
        write_usb_device_id(out, *p.auto_detect.device);
    } else {
        out.null();
    }
    out.end_object();

    out.key("monitor_defaults");
    write_monitor_defaults(out, p.monitor_defaults);

    // A missing list reads back as the empty vector of the initializer, so an empty one need not
    // be written.
    if (!p.device_profiles.empty()) {
        out.key("device_profiles");
        out.begin_array();
        for (const auto& profile : p.device_profiles) {
            write_device_profile(out, profile);
        }
        out.end_array();
    }

    const auto& s = p.server_connection;
    out.key("server_connection");
    out.begin_object();
    write_enum(out, "mode", s.mode);
    write_optional_text(out, "self_hosted_service_url", s.self_hosted_service_url);
    write_optional_text(out, "self_hosted_oidc_issuer", s.self_hosted_oidc_issuer);
    write_optional_text(out, "self_hosted_oidc_client_id", s.self_hosted_oidc_client_id);
    out.key("skip_launch_sign_in");
    out.boolean(s.skip_launch_sign_in);
    out.end_object();

    out.end_object();
}

}  // namespace

Result<PreferencesDocument, JsonError> parse_preferences_document(std::string_view bytes) {
    return read_json_text<PreferencesDocument>(bytes, read_document);
}

Result<std::string, std::string> write_preferences_document(const PreferencesDocument& document) {
    const auto& directory = document.preferences.monitor_defaults.auto_save_directory;
    // A file system path can hold bytes that are not UTF-8, which the JSON text cannot carry.
    // Testing before the first write means that a failure returns no partial output.
    if (directory && !is_valid_utf8(directory->native())) {
        return err(std::string("path contains invalid UTF-8 characters"));
    }
    JsonWriter out;
    out.begin_object();
    out.key("version");
    out.unsigned_integer(document.version);
    out.key("preferences");
    write_preferences(out, document.preferences);
    // Only an empty outer map is omitted; a profile id with no counts is still written, as an
    // empty object.
    if (!document.command_usage.empty()) {
        out.key("command_usage");
        out.begin_object();
        // The maps iterate in key order, so equal counts give the same text whatever order they
        // were added in.
        for (const auto& [profile_id, counts] : document.command_usage) {
            out.key(profile_id);
            out.begin_object();
            for (const auto& [command, count] : counts) {
                out.key(command);
                out.unsigned_integer(count);
            }
            out.end_object();
        }
        out.end_object();
    }
    out.end_object();
    return out.take();
}

}  // namespace morvel
