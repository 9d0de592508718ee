/*
 * Pins down the saved text form of the preferences in both directions: the exact text the writer
 * produces, and what the parser accepts, fills in or refuses. Round trips go from a document value
 * to text and back, and compare both the values and the text. Short inputs are mostly wrapped by
 * doc(), so a test states just the keys it is about and its error columns count from a fixed
 * prefix. Refusals are compared by wording and position, so renaming or reordering keys, or
 * changing how far the parser reads before it gives up, fails tests here.
 */
#include "app/preferences/preferences_document.hpp"

#include <gtest/gtest.h>

#include "app/preferences/preferences_defaults.hpp"

namespace morvel {
namespace {

// The smallest accepted document, with room for more preferences keys and document keys.
std::string doc(const std::string& more_preferences, const std::string& more_document = "") {
    // The fixed part up to and including 100 has 86 characters, so more_preferences starts at
    // column 87 and has to bring its own leading comma. When it is empty, its closing brace is at
    // 87 and more_document starts at 88; with both empty the text is 88 characters long. The
    // columns expected further down rest on this count, so any change to this text shifts them.
    return R"({"version":1,"preferences":{"display_name":"","organization":"","ui_scale_percent":100)" +
           more_preferences + "}" + more_document + "}";
}

// Shows how members without a value are written: device and auto_save_directory appear as null,
// while handle, avatar, device_profiles and command_usage are left out altogether. Each level is
// indented by two spaces, and the text ends at the closing brace without a line feed.
constexpr char kDefaultDocument[] = R"({
  "version": 1,
  "preferences": {
    "display_name": "",
    "organization": "",
    "ui_scale_percent": 100,
    "startup_view": "Monitor",
    "auto_detect": {
      "enabled": false,
      "device": null
    },
    "monitor_defaults": {
      "baud_rate": 115200,
      "data_bits": "Eight",
      "parity": "None",
      "stop_bits": "One",
      "flow_control": "None",
      "preview_row_limit": 100000,
      "timestamp_format": "LocalTimeMillis",
      "command_ending": "CrLf",
      "auto_clear_command": true,
      "auto_save_limit_mb": 25,
      "log_encoding": "Utf8Text",
      "auto_save_directory": null
    },
    "server_connection": {
      "mode": "trial",
      "skip_launch_sign_in": false
    }
  }
})";

TEST(PreferencesDocument, WritesTheDefaultsExactly) {
    PreferencesDocument d{1, default_preferences()->preferences, {}};
    auto written = write_preferences_document(d);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(*written, kDefaultDocument);

    // The keys that were left out must read back as the same empty members, or the comparison with
    // d fails.
    auto read = parse_preferences_document(*written);
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_EQ(*read, d);
}

TEST(PreferencesDocument, MinimalDocumentTakesTheMissingKeyValues) {
    auto read = parse_preferences_document(doc(""));
    ASSERT_TRUE(read.ok()) << read.error().text();
    // Compared with default_preferences() rather than with literals, so the values the parser
    // fills in cannot drift away from the defaults used elsewhere.
    EXPECT_EQ(read->preferences, default_preferences()->preferences);
    EXPECT_TRUE(read->command_usage.empty());
}

