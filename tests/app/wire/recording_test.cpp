/*
 * Feeds JSON replies to the decoders for recordings, identifiers and byte lists, and compares the
 * record or refusal that comes back. A case starts from the member list of a good recording,
 * changes it, and joins it into the object form or the array form. Recording bodies take two
 * routes, straight from the text and through a value parsed first, and both must agree on the
 * record or on the message. The presentable form is then checked for the permission it adds and
 * for the rules it shares with the plain record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/wire/recording.hpp"
#include "app/wire/wire_value.hpp"
#include "wire_record_fixtures.hpp"

namespace morvel {
namespace {

using namespace wire_fixtures;

// What the unchanged fixture members must decode to, so these values have to follow
// recording_members(). Fields not set here, such as `final_sha256` and `final_clean`, are compared
// at their defaults.
Recording expected_recording() {
    Recording r;
    r.id = kIdA;
    r.organization_id = kIdB;
    r.project_id = kIdC;
    r.stream_id = kIdD;
    r.epoch = 3;
    r.first_sequence = 1;
    r.first_offset = 0;
    r.title = "Bench log";
    r.next_sequence = 5;
    r.next_offset = 16384;
    r.committed_ordinal = 4;
    r.can_view = true;
    r.can_download = true;
    r.state = "open";
    return r;
}

// The recording read from a value that was parsed before.
WireRead<Recording> from_value(const std::string& body) {
    // A repeated key survives this step, because a parsed value keeps both members. The duplicate
    // is refused only when the record is decoded from it.
    auto value = decode_wire_reply(body, deserialize_wire_value);
    if (!value) {
        return err(std::move(value).error());
    }
    return decode_recording_from_value(value->root());
}

TEST(RecordingRecord, BothFormsInAnyKeyOrderGiveTheSameRecord) {
    const JsonMembers members = recording_members();
    JsonMembers reversed(members.rbegin(), members.rend());
    // Undeclared members, even nested ones, must leave the record unchanged.
    JsonMembers extended = with(members, "notes", R"({"a":[1,{"b":[[]]}],"c":null})");
    extended = with(extended, "Title", text_of("another"));  // case differs: not `title`
    // `with` replaces a member where it stands, which keeps the positions that the array form of
    // `sealed` depends on.
    JsonMembers sealed = with(members, "state", text_of("sealed"));
    sealed = with(sealed, "final_sha256", text_of(kSha));
    sealed = with(sealed, "final_clean", "false");
    Recording sealed_record = expected_recording();
    sealed_record.state = "sealed";
    sealed_record.final_sha256 = kSha;
    sealed_record.final_clean = false;

    // An empty text passed to `with` leaves the member out. The fourth row therefore shows that
    // both final fields may be absent, and the fifth that whitespace is allowed on either side of
    // the array form.
    const struct {
        std::string body;
        Recording want;
    } cases[] = {
        {object(members), expected_recording()},
        {object(reversed), expected_recording()},
        {object(extended), expected_recording()},
        {object(with(with(members, "final_sha256", ""), "final_clean", "")), expected_recording()},
        {" \n" + array(members) + "\t\r\n", expected_recording()},
        {object(sealed), sealed_record},
        {array(sealed), sealed_record},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto read = decode_recording(c.body);
        // The test has to stop here on a refusal, since the next line dereferences the result.
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(*read, c.want);
        auto value_read = from_value(c.body);
        ASSERT_TRUE(value_read.ok()) << value_read.error().message;
        EXPECT_EQ(*value_read, c.want);
    }
}

// Each body is refused by both routes. Where a message is given, both must produce that same text,
// so a caller sees one wording however the record was read.
TEST(RecordingRecord, RefusalsAreTheSameFromTheReplyAndFromAValue) {
    const JsonMembers members = recording_members();
    // The array form has no keys and goes by position, so one element too few or too many is
    // refused even when the extra one is null.
    JsonMembers short_array = members;
    short_array.pop_back();
    JsonMembers long_array = members;
    long_array.emplace_back("extra", "null");
    // Appended directly, because `with` would replace the first title instead of repeating it.
    JsonMembers duplicate_title = members;
    duplicate_title.emplace_back("title", text_of("Bench log"));
    // Null counts as an occurrence: `final_clean` may be left out, but not given twice.
    JsonMembers duplicate_null = members;
    duplicate_null.emplace_back("final_clean", "null");

    // Some rows sit right at a limit: `kIdA.substr(1)` is one digit short, and 9223372036854775808
    // is one above the largest coordinate. With both `title` and `can_upload` left out, the
    // message names `title` alone.
    const struct {
        std::string body;
        std::string message;  // empty: any refusal
    } cases[] = {
        {object(with(members, "restricted", "null")), ""},
        {object(with(members, "epoch", "3")), ""},
        {object(with(members, "id", text_of(kIdA.substr(1)))),
         "The service returned an invalid resource identifier."},
        {object(with(members, "stream_id", text_of("0123456789ABCDEF0123456789abcdef"))),
         "The service returned an invalid resource identifier."},
        {object(with(members, "next_offset", text_of("9223372036854775808"))),
         "coordinate outside supported range"},
        {object(with(members, "committed_ordinal", text_of("+4"))), "invalid decimal coordinate"},
        {object(with(members, "final_clean", text_of("true"))), ""},
        {object(with(members, "final_sha256", "64")), ""},
        {object(with(members, "state", "null")), ""},
        {object(with(members, "id", "")), "missing field `id`"},
        {object(with(with(members, "title", ""), "can_upload", "")), "missing field `title`"},
        {object(duplicate_title), "duplicate field `title`"},
        {object(duplicate_null), "duplicate field `final_clean`"},
        {array(short_array), ""},
        {array(long_array), ""},
        {"null", ""},
        {text_of(kIdA), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto read = decode_recording(c.body);
        ASSERT_FALSE(read.ok());
        if (!c.message.empty()) {
            EXPECT_EQ(read.error().message, c.message);
        }
        auto value_read = from_value(c.body);
        ASSERT_FALSE(value_read.ok());
        if (!c.message.empty()) {
            EXPECT_EQ(value_read.error().message, c.message);
        }
    }
    // Only the reply has bytes after the record.
    EXPECT_FALSE(decode_recording(object(members) + " {}").ok());
    EXPECT_FALSE(decode_recording(object(members) + ",").ok());
}

// Lookup neither folds case nor trims, and `can_present` is no key of the plain record. The last
// check inserts its member at offset 1, just after the opening brace, so the escaped spelling
// comes first and the plain `title` is the repeat.
TEST(RecordingRecord, KeyTableMatchesByteForByte) {
    EXPECT_EQ(recording_field_key("id"), RecordingField::Id);
    EXPECT_EQ(recording_field_key("committed_ordinal"), RecordingField::CommittedOrdinal);
    EXPECT_EQ(recording_field_key("final_clean"), RecordingField::FinalClean);
    EXPECT_EQ(recording_field_key("Title"), std::nullopt);
    EXPECT_EQ(recording_field_key("title "), std::nullopt);
    EXPECT_EQ(recording_field_key("can_present"), std::nullopt);
    // An escaped spelling of a key is that key, so it repeats the plain one.
    EXPECT_FALSE(
        decode_recording(object(recording_members()).insert(1, R"("tit\u006ce":"x",)")).ok());
}

// An absent `can_present` reads as false, while null or a string in its place refuses the whole
// reply. The array form is refused too, although the plain recording accepts it.
TEST(PresentableRecording, ReadsThePermissionBesideTheRecording) {
    const JsonMembers members = recording_members();
    const struct {
        std::string body;
        bool ok;
        // Compared only when the reply is accepted.
        bool can_present;
    } cases[] = {
        {object(members), true, false},
        {object(with(members, "can_present", "true")), true, true},
        {object(with(members, "can_present", "false")), true, false},
        {object(with(with(members, "can_present", "true"), "notes", "[[[{}]]]")), true, true},
        {object(with(members, "can_present", "null")), false, false},
        {object(with(members, "can_present", text_of("true"))), false, false},
        {array(members), false, false},
        {"[]", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto read = decode_presentable_recording(c.body);
        ASSERT_EQ(read.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(read->recording, expected_recording());
            EXPECT_EQ(read->can_present, c.can_present);
        }
    }
}

// Only the refusal itself is checked here, not its message.
TEST(PresentableRecording, KeptMembersStillObeyTheRecordRules) {
    JsonMembers twice = with(recording_members(), "can_present", "true");
    twice.emplace_back("can_present", "true");
    JsonMembers duplicate_title = recording_members();
    duplicate_title.emplace_back("title", text_of("Bench log"));
    // The record's object is one level, so 127 arrays inside it make 128. The closing check shows
    // that 127 levels in total still fit.
    JsonMembers deep =
        with(recording_members(), "title", std::string(127, '[') + std::string(127, ']'));
    // `notes` is undeclared, yet its depth counts here, unlike in a record that skips undeclared
    // members.
    const std::string cases[] = {
        object(twice),
        object(duplicate_title),
        object(with(recording_members(), "state", "")),
        object(with(recording_members(), "epoch", "3")),
        object(recording_members()) + "x",
        // A kept member takes levels of the budget like every value that is read.
        object(with(recording_members(), "notes", std::string(127, '[') + std::string(127, ']'))),
        object(deep),
    };
    for (const auto& body : cases) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_presentable_recording(body).ok());
    }
    // One level less fits.
    EXPECT_TRUE(
        decode_presentable_recording(object(with(recording_members(), "notes",
                                                 std::string(126, '[') + std::string(126, ']'))))
            .ok());
}

TEST(OptionalResourceId, NullOrAnIdentifier) {
    auto read = [](const std::string& body) {
        return decode_wire_reply(body, deserialize_optional_resource_id);
    };
    // The star unwraps the read result; the optional inside it is what null leaves empty.
    EXPECT_EQ(*read("null"), std::nullopt);
    EXPECT_EQ(*read(text_of(kIdA)), kIdA);
    for (const std::string& body :
         {text_of(""), text_of(kIdA.substr(1)), text_of("0123456789ABCDEF0123456789ABCDEF"),
          std::string("1"), std::string("false"), std::string("[]")}) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(read(body).ok());
    }
    // An empty string is not another way to write null: it goes through the identifier check and
    // fails there.
    EXPECT_EQ(read(text_of("")).error().message,
              "The service returned an invalid resource identifier.");
}

// Null gives no list at all, which stays distinct from `[]`, a list without chunks, and from
// `[[]]`, one chunk without bytes.
TEST(ChunkPageBytes, NullOrListsOfBytesInReplyOrder) {
    using Lists = std::vector<std::vector<std::uint8_t>>;
    auto read = [](const std::string& body) {
        return decode_wire_reply(body, deserialize_chunk_page_bytes);
    };
    EXPECT_EQ(*read("null"), std::nullopt);
    EXPECT_EQ(*read("[]"), Lists{});
    EXPECT_EQ(*read("[[]]"), Lists{{}});
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(*read("[[0,255],[],[7]]"), (Lists{{0, 255}, {}, {7}}));
    // 256 and -1 lie just outside a byte. `1e2` equals 100 but is refused for its exponent, and
    // the last body never closes its outer list.
    for (const std::string body :
         {"[[256]]", "[[-1]]", "[[1.5]]", "[[1e2]]", "[null]", "[[\"1\"]]", "{}", "\"\"", "[[0]"}) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(read(body).ok());
    }
}

// One bad element refuses the whole list, even after good ones. Elements may mix the object and
// array forms, and null does not stand for an empty list.
TEST(RecordingList, EveryElementIsARecording) {
    auto read = [](const std::string& body) {
        return decode_wire_reply(body, deserialize_recording_list);
    };
    EXPECT_TRUE(read("[]")->empty());
    const std::string one = object(recording_members());
    EXPECT_EQ(read("[" + one + "," + array(recording_members()) + "]")->size(), 2u);
    EXPECT_FALSE(read("[" + one + ",null]").ok());
    EXPECT_FALSE(read("[" + one + "," + object(with(recording_members(), "id", "")) + "]").ok());
    EXPECT_FALSE(read("null").ok());
}

}  // namespace
}  // namespace morvel
