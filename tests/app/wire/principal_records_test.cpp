/*
 * Checks principals, history pages, activity receipts and stream member lists. For history pages
 * and receipts there are two stages: the decoder settles whether the JSON has the right shape,
 * then a refusal function judges the decoded values against what was requested. A refusal is an
 * optional text, and an empty optional means the record may be used. The tests for the second
 * stage start from a usable record and change one thing, so the expected text points to the rule
 * that was broken.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/wire/live/stream_member.hpp"
#include "app/wire/principal.hpp"
#include "wire_record_fixtures.hpp"

namespace morvel {
namespace {

using namespace wire_fixtures;

// Issuer and subject are taken as they come: 4,000 characters or a subject of two spaces still
// read. The identifier is checked, so an upper-case one is refused, as are a null and a missing
// text.
TEST(PrincipalRecord, ThreeRequiredTexts) {
    const Principal want{kIdA, "https://id.example", "user-1"};
    const std::string id = text_of(kIdA);
    EXPECT_EQ(*decode_principal(R"({"subject":"user-1","principal_id":)" + id +
                                R"(,"issuer":"https://id.example","x":1})"),
              want);
    EXPECT_EQ(*decode_principal("[" + id + R"(,"https://id.example","user-1"])"), want);
    // No bound while reading: the users apply their own display checks.
    EXPECT_EQ(
        decode_principal("[" + id + ",\"" + std::string(4000, 'i') + "\",\"  \"]")->issuer.size(),
        4000u);
    for (const std::string& body : {
             R"({"principal_id":")" + std::string("0123456789ABCDEF0123456789abcdef") +
                 R"(","issuer":"i","subject":"s"})",
             R"({"principal_id":)" + id + R"(,"issuer":null,"subject":"s"})",
             R"({"principal_id":)" + id + R"(,"issuer":"i"})",
             "[" + id + R"(,"i"])",
         }) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_principal(body).ok());
    }
}

// The row is written as a quoted decimal, as the decoder requires. The text is inserted without
// escaping, so pass nothing that contains a quote or a backslash.
std::string hit(std::uint64_t row, const std::string& text = "t") {
    return R"({"row":")" + std::to_string(row) + R"(","text":")" + text + R"(","truncated":false})";
}

TEST(HistoryPageRecord, ReadsHitsAndOptionalTexts) {
    // The two hits use different forms, an object and a three-value array, and both must come out
    // of the same list.
    auto page = decode_history_page(R"({"hits":[)" + hit(3) +
                                    R"(,["4","u",true]],"through":"9","indexed_ordinal":"5",)"
                                    R"("committed_ordinal":"6","complete":false})");
    ASSERT_TRUE(page.ok()) << page.error().message;
    EXPECT_EQ(page->hits, (std::vector<HistoryHit>{{3, "t", false}, {4, "u", true}}));
    EXPECT_EQ(page->next_after, std::nullopt);
    EXPECT_EQ(page->index_error, std::nullopt);
    EXPECT_EQ(page->through, 9u);

    // By position the values are hits, next_after, through, indexed_ordinal, committed_ordinal,
    // complete and index_error. All seven places must be filled: the last refused body stops after
    // complete and fails, although index_error can be null.
    auto array_form = decode_history_page(R"([[],null,"1","1","1",true,null])");
    ASSERT_TRUE(array_form.ok()) << array_form.error().message;
    EXPECT_EQ(array_form->next_after, std::nullopt);
    EXPECT_EQ(decode_history_page(R"([[],"7","1","1","1",false,"storage_capacity"])")->index_error,
              "storage_capacity");

    // Holds the required members that follow hits and closes the object, so a body that uses it
    // has to end in a comma. The faults then lie in the hits or the cursor alone.
    const std::string tail = R"("through":"9","indexed_ordinal":"5","committed_ordinal":"6",)"
                             R"("complete":false})";
    for (const std::string& body : {
             R"({"hits":[],"next_after":9,)" + tail,
             R"({"hits":[{"row":42,"text":"t","truncated":false}],)" + tail,
             R"({"hits":[{"row":"42","text":"t"}],)" + tail,
             R"({"hits":[{"row":"42","text":null,"truncated":false}],)" + tail,
             R"({"hits":[["1","t"]],)" + tail,
             R"({"hits":null,)" + tail,
             std::string(R"({"hits":[],"through":9,"indexed_ordinal":"5",)"
                         R"("committed_ordinal":"6","complete":false})"),
             std::string(R"([[],null,"1","1","1",true])"),
         }) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_history_page(body).ok());
    }
}

// A page of `count` hits at rows first, first+1, …
HistoryPage page_of(std::uint64_t first, std::size_t count, std::uint64_t through) {
    HistoryPage page;
    for (std::size_t i = 0; i < count; ++i) {
        page.hits.push_back(HistoryHit{first + i, "t", false});
    }
    page.through = through;
    // Equal ordinals, complete set and no index error make a page whose index state is acceptable.
    // Cases can therefore break one rule without tripping another.
    page.indexed_ordinal = 6;
    page.committed_ordinal = 6;
    page.complete = true;
    return page;
}

// The expected text names one of three groups: the extent of the page and its index state, the
// hits themselves, or the cursor. Both boundaries of a rule are covered where it has a limit, such
// as 16 and 17 hits or 384 and 385 bytes.
TEST(HistoryPageRules, ExtentHitsAndCursor) {
    const auto extent = std::optional<std::string_view>(kSearchExtentText);
    const auto result = std::optional<std::string_view>(kSearchResultText);
    const auto cursor = std::optional<std::string_view>(kSearchCursorText);
    // Left empty on purpose: no refusal text is the result expected of a usable page.
    const std::optional<std::string_view> usable;

    struct Case {
        const char* what;
        HistoryPage page;
        std::uint64_t after = 0;
        std::optional<std::uint64_t> through;
        std::optional<std::string_view> refusal;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, HistoryPage page, std::optional<std::string_view> refusal,
                   std::uint64_t after = 0, std::optional<std::uint64_t> through = {}) {
        cases.push_back(Case{what, std::move(page), after, through, refusal});
    };
    // Rows 1 to 16 with cursor 16 and through at 20: the page is full, the cursor equals the last
    // row and rows remain beyond it. The later cursor cases each break one of these conditions.
    HistoryPage full = page_of(1, 16, 20);
    full.next_after = "16";
    add("full page with its cursor", full, usable);
    add("empty last page", page_of(1, 0, 20), usable);
    add("17 hits", page_of(1, 17, 20), extent);
    // Here after is 5 and through is 4, so the page ends before the place where the request
    // started.
    add("through below after", page_of(1, 0, 4), extent, 5);
    add("through differs from the request", page_of(1, 0, 20), extent, 0, 21);
    add("through equals the request", page_of(1, 0, 20), usable, 0, 20);
    // The index claims 7 while 6 is committed, which is refused even though the index is not
    // behind.
    HistoryPage behind = page_of(1, 0, 20);
    behind.indexed_ordinal = 7;
    add("index beyond the committed chunks", behind, extent);
    // With 5 indexed of 6 committed the page must not call itself complete. Clearing complete
    // makes the same numbers usable.
    HistoryPage partial = page_of(1, 0, 20);
    partial.indexed_ordinal = 5;
    add("complete but the index lags", partial, extent);
    partial.complete = false;
    add("incomplete and the index lags", partial, usable);
    // An index error rules out complete as well. Once complete is cleared, storage_capacity is
    // accepted, but disk is still refused, so this is not a field for free text.
    HistoryPage stopped = page_of(1, 0, 20);
    stopped.index_error = "storage_capacity";
    add("complete with an index error", stopped, extent);
    stopped.complete = false;
    add("incomplete with the storage error", stopped, usable);
    stopped.index_error = "disk";
    add("another index error", stopped, extent);
    // The rows become 1, 2, 2: a repeated row counts as out of order, so the rows must rise
    // strictly.
    HistoryPage unordered = page_of(1, 3, 20);
    unordered.hits[2].row = 2;
    add("rows not ascending", unordered, result);
    // The request's after is exclusive. With after at 5, a first row of 5 is refused and 6 is
    // accepted.
    add("first row not above after", page_of(5, 2, 20), result, 5);
    add("first row above after", page_of(6, 2, 20), usable, 5);
    // Rows 19, 20 and 21 with through at 20: through itself is still allowed, and the third row is
    // one beyond it.
    add("row beyond through", page_of(19, 3, 20), result);
    HistoryPage long_text = page_of(1, 1, 20);
    long_text.hits[0].text = std::string(384, 'x');
    add("text of 384 bytes", long_text, usable);
    long_text.hits[0].text += 'x';
    add("text of 385 bytes", long_text, result);
    // The cursor 016 stands for the same number as the last row, yet it is refused, so the decimal
    // text has to be in its shortest form.
    HistoryPage padded = full;
    padded.next_after = "016";
    add("cursor with a leading zero", padded, cursor);
    // Cursor 15 is the last row here, so the refusal comes from the page having 15 hits instead of
    // 16.
    HistoryPage short_page = page_of(1, 15, 20);
    short_page.next_after = "15";
    add("cursor on 15 hits", short_page, cursor);
    // Rows 5 to 20 fill the page and the cursor matches the last row, but that row equals through,
    // which leaves nothing to continue with.
    HistoryPage at_end = page_of(5, 16, 20);
    at_end.next_after = "20";
    add("cursor at through", at_end, cursor);
    HistoryPage other = full;
    other.next_after = "15";
    add("cursor not the last row", other, cursor);

    for (const Case& c : cases) {
        EXPECT_EQ(history_page_refusal(c.page, c.after, c.through), c.refusal) << c.what;
    }
}

// Reading and using are separate: a receipt with authorized false or activity 0 is well formed,
// and it is activity_receipt_refusal that turns it down.
TEST(ActivityReceiptRecord, ReadAndUseRule) {
    const std::string op = text_of(kIdA);
    const std::string rec = text_of(kIdB);
    auto receipt =
        decode_activity_receipt(R"({"operation_id":)" + op + R"(,"phase":"begin","recording_id":)" +
                                rec + R"(,"authorized":true,"activity_sequence":"1"})");
    ASSERT_TRUE(receipt.ok()) << receipt.error().message;
    EXPECT_EQ(*receipt, (ActivityReceipt{kIdA, "begin", kIdB, true, 1}));
    EXPECT_EQ(*decode_activity_receipt("[" + op + R"(,"begin",)" + rec + R"(,true,"1"])"),
              *receipt);
    // The sequence must be a quoted decimal, so the plain 1 is refused, as are a null flag and an
    // array one value short.
    for (const std::string& body : {
             "[" + op + R"(,"begin",)" + rec + R"(,true,1])",
             "[" + op + R"(,"begin",)" + rec + R"(,null,"1"])",
             "[" + op + R"(,"begin",)" + rec + R"(,true])",
         }) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_activity_receipt(body).ok());
    }

    const std::optional<std::string_view> refused(kExportReceiptText);
    // Fixes the expected operation, phase and recording, so a case needs to state just the
    // receipt. All the mismatches below give the same text, which does not reveal the field that
    // differed.
    auto rule = [&](ActivityReceipt r) { return activity_receipt_refusal(r, kIdA, "begin", kIdB); };
    EXPECT_EQ(rule(*receipt), std::nullopt);
    const struct {
        const char* what;
        ActivityReceipt receipt;
    } cases[] = {
        {"not authorized", {kIdA, "begin", kIdB, false, 1}},
        {"activity 0", {kIdA, "begin", kIdB, true, 0}},
        {"other operation", {kIdC, "begin", kIdB, true, 1}},
        {"other phase", {kIdA, "end", kIdB, true, 1}},
        {"other recording", {kIdA, "begin", kIdC, true, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rule(c.receipt), refused) << c.what;
    }
}

// The list is read as a whole reply with no record around it, through the list reader itself. The
// same principal may appear twice, since reading does not look for duplicates, and the undeclared
// email key is skipped.
TEST(StreamMemberList, MembersInBothForms) {
    auto read = [](const std::string& body) {
        return decode_wire_reply(body, deserialize_stream_member_list);
    };
    const std::string id = text_of(kIdA);
    auto members = read(R"([{"principal_id":)" + id + R"(,"display_name":"Ada","email":"a@b"},[)" +
                        id + R"(,"Bo"]])");
    ASSERT_TRUE(members.ok()) << members.error().message;
    EXPECT_EQ(*members, (std::vector<StreamMember>{{kIdA, "Ada"}, {kIdA, "Bo"}}));
    // Array members are matched by position, so a name placed before the identifier is refused
    // instead of being sorted out. One value or three values fail too, and null is not an empty
    // list.
    for (const std::string& body : {
             "[[" + id + "]]",
             "[[" + id + R"(,"Bo",1]])",
             R"([["Bo",)" + id + "]]",
             R"([{"principal_id":")" + kIdA.substr(1) + R"(","display_name":"A"}])",
             R"([{"principal_id":)" + id + R"(,"display_name":null}])",
             std::string("null"),
         }) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(read(body).ok());
    }
}

}  // namespace
}  // namespace morvel