// Builds a document with most members set away from their defaults, so a key that the writer or
// the parser forgets breaks the equality in the round trip. A member added to Preferences needs a
// value here to be covered in the same way.
PreferencesDocument full_document() {
    PreferencesDocument d;
    Preferences& p = d.preferences;
    p.display_name = "Ada \"Quote\" \\ Back";
    p.handle = "@ada";
    std::vector<std::uint8_t> rgba(AvatarPixels::kByteCount);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        // The cast keeps i * 7 modulo 256: i = 36 gives 252, i = 37 gives 259 and so 3. As 7 is
        // odd, each run of 256 bytes holds every byte value once, which a picture of one colour
        // would not.
        rgba[i] = static_cast<std::uint8_t>(i * 7);
    }
    p.avatar = avatar_pixels_from_rgba(std::move(rgba)).value();
    // The letters outside ASCII, the slash and the byte 0x7f are all expected in the text
    // unescaped.
    p.organization = "Łódź Works / Lab\x7f";
    p.ui_scale_percent = 150;
    p.startup_view = StartupView::Projects;
    p.auto_detect = {true, UsbDeviceId{0x0403, 0x6001, "A\tB\x01"}};
    p.monitor_defaults.line.baud_rate = 921600;
    p.monitor_defaults.line.data_bits = platform::DataBits::Seven;
    p.monitor_defaults.line.parity = platform::Parity::Even;
    p.monitor_defaults.line.stop_bits = platform::StopBits::Two;
    p.monitor_defaults.line.flow_control = platform::FlowControl::Hardware;
    // The largest 64-bit value. It would not survive a detour through a double, which cannot hold
    // all its digits.
    p.monitor_defaults.preview_row_limit = 18446744073709551615ull;
    p.monitor_defaults.timestamp_format = TimestampFormat::UtcDateTime;
    p.monitor_defaults.command_ending = CommandEnding::None;
    p.monitor_defaults.auto_clear_command = false;
    p.monitor_defaults.auto_save_limit_mb = 4096;
    p.monitor_defaults.log_encoding = LogEncoding::RawHexDump;
    p.monitor_defaults.auto_save_directory = std::filesystem::path("C:\\Logs\\Morvel");
    // One profile has commands and the other none, so both the filled and the empty form of the
    // list are written.
    p.device_profiles = {
        {"dev-1", "Board", "Sensor", "COM3", {{"Reset", "reset"}, {"Status", "status -v"}}},
        {"dev_2", "Empty", "Hub", "/dev/ttyUSB0", {}},
    };
    p.server_connection = {DeploymentMode::SelfHosted, "https://collab.example",
                           "https://id.example", "morvel-desktop", true};
    d.command_usage = {{"dev-1", {{"reset", 3}, {"status -v", 18446744073709551615ull}}},
                       {"dev_2", {}}};
    return d;
}

TEST(PreferencesDocument, WriteReadWriteIsTheIdentity) {
    const PreferencesDocument d = full_document();
    auto first = write_preferences_document(d);
    ASSERT_TRUE(first.ok());
    auto read = parse_preferences_document(*first);
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_EQ(*read, d);
    // Writing a second time catches differences that equal values would hide, such as key order or
    // spacing.
    auto second = write_preferences_document(*read);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, *first);

    // Spot checks of the layout: escapes, conditional keys, empty containers, no final LF.
    const std::string& text = *first;
    EXPECT_NE(text.find(R"("display_name": "Ada \"Quote\" \\ Back")"), std::string::npos);
    EXPECT_NE(text.find("\"serial\": \"A\\tB\\u0001\""), std::string::npos);
    EXPECT_NE(text.find("\"organization\": \"Łódź Works / Lab\x7f\""), std::string::npos);
    EXPECT_NE(text.find("\"commands\": []"), std::string::npos);
    EXPECT_NE(text.find("\"dev_2\": {}"), std::string::npos);
    EXPECT_NE(text.find("\n    \"avatar\": \""), std::string::npos);
    // This older key is accepted when reading but is not written.
    EXPECT_EQ(text.find("send_newline"), std::string::npos);
    // The order of the keys is part of the format. A missing URL key fails here as well, because
    // find then returns npos, the largest possible position.
    EXPECT_LT(text.find("\"self_hosted_service_url\""), text.find("\"skip_launch_sign_in\""));
    EXPECT_EQ(text.back(), '}');
}

TEST(PreferencesDocument, CommandUsageIsWrittenInByteOrder) {
    PreferencesDocument d;
    // The outer keys are given as "b" then "a" and must come out sorted. Inside "a", "Z" is the
    // byte 0x5A and é starts with 0xC3, so "Z" comes first. The bytes have to be compared as
    // unsigned: as signed ones 0xC3 would be negative and é would move to the front.
    d.command_usage = {{"b", {{"z", 1}}}, {"a", {{"\xc3\xa9", 2}, {"Z", 3}}}};
    auto text = write_preferences_document(d).value();
    EXPECT_NE(text.find(R"(  "command_usage": {
    "a": {
      "Z": 3,
      "é": 2
    },
    "b": {
      "z": 1
    }
  }
})"),
              std::string::npos)
        << text;
}

TEST(PreferencesDocument, WriterRefusesAPathThatIsNotUtf8) {
    PreferencesDocument d;
    // The byte 0xFF cannot occur in UTF-8. The whole write is refused, rather than the byte being
    // replaced and a different path saved.
    d.preferences.monitor_defaults.auto_save_directory = std::filesystem::path("/logs/\xff");
    auto r = write_preferences_document(d);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "path contains invalid UTF-8 characters");
}

