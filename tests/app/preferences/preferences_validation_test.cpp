/*
 * Checks the rules that a set of preferences must pass before it is saved, the order in which they
 * apply and the exact text of each refusal. The large table changes valid defaults in one respect
 * per row and expects either acceptance or one message. Rows with two faults show which rule is
 * tested first. The remaining tests look at the returned value: texts come back trimmed, the
 * handle gets its at sign, and other settings are unchanged.
 */
#include "app/preferences/preferences_validation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/preferences/preferences_defaults.hpp"

namespace morvel {
namespace {

// Returns a copy, so a row's change does not reach the shared defaults.
Preferences defaults() {
    return default_preferences()->preferences;
}

// The unit may be several bytes long: "€" repeated 2000 times is 2000 characters but 6000 bytes,
// which keeps the two limits apart.
std::string repeat(const std::string& unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += unit;
    }
    return out;
}

// The type and port are valid, so only the given id and name can make the profile fail.
DeviceProfile validation_profile(const std::string& id, const std::string& name) {
    return DeviceProfile{id, name, "Sensor", "COM3", {}};
}

// Profiles with distinct ids and names p0, p1, …
std::vector<DeviceProfile> profiles(std::size_t count) {
    std::vector<DeviceProfile> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(validation_profile("p" + std::to_string(i), "Device " + std::to_string(i)));
    }
    return out;
}

// Each command text is different, so the duplicate rule cannot interfere with the tests of the
// count limit.
std::vector<DeviceCommand> commands(std::size_t count) {
    std::vector<DeviceCommand> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back({"c" + std::to_string(i), "cmd " + std::to_string(i)});
    }
    return out;
}

// Rows hold a change and not a finished value, so each starts from valid defaults and names only
// what it breaks.
struct Case {
    const char* name;
    std::function<void(Preferences&)> change;
    std::string expected;  // empty: accepted
};

// One text covers an id that is empty, too long, repeated or contains a character that is not
// allowed.
const std::string kIdText = "Each device profile needs a unique, valid ID.";
const std::string kHandleText =
    "Use up to 32 letters, digits, underscores, hyphens or periods for the handle.";

// Profile text that adds up to `bytes` bytes of id, name, type, port and command texts.
std::vector<DeviceProfile> profiles_of_total_bytes(std::size_t bytes) {
    // Each profile: id "pNN" (3), name "Device NN" (9), type "T" (1), port "P" (1) = 14 bytes,
    // plus commands of name "n" + 3 digits and a filler command text.
    std::vector<DeviceProfile> out;
    // For 262144 bytes one profile is enough: 14 bytes of its own, 63 commands of 4 + 4094 bytes
    // and a last one of 4 + 3952. The subtractions are unsigned, so the total must leave at least
    // 14 bytes when a profile begins and at least 7 when a command begins.
    std::size_t left = bytes;
    for (int i = 10; left > 0; ++i) {
        DeviceProfile p{"p" + std::to_string(i), "Device " + std::to_string(i), "T", "P", {}};
        left -= 14;
        for (int c = 100; left > 0 && p.commands.size() < 128; ++c) {
            // 4094 is the longest command accepted. The smaller remainder makes the last command
            // end exactly on the requested total.
            const std::size_t text = std::min<std::size_t>(4094, left - 4);
            // The three digits at the end make each text unique within its profile and are part of
            // the text's length.
            p.commands.push_back(
                {"n" + std::to_string(c), std::string(text - 3, 'x') + std::to_string(c)});
            left -= 4 + text;
        }
        out.push_back(std::move(p));
    }
    return out;
}

