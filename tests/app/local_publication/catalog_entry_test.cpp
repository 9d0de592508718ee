/*
 * Checks that a catalog entry survives its JSON document and that a damaged or inconsistent one is
 * refused with the right error. Sample entries are written, changed either as entries or as text,
 * and read back with a row id and revision that must match. The size bound comes before parsing,
 * and the match with the row before the consistency check, which can also be run on its own. The
 * error therefore tells what refused a document: storage limit, corrupt, conflict or inconsistent.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/local_publication/catalog_entry.hpp"
#include "app/local_publication/catalog_entry_samples.hpp"

namespace morvel {
namespace {

using CatalogKind = CatalogError::Kind;

// Yields the empty string when writing fails, because ASSERT cannot be used in a function that
// returns a value. The failed expectation is still recorded, and the caller goes on with a text
// that the reader refuses as corrupt.
std::string written(const CatalogEntry& e) {
    auto text = write_catalog_entry(e);
    EXPECT_TRUE(text.ok());
    return text.ok() ? text.value() : std::string();
}

// The defaults are the id and revision of new_entry and the samples built on it with the same id,
// so a test that changes only the document passes the row checks.
Result<CatalogEntry, CatalogError> read_row(std::string_view document,
                                            std::string_view row_id = kId,
                                            std::int64_t row_revision = 1) {
    return read_catalog_entry(row_id, row_revision, document);
}

// Changes only the first match, so a pattern has to be long enough to hit the intended place:
// "clean" with its opening quote does not match inside "final_clean". A pattern that is not found
// fails the test, since the case would otherwise run on an unchanged document.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Corrupt means that the text cannot be decoded into an entry; inconsistent means that it was
// decoded but its values break a rule of the check.
const CatalogError kCorrupt = CatalogError::message(kCatalogCorruptText);
const CatalogError kInconsistent = CatalogError::message(kCatalogInconsistentText);

TEST(CatalogEntryWriter, WritesTheDocumentByteForByte) {
    CatalogEntry e = complete_entry();
    // Tab, quote and backslash get their short escapes and the bytes 0x01 and 0x1f the four-digit
    // form. The byte 0x7f and the UTF-8 bytes of the last letter are written as they are.
    e.target.project_name = "Tab\there \"quoted\" back\\slash \x01\x1f\x7f caf\xc3\xa9";
    // Moving the boundary from {2, 100} to zero shifts what is counted from it: the ordinals go
    // from 10 - 2 = 8 to 10 and the total from 2000 - 100 = 1900 to 2000. The receipt's offset is
    // a journal position, so 1900 + 100 = 2000 still holds.
    e.target.first = {0, 0};
    e.receipt->ordinal = 10;
    e.manifest->last_ordinal = 10;
    e.manifest->total_bytes = 2000;
    const std::string recording = "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]";
    const std::string stream = "[255,254,253,252,251,250,249,248,247,246,245,244,243,242,241,240]";
    const std::string digest = "[7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7]";
    const std::string expected =
        R"({"id":"0123456789abcdef0123456789abcdef","revision":1,)"
        R"("account":{"service":"https://collab.example.test","issuer":"https://id.example.test",)"
        R"("subject":"operator-7","principal":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},)"
        R"("target":{"organization":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",)"
        R"("project":"cccccccccccccccccccccccccccccccc",)"
        R"("project_name":"Tab\there \"quoted\" back\\slash \u0001\u001f)"
        "\x7f caf\xc3\xa9"
        R"(","title":"Night run","restricted":true,)"
        R"("identity":{"recording":)" +
        recording + R"(,"stream":)" + stream +
        R"(,"epoch":4},"first":{"blocks":0,"bytes":0}},)"
        R"("original_source":"Morvel-20261214-0100.mvlraw","source":"Morvel-20261214-0100.mvlraw",)"
        R"("proof":{"position":{"blocks":10,"bytes":2000},"file_bytes":2500,"sha256":)" +
        digest +
        R"(,"final_clean":true},"acknowledged":{"blocks":10,"bytes":2000},"registered":true,)"
        R"("receipt":{"ordinal":10,"sequence":10,"offset":1900,)"
        R"("received_unix_micros":1765670400000001,"byte_length":100,"sha256":")" +
        std::string(64, 'f') +
        R"("},"manifest":{"last_ordinal":10,"last_sequence":10,"total_bytes":2000,"sha256":")" +
        std::string(64, 'd') + R"(","clean":true},"state":"Complete"})";
    EXPECT_EQ(written(e), expected);

    // Optional values that are not set are written as null, not left out.
    const std::string fresh = written(new_entry());
    EXPECT_NE(fresh.find(R"("registered":false,"receipt":null,"manifest":null,"state":"Active"})"),
              std::string::npos);
    EXPECT_NE(fresh.find(R"("final_clean":null})"), std::string::npos);
}

// Every kind of entry comes back equal, and writing it again gives the same bytes.
TEST(CatalogEntryWriter, EntriesRoundTrip) {
    std::vector<CatalogEntry> entries = {new_entry(), receipted_entry(), complete_entry()};
    // The manifest stays in place under each state, as a state other than Complete may have one
    // too. The revision is the largest that the signed 64-bit row revision can hold.
    for (const auto state : {SavedUploadState::Active, SavedUploadState::Paused,
                             SavedUploadState::Complete, SavedUploadState::Conflict}) {
        CatalogEntry e = complete_entry();
        e.state = state;
        e.revision = 9223372036854775807ull;
        entries.push_back(e);
    }
    for (const CatalogEntry& e : entries) {
        const std::string text = written(e);
        SCOPED_TRACE(text);
        auto read = read_row(text, e.id, static_cast<std::int64_t>(e.revision));
        ASSERT_TRUE(read.ok()) << format_catalog_error(read.error());
        EXPECT_EQ(read.value(), e);
        EXPECT_EQ(written(read.value()), text);
    }
}

TEST(CatalogEntryWriter, RefusesWhatCannotBeStored) {
    // Within their character bounds, four-byte characters pass the document's byte bound.
    CatalogEntry e = new_entry();
    // Two texts of 2,048 such characters take 2 x 8,192 = 16,384 bytes. Each is within its bound,
    // which counts characters, so only the size of the finished document can refuse the entry.
    const std::string wide = "\xf0\x9f\x98\x80";  // U+1F600
    e.account.service.clear();
    e.account.issuer.clear();
    for (int i = 0; i < 2048; ++i) {
        e.account.service += wide;
        e.account.issuer += wide;
    }
    EXPECT_TRUE(check_catalog_entry(e).ok());
    auto refused = write_catalog_entry(e);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), CatalogError::of(CatalogKind::StorageLimit));
    EXPECT_EQ(format_catalog_error(refused.error()),
              "Publication metadata reached its storage limit. Original capture files are "
              "preserved.");

    // Bytes that are not UTF-8 cannot become a JSON text that reads back.
    CatalogEntry broken = new_entry();
    // The byte 0xff never occurs in valid UTF-8, so the writer cannot encode the title and returns
    // a message of its own instead of the storage limit.
    broken.target.title = "Night \xff run";
    auto unencodable = write_catalog_entry(broken);
    ASSERT_FALSE(unencodable.ok());
    EXPECT_EQ(format_catalog_error(unencodable.error()),
              "Publication metadata could not be encoded.");
}

TEST(CatalogEntryReader, DocumentSizeBoundComesBeforeParsing) {
    const std::string text = written(receipted_entry());
    // Trailing spaces are legal in JSON, so this document is exactly at the limit and still reads;
    // one more space is refused for size alone.
    const std::string at_limit = text + std::string(kCatalogDocumentLimit - text.size(), ' ');
    EXPECT_TRUE(read_row(at_limit).ok());
    EXPECT_EQ(read_row(at_limit + " ").error(), CatalogError::of(CatalogKind::StorageLimit));
    // A run of opening braces is not JSON, so a reader that parsed first would report corrupt. The
    // storage limit shows that the size was looked at first.
    EXPECT_EQ(read_row(std::string(kCatalogDocumentLimit + 1, '{')).error(),
              CatalogError::of(CatalogKind::StorageLimit));
}

TEST(CatalogEntryReader, AcceptedVariations) {
    const std::string text = written(new_entry());
    const std::string done = written(complete_entry());
    // The first row moves state to the front. The tail ,"state":"Active"} has 18 bytes, and
    // together with the opening brace that is the 19 left out of the middle; a closing brace is
    // then added back.
    const std::vector<std::pair<std::string, CatalogEntry>> cases = {
        // members in another order, white space between tokens and around the document
        {" \r\n{\"state\" : \"Active\" ,\t" + text.substr(1, text.size() - 19) + "}\n",
         new_entry()},
        // receipt and manifest missing read as null
        {replaced(text, R"(,"receipt":null,"manifest":null)", ""), new_entry()},
        // unknown members inside identities and positions are read over
        {replaced(replaced(replaced(replaced(text, R"("epoch":4)", R"("epoch":4,"x":[{}])"),
                                    R"("first":{"blocks":2)", R"("first":{"y":null,"blocks":2)"),
                           R"("position":{"blocks":10)", R"("position":{"z":"1","blocks":10)"),
                  R"("acknowledged":{"blocks":2)", R"("acknowledged":{"w":1.5,"blocks":2)"),
         new_entry()},
        // a state as a one-member object
        {replaced(done, R"("state":"Complete")", R"("state":{"Complete":null})"), complete_entry()},
    };
    for (const auto& [document, expected] : cases) {
        SCOPED_TRACE(document);
        auto read = read_row(document);
        ASSERT_TRUE(read.ok()) << format_catalog_error(read.error());
        EXPECT_EQ(read.value(), expected);
    }
}

// An array stands for the members of an object in the order in which the writer puts them, at each
// level: account, target, identity, positions, proof, receipt and manifest. Reordering fields
// would change how such documents read.
TEST(CatalogEntryReader, ArrayFormsReadLikeObjects) {
    const CatalogEntry e = complete_entry();
    const std::string recording = "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]";
    const std::string stream = "[255,254,253,252,251,250,249,248,247,246,245,244,243,242,241,240]";
    const std::string digest = "[7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7]";
    const std::string document =
        R"(["0123456789abcdef0123456789abcdef",1,)"
        R"(["https://collab.example.test","https://id.example.test","operator-7",")" +
        e.account.principal + R"("],[")" + e.target.organization + R"(",")" + e.target.project +
        R"(","Boiler room","Night run",true,[)" + recording + "," + stream +
        R"(,4],[2,100]],"Morvel-20261214-0100.mvlraw","Morvel-20261214-0100.mvlraw",)"
        "[[10,2000],2500," +
        digest + R"(,true],[10,2000],true,[8,10,1900,1765670400000001,100,")" +
        std::string(64, 'f') + R"("],[8,10,1900,")" + std::string(64, 'd') +
        R"(",true],"Complete"])";
    auto read = read_row(document);
    ASSERT_TRUE(read.ok()) << format_catalog_error(read.error());
    EXPECT_EQ(read.value(), e);
}

TEST(CatalogEntryReader, JsonRuleBreaksAreCorrupt) {
    const std::string text = written(receipted_entry());
    // The edited rows each make one break in a document that reads otherwise. Numbers are held to
    // the width of their field: 256 does not fit a byte of the recording, and 4294967296 is 2^32,
    // one past a 32-bit byte length. Removing one element leaves 15 of 16 identity bytes or 31 of
    // 32 digest bytes. The null manifest put before the receipt is a duplicate, as the written
    // document already has one after it.
    const std::vector<std::string> cases = {
        "",
        "   ",
        text + "x",
        text + text,
        text.substr(0, text.size() - 1),
        // quoted counters, the service's convention
        replaced(text, R"("revision":1)", R"("revision":"1")"),
        replaced(text, R"("offset":600)", R"("offset":"600")"),
        replaced(text, R"("acknowledged":{"blocks":5)", R"("acknowledged":{"blocks":"5")"),
        replaced(text, R"("epoch":4)", R"("epoch":"4")"),
        // other number forms
        replaced(text, R"("revision":1)", R"("revision":1.0)"),
        replaced(text, R"("revision":1)", R"("revision":-1)"),
        replaced(text, R"("byte_length":100)", R"("byte_length":4294967296)"),
        // digests and identities
        replaced(text, R"("recording":[1,)", R"("recording":[256,)"),
        replaced(text, R"("recording":[1,2,)", R"("recording":[2,)"),
        replaced(text, R"("sha256":[7,)", R"("sha256":[)"),
        // unknown members outside identities and positions
        replaced(text, R"({"id")", R"({"extra":0,"id")"),
        replaced(text, R"("principal")", R"("extra":0,"principal")"),
        replaced(text, R"("restricted")", R"("extra":0,"restricted")"),
        replaced(text, R"("file_bytes")", R"("extra":0,"file_bytes")"),
        replaced(text, R"("ordinal")", R"("extra":0,"ordinal")"),
        replaced(written(complete_entry()), R"("clean":true})", R"("clean":true,"extra":0})"),
        // duplicates, whatever their values
        replaced(text, R"("registered":true)", R"("registered":true,"registered":true)"),
        replaced(text, R"("receipt":{)", R"("manifest":null,"receipt":{)"),
        replaced(text, R"("epoch":4)", R"("epoch":4,"epoch":4)"),
        // missing required members
        replaced(text, R"("registered":true,)", ""),
        replaced(text, R"(,"state":"Active")", ""),
        // types and names
        replaced(text, R"("registered":true)", R"("registered":null)"),
        replaced(text, R"("restricted":true)", R"("restricted":1)"),
        replaced(text, R"("state":"Active")", R"("state":"active")"),
        replaced(text, R"("state":"Active")", R"("state":{"active":null})"),
        replaced(text, R"("state":"Active")", R"("state":{"Active":null,"Paused":null})"),
        replaced(text, R"("state":"Active")", R"("state":{"Active":"x"})"),
        replaced(text, R"("state":"Active")", R"("state":null)"),
        "[]",
        "{}",
        "null",
    };
    for (const auto& document : cases) {
        SCOPED_TRACE(document);
        auto read = read_row(document);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), kCorrupt);
    }
    EXPECT_EQ(format_catalog_error(kCorrupt),
              "Saved publication metadata is corrupt or incompatible.");
}

TEST(CatalogEntryReader, RowMustMatchTheDocument) {
    const std::string text = written(new_entry());
    // The row id is compared byte for byte, so other letter case or a trailing space conflicts.
    // The document says revision 1, so zero, the negative revisions and 2 conflict too.
    const std::vector<std::pair<std::string, std::int64_t>> conflicts = {
        {kId, 0},
        {kId, -1},
        {kId, std::numeric_limits<std::int64_t>::min()},
        {kId, 2},
        {"0123456789ABCDEF0123456789abcdef", 1},
        {kId + " ", 1},
    };
    for (const auto& [row_id, row_revision] : conflicts) {
        SCOPED_TRACE(row_id + " " + std::to_string(row_revision));
        auto read = read_row(text, row_id, row_revision);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), CatalogError::of(CatalogKind::Conflict));
    }
    EXPECT_EQ(format_catalog_error(CatalogError::of(CatalogKind::Conflict)),
              "Saved publication changed or conflicts with its previous checkpoint. Reload before "
              "resuming.");
    // The row checks come before the consistency check.
    CatalogEntry bad = new_entry();
    // A title of one space breaks the consistency rules but is written all the same. With row
    // revision 0 the reader reports the conflict, and only with a matching row the inconsistency.
    bad.target.title = " ";
    EXPECT_EQ(read_row(written(bad), kId, 0).error(), CatalogError::of(CatalogKind::Conflict));
    EXPECT_EQ(read_row(written(bad)).error(), kInconsistent);
}

struct ConsistencyCase {
    const char* what;
    std::function<CatalogEntry()> make;
    bool consistent;
};

CatalogEntry with(CatalogEntry e, const std::function<void(CatalogEntry&)>& change) {
    change(e);
    return e;
}

TEST(CatalogEntryCheck, EveryRuleHasItsFailingRow) {
    // 120 characters of two bytes each make 240 bytes. The title is accepted at this length and
    // refused with one more character, which shows that the bound of 120 counts characters.
    const std::string wide_title = [] {
        std::string t;
        for (int i = 0; i < 120; ++i) {
            t += "\xc3\xa9";  // é: 120 characters in 240 bytes
        }
        return t;
    }();
    // Rows start from a sample that passes the check and change little, in places moving a second
    // field along so that the rule named in the row is the one that refuses it. Pairs at a bound,
    // one accepted and one just past it, fix where the bound lies.
    const std::vector<ConsistencyCase> cases = {
        {"new entry", new_entry, true},
        {"receipted entry", receipted_entry, true},
        {"complete entry", complete_entry, true},
        // 1, 2, 3: identifiers and revision
        {"id upper case", [] { return with(new_entry(), [](auto& e) { e.id[0] = 'A'; }); }, false},
        {"id 31 digits", [] { return with(new_entry(), [](auto& e) { e.id.pop_back(); }); }, false},
        {"revision at signed max",
         [] { return with(new_entry(), [](auto& e) { e.revision = 9223372036854775807ull; }); },
         true},
        {"revision past signed max",
         [] { return with(new_entry(), [](auto& e) { e.revision = 9223372036854775808ull; }); },
         false},
        {"principal not hex",
         [] { return with(new_entry(), [](auto& e) { e.account.principal[3] = 'g'; }); }, false},
        {"project too short",
         [] { return with(new_entry(), [](auto& e) { e.target.project.pop_back(); }); }, false},
        {"organization upper case",
         [] { return with(new_entry(), [](auto& e) { e.target.organization[0] = 'B'; }); }, false},
        // 4: display texts in characters
        {"title of 120 characters in 240 bytes",
         [&] { return with(new_entry(), [&](auto& e) { e.target.title = wide_title; }); }, true},
        {"title of 121 characters",
         [&] { return with(new_entry(), [&](auto& e) { e.target.title = wide_title + "x"; }); },
         false},
        {"title of spaces",
         [] { return with(new_entry(), [](auto& e) { e.target.title = "   "; }); }, false},
        {"title with a tab",
         [] { return with(new_entry(), [](auto& e) { e.target.title = "a\tb"; }); }, false},
        {"title with U+0085",
         [] { return with(new_entry(), [](auto& e) { e.target.title = "a\xc2\x85"; }); }, false},
        {"empty project name",
         [] { return with(new_entry(), [](auto& e) { e.target.project_name.clear(); }); }, false},
        {"project name of 257 characters",
         [] {
             return with(new_entry(),
                         [](auto& e) { e.target.project_name = std::string(257, 'p'); });
         },
         false},
        {"subject of 513 characters",
         [] {
             return with(new_entry(), [](auto& e) { e.account.subject = std::string(513, 's'); });
         },
         false},
        {"issuer of 2,049 characters",
         [] {
             return with(new_entry(), [](auto& e) { e.account.issuer = std::string(2049, 'i'); });
         },
         false},
        {"service of 2,048 characters",
         [] {
             return with(new_entry(), [](auto& e) { e.account.service = std::string(2048, 'v'); });
         },
         true},
        {"service with a line feed",
         [] { return with(new_entry(), [](auto& e) { e.account.service += "\n"; }); }, false},
        // 5: journal file names in bytes
        {"recovery copy name",
         [] {
             return with(new_entry(), [](auto& e) {
                 e.source = "Morvel-Recovered-" + std::string(32, '0') + ".mvlraw";
             });
         },
         true},
        {"source with a slash",
         [] { return with(new_entry(), [](auto& e) { e.source = "Morvel-a/b.mvlraw"; }); }, false},
        {"source with a space",
         [] { return with(new_entry(), [](auto& e) { e.source = "Morvel-a b.mvlraw"; }); }, false},
        {"source with two dots",
         [] { return with(new_entry(), [](auto& e) { e.source = "Morvel-a..b.mvlraw"; }); }, false},
        {"source not ending in .mvlraw",
         [] { return with(new_entry(), [](auto& e) { e.source = "Morvel-a.mvlra"; }); }, false},
        {"original source not beginning with Morvel-",
         [] { return with(new_entry(), [](auto& e) { e.original_source = "morvel-a.mvlraw"; }); },
         false},
        {"source of 200 bytes",
         [] {
             // 7 bytes of Morvel-, 186 of filling and 7 of .mvlraw make 200, the longest accepted
             // name; the next row has one more.
             return with(new_entry(),
                         [](auto& e) { e.source = "Morvel-" + std::string(186, 'x') + ".mvlraw"; });
         },
         true},
        {"source of 201 bytes",
         [] {
             return with(new_entry(),
                         [](auto& e) { e.source = "Morvel-" + std::string(187, 'x') + ".mvlraw"; });
         },
         false},
        // 6, 7: identity and proof
        {"zero recording",
         [] { return with(new_entry(), [](auto& e) { e.target.identity.recording.fill(0); }); },
         false},
        {"zero stream",
         [] { return with(new_entry(), [](auto& e) { e.target.identity.stream.fill(0); }); },
         false},
        {"file bytes 51",
         [] {
             return with(new_entry(), [](auto& e) {
                 e.proof.file_bytes = 51;
                 e.proof.position = e.target.first;
             });
         },
         false},
        {"file bytes 52",
         [] {
             return with(new_entry(), [](auto& e) {
                 // 52 bytes is the smallest accepted file size; 51 is refused above with the same
                 // position. The position still reads 100 bytes, so file_bytes is not compared
                 // with it.
                 e.proof.file_bytes = 52;
                 e.proof.position = e.target.first;
             });
         },
         true},
        {"file bytes 67,108,864",
         [] { return with(new_entry(), [](auto& e) { e.proof.file_bytes = 67108864; }); }, true},
        {"file bytes 67,108,865",
         [] { return with(new_entry(), [](auto& e) { e.proof.file_bytes = 67108865; }); }, false},
        {"zero proof digest",
         [] { return with(new_entry(), [](auto& e) { e.proof.sha256.fill(0); }); }, false},
        // 8: first to acknowledged
        {"acknowledged behind first",
         [] { return with(receipted_entry(), [](auto& e) {
                  e.target.first = {6, 800};
              }); }, false},
        {"acknowledged bytes grow alone",
         [] {
             return with(receipted_entry(), [](auto& e) {
                 // The block count stays at 5 while the bytes go from 600 to 700. The ordinal is
                 // set to 5 - 5 = 0 to keep it in step with the new boundary.
                 e.target.first = {5, 600};
                 e.receipt->ordinal = 0;
             });
         },
         false},
        {"acknowledged fewer bytes than blocks",
         [] {
             return with(receipted_entry(), [](auto& e) {
                 // From {2, 2} to {5, 4} there are three more blocks but only two more bytes, less
                 // than one byte for each block.
                 e.acknowledged = {5, 4};
                 e.target.first = {2, 2};
             });
         },
         false},
        // 9: acknowledged to proven
        {"acknowledged past proof",
         [] { return with(receipted_entry(), [](auto& e) {
                  // Bytes are ahead, 2000 against 700, but the proof has only 4 blocks where 5 are
                  // acknowledged. Both counts have to be in order.
                  e.proof.position = {4, 2000};
              }); },
         false},
        {"proof bytes grow alone",
         [] { return with(receipted_entry(), [](auto& e) {
                  // Both sides are at 5 blocks, so the 1,300 bytes between 700 and 2000 belong to
                  // no block.
                  e.proof.position = {5, 2000};
              }); },
         false},
        {"proof past the journal bound",
         [] { return with(receipted_entry(), [](auto& e) {
                  // One byte past 64 MiB, which is 67,108,864; the next row sits exactly on it and
                  // passes, with file_bytes left at 2500.
                  e.proof.position = {10, 67108865};
              }); },
         false},
        {"proof at the journal bound",
         [] { return with(receipted_entry(), [](auto& e) {
                  e.proof.position = {10, 67108864};
              }); },
         true},
        // 10: the receipt
        {"receipt while not registered",
         [] { return with(receipted_entry(), [](auto& e) { e.registered = false; }); }, false},
        {"receipt ordinal off by one",
         [] { return with(receipted_entry(), [](auto& e) { e.receipt->ordinal = 4; }); }, false},
        {"receipt sequence off by one",
         [] { return with(receipted_entry(), [](auto& e) { e.receipt->sequence = 4; }); }, false},
        {"receipt byte length 0",
         [] {
             return with(receipted_entry(), [](auto& e) {
                 e.receipt->byte_length = 0;
                 // 700 + 0 = 700 still meets the acknowledged bytes, so only the length of zero
                 // can refuse the row.
                 e.receipt->offset = 700;
             });
         },
         false},
        {"receipt byte length 4,096",
         [] {
             return with(receipted_entry(), [](auto& e) {
                 // The receipt has to end where acknowledged ends: 104 + 4096 = 4200. The proof
                 // moves to 5000 since its former 2000 would lie behind that.
                 e.acknowledged = {5, 4200};
                 e.proof.position = {10, 5000};
                 e.receipt->byte_length = 4096;
                 e.receipt->offset = 104;
             });
         },
         true},
        {"receipt byte length 4,097",
         [] {
             return with(receipted_entry(), [](auto& e) {
                 e.acknowledged = {5, 4200};
                 e.proof.position = {10, 5000};
                 e.receipt->byte_length = 4097;
                 // The offset drops by one so that 103 + 4097 is still 4200, and only the length
                 // is past its bound.
                 e.receipt->offset = 103;
             });
         },
         false},
        {"receipt short of acknowledged bytes",
         [] { return with(receipted_entry(), [](auto& e) { e.receipt->offset = 599; }); }, false},
        {"receipt offset overflowing",
         [] {
             // The offset is 50 below the 64-bit maximum, so adding the byte length of 100 would
             // wrap round to 49. Such a receipt must be refused, whatever the wrapped sum is.
             return with(receipted_entry(),
                         [](auto& e) { e.receipt->offset = 18446744073709551615ull - 50; });
         },
         false},
        {"receipt digest upper case",
         [] { return with(receipted_entry(), [](auto& e) { e.receipt->sha256[0] = 'E'; }); },
         false},
        {"receipt digest 63 digits",
         [] { return with(receipted_entry(), [](auto& e) { e.receipt->sha256.pop_back(); }); },
         false},
        {"receipt time past signed max",
         [] {
             return with(receipted_entry(),
                         [](auto& e) { e.receipt->received_unix_micros = 9223372036854775808ull; });
         },
         false},
        // 11: no receipt
        {"no receipt while acknowledged moved",
         [] { return with(receipted_entry(), [](auto& e) { e.receipt.reset(); }); }, false},
        // 12, 13: the manifest
        {"complete without manifest",
         [] {
             // The state demands a manifest, but not the other way round: the next row keeps a
             // manifest under Active and passes.
             return with(receipted_entry(), [](auto& e) { e.state = SavedUploadState::Complete; });
         },
         false},
        {"active with a manifest",
         [] { return with(complete_entry(), [](auto& e) { e.state = SavedUploadState::Active; }); },
         true},
        {"manifest of an empty range",
         [] {
             return with(complete_entry(), [](auto& e) {
                 // With the boundary at the proven end {10, 2000} there is nothing to upload. The
                 // entry then has no receipt, and the manifest's last ordinal is 10 - 10 = 0 and
                 // its total 2000 - 2000 = 0, while its last sequence stays at 10.
                 e.receipt.reset();
                 e.target.first = e.proof.position;
                 e.manifest->last_ordinal = 0;
                 e.manifest->total_bytes = 0;
             });
         },
         true},
        {"manifest while not registered",
         [] {
             return with(complete_entry(), [](auto& e) {
                 // This is the accepted empty range above with registered turned off. The receipt
                 // has to go too, or the rule that a receipt needs registration would already
                 // refuse it.
                 e.registered = false;
                 e.receipt.reset();
                 e.target.first = e.proof.position;
                 e.manifest->last_ordinal = 0;
                 e.manifest->total_bytes = 0;
             });
         },
         false},
        {"manifest before everything is acknowledged",
         [] {
             return with(receipted_entry(), [](auto& e) {
                 e.proof.final_clean = true;
                 // These numbers agree with the acknowledged range: 5 - 2 = 3 and 700 - 100 = 600,
                 // and clean agrees with the proof. What refuses the row is that acknowledged {5,
                 // 700} has not reached the proof at {10, 2000}.
                 e.manifest = SavedManifest{3, 5, 600, std::string(64, 'd'), true};
             });
         },
         false},
        {"manifest while final_clean is null",
         [] { return with(complete_entry(), [](auto& e) { e.proof.final_clean.reset(); }); },
         false},
        {"manifest clean differs from proof",
         [] { return with(complete_entry(), [](auto& e) { e.manifest->clean = false; }); }, false},
        {"manifest of an interrupted end",
         [] {
             return with(complete_entry(), [](auto& e) {
                 // Clean may be false as long as manifest and proof say the same; the row above
                 // changes only the manifest and is refused.
                 e.manifest->clean = false;
                 e.proof.final_clean = false;
             });
         },
         true},
        {"manifest last sequence off",
         [] { return with(complete_entry(), [](auto& e) { e.manifest->last_sequence = 9; }); },
         false},
        {"manifest last ordinal off",
         [] { return with(complete_entry(), [](auto& e) { e.manifest->last_ordinal = 10; }); },
         false},
        {"manifest total bytes off",
         [] { return with(complete_entry(), [](auto& e) { e.manifest->total_bytes = 2000; }); },
         false},
        {"manifest digest not hex",
         [] { return with(complete_entry(), [](auto& e) { e.manifest->sha256[63] = 'x'; }); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CatalogEntry e = c.make();
        auto checked = check_catalog_entry(e);
        EXPECT_EQ(checked.ok(), c.consistent);
        if (!checked.ok()) {
            EXPECT_EQ(checked.error(), kInconsistent);
        }
        // The reader runs the same check on what it decodes.
        auto text = write_catalog_entry(e);
        // The writer does not run the consistency check, so an inconsistent entry still becomes a
        // document. That lets the same row test the reader.
        ASSERT_TRUE(text.ok());
        auto read = read_row(text.value(), e.id, static_cast<std::int64_t>(e.revision));
        // The entry with revision 2^63 falls in neither branch. Cast to the signed row revision it
        // turns negative, and the row checks come before the consistency check, so kInconsistent
        // cannot be expected for it.
        if (c.consistent) {
            EXPECT_TRUE(read.ok());
        } else if (e.revision <= 9223372036854775807ull) {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error(), kInconsistent);
        }
    }
    EXPECT_EQ(format_catalog_error(kInconsistent), "Saved publication metadata is inconsistent.");
}

}  // namespace
}  // namespace morvel