// An ending can be saved as a variant name, as a boolean, where true means CrLf and false means
// None, or as an object with the variant name as its key and null as its value. The older key
// send_newline takes names and booleans too and sets the same member.
TEST(PreferencesDocument, SavedEndingForms) {
    struct Case {
        std::string value;
        CommandEnding ending;
    } cases[] = {
        {R"("command_ending":"Lf")", CommandEnding::Lf},
        {R"("command_ending":true)", CommandEnding::CrLf},
        {R"("command_ending":false)", CommandEnding::None},
        {R"("command_ending":{"Cr":null})", CommandEnding::Cr},
        {R"("send_newline":false)", CommandEnding::None},
        {R"("send_newline":"Lf")", CommandEnding::Lf},
    };
    for (const auto& c : cases) {
        auto read = parse_preferences_document(doc(",\"monitor_defaults\":{" + c.value + "}"));
        ASSERT_TRUE(read.ok()) << c.value << ": " << read.error().text();
        EXPECT_EQ(read->preferences.monitor_defaults.command_ending, c.ending) << c.value;
    }
    // Written back, the older key becomes command_ending with the variant name.
    auto read = parse_preferences_document(doc(R"(,"monitor_defaults":{"send_newline":false})"));
    auto text = write_preferences_document(*read).value();
    EXPECT_NE(text.find("\"command_ending\": \"None\""), std::string::npos);
    EXPECT_EQ(text.find("send_newline"), std::string::npos);
}

TEST(PreferencesDocument, AcceptedEdges) {
    // Null where an option is allowed, a profile without commands, later usage counts win,
    // white space after the document.
    auto read = parse_preferences_document(
        doc(R"(,"avatar":null,"auto_detect":{"device":null,"enabled":true},)"
            R"("monitor_defaults":{"auto_save_directory":null},)"
            R"("device_profiles":[{"id":"a","name":"A","device_type":"T","port":"P"}])",
            R"(,"command_usage":{"a":{"x":1,"x":7}})") +
        " \t\r\n");
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_FALSE(read->preferences.avatar);
    EXPECT_TRUE(read->preferences.auto_detect.enabled);
    ASSERT_EQ(read->preferences.device_profiles.size(), 1u);
    EXPECT_TRUE(read->preferences.device_profiles[0].commands.empty());
    // Usage counts form a map, where a repeated key replaces the earlier value: 1 and then 7 gives
    // 7. A repeated field of a record is refused as a duplicate instead.
    EXPECT_EQ(read->command_usage.at("a").at("x"), 7u);

    // Versions other than 1 are the store's concern; the largest u32 still reads.
    auto v = parse_preferences_document(
        R"({"version":4294967295,"preferences":{"display_name":"","organization":"","ui_scale_percent":120}})");
    ASSERT_TRUE(v.ok()) << v.error().text();
    // 4294967295 is the last value that fits; one more is refused in RefusedDocuments.
    EXPECT_EQ(v->version, 4294967295u);
    EXPECT_EQ(v->preferences.ui_scale_percent, 120);
}

// One document that must be refused, with the description, line and column the parser has to
// report for it.
struct Refusal {
    const char* name;
    std::string text;
    const char* description;
    std::size_t line;
    // Counted from 1. For a wrong name, type or value it is the last character the parser had
    // taken, so 0 means that it had taken none. For a syntax problem it is the offending character
    // itself, such as the x at column 90 in the trailing characters case.
    std::size_t column;
};

