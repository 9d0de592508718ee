// The share capture window's decisions: which projects are offered and which one is chosen,
// the title check at its limits, when "Start sharing" is enabled, the source match, the
// preselection, the busy and closing flags, the kind of start a boundary gives and the
// boundaries an ended capture leaves, what the saved uploads say of the share's destination,
// and the plain lines of the body.
#include "ui/collaboration/transfers/share_capture_window.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include <set>
#include <string>
#include <vector>

#include "app/local_publication/catalog_entry_samples.hpp"
#include "app/local_publication/publication_catalog.hpp"
#include "support/hex.hpp"
#include "ui/headless_gui.hpp"
#include "ui/theme/palette.hpp"
#include "ui/window/share_capture_host.hpp"

namespace morvel::ui {
namespace {

// The organization is "org" for each project built here, so the tests vary just the id, the name
// and the permission to publish.
Project project(std::string id, std::string name, bool can_publish) {
    return Project{std::move(id), "org", std::move(name), can_publish};
}

std::string repeat(std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// The id and the permission have to be tested together for each project. A search that stopped at
// the first matching id would find the read-only "p4" and give nothing, while the expected answer
// is its writable twin. "p2" is publishable twice, so there the order of the list decides and
// "Bench" wins over "Bench again".
TEST(ShareCaptureProjects, OnlyAPublishableProjectIsChosenTheFirstOfARepeatedId) {
    const std::vector<Project> projects = {
        project("p1", "Locked", false),     project("p2", "Bench", true),
        project("p2", "Bench again", true), project("p3", "Lab", true),
        project("p4", "Read only", false),  project("p4", "Writable twin", true)};
    const struct {
        const char* name;
        std::optional<std::string> selection;
        const char* chosen;  // nullptr: none
    } cases[] = {
        {"no selection", std::nullopt, nullptr},
        {"a project that cannot be published to", "p1", nullptr},
        {"a repeated id gives the first", "p2", "Bench"},
        {"a plain publishable project", "p3", "Lab"},
        {"the first of an id cannot publish, the second can", "p4", "Writable twin"},
        {"an unknown id", "p9", nullptr},
        {"ids compare byte for byte", "P3", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Project* chosen = chosen_share_project(projects, c.selection);
        // The expected null is handled apart because the other branch compares a std::string with
        // c.chosen, and such a comparison must not be given a null pointer.
        if (c.chosen == nullptr) {
            EXPECT_EQ(chosen, nullptr);
            EXPECT_EQ(share_project_label(projects, c.selection), kChoosePermittedProjectText);
        } else {
            // ASSERT rather than EXPECT, since the next line dereferences the pointer. A failure
            // here ends the whole test, so the cases after it do not run.
            ASSERT_NE(chosen, nullptr);
            EXPECT_EQ(chosen->name, c.chosen);
            EXPECT_EQ(share_project_label(projects, c.selection), c.chosen);
        }
    }
}

// "a" and "b" are locked and both "c" and "d" can be published to, so the answer "c" shows that
// locked projects are passed over and that the list order settles the rest.
TEST(ShareCaptureProjects, PreselectionTakesTheFirstPublishableProjectOnlyWhenNoneIsChosen) {
    const std::vector<Project> third_publishes = {project("a", "A", false),
                                                  project("b", "B", false), project("c", "C", true),
                                                  project("d", "D", true)};
    EXPECT_EQ(preselected_share_project(third_publishes, std::nullopt), "c");
    // The preselection is fed straight into the label, the {} standing for no selection, so the
    // two functions are checked to agree on the same project.
    EXPECT_EQ(share_project_label(third_publishes, preselected_share_project(third_publishes, {})),
              "C");
    // A selection that lost its permission stays and reads "Choose a permitted project".
    EXPECT_EQ(preselected_share_project(third_publishes, std::string("a")), "a");
    EXPECT_EQ(share_project_label(third_publishes, std::string("a")), kChoosePermittedProjectText);
    // With nothing publishable the selection stays empty instead of falling back to a locked
    // project, and an empty list gives the same result.
    const std::vector<Project> none_publish = {project("a", "A", false)};
    EXPECT_EQ(preselected_share_project(none_publish, std::nullopt), std::nullopt);
    EXPECT_EQ(preselected_share_project({}, std::nullopt), std::nullopt);
}

// Trimming comes before the checks. "\n  Bench run \r\n " is accepted although a line break
// between words is refused, and 120 characters with two spaces on either side pass although the
// raw text has 124. The limit counts characters, not bytes: 120 four-byte characters are 480 bytes
// and still fit. Text that is not UTF-8 is refused outright.
TEST(ShareCaptureTitle, IsTrimmedAndHoldsOneTo120CharactersWithoutControls) {
    const struct {
        const char* name;
        // A std::string and not a plain pointer, so that the case with NUL inside keeps its five
        // bytes. Built without its length it would end at the NUL and become the acceptable title
        // "ab".
        std::string title;
        bool acceptable;
    } cases[] = {
        {"a plain title", "Overnight soak", true},
        {"empty", "", false},
        {"spaces only", "    ", false},
        {"Unicode white space only", "\u3000\u00a0\u2003", false},
        {"a tab between words", "Overnight\tsoak", false},
        {"a line break between words", "Overnight\nsoak", false},
        {"a carriage return between words", "Overnight\rsoak", false},
        {"NUL inside", std::string("ab\0cd", 5), false},
        {"DEL inside",
         "ab\x7f"
         "cd",
         false},
        {"C1 U+0085 inside", "ab\u0085cd", false},
        {"C1 U+009F inside", "ab\u009fcd", false},
        {"U+00A0 inside is no control", "ab\u00a0cd", true},
        {"leading and trailing spaces and line breaks", "\n  Bench run \r\n ", true},
        {"120 ASCII characters", repeat("x", 120), true},
        {"121 ASCII characters", repeat("x", 121), false},
        {"120 non-ASCII characters (240 bytes)", repeat("\u00e9", 120), true},
        {"121 non-ASCII characters", repeat("\u00e9", 121), false},
        {"120 four-byte characters", repeat("\U0001F600", 120), true},
        {"120 characters padded by spaces", "  " + repeat("\u6f22", 120) + "  ", true},
        {"not UTF-8", "ab\xff", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(share_title_acceptable(c.title), c.acceptable);
    }
    // The ideographic space U+3000 is trimmed like the ASCII spaces and the line break, while the
    // single space between the words stays.
    EXPECT_EQ(trimmed_share_title("\n  Bench run \u3000"), "Bench run");
}

TEST(ShareCaptureStart, EnabledExactlyWithATitleSharingAndAProject) {
    // Counts through all eight combinations: bit 0 is the title, bit 1 the permission to share,
    // bit 2 the chosen project. Bits 5, for example, is a title and a project without sharing, and
    // must stay disabled. Just 7, which is 1 + 2 + 4, enables the start.
    for (int bits = 0; bits < 8; ++bits) {
        const bool title = bits & 1, allowed = bits & 2, chosen = bits & 4;
        // The streamed number names the failing combination, as the loop sets no trace.
        EXPECT_EQ(share_start_enabled(title, allowed, chosen), bits == 7) << bits;
    }
}

// Each boundary has its own kind of start, so a mapping that sent both to the same kind fails one
// of the two lines.
TEST(ShareCaptureStart, BoundaryDecidesTheKindOfStart) {
    EXPECT_EQ(share_start_kind(ShareBoundary::EntireJournal), ShareStartKind::EntireJournalNow);
    EXPECT_EQ(share_start_kind(ShareBoundary::FromNow), ShareStartKind::FromSharingMarker);
}

// In the expected flags the first value is busy, the second closing and the third whether sharing
// is available. A running request, a publication, a pending start and a held upload each set busy
// on their own. Signing out or a changed source sets neither busy nor closing but still takes
// sharing away. The last row sets both, so neither flag may hide the other.
TEST(ShareCaptureFlags, BusyAndClosingDisableTheFormAndSharing) {
    const struct {
        const char* name;
        // The order of these inputs is the order in which the loop hands them to
        // share_capture_flags. All are bool, so a swapped pair would compile without a word.
        bool signed_in, matches, request, publication, pending, held, closing;
        ShareCaptureFlags flags;
    } cases[] = {
        {"all clear", true, true, false, false, false, false, false, {false, false, true}},
        {"signed out", false, true, false, false, false, false, false, {false, false, false}},
        {"source changed", true, false, false, false, false, false, false, {false, false, false}},
        {"publish request runs",
         true,
         true,
         true,
         false,
         false,
         false,
         false,
         {true, false, false}},
        {"publication present", true, true, false, true, false, false, false, {true, false, false}},
        {"share start pending", true, true, false, false, true, false, false, {true, false, false}},
        {"saved upload under review",
         true,
         true,
         false,
         false,
         false,
         true,
         false,
         {true, false, false}},
        {"closing", true, true, false, false, false, false, true, {false, true, false}},
        {"busy and closing", true, true, true, false, false, false, true, {true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(share_capture_flags(c.signed_in, c.matches, c.request, c.publication, c.pending,
                                      c.held, c.closing),
                  c.flags);
    }
}

TEST(ShareCaptureSource, MatchesTheSameJournalWhileItsCommittedExtentOnlyGrows) {
    // The starting point for the cases below: it is healthy and has a committed extent of 4 blocks
    // and 512 bytes, so that each change can take away exactly one thing the match needs.
    const MonitorCaptureSource reviewed{"0123456789abcdef0123456789abcdef",
                                        "fedcba9876543210fedcba9876543210",
                                        3,
                                        7,
                                        "Monitor 1",
                                        Position{4, 512},
                                        true};
    // An unchanged extent counts as a match too; growth is allowed but not required.
    EXPECT_TRUE(matching_capture_source(reviewed, reviewed).has_value());
    EXPECT_FALSE(matching_capture_source(std::nullopt, reviewed).has_value());
    // The capture commits on while the review is open: the grown source is the one shown.
    MonitorCaptureSource grown = reviewed;
    // Both counts grow here, from 4 to 9 blocks and from 512 to 2048 bytes, while the identity
    // stays the same.
    grown.committed = Position{9, 2048};
    const auto matched = matching_capture_source(grown, reviewed);
    ASSERT_TRUE(matched.has_value());
    // The match hands back the current source and not the reviewed one, so the window can show the
    // newer extent.
    EXPECT_EQ(matched->committed, (Position{9, 2048}));
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each works on
        // the copy it is given.
        void (*change)(MonitorCaptureSource&);
    } changes[] = {
        {"another recording", [](MonitorCaptureSource& s) { s.recording_id[0] = '1'; }},
        {"another stream", [](MonitorCaptureSource& s) { s.stream_id[0] = '0'; }},
        {"another epoch", [](MonitorCaptureSource& s) { ++s.epoch; }},
        {"another monitor", [](MonitorCaptureSource& s) { ++s.monitor_id; }},
        {"another title", [](MonitorCaptureSource& s) { s.title += "!"; }},
        {"fewer blocks", [](MonitorCaptureSource& s) { --s.committed.blocks; }},
        {"fewer bytes", [](MonitorCaptureSource& s) { --s.committed.bytes; }},
        {"more blocks over fewer bytes",
         [](MonitorCaptureSource& s) {
             // This gives 5 blocks and 511 bytes. Each count has to hold its own: comparing the
             // blocks first and the bytes just on a tie would wrongly accept this extent as grown.
             ++s.committed.blocks;
             --s.committed.bytes;
         }},
        {"no longer healthy", [](MonitorCaptureSource& s) { s.healthy = false; }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps the changes from adding up, so a refusal can be put
        // down to the one change named in the trace.
        MonitorCaptureSource current = reviewed;
        c.change(current);
        EXPECT_FALSE(matching_capture_source(current, reviewed).has_value());
    }
}

// "From now" is chosen only while the capture runs. A window that opens on an ended capture
// shows the whole journal chosen, for itself only; a capture that ends under a chosen "From now"
// keeps that choice and holds "Start sharing" back with a sentence.
TEST(ShareCaptureBoundary, AnEndedCaptureIsOfferedWholeAndNeverChangesTheOperatorsChoice) {
    // The three sources differ in two flags. Healthy and ready means running, healthy but not
    // ready means ended, and neither means held. The offer has to tell the last two apart, because
    // just the ended one switches the window to the whole journal.
    MonitorCaptureSource running;
    running.healthy = true;
    running.ready = true;
    MonitorCaptureSource ended = running;  // disconnected, or its journal finished
    ended.ready = false;
    MonitorCaptureSource held = ended;  // its own publication holds it for now
    held.healthy = false;
    using B = ShareBoundary;
    const std::string ended_text = kCaptureEndedText;
    const struct {
        const char* name;
        std::optional<MonitorCaptureSource> matching;
        // The first value is true when "From now" can be taken and the second when the capture has
        // ended. A held source and a missing one leave both false, so nothing is said of an end
        // that is not known.
        ShareBoundaryOffer offer;
        B opens_with_from_now;     // the window's boundary as it opens, "From now" chosen last
        std::string from_now_refusal;  // what holds a chosen "From now" back
    } cases[] = {
        {"running", running, {true, false}, B::FromNow, ""},
        {"ended", ended, {false, true}, B::EntireJournal, ended_text},
        {"held by its publication", held, {false, false}, B::FromNow, ""},
        {"no longer the reviewed source", std::nullopt, {false, false}, B::FromNow, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ShareBoundaryOffer offer = share_boundary_offer(c.matching);
        EXPECT_EQ(offer, c.offer);
        // The opening boundary moves away from "From now" in the ended case alone. A held or
        // unmatched source keeps the operator's choice, and the refusal stays empty there as well.
        EXPECT_EQ(opening_share_boundary(B::FromNow, offer), c.opens_with_from_now);
        // The whole journal is accepted under all four offers: opening never changes it and, two
        // lines on, nothing refuses it.
        EXPECT_EQ(opening_share_boundary(B::EntireJournal, offer), B::EntireJournal);
        EXPECT_EQ(share_boundary_refusal(B::FromNow, offer), c.from_now_refusal);
        EXPECT_EQ(share_boundary_refusal(B::EntireJournal, offer), "");
    }
}

// The answers are settled in an order. No verified account or no storage means nothing needs
// reading. Missing bookkeeping, another account's, or work still running means waiting. Only an
// idle account is looked at further: not asked since the review opened gives Ask, and asked with
// the catalog open gives Known, even beside an older failure. Asked with the catalog closed goes
// by the failure kept: none gives Ask, an ordinary one Unread, and the catalog's refusal Refused.
TEST(ShareCaptureSavedUploads, TheStartWaitsForAListReadSinceTheReviewOpened) {
    using K = SavedUploadsKnown;
    // bound, state, no storage, same account, idle, catalog open, asked, failure kept, the
    // failure is the catalog's refusal of the list
    const struct {
        const char* name;
        // The values are given by position in the order listed above. Rows with eight of them
        // leave the last, the catalog's refusal, at its default.
        SavedUploadsProbe probe;
        K known;
    } cases[] = {
        {"nobody verified", {false, true, false, true, true, true, true, false}, K::NotNeeded},
        {"no storage: the start refuses",
         {true, false, true, false, false, false, false, false},
         K::NotNeeded},
        {"bookkeeping not made yet",
         {true, false, false, false, false, false, false, false},
         K::Reading},
        {"another account's bookkeeping",
         {true, true, false, false, true, true, true, false},
         K::Reading},
        {"read before the review opened",
         {true, true, false, true, true, true, false, false},
         K::Ask},
        {"nothing read yet", {true, true, false, true, true, false, false, false}, K::Ask},
        {"a failure from before is no reason not to ask",
         {true, true, false, true, true, false, false, true},
         K::Ask},
        {"being read", {true, true, false, true, false, true, true, false}, K::Reading},
        {"resume work runs", {true, true, false, true, false, false, false, false}, K::Reading},
        {"read since the review opened",
         {true, true, false, true, true, true, true, false},
         K::Known},
        {"read, beside an older failure",
         {true, true, false, true, true, true, true, true},
         K::Known},
        {"resume work dropped the list: not asked again",
         {true, true, false, true, true, false, true, true},
         K::Unread},
        {"the catalog refused the list: not asked again",
         {true, true, false, true, true, false, true, true, true},
         K::Refused},
        {"a refusal from before the review: asked again",
         {true, true, false, true, true, false, false, true, true},
         K::Ask},
        {"the list went without a failure: asked again",
         {true, true, false, true, true, false, true, false},
         K::Ask},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Unread and Refused exist so that a failed read is not asked for again and again. A
        // failure counts towards them just when it came after the review asked, which is why the
        // rows from before the review expect Ask.
        EXPECT_EQ(saved_uploads_known(c.probe), c.known);
    }
}

// The line the window shows while the list is not known: a wait while it is read, the catalog's
// own refusal when the catalog refused it, and "Refresh" in Uploads only where a read again
// can help. Each holds "Start sharing" back.
TEST(ShareCaptureSavedUploads, AListTheCatalogRefusedIsSaidInTheCatalogsOwnWords) {
    // Passed in as the last argument below and expected back unchanged, which shows that the
    // window adds no wording of its own to the catalog's sentence.
    const std::string refusal = "Saved publication metadata is corrupt or incompatible.";
    SavedUploadsProbe read_failed;  // bound, idle, asked, no catalog worker, a failure kept
    read_failed.account_bound = read_failed.upload_state = read_failed.same_account = true;
    read_failed.idle = read_failed.asked = read_failed.failure_kept = true;
    SavedUploadsProbe refused = read_failed;
    // This flag is the one difference from read_failed, so it alone moves the text from the
    // general unread sentence to the catalog's own.
    refused.list_refused = true;
    SavedUploadsProbe read_again = refused;  // the refusal kept while a read runs
    // Work in progress outranks the kept refusal: the probe still carries it, yet the window shows
    // the wait until the read is over.
    read_again.idle = false;
    const struct {
        const char* name;
        SavedUploadsProbe probe;
        // The first value says whether the start may go on, the second is the sentence. The third
        // is true for the two failures and false for the wait.
        ShareDestinationCheck check;
    } cases[] = {
        {"refused by the catalog", refused, {false, refusal, true}},
        {"resume work dropped the list", read_failed, {false, kSavedUploadsUnreadText, true}},
        {"being read again", read_again, {false, kCheckingSavedUploadsText, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No held upload and no full catalog are passed, so the sentence can come from the state
        // of the list alone.
        EXPECT_EQ(
            share_destination_check(saved_uploads_known(c.probe), nullptr, {}, false, refusal),
            c.check);
    }
}

TEST(ShareCaptureSavedUploads, OneSavedUploadHoldsAServiceOrganizationAndRecording) {
    CatalogEntry saved = new_entry();
    const std::string service = saved.account.service;
    const std::string organization = saved.target.organization;
    // The catalog entry keeps the recording as raw bytes and the lookup takes lower-case hex, so
    // it is encoded here once.
    const std::string recording = encode_hex_lower(saved.target.identity.recording);
    CatalogEntry other_recording = numbered_entry(7);
    CatalogEntry complete = complete_entry();
    // With its own id and organization this entry differs from the saved one, while its service
    // and recording stay those the lookups below ask for.
    complete.id = std::string(32, 'f');
    complete.target.organization = std::string(32, 'd');
    const std::vector<CatalogEntry> list = {other_recording, saved, complete};
    // Comparing addresses proves that the entry in the list itself is returned, and that the other
    // recording standing before it is passed over. The pointer is good as long as the list lives.
    EXPECT_EQ(saved_upload_at_destination(list, service, organization, recording), &list[1]);
    // The project and the account are not part of the destination.
    EXPECT_EQ(saved_upload_at_destination(list, service, organization, recording)->target.project,
              std::string(32, 'c'));
    // A published recording holds its destination as much as a saved upload does.
    EXPECT_EQ(saved_upload_at_destination(list, service, std::string(32, 'd'), recording),
              &list[2]);
    EXPECT_EQ(saved_upload_at_destination(list, service, std::string(32, 'e'), recording), nullptr);
    EXPECT_EQ(
        saved_upload_at_destination(list, "https://other.example.test", organization, recording),
        nullptr);
    std::string another = recording;
    // Picks a digit that surely differs from the present one, whatever the sample recording starts
    // with, so the text stays valid hex of the same length.
    another[0] = another[0] == '0' ? '1' : '0';
    EXPECT_EQ(saved_upload_at_destination(list, service, organization, another), nullptr);
    // Text that cannot be decoded matches nothing; it is an ordinary miss and not an error.
    EXPECT_EQ(saved_upload_at_destination(list, service, organization, "not hex"), nullptr);
    EXPECT_EQ(saved_upload_at_destination({}, service, organization, recording), nullptr);
}

TEST(ShareCaptureSavedUploads, AHeldDestinationSaysWhatHoldsItAndHowItGoesOn) {
    CatalogEntry active = new_entry();  // "Night run" to "Boiler room"
    CatalogEntry complete = complete_entry();
    const std::string upload = "\u201cNight run\u201d to Boiler room";
    // The sentences are put together from shared beginnings, so each case below shows just the
    // ending that its facts choose.
    const std::string own_saved =
        "Your saved upload " + upload + " already holds this capture for its organization: ";
    // Another account's upload is never named to the signed-in one.
    const std::string others_saved =
        "A saved upload of another account on this computer already holds this capture for its "
        "organization: that account continues it from Uploads once it signs in";
    const std::string review = " with its \u201cReview\u2026\u201d in Uploads.";
    // own, capture running, another organization
    const struct {
        const char* name;
        const CatalogEntry* held;
        // The second fact matters for a saved upload alone. A published recording reads the same
        // while the capture runs, as the own published case shows, because there is nothing left
        // to continue. The third fact adds a closing sentence on other organizations.
        HeldDestinationFacts facts;
        std::string text;
    } cases[] = {
        {"own saved upload, capture ended",
         &active,
         {true, false, false},
         own_saved + "continue it" + review},
        {"own saved upload, capture running: reviewed once it ends",
         &active,
         {true, true, false},
         own_saved + "once the capture has ended, continue it" + review},
        {"another account's saved upload, capture ended",
         &active,
         {false, false, false},
         others_saved + "."},
        {"another account's saved upload, capture running",
         &active,
         {false, true, false},
         others_saved + " and the capture has ended."},
        {"own published recording",
         &complete,
         {true, true, false},
         "This capture was published to this organization already, as " + upload + "."},
        {"another account's published recording",
         &complete,
         {false, false, false},
         "Another account on this computer published this capture to this organization "
         "already."},
        {"another account's, and another organization may take it",
         &active,
         {false, true, true},
         others_saved + " and the capture has ended. A project of another organization can "
                        "take it."},
        {"another organization may take it",
         &active,
         {true, false, true},
         own_saved + "continue it" + review + " A project of another organization can take it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(held_destination_text(*c.held, c.facts), c.text);
        // The check carries the same sentence as held_destination_text and holds the start back,
        // for own and foreign uploads alike.
        EXPECT_EQ(share_destination_check(SavedUploadsKnown::Known, c.held, c.facts),
                  (ShareDestinationCheck{false, c.text, true}));
    }
    using K = SavedUploadsKnown;
    // The default value is the result when nothing stands in the way, so the lines below compare
    // with it instead of spelling it out.
    const ShareDestinationCheck clear;
    const ShareDestinationCheck checking{false, kCheckingSavedUploadsText, false};
    const HeldDestinationFacts own{true, false, false};
    EXPECT_EQ(share_destination_check(K::Known, nullptr, {}), clear);
    // When no check is needed, even a held entry that was passed in is left out of account.
    EXPECT_EQ(share_destination_check(K::NotNeeded, &active, own), clear);
    // Until the list is known the entry is not trusted as an answer: Ask and Reading both show the
    // wait, whether or not something was found.
    EXPECT_EQ(share_destination_check(K::Ask, &active, own), checking);
    EXPECT_EQ(share_destination_check(K::Reading, nullptr, {}), checking);
    EXPECT_EQ(share_destination_check(K::Unread, nullptr, {}),
              (ShareDestinationCheck{false, kSavedUploadsUnreadText, true}));
    // A catalog with no room left refuses a destination nobody holds before the start; one
    // that is held is said as held.
    const ShareDestinationCheck full{
        false, "Publication metadata reached its storage limit. Original capture files are "
               "preserved.",
        true};
    // The fourth argument says that the catalog is full. It is looked at last: the held sentence
    // wins over it, a list still being read shows the wait, and a start that needs no check stays
    // clear.
    EXPECT_EQ(share_destination_check(K::Known, nullptr, {}, true), full);
    EXPECT_EQ(share_destination_check(K::Known, &active, own, true),
              share_destination_check(K::Known, &active, own));
    EXPECT_EQ(share_destination_check(K::Reading, nullptr, {}, true), checking);
    EXPECT_EQ(share_destination_check(K::NotNeeded, nullptr, {}, true), clear);
}

// The catalog has room for the share's saved upload below its limit, and at its limit while one
// of its saved uploads is complete, wherever it stands: the new one takes the place of the
// oldest complete one. Full of unfinished saved uploads, it refuses the share before it starts.
TEST(ShareCaptureSavedUploads, AFullCatalogRefusesOnlyWhileNoSavedUploadIsComplete) {
    CatalogEntry paused = receipted_entry();
    paused.state = SavedUploadState::Paused;
    CatalogEntry conflict = receipted_entry();
    conflict.state = SavedUploadState::Conflict;
    // Three unfinished states, so that none of them can be mistaken for a complete upload that may
    // make room.
    const CatalogEntry unfinished[] = {new_entry(), paused, conflict};
    const std::size_t limit = kCatalogIntentLimit;
    // Room is needed for one more entry, so count + 1 - limit complete ones have to give way. At
    // the limit that is one, below it none. At limit + 1 it is two, which is why a single complete
    // entry there still leaves the catalog full.
    const struct {
        const char* name;
        std::size_t count;
        std::vector<std::size_t> complete;  // places of complete saved uploads
        bool full;
    } cases[] = {
        {"empty", 0, {}, false},
        {"one below the limit, all unfinished", limit - 1, {}, false},
        {"at the limit, all unfinished", limit, {}, true},
        {"at the limit, the first complete", limit, {0}, false},
        {"at the limit, one in the middle complete", limit, {300}, false},
        {"at the limit, the last complete", limit, {limit - 1}, false},
        {"past the limit, one complete of the two needed", limit + 1, {9}, true},
        {"past the limit, two complete", limit + 1, {9, 10}, false},
    };
    const ShareDestinationCheck refused{
        false, "Publication metadata reached its storage limit. Original capture files are "
               "preserved.",
        true};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CatalogEntry> listed;
        for (std::size_t i = 0; i < c.count; ++i)
            listed.push_back(unfinished[i % std::size(unfinished)]);
        // The places are not checked against the size, so each must be below the count of its row.
        // The middle place 300 thus needs a limit above 300.
        for (const std::size_t place : c.complete)
            listed[place] = complete_entry();
        EXPECT_EQ(saved_uploads_full(listed), c.full);
        // Joins the two functions as a caller would, with the list known and the destination free,
        // so a full catalog is the one reason for a refusal.
        EXPECT_EQ(share_destination_check(SavedUploadsKnown::Known, nullptr, {},
                                          saved_uploads_full(listed)),
                  c.full ? refused : ShareDestinationCheck{});
    }
}

// The lines of the body outside the form are plain labels, in the text colour of the place they
// are drawn in: the committed extent, the recheck sentence, the access sentences, the filters
// sentence and the sentence for no publishable project are not muted. The source line has a
// colour of its own.
TEST(ShareCaptureDialog, TheBodysSentencesAreDrawnPlain) {
    testing::HeadlessGui gui;
    constexpr ImU32 kPlain = IM_COL32(200, 100, 50, 255);
    // One locked project makes the list loaded but unpublishable, which brings up the sentence for
    // no publishable project that is looked for below.
    const std::vector<Project> none_publishable = {project("p1", "Locked", false)};
    // Runs once with restricted access and once without, since the access sentences are among the
    // notes that read this setting.
    for (const bool restricted : {false, true}) {
        SCOPED_TRACE(restricted);
        ShareCaptureInputs in;
        in.source_name = "Monitor 1";
        in.committed = Position{4, 512};
        in.loaded_projects = &none_publishable;
        in.flags.sharing_available = true;
        CollaborationViewState view;
        view.share_restrict_access = restricted;
        std::set<ImU32> colours;
        const std::string text = gui.frame([&] {
            // The theme's text colour is the muted one: another tells them apart.
            ImGui::PushStyleColor(ImGuiCol_Text, kPlain);
            ImDrawList* list = ImGui::GetWindowDrawList();
            // The draw list may already hold vertices of the window itself. Starting from this
            // size limits the colours gathered to what the next two calls draw.
            const int first = list->VtxBuffer.Size;
            share_capture_source_lines(in);
            share_capture_notes(in, view);
            for (int i = first; i < list->VtxBuffer.Size; ++i)
                colours.insert(list->VtxBuffer[i].col);
            // Has to match the push within the same frame, as ImGui keeps its style colours on a
            // stack.
            ImGui::PopStyleColor();
        });
        EXPECT_NE(text.find("Currently committed locally: 4 blocks / 512 raw bytes"),
                  std::string::npos);
        EXPECT_NE(text.find(kNoPublishableProjectText), std::string::npos);
        // Checked on its own before the exact set, so that a muted line is reported as such and
        // not just as a differing set.
        EXPECT_EQ(colours.count(palette::kMutedText), 0u);
        // Exactly two colours: the light one of the source line and the pushed one for everything
        // else. A sentence with any further colour fails here.
        EXPECT_EQ(colours, (std::set<ImU32>{palette::kLightText, kPlain}));
    }
}

// Worked through: 1200 - 64 = 1136 is cut to 560, 624 - 64 is exactly 560, 500 - 64 = 436 lies
// between the limits, 304 - 64 is exactly 240, and 100 - 64 = 36 is raised to 240.
TEST(ShareCaptureDialog, WidthIsTheScreenLess64Within240To560) {
    EXPECT_EQ(share_capture_dialog_width(1200.0f), 560.0f);
    EXPECT_EQ(share_capture_dialog_width(624.0f), 560.0f);
    EXPECT_EQ(share_capture_dialog_width(500.0f), 436.0f);
    EXPECT_EQ(share_capture_dialog_width(304.0f), 240.0f);
    EXPECT_EQ(share_capture_dialog_width(100.0f), 240.0f);
}

}  // namespace
}  // namespace morvel::ui