// Messages are compared word for word, and the first broken rule decides which one appears. Limits
// are tested on both sides, such as 32 and 33 profiles or 256 and 257 characters in a port.
TEST(PreferencesValidation, RulesInOrderWithTheirTexts) {
    const Case cases[] = {
        {"defaults", [](Preferences&) {}, ""},
        {"32 profiles", [](Preferences& p) { p.device_profiles = profiles(32); }, ""},
        {"33 profiles, the first also invalid",
         [](Preferences& p) {
             // With both faults present the count is reported, so the number of profiles is
             // checked before any single profile.
             p.device_profiles = profiles(33);
             p.device_profiles[0].id = "bad id";
         },
         "Save up to 32 device profiles."},
        {"id of 64",
         [](Preferences& p) { p.device_profiles = {validation_profile(repeat("a", 64), "A")}; },
         ""},
        {"id of 65",
         [](Preferences& p) { p.device_profiles = {validation_profile(repeat("a", 65), "A")}; },
         kIdText},
        {"empty id", [](Preferences& p) { p.device_profiles = {validation_profile("", "A")}; },
         kIdText},
        {"id with a space",
         [](Preferences& p) { p.device_profiles = {validation_profile("a b", "A")}; }, kIdText},
        {"id with a dot",
         [](Preferences& p) { p.device_profiles = {validation_profile("a.b", "A")}; }, kIdText},
        {"repeated id",
         [](Preferences& p) {
             p.device_profiles = {validation_profile("a", "A"), validation_profile("a", "B")};
         },
         kIdText},
        {"name of spaces only",
         [](Preferences& p) { p.device_profiles = {validation_profile("a", "   ")}; },
         "Device name must contain 1–64 characters."},
        {"name of 65",
         [](Preferences& p) { p.device_profiles = {validation_profile("a", repeat("n", 65))}; },
         "Device name must contain 1–64 characters."},
        {"name with a tab",
         [](Preferences& p) { p.device_profiles = {validation_profile("a", "A\tB")}; },
         "Device name cannot contain control characters."},
        {"empty type",
         [](Preferences& p) {
             p.device_profiles = {validation_profile("a", "A")};
             p.device_profiles[0].device_type = "";
         },
         "Device type must contain 1–64 characters."},
        {"port of 256",
         [](Preferences& p) {
             p.device_profiles = {validation_profile("a", "A")};
             p.device_profiles[0].port = repeat("p", 256);
         },
         ""},
        {"port of 257",
         [](Preferences& p) {
             p.device_profiles = {validation_profile("a", "A")};
             p.device_profiles[0].port = repeat("p", 257);
         },
         "Port must contain 1–256 characters."},
        {"names differing in case",
         [](Preferences& p) {
             // The names differ only in letter case, and the pair includes a letter outside ASCII,
             // so lowering ASCII letters alone would let them through.
             p.device_profiles = {validation_profile("a", "Sensor Ä"),
                                  validation_profile("b", "sensor ä")};
         },
         "Give each device profile a different name."},
        {"full lower case with a final sigma",
         [](Preferences& p) {
             // The last capital sigma must become the final form, turning "ΣΑΣ" into "σας".
             // Lowering each letter by itself would give "σασ" and miss the match.
             p.device_profiles = {validation_profile("a", "ΣΑΣ"), validation_profile("b", "σας")};
         },
         "Give each device profile a different name."},
        {"a later same-name profile with a bad port reports the port",
         [](Preferences& p) {
             // Both faults are in the second profile, and the port wins. A profile's own fields
             // are therefore checked before its name is compared with earlier ones.
             p.device_profiles = {validation_profile("a", "Same"), validation_profile("b", "SAME")};
             p.device_profiles[1].port = "";
         },
         "Port must contain 1–256 characters."},
        {"128 commands",
         [](Preferences& p) {
             p.device_profiles = {validation_profile("a", "A")};
             p.device_profiles[0].commands = commands(128);
         },
         ""},
        {"129 commands",
         [](Preferences& p) {
             p.device_profiles = {validation_profile("a", "A")};
             p.device_profiles[0].commands = commands(129);
         },
         "Each device can have up to 128 commands."},
        {"empty command name",
         [](Preferences& p) {
             p.device_profiles = {validation_profile("a", "A")};
             // A single space is empty after trimming, and the length rule applies to the trimmed
             // text.
             p.device_profiles[0].commands = {{" ", "x"}};
         },
         "Command name must contain 1–64 characters."},
        {"command of 4094 ASCII",
         [](Preferences& p) {
             p.device_profiles = {validation_profile("a", "A")};
             p.device_profiles[0].commands = {{"n", repeat("x", 4094)}};
         },
         ""},
        {"command of 4095 ASCII",
         [](Preferences& p) {
             p.device_profiles = {validation_profile("a", "A")};
             // This breaks the character limit and the byte limit at once; the character message
             // comes first.
             p.device_profiles[0].commands = {{"n", repeat("x", 4095)}};
         },
         "Command must contain 1–4094 characters."},
        {"command of 2000 three-byte characters",
         [](Preferences& p) {
             p.device_profiles = {validation_profile("a", "A")};
             // 2000 characters are within the character limit, but at three bytes each they make
             // 6000 bytes, so only the byte rule can refuse them.
             p.device_profiles[0].commands = {{"n", repeat("€", 2000)}};
         },
         "Command exceeds 4094 UTF-8 bytes."},
        {"duplicate command text, after trimming",
         [](Preferences& p) {
             // Trimming comes before the comparison, so "reset" and " reset " collide. The name in
             // the message is the trimmed one too.
             p.device_profiles = {validation_profile("a", " Sensor A ")};
             p.device_profiles[0].commands = {{"one", "reset"}, {"two", " reset "}};
         },
         "Device Sensor A contains a duplicate command."},
        {"same command text in two profiles",
         [](Preferences& p) {
             // Command texts have to be unique only within one profile.
             p.device_profiles = {validation_profile("a", "A"), validation_profile("b", "B")};
             p.device_profiles[0].commands = {{"one", "reset"}};
             p.device_profiles[1].commands = {{"one", "reset"}};
         },
         ""},
        {"profile text of exactly 256 KiB",
         [](Preferences& p) { p.device_profiles = profiles_of_total_bytes(262144); }, ""},
        {"profile text one byte over",
         [](Preferences& p) { p.device_profiles = profiles_of_total_bytes(262145); },
         "Device profiles together exceed the 256 KiB text limit."},
        {"handle with a control character", [](Preferences& p) { p.handle = "ab\x7f"; },
         "Handle cannot contain control characters."},
        {"handle of an at sign only", [](Preferences& p) { p.handle = "@"; }, kHandleText},
        {"handle of 33 letters", [](Preferences& p) { p.handle = "@" + repeat("a", 33); },
         kHandleText},
        {"handle of 32 letters", [](Preferences& p) { p.handle = "@" + repeat("a", 32); }, ""},
        {"handle with two at signs", [](Preferences& p) { p.handle = "@@abc"; }, kHandleText},
        {"handle with a space inside", [](Preferences& p) { p.handle = "a b"; }, kHandleText},
        {"handle of Greek letters and digits", [](Preferences& p) { p.handle = "αβγ_1.x-٣"; }, ""},
        {"display name of 65", [](Preferences& p) { p.display_name = repeat("d", 65); },
         "Display name must contain at most 64 characters."},
        {"display name with LF", [](Preferences& p) { p.display_name = "a\nb"; },
         "Display name cannot contain control characters."},
        {"organization of 120 with spaces",
         [](Preferences& p) { p.organization = "  " + repeat("o", 120) + "  "; }, ""},
        {"organization of 121", [](Preferences& p) { p.organization = repeat("o", 121); },
         "Organization must contain at most 120 characters."},
        {"interface scale 110", [](Preferences& p) { p.ui_scale_percent = 110; },
         "Interface scale must be 100%, 125%, or 150%."},
        {"interface scale 150", [](Preferences& p) { p.ui_scale_percent = 150; }, ""},
        {"auto-detect without a device", [](Preferences& p) { p.auto_detect.enabled = true; },
         "Choose a recognized USB device before enabling auto-detect."},
        {"remembered device with a blank serial, auto-detect off",
         [](Preferences& p) {
             // The serial is blank after trimming. It is refused even with auto-detect off, so a
             // remembered device is checked whenever there is one.
             p.auto_detect.device = UsbDeviceId{0x0403, 0x6001, "  "};
         },
         "The remembered USB device has an invalid serial number."},
        {"rows 0", [](Preferences& p) { p.monitor_defaults.preview_row_limit = 0; },
         "The terminal buffer limit must be between 1 and 100000 rows."},
        {"rows 100001", [](Preferences& p) { p.monitor_defaults.preview_row_limit = 100001; },
         "The terminal buffer limit must be between 1 and 100000 rows."},
        {"rows 1", [](Preferences& p) { p.monitor_defaults.preview_row_limit = 1; }, ""},
        {"baud 14400", [](Preferences& p) { p.monitor_defaults.line.baud_rate = 14400; },
         "Select a supported baud rate."},
        {"baud 921600", [](Preferences& p) { p.monitor_defaults.line.baud_rate = 921600; }, ""},
        {"autosave 0 MB", [](Preferences& p) { p.monitor_defaults.auto_save_limit_mb = 0; },
         "The autosave rotation limit must be between 1 and 4096 MB."},
        {"autosave 4097 MB", [](Preferences& p) { p.monitor_defaults.auto_save_limit_mb = 4097; },
         "The autosave rotation limit must be between 1 and 4096 MB."},
        {"autosave 4096 MB", [](Preferences& p) { p.monitor_defaults.auto_save_limit_mb = 4096; },
         ""},
        {"autosave folder bare name",
         [](Preferences& p) { p.monitor_defaults.auto_save_directory = "logs"; },
         "Select an absolute path for the autosave directory."},
        {"autosave folder drive without root",
         [](Preferences& p) { p.monitor_defaults.auto_save_directory = "C:logs"; },
         "Select an absolute path for the autosave directory."},
        {"autosave folder absolute",
         [](Preferences& p) { p.monitor_defaults.auto_save_directory = "/var/log/morvel"; }, ""},
        {"self-hosted pair incomplete",
         [](Preferences& p) { p.server_connection.self_hosted_oidc_issuer = "https://id.test"; },
         "Self-hosted identity requires both an OIDC issuer and a public client ID."},
        {"handle rule comes before the scale rule",
         [](Preferences& p) {
             // Both values are invalid, and the handle is reported because its rule runs before
             // the one for the scale.
             p.handle = "@";
             p.ui_scale_percent = 1;
         },
         kHandleText},
        {"profile rules come before the handle",
         [](Preferences& p) {
             // The empty id is reported ahead of the bad handle, so profiles are checked first.
             p.device_profiles = {validation_profile("", "A")};
             p.handle = "@";
         },
         kIdText},
    };
    for (const Case& c : cases) {
        Preferences p = defaults();
        c.change(p);
        auto result = validate_preferences(p);
        if (c.expected.empty()) {
            // The error is read only for a failing result, since a successful one has none to
            // print.
            EXPECT_TRUE(result.ok()) << c.name << ": " << (result ? "" : result.error());
        } else {
            // Stops the test if a bad value was accepted, because the next line needs an error to
            // compare.
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error(), c.expected) << c.name;
        }
    }
}