// The columns follow from doc(). In `,"version":1` the comma is at 87 and the key runs from 88 to
// 96, so an unknown field is reported on the closing quote of its key. A missing field is known
// only when the record ends and is reported on its closing brace, 69 for the missing organization.
// An opening bracket of the wrong type is looked at but not taken: for auto_detect the column is
// 101, the colon before it, and for a document that starts with one it is 0.
TEST(PreferencesDocument, RefusedDocuments) {
    // The two SavedEnding cases differ in what follows the value. After "crlf" comes the closing
    // brace of the object, which is taken before the position is noted, giving 131; after the
    // number 1 comes a comma, which is not, so the column stays on the digit at 123. The overflow
    // cases each lie one past the largest value of their type: 65536, 4294967296 and
    // 18446744073709551616.
    const Refusal cases[] = {
        {"unknown field", doc(R"(,"version":1)"),
         "unknown field `version`, expected one of `display_name`, `handle`, `avatar`, "
         "`organization`, `ui_scale_percent`, `startup_view`, `auto_detect`, `monitor_defaults`, "
         "`device_profiles`, `server_connection`",
         1, 96},
        {"unknown field of two", doc(R"(,"auto_detect":{"enabled":false,"serial":"x"})"),
         "unknown field `serial`, expected `enabled` or `device`", 1, 126},
        {"key differing in case", doc(R"(,"monitor_defaults":{"Baud_rate":9600})"),
         "unknown field `Baud_rate`, expected one of `baud_rate`, `data_bits`, `parity`, "
         "`stop_bits`, `flow_control`, `preview_row_limit`, `timestamp_format`, "
         "`command_ending`, `send_newline`, `auto_clear_command`, `auto_save_limit_mb`, "
         "`log_encoding`, `auto_save_directory`",
         1, 118},
        {"unknown variant", doc(R"(,"monitor_defaults":{"parity":"none"})"),
         "unknown variant `none`, expected one of `None`, `Odd`, `Even`", 1, 122},
        {"unknown variant of two", doc(R"(,"monitor_defaults":{"stop_bits":"Three"})"),
         "unknown variant `Three`, expected `One` or `Two`", 1, 126},
        {"unknown deployment mode", doc(R"(,"server_connection":{"mode":"hosted"})"),
         "unknown variant `hosted`, expected `trial` or `self_hosted`", 1, 123},
        {"duplicate field", doc(R"(,"handle":"a","handle":"b")"), "duplicate field `handle`", 1,
         108},
        {"send_newline beside command_ending",
         doc(R"(,"monitor_defaults":{"command_ending":"Lf","send_newline":true})"),
         "duplicate field `command_ending`", 1, 143},
        {"missing field",
         R"({"version":1,"preferences":{"display_name":"","ui_scale_percent":100}})",
         "missing field `organization`", 1, 69},
        {"missing version",
         R"({"preferences":{"display_name":"","organization":"","ui_scale_percent":100}})",
         "missing field `version`", 1, 76},
        {"untagged SavedEnding", doc(R"(,"monitor_defaults":{"command_ending":"crlf"})"),
         "data did not match any variant of untagged enum SavedEnding", 1, 131},
        {"untagged SavedEnding number",
         doc(R"(,"monitor_defaults":{"send_newline":1,"parity":"Odd"})"),
         "data did not match any variant of untagged enum SavedEnding", 1, 123},
        {"u16 overflow",
         R"({"version":1,"preferences":{"display_name":"","organization":"","ui_scale_percent":65536}})",
         "invalid value: integer `65536`, expected u16", 1, 88},
        {"u32 overflow", R"({"version":4294967296})",
         "invalid value: integer `4294967296`, expected u32", 1, 21},
        {"negative count", doc("", R"(,"command_usage":{"p":{"c":-1}})"),
         "invalid value: integer `-1`, expected u64", 1, 116},
        {"fraction count", doc("", R"(,"command_usage":{"p":{"c":1.5}})"),
         "invalid type: floating point `1.5`, expected u64", 1, 117},
        {"count beyond u64", doc("", R"(,"command_usage":{"p":{"c":18446744073709551616}})"),
         "invalid value: integer `18446744073709551616`, expected u64", 1, 134},
        {"number for an enumeration", doc(R"(,"monitor_defaults":{"data_bits":8})"),
         "invalid type: integer `8`, expected enum DataBits", 1, 120},
        {"null text", doc(R"(,"handle":null)"), "invalid type: null, expected a string", 1, 100},
        {"array for a record", doc(R"(,"auto_detect":[])"),
         "invalid type: sequence, expected struct AutoDetectPreferences", 1, 101},
        {"trailing characters", doc("") + " x", "trailing characters", 1, 90},
        {"byte-order mark", "\xEF\xBB\xBF" + doc(""), "expected value", 1, 1},
        {"top level not an object", "[]", "invalid type: sequence, expected struct Document", 1, 0},
    };
    for (const auto& c : cases) {
        auto r = parse_preferences_document(c.text);
        // The checks below need an error to read, so a document accepted by mistake ends the test
        // here and the cases after it do not run.
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().description, c.description) << c.name;
        EXPECT_EQ(r.error().line, c.line) << c.name;
        EXPECT_EQ(r.error().column, c.column) << c.name;
    }
}

