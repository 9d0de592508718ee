// The read state without a service: its refusals, its error consequences, cancelling and
// closing a view, the loopback host test and the checks of a recordings page.
#include "app/collaboration/collaboration_read_state.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "app/collaboration/read_samples.hpp"
#include "app/collaboration/service_transport.hpp"

namespace morvel {
namespace {

using Kind = ServiceError::Kind;

// Tests rely on `sample_recording` giving this same organization: pages made from it are accepted
// for `kLab` below, which would fail if the two differed.
const ResourceId kOrgRead = kSampleOrganization;
const ResourceId kProjectRead = kSampleProject;
const ResourceId kOtherProjectRead = "22222222222222222222222222222222";

// Only the id and the project vary, the rest is the sample's. A test that needs a bad recording
// changes one field afterwards, so a refusal can be traced to that field.
Recording make_recording(const ResourceId& id, const ResourceId& project = kProjectRead) {
    return sample_recording(id, project);
}

// Pads to a fixed width of 32, so that text order follows number order: `id_of(9)` sorts before
// `id_of(10)`, which unpadded digits would not. `id_of(12)` is thirty zeros followed by "12". `n`
// must not be negative, or a minus sign lands in the id.
std::string id_of(int n) {
    std::string id(32, '0');
    const std::string digits = std::to_string(n);
    id.replace(id.size() - digits.size(), digits.size(), digits);
    return id;
}

const Project kLab{kProjectRead, kOrgRead, "Lab", true};

// A state that may start reads: a service address where nothing listens, so that a started
// read ends at once, and a token.
CollaborationReadState signed_in() {
    CollaborationReadState state;
    state.service_address = validate_service_origin("http://127.0.0.1:9/").value();
    state.sign_in_credential = make_shared_access_token("token-a").value();
    return state;
}

// Waits for the read started by a test, so that no worker outlives it.
void join_running(CollaborationReadState& state) {
    // Joining leaves `pending_read` set, so the state still counts as reading. A test that wants
    // to start another read has to reset it afterwards.
    if (state.pending_read)
        state.pending_read->thread.join();
}

void open_view(CollaborationReadState& state, std::uint64_t generation) {
    // The open view and the parked cursor carry the same generation. The recording and the
    // snapshot are taken from the cursor first, because the last line moves it away.
    RemoteViewCursor cursor = open_remote_view_cursor(make_recording(id_of(5)), generation);
    state.open_remote_view =
        OpenRemoteView{generation, cursor.recording, clone_remote_view_snapshot(cursor)};
    state.parked_cursor = std::move(cursor);
}

// A running read that belongs to `view` (none: a projects or recordings read).
void run_fake_read(CollaborationReadState& state, std::optional<std::uint64_t> view) {
    // No thread is started here, so tests that use this never call `join_running`. The cancel flag
    // is a real one, which lets them see whether the read was told to stop.
    state.pending_read.emplace();
    state.pending_read->cancel = make_cancel_flag();
    state.pending_read->generation = state.request_generation;
    state.pending_read->remote_view = view;
}

// Replaces `state.spawn` to act out a system that has no thread left. The body is dropped without
// being run, together with whatever only it holds.
Result<WorkerHandle<void>, std::string> no_thread(std::string, std::function<void()>,
                                                  const WorkerOptions&) {
    return err(std::string("Resource temporarily unavailable"));
}

// Each case takes a state that could start a read and spoils one thing, so the expected error can
// have only that cause.
TEST(CollaborationReadState, SubmitRefusalsDropTheRequest) {
    struct Case {
        const char* name;
        void (*arrange)(CollaborationReadState&);
        ServiceError expected;
    };
    // A due reload of the projects refuses like a running read, even though `pending_read` is
    // empty in that case.
    const Case cases[] = {
        {"a read runs", [](CollaborationReadState& s) { run_fake_read(s, std::nullopt); },
         ServiceError::of(Kind::StillFinishing)},
        {"reload due", [](CollaborationReadState& s) { s.projects_reload = true; },
         ServiceError::of(Kind::StillFinishing)},
        {"no address", [](CollaborationReadState& s) { s.service_address.reset(); },
         kNoServiceAddress},
        {"no token", [](CollaborationReadState& s) { s.sign_in_credential.reset(); },
         ServiceError::of(Kind::SignInRequired)},
        {"no thread", [](CollaborationReadState& s) { s.spawn = no_thread; },
         ServiceError::of(Kind::WorkerStopped)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollaborationReadState state = signed_in();
        c.arrange(state);
        // An older error is planted to show that a refusal is only returned and never stored: the
        // state must still hold Conflict afterwards.
        state.last_error = ServiceError::of(Kind::Conflict);
        auto cursor = open_remote_view_cursor(make_recording(id_of(5)), 3);
        EXPECT_EQ(
            submit_collaboration_read(state, NextRemotePageRequest{std::move(cursor)}).error(),
            c.expected);
        // Only a worker that could not start gives the cursor back for a retry.
        EXPECT_EQ(state.parked_cursor.has_value(), c.expected.kind == Kind::WorkerStopped);
        EXPECT_EQ(state.last_error, ServiceError::of(Kind::Conflict));
        // Compared as `std::string`, since `==` on two `const char*` would compare addresses. Only
        // the planted read may remain; a failed thread start must not leave a `pending_read` that
        // nobody finishes.
        EXPECT_EQ(state.pending_read.has_value(), c.name == std::string("a read runs"));
    }
}

TEST(CollaborationReadState, OneReadAtATime) {
    CollaborationReadState state = signed_in();
    state.last_error = ServiceError::of(Kind::Conflict);
    ASSERT_TRUE(submit_collaboration_read(state, ProjectsPageRequest{}).ok());
    // An accepted request clears the older error, unlike the refusals above, which keep it.
    EXPECT_FALSE(state.last_error.has_value());
    ASSERT_TRUE(state.pending_read.has_value());
    EXPECT_EQ(state.pending_read->generation, state.request_generation);
    // The worker may already have ended by now, as nothing listens at the address. The refusal
    // does not depend on that timing: a read counts as running for as long as `pending_read` is
    // set.
    EXPECT_EQ(submit_collaboration_read(state, ProjectsPageRequest{}).error(),
              ServiceError::of(Kind::StillFinishing));
    join_running(state);
}

TEST(CollaborationReadState, RemoteViewReadRefusals) {
    CollaborationReadState state = signed_in();
    EXPECT_EQ(submit_remote_view_read(state, 4).error(), kRemoteViewNotOpen);
    open_view(state, 4);
    // A view is open, but under generation 4. A request that still names 3 is treated as if no
    // view were open.
    EXPECT_EQ(submit_remote_view_read(state, 3).error(), kRemoteViewNotOpen);
    state.parked_cursor.reset();  // its page read is under way
    EXPECT_EQ(submit_remote_view_read(state, 4).error(), ServiceError::of(Kind::StillFinishing));
    // The cursor is still missing here, so this also fixes the order of the checks: a missing
    // token is reported before a page read under way.
    state.sign_in_credential.reset();
    EXPECT_EQ(submit_remote_view_read(state, 4).error(), ServiceError::of(Kind::SignInRequired));

    CollaborationReadState retry = signed_in();
    open_view(retry, 4);
    retry.spawn = no_thread;
    EXPECT_EQ(submit_remote_view_read(retry, 4).error(), ServiceError::of(Kind::WorkerStopped));
    // The cursor had to leave the state for the attempt. It must be back with its generation
    // unchanged, or the same view could not ask for its page again.
    ASSERT_TRUE(retry.parked_cursor.has_value());
    EXPECT_EQ(retry.parked_cursor->generation, 4u);
}

TEST(CollaborationReadState, RecordingsOfTheSelectedProjectStayUntilTheReply) {
    CollaborationReadState state = signed_in();
    state.selected_project = kLab;
    state.loaded_recordings = {make_recording(id_of(1))};
    state.recordings_next_cursor = id_of(1);
    // The requested project is the selected one, so the old row stays visible while the read runs.
    ASSERT_TRUE(request_project_recordings_page(state, kLab).ok());
    EXPECT_EQ(state.loaded_recordings.size(), 1u);
    join_running(state);
    // Without this the next request would be refused as StillFinishing.
    state.pending_read.reset();

    const Project other{kOtherProjectRead, kOrgRead, "Other", false};
    ASSERT_TRUE(request_project_recordings_page(state, other).ok());
    // Another project's request empties the list and its cursor at once, before any reply, since
    // the old rows belong to the project just left.
    EXPECT_TRUE(state.loaded_recordings.empty());
    EXPECT_FALSE(state.recordings_next_cursor.has_value());
    EXPECT_EQ(state.selected_project, other);
    join_running(state);
    state.pending_read.reset();

    // A refused request changes nothing.
    state.loaded_recordings = {make_recording(id_of(2), kOtherProjectRead)};
    state.sign_in_credential.reset();
    // `kLab` is not the selected project here, so a request that switched before checking the
    // token would have lost both the selection and the row.
    EXPECT_FALSE(request_project_recordings_page(state, kLab).ok());
    EXPECT_EQ(state.selected_project, other);
    EXPECT_EQ(state.loaded_recordings.size(), 1u);
}

TEST(CollaborationReadState, ErrorConsequences) {
    struct Case {
        ServiceError error;
        bool signed_out;    // token dropped and everything cancelled
        bool view_dropped;  // the open view and the selected project's recordings forgotten
    };
    // Three grades: a lost sign-in drops everything, the next three errors drop the view and the
    // selected project but keep the token and the projects, and the last three are only recorded.
    const Case cases[] = {
        {ServiceError::of(Kind::SignInRequired), true, true},
        {ServiceError::of(Kind::AccessDenied), false, true},
        {ServiceError::of(Kind::Unavailable), false, true},
        {ServiceError::of(Kind::WorkerStopped), false, true},
        {ServiceError::of(Kind::Conflict), false, false},
        {ServiceError::of(Kind::Cancelled), false, false},
        {ServiceError::http_status(500), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(format_service_error(c.error));
        CollaborationReadState state = signed_in();
        state.loaded_projects = {kLab};
        state.selected_project = kLab;
        state.loaded_recordings = {make_recording(id_of(1))};
        state.recordings_has_more = true;
        open_view(state, 2);
        // A view being opened, beside the open view 2. It is given up on every error in the table,
        // even those that leave the open view alone.
        state.addressed_remote_view = 3;

        apply_collaboration_read_error(state, c.error);
        // Holds for SignInRequired too, although cancelling clears `last_error`: the error has to
        // be stored after the cancelling.
        EXPECT_EQ(state.last_error, c.error);
        EXPECT_FALSE(state.addressed_remote_view.has_value());
        EXPECT_EQ(state.sign_in_credential == nullptr, c.signed_out);
        // Only the sign-out case goes through cancelling, which raises the generation from 0 to 1.
        EXPECT_EQ(state.request_generation, c.signed_out ? 1u : 0u);
        EXPECT_EQ(state.loaded_projects.empty(), c.signed_out);
        EXPECT_EQ(state.open_remote_view.has_value(), !c.view_dropped);
        EXPECT_EQ(state.parked_cursor.has_value(), !c.view_dropped);
        EXPECT_EQ(state.selected_project.has_value(), !c.view_dropped);
        EXPECT_EQ(state.loaded_recordings.empty(), c.view_dropped);
        EXPECT_EQ(state.recordings_has_more, !c.view_dropped);
    }
}

TEST(CollaborationReadState, CancelForgetsEverythingAndStopsAtTheLastGeneration) {
    CollaborationReadState state = signed_in();
    run_fake_read(state, std::nullopt);
    const SharedCancelFlag flag = state.pending_read->cancel;
    state.principal = Principal{id_of(9), "https://issuer.test", "alice"};
    state.identity = AccountIdentityPair{"https://issuer.test", "alice"};
    state.server_info = ServerInfo{};
    state.loaded_projects = {kLab};
    state.projects_has_more = true;
    state.projects_cursor = kProjectRead;
    state.projects_reload = true;
    state.selected_project = kLab;
    state.loaded_recordings = {make_recording(id_of(1))};
    state.recordings_page_cursor = id_of(0);
    open_view(state, 2);
    state.last_error = ServiceError::of(Kind::Conflict);

    ASSERT_TRUE(cancel_collaboration_reads(state).ok());
    // Cancelling only raises the flag and does not wait for the worker, so the read stays pending
    // and new reads are refused until it is collected.
    EXPECT_TRUE(is_cancelled(*flag));
    EXPECT_TRUE(state.pending_read.has_value());  // the pump collects it
    EXPECT_FALSE(state.principal || state.identity || state.server_info);
    EXPECT_TRUE(state.loaded_projects.empty());
    EXPECT_FALSE(state.projects_has_more || state.projects_reload || state.projects_cursor);
    EXPECT_FALSE(state.selected_project || state.recordings_page_cursor || state.open_remote_view ||
                 state.parked_cursor || state.last_error);
    EXPECT_TRUE(state.loaded_recordings.empty());
    // The planted read was stamped with generation 0, so it no longer matches the state.
    EXPECT_EQ(state.request_generation, 1u);
    // A plain cancel keeps the token; it is lost on a SignInRequired error or when the generations
    // run out, as below.
    EXPECT_NE(state.sign_in_credential, nullptr);

    // One more step would wrap to 0 and bring back generations already used. Cancelling therefore
    // fails, leaves the number where it is and drops the token. The second round, with a new
    // token, shows that this end state is lasting.
    state.request_generation = std::numeric_limits<std::uint64_t>::max();
    for (int round = 0; round < 2; ++round) {
        state.sign_in_credential = make_shared_access_token("token-b").value();
        EXPECT_EQ(cancel_collaboration_reads(state).error(), kReadGenerationsExhausted);
        EXPECT_EQ(state.sign_in_credential, nullptr);
        EXPECT_EQ(state.request_generation, std::numeric_limits<std::uint64_t>::max());
    }
    // With the read still pending, the next submit would answer StillFinishing and the missing
    // token would not be seen.
    state.pending_read.reset();  // collected by the pump
    EXPECT_EQ(submit_collaboration_read(state, ProjectsPageRequest{}).error(),
              ServiceError::of(Kind::SignInRequired));
    EXPECT_EQ(reset_collaboration_reads(state).error(), kReadGenerationsExhausted);
    EXPECT_EQ(state.last_error, kReadGenerationsExhausted);
}

TEST(CollaborationReadState, ClosingAViewCancelsOnlyThatViewsRead) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> open;     // the open view's generation
        std::optional<std::uint64_t> opening;  // the view being opened
        std::optional<std::uint64_t> read_of;  // the view that the running read serves
        bool closes;
        bool cancels;
    };
    // Every case closes generation 7. The read is cancelled only if it serves view 7 and that view
    // is open or being opened; in the last case the read serves view 8 and goes on.
    const Case cases[] = {
        {"neither open nor opening", 2, std::nullopt, 2, false, false},
        {"open view paging", 7, std::nullopt, 7, true, true},
        {"view being opened", std::nullopt, 7, 7, true, true},
        {"parked view beside a projects read", 7, std::nullopt, std::nullopt, true, false},
        {"open view beside another view's opening", 7, 8, 8, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollaborationReadState state = signed_in();
        if (c.open)
            open_view(state, *c.open);
        state.addressed_remote_view = c.opening;
        run_fake_read(state, c.read_of);
        close_remote_view_reads(state, 7);
        EXPECT_EQ(is_cancelled(*state.pending_read->cancel), c.cancels);
        // `closes` alone is not enough: in "view being opened" there was no open view to begin
        // with, so none may be there afterwards either.
        EXPECT_EQ(state.open_remote_view.has_value(), c.open && !c.closes);
        EXPECT_EQ(state.parked_cursor.has_value(), c.open && !c.closes);
        // Closing a view does not start a new generation, so a projects read running beside it is
        // not outdated.
        EXPECT_EQ(state.request_generation, 0u);
    }
}

TEST(CollaborationReadState, LoopbackHosts) {
    // The host is judged by its text, without a lookup. An IPv4 address needs four parts of at
    // most 255 with 127 first, so the short form "127.1" is refused. IPv6 is accepted with or
    // without brackets, short or written out.
    const std::pair<const char*, bool> cases[] = {
        {"localhost", true},
        {"LOCALHOST", false},
        {"localhost.", false},
        {"127.8.9.10", true},
        {"127.0.0.1", true},
        {"128.0.0.1", false},
        {"[::1]", true},
        {"::1", true},
        {"[0:0:0:0:0:0:0:1]", true},
        {"[::2]", false},
        {"127.1", false},
        {"127.0.0.256", false},
        {"collab.example.test", false},
        {"", false},
    };
    for (const auto& [host, loopback] : cases) {
        SCOPED_TRACE(host);
        CollaborationReadState state;
        state.service_address = ServiceAddress{"", Url{}};
        // Set directly, past `validate_service_origin`, so that spellings such as "LOCALHOST"
        // reach the test unchanged.
        state.service_address->url.host = host;
        EXPECT_EQ(is_loopback_service_host(state), loopback);
    }
    EXPECT_FALSE(is_loopback_service_host(CollaborationReadState{}));
    // The stored address is the checked one, whose host is written in lower case.
    CollaborationReadState checked;
    checked.service_address = validate_service_origin("http://[::1]:8080/").value();
    EXPECT_TRUE(is_loopback_service_host(checked));
}

TEST(RecordingsPageCheck, ShapeMembershipAndOrder) {
    // Ids run upwards from 1 and `after` is left out in most cases, so a page is in order until a
    // case disturbs it. A count of 0 gives an empty page.
    const auto page_of = [](int count) {
        Recordings page;
        for (int i = 1; i <= count; ++i)
            page.recordings.push_back(make_recording(id_of(i)));
        return page;
    };
    struct Case {
        const char* name;
        Recordings page;
        std::optional<std::string> after;
        std::optional<ServiceError> expected;
    };
    std::vector<Case> cases;
    cases.push_back({"sixteen", page_of(16), std::nullopt, std::nullopt});
    cases.push_back({"seventeen", page_of(17), std::nullopt, kInvalidRecordingPage});
    cases.push_back({"empty last page", page_of(0), std::nullopt, std::nullopt});
    {
        // An empty page has no last id to go on from, so it cannot claim that more follows.
        Recordings p = page_of(0);
        p.has_more = true;
        cases.push_back({"empty page with more", p, std::nullopt, kInvalidRecordingPage});
    }
    {
        // `push_back` copies `p`, so each change below affects only the cases added after it. The
        // cursor may be absent, but if present it needs `has_more` and must equal the last id,
        // here `id_of(2)`.
        Recordings p = page_of(2);
        p.has_more = true;
        cases.push_back({"more without a cursor", p, std::nullopt, std::nullopt});
        p.next_after = id_of(2);
        cases.push_back({"cursor at the last id", p, std::nullopt, std::nullopt});
        p.next_after = id_of(1);
        cases.push_back({"cursor at another id", p, std::nullopt, kInvalidRecordingPage});
        // The right cursor is put back first, so that the cleared `has_more` is the only thing
        // wrong.
        p.next_after = id_of(2);
        p.has_more = false;
        cases.push_back({"cursor without more", p, std::nullopt, kInvalidRecordingPage});
    }
    {
        Recordings p = page_of(2);
        // Order is strict: an id equal to the one before it is refused just like a smaller one.
        p.recordings[1].id = p.recordings[0].id;
        cases.push_back({"same id twice", p, std::nullopt, kRecordingOutsidePage});
        Recordings q = page_of(2);
        std::swap(q.recordings[0], q.recordings[1]);
        cases.push_back({"descending", q, std::nullopt, kRecordingOutsidePage});
    }
    // `after` is exclusive: the page must begin above it, and here its first id is `id_of(1)`
    // itself.
    cases.push_back({"first equal to after", page_of(2), id_of(1), kRecordingOutsidePage});
    // The first 31 characters of `id_of(1)` are all zeros. A prefix sorts before the longer text,
    // so `id_of(1)` still comes after it and the page is accepted.
    cases.push_back({"after a prefix", page_of(2), id_of(1).substr(0, 31), std::nullopt});
    {
        Recordings p = page_of(2);
        p.recordings[1].project_id = kOtherProjectRead;
        cases.push_back({"other project", p, std::nullopt, kRecordingOutsidePage});
        Recordings q = page_of(2);
        // The project id stays right here, so the organization has to be compared on its own.
        q.recordings[0].organization_id = id_of(77);
        cases.push_back({"other organization", q, std::nullopt, kRecordingOutsidePage});
        Recordings r = page_of(2);
        // Ids, order and membership are all in order, so the refusal comes from the recording's
        // own metadata and has a different error from the cases above.
        r.recordings[1].first_sequence = 0;
        cases.push_back(
            {"unsupported metadata", r, std::nullopt,
             ServiceError::invalid("The service returned unsupported recording metadata.")});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = check_recordings_page(c.page, kLab, c.after);
        // An empty `expected` means that the page must be accepted; `error()` is read only where a
        // refusal is due.
        if (c.expected) {
            EXPECT_EQ(checked.error(), *c.expected);
        } else {
            EXPECT_TRUE(checked.ok());
        }
    }
}

}  // namespace
}  // namespace morvel
