/*
 * Checks how a record's text is escaped, cut into pages and handed out by the inspection worker,
 * and how requests for it are admitted. A request carries a scope, a record and either a page
 * number or the wish for a copy. The worker functions are called directly with null scopes, while
 * the state tests go through request_record_inspection, which accepts only the state's own scope
 * object. A newer request cancels the running worker and waits until the worker slot is emptied
 * and start_record_inspection is called. Escaping applies to pages only, and a copy gives the raw
 * line.
 */
#include "app/collaboration/investigation/record_inspection_request.hpp"

#include "app/collaboration/investigation/loaded_record_filter.hpp"

#include <unicode/uchar.h>

#include <gtest/gtest.h>

#include <charconv>

#include "investigation_fixture.hpp"
#include "support/utf8.hpp"

namespace morvel {
namespace {

using investigation_test::HeldSpawn;
using investigation_test::InvestigationFixture;
using investigation_test::make_record;
using InvestigationKind = InvestigationError::Kind;

// Runs the escaping with a clear cancel flag. A refusal would have no value to take, so this is
// for texts that are expected to succeed.
std::string project(std::string_view text) {
    CancelFlag clear{false};
    return project_record_text(text, clear).value();
}

TEST(RecordInspectionEscaping, WritesInvisibleAndControlCharactersAsEscapes) {
    // The first text gives its length, 9, because it holds a zero byte at which a plain literal
    // would end. The literal with \\xFF is split because the \"b\" of \"byte\" is a hex digit and
    // would be read as part of the escape. That byte is not valid UTF-8 and comes out as U+FFFD.
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {std::string("a\tb\rc\0d\ne", 9), "a\\tb\\rc\\0d\\ne"},
        {"say \"hi\" 'x' C:\\dir", "say \\\"hi\\\" \\'x\\' C:\\\\dir"},
        {"soft\u00ADhyphen", "soft\\u{ad}hyphen"},
        {"e\u0301", "e\\u{301}"},                        // a combining mark, even after a letter
        {"\u0301", "\\u{301}"},                          // and on its own
        {"\u202Eevil\u202C", "\\u{202e}evil\\u{202c}"},  // bidirectional controls
        {"\x1b[31m", "\\u{1b}[31m"},
        {"\u0085\u00A0\u2028\u3000", "\\u{85}\\u{a0}\\u{2028}\\u{3000}"},
        {"\uE000\U0010FFFD\u0378", "\\u{e000}\\u{10fffd}\\u{378}"},  // private use, unassigned
        {"\uFF76\uFF9E\uFF9F", "\uFF76\uFF9E\uFF9F"},                // kept as themselves
        {"ÄΩж中😀 ~", "ÄΩж中😀 ~"},
        {"bad\xFF"
         "byte",
         "bad\uFFFDbyte"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(project(c.text), c.expected) << c.text;
    }
}

// The expected form of one code point, from ICU's own classification: u_isprint admits every
// category but C (controls, format, surrogates, private use, unassigned); the separators
// other than the space and the Grapheme_Extend characters are then written as escapes.
std::string expected_projection(UChar32 cp) {
    std::string own;
    append_utf8(own, static_cast<char32_t>(cp));
    switch (cp) {
        case 0:
            return "\\0";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '"':
            return "\\\"";
        case '\'':
            return "\\'";
        case '\\':
            return "\\\\";
        // The two halfwidth sound marks have the Grapheme_Extend property, so they have to return
        // here, before the test below would turn them into escapes.
        case 0xFF9E:
        case 0xFF9F:
            return own;
        default:
            break;
    }
    // u_isprint accepts separators such as U+00A0, so they are picked out by category. The
    // ordinary space is one of them too and is let through by name in the next condition.
    const bool separator = u_charType(cp) == U_SPACE_SEPARATOR ||
                           u_charType(cp) == U_LINE_SEPARATOR ||
                           u_charType(cp) == U_PARAGRAPH_SEPARATOR;
    if (u_isprint(cp) && (cp == ' ' || !separator) &&
        !u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND)) {
        return own;
    }
    char hex[8];
    const auto end = std::to_chars(hex, hex + 8, static_cast<unsigned>(cp), 16).ptr;
    return "\\u{" + std::string(hex, end) + "}";
}

TEST(RecordInspectionEscaping, AgreesWithUnicodePropertiesOverGeneratedCodePoints) {
    // The basic and supplementary multilingual planes, the tag and variation selector block,
    // and samples of the private use planes and the unassigned planes between.
    std::vector<std::pair<UChar32, UChar32>> ranges = {{0x0, 0xD7FF},      {0xE000, 0x1FFFF},
                                                       {0x2FFF0, 0x30010}, {0xE0000, 0xE01FF},
                                                       {0xF0000, 0xF00FF}, {0x10FF00, 0x10FFFF}};
    for (const auto& [first, last] : ranges) {
        for (UChar32 cp = first; cp <= last; ++cp) {
            std::string text;
            append_utf8(text, static_cast<char32_t>(cp));
            // Stops at the first difference, so one wrong rule does not print thousands of
            // failures. The code point is shown in hex.
            ASSERT_EQ(project(text), expected_projection(cp)) << std::hex << cp;
        }
    }
}

TEST(RecordInspectionPaging, PagesEndOnCharacterBoundariesWithinTheBound) {
    using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
    // A range gives the first byte and the byte after the last. Empty text still has one page, {0,
    // 0}, so a record with an empty message keeps a page 0.
    EXPECT_EQ(split_inspection_pages(""), (Ranges{{0, 0}}));
    EXPECT_EQ(split_inspection_pages(std::string(8192, 'a')), (Ranges{{0, 8192}}));
    // The bound is inclusive: 8,192 bytes fill one page, and a single byte more opens a second.
    EXPECT_EQ(split_inspection_pages(std::string(8193, 'a')), (Ranges{{0, 8192}, {8192, 8193}}));
    // The 8,192nd byte is the first of "é": the character begins the next page.
    EXPECT_EQ(split_inspection_pages(std::string(8191, 'a') + "é"),
              (Ranges{{0, 8191}, {8191, 8193}}));
    // The emoji takes four bytes, 8190 to 8193, and would cross the bound at 8192. It moves whole
    // to the next page, and the first page stays two bytes short.
    EXPECT_EQ(split_inspection_pages(std::string(8190, 'a') + "😀"),
              (Ranges{{0, 8190}, {8190, 8194}}));
}

// Calls the worker's function on this thread with a null scope. Scopes are checked when a request
// is admitted, which these tests leave out.
InspectionAnswer inspect(const SharedLogRecord& record, std::uint64_t page,
                         bool cancelled = false) {
    CancelFlag cancel{cancelled};
    return inspect_remote_record(RecordInspectionRequest::page_of(nullptr, record, page), cancel);
}

TEST(RecordInspectionWorker, NumbersMessagePagesBeforeRawPages) {
    // The message is a space and not empty because make_record puts the raw line in place of an
    // empty message. The record below is built directly for that reason.
    const auto record = make_record(1, LogLevel::Warn, std::string(8193, 'r'), " ");
    // An empty message: page 0 is its empty page, page 1 the raw line's first.
    const auto no_message =
        std::make_shared<const LogRecord>(1, "t1", LogLevel::Warn, std::nullopt, "", "raw\ttext");
    EXPECT_EQ(std::get<SharedInspectionPage>(inspect(no_message, 0))->page_text, "");
    // The answer is kept in a variable because the reference below points into the page that it
    // owns.
    const InspectionAnswer empty_message = inspect(no_message, 1);
    const auto& raw_page = *std::get<SharedInspectionPage>(empty_message);
    EXPECT_EQ(raw_page.page_text, "raw\\ttext");
    EXPECT_EQ(raw_page.page_count, 2u);
    EXPECT_EQ(raw_page.first_raw_page, 1u);
    EXPECT_TRUE(raw_page.is_raw_page);
    EXPECT_EQ(raw_page.time_text, "t1");
    EXPECT_EQ(raw_page.level, LogLevel::Warn);

    // Message " " (one page), raw line 8,193 bytes (two pages): pages 0 to 2, then none.
    const InspectionAnswer last_answer = inspect(record, 2);
    const auto& last = *std::get<SharedInspectionPage>(last_answer);
    // The first raw page takes 8,192 of the 8,193 bytes, so the last page holds the one byte left.
    // The count of 3 is one message page and two raw pages.
    EXPECT_EQ(last.page_text, "r");
    EXPECT_EQ(last.page_count, 3u);
    const InspectionAnswer beyond = inspect(record, 3);
    EXPECT_EQ(format_investigation_error(std::get<InvestigationError>(beyond)),
              "The requested record page is unavailable.");
    // Page 0 exists, so the cancel flag alone decides this answer.
    EXPECT_EQ(std::get<InvestigationError>(inspect(record, 0, true)),
              InvestigationError::of(InvestigationKind::Cancelled));
}

TEST(RecordInspectionWorker, FlagsRawLinesOverTheFramerBound) {
    // The flag begins at exactly 65,536 bytes of raw line. Page 0 shows the short message \"m\",
    // so the flag depends on the record and not on the page shown.
    for (const auto& [size, large] : {std::pair{65535u, false}, std::pair{65536u, true}}) {
        const auto record = make_record(1, LogLevel::Log, std::string(size, 'x'), "m");
        EXPECT_EQ(std::get<SharedInspectionPage>(inspect(record, 0))->large_record, large) << size;
    }
}

TEST(RecordInspectionWorker, CopyGivesTheRawLineUnescaped) {
    // The length, 8, is given because of the zero byte in the middle. The copy must keep that
    // byte, the tab and the colour code just as they are.
    const auto record = make_record(1, LogLevel::Log, std::string("a\tb\0\x1b[0m", 8), "m");
    CancelFlag clear{false};
    const InspectionAnswer copy =
        inspect_remote_record(RecordInspectionRequest::copy_of(nullptr, record), clear);
    EXPECT_EQ(std::get<RecordCopyText>(copy).text, record->raw());
}

class RecordInspectionRequestTest : public ::testing::Test, protected InvestigationFixture {
  protected:
    // The refilter at the end creates the scope that every request needs, and the held spawn keeps
    // the workers waiting until a test releases them.
    RecordInspectionRequestTest() {
        load({"INFO first", "INFO second"});
        state.spawn = held.spawn();
        refilter_loaded_window(state, read, window());
    }
    Result<void, InvestigationError> inspect_row(std::size_t row, std::uint64_t page = 0) {
        return request_record_inspection(
            state, read, RecordInspectionRequest::page_of(state.scope, rows()[row], page));
    }
    // A shown page of `row`, as the frame stores an answer.
    void show_page_of(std::size_t row) {
        // Only the record is filled in, since it is what decides whether a new request is for the
        // same record.
        auto page = std::make_shared<InspectionPage>();
        page->record = rows()[row];
        state.inspection_page = page;
    }
};

TEST_F(RecordInspectionRequestTest, AnotherRecordReleasesTheShownPageAndCancelsTheRunningWorker) {
    show_page_of(0);
    ASSERT_TRUE(inspect_row(0, 1).ok());  // the same record: the page stays until the new one
    EXPECT_TRUE(state.inspection_page);
    // The flag is copied now because the test needs it after the next request has replaced what is
    // wanted from this worker.
    const SharedCancelFlag first = state.inspection_worker->cancel;

    ASSERT_TRUE(inspect_row(1).ok());
    EXPECT_FALSE(state.inspection_page);
    EXPECT_TRUE(is_cancelled(*first));
    // The second request has to wait although the first is cancelled: the slot stays taken until
    // the old worker is taken back.
    ASSERT_TRUE(state.pending_inspection);
    EXPECT_EQ(state.pending_inspection->record, rows()[1]);

    // Once the old worker is taken back the queued request starts.
    held.release();
    const auto old_answer = investigation_test::take_answer(state.inspection_worker);
    ASSERT_TRUE(old_answer);
    // The flag was raised while the worker was still at the gate, so its body found it set and
    // answered Cancelled instead of a page.
    EXPECT_EQ(std::get<InvestigationError>(*old_answer),
              InvestigationError::of(InvestigationKind::Cancelled));
    // Nothing starts by itself when the slot becomes free. This call moves the pending request
    // into it.
    start_record_inspection(state);
    ASSERT_TRUE(state.inspection_worker);
    EXPECT_FALSE(state.pending_inspection);
    const auto answer = investigation_test::take_answer(state.inspection_worker);
    EXPECT_EQ(std::get<SharedInspectionPage>(*answer)->page_text, "INFO second");
}

TEST_F(RecordInspectionRequestTest, AScopeThatIsNotTheCurrentObjectIsRefused) {
    const SharedInvestigationScope current = state.scope;
    // Equal in every field, but another object.
    const auto look_alike = std::make_shared<InvestigationScope>(*current);
    const auto refused = request_record_inspection(
        state, read, RecordInspectionRequest::page_of(look_alike, rows()[0], 0));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(format_investigation_error(refused.error()),
              "The investigation selection expired with its account or remote view.");
    EXPECT_FALSE(state.inspection_worker);

    // A request made before a sign-in change and handled after it.
    ASSERT_TRUE(inspect_row(0).ok());
    const auto stale = RecordInspectionRequest::copy_of(current, rows()[1]);
    read.sign_in_credential = make_shared_access_token("token-a").value();
    // No refilter has run since the sign-in, so the state still holds the very scope named in the
    // request. The refusal has to come from comparing that scope with the read state.
    const auto after_sign_in = request_record_inspection(state, read, stale);
    ASSERT_FALSE(after_sign_in.ok());
    EXPECT_EQ(after_sign_in.error(), InvestigationError::of(InvestigationKind::SelectionExpired));
    // A refused request must not disturb the worker that is already running.
    EXPECT_FALSE(is_cancelled(*state.inspection_worker->cancel));
}

TEST_F(RecordInspectionRequestTest, AWorkerThatCannotStartLeavesWorkerStopped) {
    state.spawn = investigation_test::failing_spawn();
    // The request itself is accepted, and the failed start is reported through the state's
    // inspection error instead of the return value.
    ASSERT_TRUE(inspect_row(0).ok());
    EXPECT_FALSE(state.inspection_worker);
    // The request is dropped along with the failed start, so it does not wait for a worker that
    // will never come.
    EXPECT_FALSE(state.pending_inspection);
    EXPECT_EQ(state.inspection_error, InvestigationError::of(InvestigationKind::WorkerStopped));
}

}  // namespace
}  // namespace morvel