TEST(PreferencesDocument, RefusalsOnLaterLinesCountLinesAndColumns) {
    const std::string text =
        "{\n"
        "  \"version\": 1,\n"
        "  \"preferences\": {\n"
        "    \"display_name\": \"\",\n"
        "    \"organization\": \"\",\n"
        "    \"ui_scale_percent\": 100,\n"
        "    \"device_profiles\": [\n"
        "      {\"id\": \"a\", \"name\": \"A\", \"device_type\": \"T\"}\n"
        "    ]\n"
        "  }\n"
        "}";
    auto r = parse_preferences_document(text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "missing field `port` at line 8 column 50");

    // A profile with a sixth key, on a later line and after a multi-byte character.
    const std::string extra =
        "{\"version\": 1, \"preferences\": {\"display_name\": \"é\", \"organization\": \"\",\n"
        "\"ui_scale_percent\": 100, \"device_profiles\": [{\"id\": \"a\", \"name\": \"A\", "
        "\"device_type\": \"T\", \"port\": \"P\", \"baud\": 1}]}}";
    r = parse_preferences_document(extra);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(),
              "unknown field `baud`, expected one of `id`, `name`, `device_type`, `port`, "
              "`commands` at line 2 column 109");
}

TEST(PreferencesDocument, AvatarChecks) {
    // Base64 turns four characters into three bytes, so 49152 characters give 49152 / 4 * 3 =
    // 36864 bytes, the size of a picture.
    const std::string good(49152, 'A');
    auto ok = parse_preferences_document(doc(",\"avatar\":\"" + good + "\""));
    ASSERT_TRUE(ok.ok()) << ok.error().text();
    ASSERT_TRUE(ok->preferences.avatar);
    EXPECT_EQ(ok->preferences.avatar->bytes().size(), 36864u);

    // The first two texts are one character short and one too long. The other three have the right
    // length of 49152 and fail later: on a character outside the alphabet, on padding that leaves
    // 36864 - 2 = 36862 bytes, and on an = sign with more letters after it. Offsets count from 0
    // within the avatar text, so 49148 letters and one more put that = at 49149.
    struct Case {
        std::string avatar;
        const char* description;
    } cases[] = {
        {std::string(49151, 'A'), "Invalid saved avatar length."},
        {std::string(49153, 'A'), "Invalid saved avatar length."},
        {std::string(49150, 'A') + "@A", "invalid Base64 character at offset 49150"},
        {std::string(49148, 'A') + "AA==", "The saved avatar has an invalid pixel count."},
        {std::string(49148, 'A') + "A=AA", "invalid Base64 padding at offset 49149"},
    };
    for (const auto& c : cases) {
        // With nothing after the avatar, the text ends in two braces, first that of the
        // preferences and then that of the document. This makes text.size() - 1 the column of the
        // first one.
        const std::string text = doc(",\"avatar\":\"" + c.avatar + "\"");
        auto r = parse_preferences_document(text);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().description, c.description);
        // Placed past the closing brace of the preferences that follows the avatar.
        EXPECT_EQ(r.error().column, text.size() - 1);
    }
}

TEST(PreferencesDocument, SyntaxProblemAfterARecordProblemReportsTheRecordProblem) {
    // The unknown key is met before the text breaks off.
    auto r = parse_preferences_document(R"({"version":1,"bogus":)");
    ASSERT_FALSE(r.ok());
    // Column 20 is the closing quote of "bogus". The colon after it and the missing value no
    // longer matter, because the first problem found is the one reported.
    EXPECT_EQ(r.error().text(),
              "unknown field `bogus`, expected one of `version`, `preferences`, `command_usage` "
              "at line 1 column 20");
    // A document cut short inside a value reports where the text ended.
    r = parse_preferences_document(R"({"version":1,"preferences":{"display_name":"ab)");
    ASSERT_FALSE(r.ok());
    // The text is 46 characters long and its last string is never closed, so the column is that of
    // the final character, b.
    EXPECT_EQ(r.error().text(), "EOF while parsing a string at line 1 column 46");
}

}  // namespace
}  // namespace morvel