// Validation returns a new value, so passing is not enough: the defaults must also come back
// equal, without any rewriting.
TEST(PreferencesValidation, DefaultsPassUnchanged) {
    auto result = validate_preferences(defaults());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, defaults());
}

TEST(PreferencesValidation, NormalizesTextsAndNothingElse) {
    Preferences p = defaults();
    // The name is 64 letters plus blanks on both sides, one of them the wide U+3000. It passes
    // only if trimming handles Unicode spaces and comes before the length check.
    p.device_profiles = {DeviceProfile{"dev-1",
                                       "  " + repeat("n", 64) + "\u3000",
                                       " Board ",
                                       " /dev/ttyUSB0 ",
                                       {{" Reset ", " reset now "}, {"b", "a"}}}};
    p.handle = "  abc ";
    p.display_name = " Ana ";
    p.organization = "\u00a0Acme\u00a0";
    // Only the outer blanks go; the slash at the end of the address is kept.
    p.server_connection.self_hosted_service_url = "  https://logs.example/  ";
    // The issuer and the client ID are set together, because one without the other is refused.
    p.server_connection.self_hosted_oidc_issuer = " https://id.example ";
    p.server_connection.self_hosted_oidc_client_id = " morvel ";
    p.monitor_defaults.preview_row_limit = 77;

    auto result = validate_preferences(p);
    ASSERT_TRUE(result.ok()) << result.error();
    // Starting from the input means that any field not overwritten below must come back exactly as
    // it went in, including the row limit of 77.
    Preferences expected = p;
    expected.device_profiles[0] = DeviceProfile{
        "dev-1", repeat("n", 64), "Board", "/dev/ttyUSB0", {{"Reset", "reset now"}, {"b", "a"}}};
    // The missing at sign is added after trimming.
    expected.handle = "@abc";
    expected.display_name = "Ana";
    expected.organization = "Acme";
    expected.server_connection.self_hosted_service_url = "https://logs.example/";
    expected.server_connection.self_hosted_oidc_issuer = "https://id.example";
    expected.server_connection.self_hosted_oidc_client_id = "morvel";
    EXPECT_EQ(*result, expected);
}

// An empty handle stays empty and does not become a lone "@", which the handle rule would refuse.
TEST(PreferencesValidation, HandleOfSpacesOnlyBecomesEmpty) {
    Preferences p = defaults();
    p.handle = "   ";
    auto result = validate_preferences(p);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->handle, "");

    // A handle that already starts with an at sign does not get a second one.
    p.handle = "@x.y";
    result = validate_preferences(p);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->handle, "@x.y");
}

}  // namespace
}  // namespace morvel
