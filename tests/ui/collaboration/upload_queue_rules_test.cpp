// The decisions of the "Uploads" window and the resume review: which saved uploads are
// listed, when the bookkeeping is busy, which buttons are enabled, the current upload's title
// row, and the review's lines and buttons for journals prepared by the real source check.
#include "ui/collaboration/transfers/upload_queue_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/journal/journal_samples.hpp"
#include "platform/temp_folder.hpp"
#include "support/sha256.hpp"

namespace morvel::ui {
namespace {

// Builds small queue views, catalog entries and upload states in memory and compares the rule
// functions' answers with tables of expected values. The helpers at the top produce a plausible
// default, and a test then changes the field under test, so a wrong answer points at one rule.
// Views refer to upload states and set-aside outcomes by pointer, so those objects must outlive
// the views that use them. The resume review fixture goes further: it writes sample journals to a
// temporary folder, runs the source preparation on them and feeds the result to the review's text
// and button rules.
const AccountBinding kAlice{"https://service.test", "https://issuer.test", "alice", "p-alice"};

// Gives an entry that needs no source review by default, because its end is recorded as clean. The
// recording id is one byte repeated, so an entry made with 7 matches a view made by view_with(…,
// 7) and differs from one made with 8.
CatalogEntry entry_of(const AccountBinding& account, SavedUploadState state,
                      std::uint8_t recording) {
    CatalogEntry entry;
    entry.id = std::string(32, 'e');
    entry.account = account;
    entry.state = state;
    entry.target.identity.recording.fill(recording);
    entry.proof.final_clean = true;
    return entry;
}

// An upload paused on a failure, held aside while another upload holds the uploader: it stands
// for the saved upload of id "e…e".
EndedUploadOutcome set_aside_outcome() {
    EndedUploadOutcome outcome;
    outcome.entry_id = std::string(32, 'e');
    outcome.title = "Upload paused";
    outcome.status_text = "The collaboration service returned HTTP 503.";
    return outcome;
}

// Kind and recording are set independently, so a test can build mixed states such as a recording
// left over with no current upload. Without a recording the view keeps its default, which stands
// for a current upload whose recording is not known.
UploadQueueView view_with(CurrentUploadKind kind, std::optional<std::uint8_t> recording) {
    UploadQueueView view;
    view.current_kind = kind;
    if (recording) {
        JournalId id{};
        id.fill(*recording);
        view.current_recording = id;
    }
    return view;
}

// The entries all carry recording 7, so a view with current recording 7 hides the row and one with
// 8 does not. The match counts only while an upload is current: with kind None the leftover 7
// hides nothing.
TEST(UploadQueueRules, ASavedUploadIsListedOnlyForTheListsAccountUnlessCompleteOrCurrent) {
    // Copies kAlice and changes a single field, so a refused row differs from the list's account
    // in just that field. A rule that forgot to compare it would list the entry and fail the row.
    auto other = [](auto change) {
        AccountBinding b = kAlice;
        change(b);
        return b;
    };
    struct Case {
        const char* name;
        AccountBinding account;
        SavedUploadState state;
        UploadQueueView view;
        bool listed;
        // Rows that leave this out get the id that set_aside_outcome() uses. That matters only in
        // rows whose view has an outcome set aside.
        std::string id = std::string(32, 'e');
    };
    // The views in the table keep a pointer to this outcome, and copying a view copies the
    // pointer, so the outcome must live until the loop below has finished.
    static const EndedUploadOutcome outcome = set_aside_outcome();
    // The current recording is 8 while the entries have 7, so the current upload cannot be what
    // hides a row here. Id "e…e" is hidden through the outcome, while id "f…f" with the same
    // recording 7 stays listed: the outcome is matched by entry id, not by recording.
    UploadQueueView beside_other_upload = view_with(CurrentUploadKind::Summary, 8);
    beside_other_upload.set_aside = &outcome;
    const std::vector<Case> cases = {
        {"own paused", kAlice, SavedUploadState::Paused, {}, true},
        {"the held-aside outcome's saved upload", kAlice, SavedUploadState::Paused,
         beside_other_upload, false},
        {"its recording saved for another project", kAlice, SavedUploadState::Paused,
         beside_other_upload, true, std::string(32, 'f')},
        {"own active", kAlice, SavedUploadState::Active, {}, true},
        {"own conflict", kAlice, SavedUploadState::Conflict, {}, true},
        {"own complete", kAlice, SavedUploadState::Complete, {}, false},
        {"other service",
         other([](AccountBinding& b) { b.service = "https://other.test"; }),
         SavedUploadState::Paused,
         {},
         false},
        {"other issuer",
         other([](AccountBinding& b) { b.issuer = "https://x.test"; }),
         SavedUploadState::Paused,
         {},
         false},
        {"other subject",
         other([](AccountBinding& b) { b.subject = "bob"; }),
         SavedUploadState::Paused,
         {},
         false},
        {"other principal",
         other([](AccountBinding& b) { b.principal = "p-bob"; }),
         SavedUploadState::Paused,
         {},
         false},
        {"the current upload's recording", kAlice, SavedUploadState::Paused,
         view_with(CurrentUploadKind::Progress, 7), false},
        {"the current summary's recording", kAlice, SavedUploadState::Paused,
         view_with(CurrentUploadKind::Summary, 7), false},
        {"another recording is current", kAlice, SavedUploadState::Paused,
         view_with(CurrentUploadKind::Progress, 8), true},
        {"current upload without a known recording", kAlice, SavedUploadState::Paused,
         view_with(CurrentUploadKind::Progress, std::nullopt), true},
        {"no current upload, recording left over", kAlice, SavedUploadState::Paused,
         view_with(CurrentUploadKind::None, 7), true},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows fail at the same expectation.
        SCOPED_TRACE(c.name);
        CatalogEntry entry = entry_of(c.account, c.state, 7);
        entry.id = c.id;
        EXPECT_EQ(saved_upload_listed(entry, kAlice, c.view), c.listed);
    }
}

// The recorded end has three states: clean, not clean, and none recorded. Both recorded ends pass
// without a review; a missing one needs it.
TEST(UploadQueueRules, SourceReviewIsNeededForAConflictOrAnUnrecordedEnd) {
    CatalogEntry entry = entry_of(kAlice, SavedUploadState::Paused, 1);
    EXPECT_FALSE(saved_upload_needs_source_review(entry));
    entry.proof.final_clean = false;
    EXPECT_FALSE(saved_upload_needs_source_review(entry));
    // An empty optional is different from false: false is a recorded interrupted end, empty means
    // that no end was recorded.
    entry.proof.final_clean.reset();
    EXPECT_TRUE(saved_upload_needs_source_review(entry));
    // The clean end is put back so that the conflict alone accounts for the last answer.
    entry.proof.final_clean = true;
    entry.state = SavedUploadState::Conflict;
    EXPECT_TRUE(saved_upload_needs_source_review(entry));
}

// Busy, and the footer and "Review…" per phase; the open review (phase 4) is not busy.
TEST(UploadQueueRules, BusyAndControlsPerPhase) {
    struct Case {
        UploadPhase phase;
        bool busy;
        const char* text;
    };
    const std::vector<Case> cases = {
        {UploadPhase::ResumeAvailable, false, "Resume available"},
        {UploadPhase::LoadingPending, true, "Loading pending uploads\u2026"},
        {UploadPhase::ClaimingSaved, true, "Checking saved source\u2026"},
        {UploadPhase::CheckingSource, true, "Checking saved source\u2026"},
        {UploadPhase::AwaitingReview, false, "Review the saved upload"},
        {UploadPhase::PreparingRecovery, true, "Preparing recovery copy\u2026"},
        {UploadPhase::SavingSourceCheckpoint, true, "Saving upload checkpoint\u2026"},
        {UploadPhase::CheckingServer, true, "Checking server checkpoint\u2026"},
        {UploadPhase::SavingServerCheckpoint, true, "Saving upload checkpoint\u2026"},
        {UploadPhase::Stopping, true, "Stopping resume\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Only the phase is set and reviewed_upload stays empty. That is why AwaitingReview leaves
        // "Review…" and "Refresh" enabled here, while the "review open" row of the next test,
        // which also sets reviewed_upload, expects both disabled.
        UploadState state;
        state.phase = c.phase;
        EXPECT_EQ(upload_state_busy(state), c.busy);
        EXPECT_EQ(upload_phase_text(c.phase), c.text);
        UploadQueueView view;
        view.upload_state = &state;
        // Resuming is allowed throughout, so the phase alone decides whether "Review…" is enabled.
        view.resume_allowed = true;
        const UploadQueueControls controls = upload_queue_controls(view);
        EXPECT_EQ(controls.review_enabled, !c.busy);
        EXPECT_EQ(controls.refresh_enabled, !c.busy);
        EXPECT_TRUE(controls.refresh_shown);
        // CheckingSource shows the same text as ClaimingSaved but offers no cancelling, so the
        // control must follow the phase and not the text.
        EXPECT_EQ(controls.cancel_resume_shown, c.phase == UploadPhase::ClaimingSaved);
    }
}

// Disallowing the resume takes away "Review…" but leaves "Refresh" usable; an open review, a
// pending install or a running catalog job disables both. "Refresh" stays shown in all these rows,
// even when disabled.
TEST(UploadQueueRules, FooterAndReviewEnablement) {
    struct Case {
        const char* name;
        bool resume_allowed;
        bool review_open;
        bool install_pending;
        bool catalog_job;
        UploadQueueControls expected;  // review, refresh shown, refresh enabled, cancel resume
    };
    const std::vector<Case> cases = {
        {"idle", true, false, false, false, {true, true, true, false}},
        {"resume not allowed", false, false, false, false, {false, true, true, false}},
        {"review open", true, true, false, false, {false, true, false, true}},
        {"install and close", false, false, true, false, {false, true, false, false}},
        {"catalog job runs", true, false, false, true, {false, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadState state;
        if (c.review_open) {
            state.phase = UploadPhase::AwaitingReview;
            // The phase alone does not make a review open for the controls: the reviewed entry
            // must be there too, and with it the cancel control appears.
            state.reviewed_upload = entry_of(kAlice, SavedUploadState::Paused, 1);
        }
        // The phase keeps its default here, so the outstanding catalog job is the sole reason for
        // the disabled buttons. The optional catalog has to be created before its flag can be set.
        if (c.catalog_job) {
            state.catalog.emplace();
            state.catalog->outstanding = true;
        }
        UploadQueueView view;
        view.upload_state = &state;
        view.resume_allowed = c.resume_allowed;
        view.install_pending = c.install_pending;
        const UploadQueueControls got = upload_queue_controls(view);
        EXPECT_EQ(got.review_enabled, c.expected.review_enabled);
        EXPECT_EQ(got.refresh_shown, c.expected.refresh_shown);
        EXPECT_EQ(got.refresh_enabled, c.expected.refresh_enabled);
        EXPECT_EQ(got.cancel_resume_shown, c.expected.cancel_resume_shown);
    }
    // Without the bookkeeping only "Close" is there.
    EXPECT_FALSE(upload_queue_controls(UploadQueueView{}).refresh_shown);
}

// Tries one obstacle at a time: the second argument, then closing, then another account's
// publication. Closing also has to reach the view as install_pending, which the controls read.
TEST(UploadQueueRules, ResumeIsAllowedOnlyWithoutCurrentUploadRequestOrClosing) {
    UploadStatus status;
    EXPECT_TRUE(upload_queue_view(status, false).resume_allowed);
    EXPECT_FALSE(upload_queue_view(status, true).resume_allowed);
    status.closing = true;
    EXPECT_FALSE(upload_queue_view(status, false).resume_allowed);
    EXPECT_TRUE(upload_queue_view(status, false).install_pending);
    // Cleared again so that the publication kind alone forbids resuming in the next check.
    status.closing = false;
    status.publication_kind = UploadPublicationKind::Other;
    EXPECT_FALSE(upload_queue_view(status, false).resume_allowed);
    EXPECT_EQ(upload_queue_view(status, false).current_kind, CurrentUploadKind::Summary);
}

// Attention wins over progress: with both set the title is red and has no spinner. Byte counts
// follow the kind and not the activity, so a paused Progress upload still shows them and a Summary
// does not.
TEST(UploadQueueRules, TitleRow) {
    struct Case {
        const char* name;
        CurrentUploadKind kind;
        bool progress;
        bool attention;
        CurrentUploadTitle expected;  // spinner, red, byte counts
    };
    const std::vector<Case> cases = {
        {"uploading", CurrentUploadKind::Progress, true, false, {true, false, true}},
        {"attention while working", CurrentUploadKind::Progress, true, true, {false, true, true}},
        {"paused", CurrentUploadKind::Progress, false, false, {false, false, true}},
        {"another account's work", CurrentUploadKind::Summary, true, false, {true, false, false}},
        {"another account's status", CurrentUploadKind::Summary, false, true, {false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadQueueView view;
        view.current_kind = c.kind;
        view.show_progress = c.progress;
        if (c.attention)
            view.attention = "Upload failed.";
        const CurrentUploadTitle got = current_upload_title(view);
        EXPECT_EQ(got.spinner, c.expected.spinner);
        EXPECT_EQ(got.red, c.expected.red);
        EXPECT_EQ(got.byte_counts, c.expected.byte_counts);
    }
    UploadQueueView view;
    // Both counts are printed as plain bytes, without larger units: 4096 stays "4096 B".
    view.confirmed_bytes = 1024;
    view.saved_bytes = 4096;
    EXPECT_EQ(upload_byte_counts_text(view),
              "Confirmed on server: 1024 B \u00b7 saved locally: 4096 B");
}

// Starts from the one state that shows the line, then sets one obstacle at a time and undoes it
// before the next, so that a failing check names its own cause.
TEST(UploadQueueRules, NoPendingUploadsOnlyWhenNothingElseIsShown) {
    UploadState state;
    UploadQueueView view;
    EXPECT_FALSE(no_pending_uploads_shown(view, false));  // signed out, no bookkeeping
    // The view holds a pointer, so the later changes to state's message and phase are seen without
    // building the view again.
    view.upload_state = &state;
    EXPECT_TRUE(no_pending_uploads_shown(view, false));
    EXPECT_FALSE(no_pending_uploads_shown(view, true));
    view.sharing_request_pending = true;
    EXPECT_FALSE(no_pending_uploads_shown(view, false));
    view.sharing_request_pending = false;
    view.current_kind = CurrentUploadKind::Summary;
    EXPECT_FALSE(no_pending_uploads_shown(view, false));
    view.current_kind = CurrentUploadKind::None;
    state.last_message = "The saved source changed.";
    EXPECT_FALSE(no_pending_uploads_shown(view, false));
    state.last_message.reset();
    const EndedUploadOutcome outcome = set_aside_outcome();
    view.set_aside = &outcome;
    EXPECT_FALSE(no_pending_uploads_shown(view, false));
    view.set_aside = nullptr;
    state.phase = UploadPhase::LoadingPending;
    EXPECT_FALSE(no_pending_uploads_shown(view, false));
}

// Beside the held-aside outcome, "Dismiss status" is that outcome's alone: the current upload
// offers its own once the outcome is dismissed.
TEST(UploadQueueRules, OneDismissStatusAtATime) {
    // A finished upload of the account's own is the case that offers "Dismiss status", so the
    // later refusal comes from the outcome set aside.
    UploadStatus status;
    status.publication_kind = UploadPublicationKind::Own;
    status.finished = true;
    EXPECT_TRUE(upload_queue_view(status, false).offer_dismiss);
    const EndedUploadOutcome outcome = set_aside_outcome();
    status.set_aside = &outcome;
    // The view passes on the caller's pointer and not a copy of the outcome, as the address
    // comparison below checks.
    const UploadQueueView view = upload_queue_view(status, false);
    EXPECT_FALSE(view.offer_dismiss);
    EXPECT_EQ(view.set_aside, &outcome);
    status.publication_kind = UploadPublicationKind::Other;
    EXPECT_FALSE(upload_queue_view(status, false).offer_dismiss);
}

// The limit itself belongs to the wide layout: 399.5 stacks, 400.0 does not.
TEST(UploadQueueRules, RowsStackBelowFourHundredPoints) {
    EXPECT_TRUE(saved_upload_row_stacked(399.5f));
    EXPECT_FALSE(saved_upload_row_stacked(400.0f));
}

// The shared bytes are the acknowledged position less the position where the target begins. With a
// start at 300, an acknowledged 120 lies before it and gives 0, while 812 gives 812 - 300 = 512.
TEST(ResumeReviewRules, CheckpointLineIsNeverNegative) {
    CatalogEntry entry;
    entry.target.first = {3, 300};
    entry.acknowledged = {2, 120};
    EXPECT_EQ(resume_checkpoint_line(entry),
              "Prior server checkpoint: 0 shared bytes. It will be verified again.");
    entry.acknowledged = {5, 812};
    EXPECT_EQ(resume_checkpoint_line(entry),
              "Prior server checkpoint: 512 shared bytes. It will be verified again.");
}

// The review of journals as the real source check prepares them.
class ResumeReviewSources : public ::testing::Test {
  protected:
    using Bytes = morvel::testing::Bytes;
    using SampleJournal = morvel::testing::SampleJournal;

    // Two blocks of 4 and 6 bytes give the position {2, 10} that the proofs below use. There is no
    // final marker yet, and the journal is returned by value, so a caller can add its own ending
    // without touching the others.
    static SampleJournal proven_prefix() {
        SampleJournal j;
        j.checkpoint().block("abcd", 7).checkpoint().block("efghij", 8).checkpoint();
        return j;
    }

    // Writes the journal with an empty lock file beside it, builds a proof of its first
    // proven_length bytes and runs the preparation on them. proven_length must not exceed the
    // journal's size, since the span's first() requires it. If no source comes back, the failure
    // is recorded and an empty source returned, so the test goes on to its other rows.
    ValidatedUploadSource prepare(const Bytes& journal, std::uint64_t proven_length,
                                  Position proven, std::optional<bool> final_clean) {
        std::filesystem::create_directories(captures);
        morvel::testing::write_file(captures / kName, journal);
        morvel::testing::write_file(captures / (std::string(kName) + ".lock"), {});
        // The hash covers the proven part alone, so bytes after it do not break the proof; the
        // rows with extra bytes and with a longer journal depend on this.
        const JournalProof proof{
            proven, proven_length,
            sha256(std::span<const std::uint8_t>(journal).first(proven_length)), final_clean};
        // Room for one reply lets the preparation send its answer before this same thread gets to
        // read it.
        auto [sender, receiver] = make_channel<UploadSourceReply>(1);
        prepare_upload_source(UploadSourceRequest{dir.path(), kName, proof,
                                                  morvel::testing::sample_identity(),
                                                  std::move(sender), make_cancel_flag()});
        // Does not wait: the preparation was called directly, so its reply has to be in the
        // channel by now.
        auto reply = receiver.try_recv();
        if (!reply || !std::holds_alternative<ValidatedUploadSource>(*reply)) {
            ADD_FAILURE() << "the source was not prepared";
            return {};
        }
        return std::get<ValidatedUploadSource>(std::move(*reply));
    }

    static constexpr char kName[] = "Morvel-saved-0.mvlraw";
    // Must stay declared before captures, whose initialiser calls dir.path(); members are
    // initialised in the order of their declaration.
    morvel::testing::TempFolder dir;
    std::filesystem::path captures = dir.path() / "captures";
};

// Covers five endings of the same ten captured bytes or an extension of them. Direct resuming is
// offered when the journal ends exactly at a proven end; otherwise a copy is offered, and the tail
// as well when more can be recovered past the proof.
TEST_F(ResumeReviewSources, TerminationLinesAndResumeButtons) {
    SampleJournal clean = proven_prefix();
    clean.final_marker(true);
    SampleJournal interrupted = proven_prefix();
    interrupted.final_marker(false);
    Bytes extra = clean.bytes();
    // Taken before the eight bytes are appended, so the proof ends at the clean final marker and
    // the appended bytes lie beyond it.
    const std::uint64_t clean_length = extra.size();
    extra.insert(extra.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    const Bytes unproven = proven_prefix().bytes();
    // Begins with the same calls as the unproven journal, so a proof of unproven.size() bytes
    // covers their common part and leaves the "klm" block outside it.
    SampleJournal longer = proven_prefix();
    longer.block("klm", 9).checkpoint();

    const std::string_view extra_note =
        "Extra bytes follow the proven terminal. Resume uses a new exact copy of the proven "
        "capture; the original is preserved.";
    const std::string_view unproven_note =
        "This source has no proven termination. Recovery makes a new interrupted copy and "
        "preserves the original.";
    struct Case {
        const char* name;
        ValidatedUploadSource source;
        std::string_view termination;
        std::optional<std::string_view> note;
        ResumeChoicesOffered offered;  // copy proven, include tail, resume upload
    };
    // The sources are prepared while this table is built, one after another under the same file
    // name; the loop then reads the returned values and not the files.
    const std::vector<Case> cases = {
        {"clean, proven",
         prepare(clean.bytes(), clean.bytes().size(), {2, 10}, true),
         "Capture termination: clean, with saved proof.",
         std::nullopt,
         {false, false, true}},
        {"interrupted, proven",
         prepare(interrupted.bytes(), interrupted.bytes().size(), {2, 10}, false),
         "Capture termination: interrupted, with saved proof.",
         std::nullopt,
         {false, false, true}},
        {"extra bytes after a proven end",
         prepare(extra, clean_length, {2, 10}, true),
         "Capture termination: clean, with saved proof.",
         extra_note,
         {true, false, false}},
        {"not proven, recoverable at the proven end",
         prepare(unproven, unproven.size(), {2, 10}, std::nullopt),
         "Capture termination: not proven.",
         unproven_note,
         {true, false, false}},
        {"not proven, recoverable beyond",
         prepare(longer.bytes(), unproven.size(), {2, 10}, std::nullopt),
         "Capture termination: not proven.",
         unproven_note,
         {true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resume_termination_line(c.source), c.termination);
        EXPECT_EQ(resume_copy_note(c.source), c.note);
        EXPECT_EQ(resume_choices_offered(c.source), c.offered);
    }
    // The third block adds 3 bytes to the proven {2, 10}, giving {3, 13}. The indexes here and
    // below refer to the order of the rows in the table.
    EXPECT_EQ(cases[4].source.recoverable, (Position{3, 13}));
    EXPECT_EQ(observed_termination_name(cases[0].source.observed_termination), "Clean");
    EXPECT_EQ(observed_termination_name(cases[1].source.observed_termination), "Interrupted");
}

// The list takes the room the footer leaves, within its bounds; the footer starts where the
// window's bottom edge leaves room for it.
TEST(UploadQueueRules, TheFooterStandsAtTheBottomAndTheListTakesTheRoomAboveIt) {
    // The rows fit footer_top = room - footer, at least 0, and list_bound = room - footer - gap,
    // kept between 64 and max_list. With room 380, footer 40 and gap 4 that is 340 and 336. With
    // room 90 the list would get 46 and is raised to 64, while the footer's top stays at 50.
    struct Case {
        const char* name;
        float room, footer, gap, max_list;
        float list_bound, footer_top;
    };
    const Case cases[] = {
        {"room to spare", 380, 40, 4, 600, 336, 340},
        {"the list's own bound", 800, 40, 4, 300, 300, 760},
        {"a short window keeps 64 points of list", 90, 40, 4, 600, 64, 50},
        {"no room: the footer under the list", 30, 40, 4, 600, 64, 0},
        {"a taller footer (refusal line)", 380, 70, 4, 600, 306, 310},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UploadsLayout layout = uploads_layout(c.room, c.footer, c.gap, c.max_list);
        EXPECT_FLOAT_EQ(layout.list_bound, c.list_bound);
        EXPECT_FLOAT_EQ(layout.footer_top, c.footer_top);
    }
}

}  // namespace
}  // namespace morvel::ui
