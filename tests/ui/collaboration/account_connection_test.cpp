// The connection page's decisions: when two views of the live connection count as the same,
// how the edits follow the live connection, when a change may be reviewed, what applying it
// queues, and the account name the menu shows.
#include <gtest/gtest.h>

#include "ui/collaboration/account_connection.hpp"
#include "ui/collaboration/account_menu.hpp"
#include "ui/collaboration/shown_names.hpp"

namespace morvel::ui {
namespace {

namespace cmd = collaboration_command;

// Baseline for the equality cases: each one starts from this snapshot and changes one field, or
// passes another attempt number, so an unequal result can be traced to that difference.
ConnectionSnapshot configured(std::uint64_t attempt) {
    ConnectionSnapshot s;
    s.identity_configured = true;
    s.sign_in_attempt = attempt;
    s.service_address = "https://svc.example/";
    return s;
}

// The attempt number takes part in equality only when identity is configured: the unconfigured
// pair compares equal with attempts 1 and 7, while configured(1) and configured(2) differ. The
// mixed row has attempt 1 on both sides and differs in the flag and the address.
TEST(ConnectionSnapshotTest, AttemptCountsOnlyWithIdentityConfigured) {
    ConnectionSnapshot unconfigured_a;
    unconfigured_a.sign_in_attempt = 1;
    ConnectionSnapshot unconfigured_b;
    unconfigured_b.sign_in_attempt = 7;
    ConnectionSnapshot other_principal = configured(1);
    other_principal.principal_id = "p-2";
    ConnectionSnapshot signed_in = configured(1);
    signed_in.signed_in = true;
    ConnectionSnapshot other_address = configured(1);
    other_address.service_address = "https://other.example/";
    struct Case {
        ConnectionSnapshot a, b;
        bool equal;
    } cases[] = {
        {unconfigured_a, unconfigured_b, true},
        {configured(1), configured(1), true},
        {configured(1), configured(2), false},
        {configured(1), unconfigured_a, false},
        {configured(1), other_principal, false},
        {configured(1), signed_in, false},
        {configured(1), other_address, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal);
}

// A complete set of live facts for the draft tests. The account part keeps its defaults, so a test
// can set session_present later and have that count as a change.
ConnectionFacts live_facts() {
    ConnectionFacts facts;
    facts.sign_in_status = SignInStatus{};
    facts.sign_in_attempt = 3;
    facts.identity = IdentityCopy{"https://id.example/realm", "morvel-native"};
    facts.service_address = "https://svc.example/";
    return facts;
}

// The steps share one view and build on each other, so their order matters. The first
// synchronisation of a fresh view only fills the drafts; later ones compare the facts with what
// the view last saw and reload the drafts only on a difference.
TEST(ConnectionDraftTest, FirstSightLoadsSilentlyAndAChangeDropsAnOpenEdit) {
    CollaborationViewState view;
    ConnectionFacts facts = live_facts();
    synchronise_connection_draft(view, facts);
    EXPECT_EQ(view.service_url_draft, "https://svc.example/");
    EXPECT_EQ(view.issuer_draft, "https://id.example/realm");
    EXPECT_FALSE(view.draft_discarded);

    // The typed address differs from the live one, so a wrong reload would show up in the draft.
    view.editing = true;
    view.service_url_draft = "https://typed.example";
    synchronise_connection_draft(view, facts);  // nothing changed: the edit stays
    EXPECT_TRUE(view.editing);
    EXPECT_EQ(view.service_url_draft, "https://typed.example");

    // Both fields belong to an earlier sign-in and are set by hand, so the checks below prove that
    // the change clears them. Moving the attempt from 3 to 4 is enough to discard the edit,
    // although the address and identity stay as they were.
    view.awaiting_sign_in_outcome = true;
    view.sign_in_error = "old";
    facts.sign_in_attempt = 4;  // a sign-in started
    synchronise_connection_draft(view, facts);
    EXPECT_FALSE(view.editing);
    EXPECT_EQ(view.service_url_draft, "https://svc.example/");
    EXPECT_TRUE(view.draft_discarded);
    EXPECT_FALSE(view.awaiting_sign_in_outcome);
    EXPECT_FALSE(view.sign_in_error);

    // A later change with nothing open reloads without the notice.
    facts.service_address = "https://new.example/";
    // The notice is still set from the previous step and editing is already off, so this call must
    // also take the old notice down.
    synchronise_connection_draft(view, facts);
    EXPECT_EQ(view.service_url_draft, "https://new.example/");
    EXPECT_FALSE(view.draft_discarded);
}

TEST(ConnectionDraftTest, AReviewCountsAsAnOpenEditAndTheClosedWindowForgetsAll) {
    CollaborationViewState view;
    ConnectionFacts facts = live_facts();
    synchronise_connection_draft(view, facts);
    // The earlier synchronisation has to come first, because it fills connection_snapshot, and
    // dereferencing an empty optional is undefined. Editing stays off, so the review alone must
    // trigger the notice.
    view.review = ConfigurationReview{*view.connection_snapshot, IdentityChange{"a", "b"}};
    facts.account.session_present = true;
    synchronise_connection_draft(view, facts);
    EXPECT_FALSE(view.review);
    EXPECT_TRUE(view.draft_discarded);

    view.issuer_draft = "typed";
    // Nothing here marks the window as open. The snapshot and the notice are dropped and the typed
    // issuer gives way to the live one, so a later synchronisation counts as a first sight again
    // and loads silently.
    follow_live_connection(view, facts);
    EXPECT_FALSE(view.connection_snapshot);
    EXPECT_FALSE(view.draft_discarded);
    EXPECT_EQ(view.issuer_draft, "https://id.example/realm");
}

// Surrounding spaces are ignored and the missing final slash is normalized before comparing, so
// three spellings of the address in force count as no change. Text that is no origin still counts
// as different, whereas a blank draft with no address in force does not.
TEST(ConnectionDraftTest, ServiceDraftDiffersFromTheAddressInForce) {
    const std::optional<std::string> in_force = "https://svc.example/";
    struct Case {
        const char* draft;
        std::optional<std::string> in_force;
        bool differs;
    } cases[] = {
        {"https://svc.example/", in_force, false},
        {"  https://svc.example/ ", in_force, false},
        {"https://svc.example", in_force, false},  // normalizes to the address in force
        {"https://svc.example:8443", in_force, true},
        {"not an origin", in_force, true},  // reviewable; the apply reports the refusal
        {"https://svc.example", std::nullopt, true},
        {"   ", std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(service_draft_differs(c.draft, c.in_force), c.differs) << c.draft;
}

TEST(ConnectionDraftTest, IdentityReviewComparesTheTypedTextsByteForByte) {
    const IdentityCopy in_force{"https://id.example", "client"};
    struct Case {
        const char* issuer;
        const char* client_id;
        std::optional<IdentityCopy> in_force;
        bool reviewable;
    } cases[] = {
        {"https://id.example", "client", in_force, false},
        {"https://id.example ", "client", in_force, true},
        {"https://id.example", "other", in_force, true},
        {"https://id.example", "  ", in_force, false},
        {"x", "y", std::nullopt, true},
        {"", "y", std::nullopt, false},
    };
    for (const Case& c : cases) {
        CollaborationViewState view;
        view.issuer_draft = c.issuer;
        view.client_id_draft = c.client_id;
        // The brackets make leading and trailing spaces visible when a row fails.
        EXPECT_EQ(identity_draft_reviewable(view, c.in_force), c.reviewable)
            << "[" << c.issuer << "] [" << c.client_id << "]";
    }
}

TEST(ConnectionDraftTest, ApplyQueuesTheTypedChangeAndWaitsForItsOutcome) {
    CollaborationViewState view;
    CollaborationCommands commands;
    view.sign_in_error = "earlier";
    // The review carries a default snapshot and the view has none, yet the change is queued:
    // applying does not depend on a synchronised view.
    view.review = ConfigurationReview{{}, ServiceChange{" https://b.example "}};
    apply_configuration_review(view, commands);
    view.review = ConfigurationReview{{}, IdentityChange{"iss ", "cid"}};
    apply_configuration_review(view, commands);
    EXPECT_FALSE(view.review);
    EXPECT_TRUE(view.awaiting_sign_in_outcome);
    EXPECT_FALSE(view.sign_in_error);
    ASSERT_EQ(commands.size(), 2u);
    // The commands keep the order of the two applies and carry the typed text unchanged, spaces
    // included.
    EXPECT_EQ(commands[0], CollaborationCommand(cmd::ApplyServiceAddress{" https://b.example "}));
    EXPECT_EQ(commands[1], CollaborationCommand(cmd::ApplyIdentitySettings{"iss ", "cid"}));
}

TEST(AccountNameTest, StatusNameOnlyForTheVerifiedPrincipal) {
    const VerifiedPrincipal principal{"p-1", "https://id.example", "alice"};
    auto signed_in = [](std::string issuer, std::string subject,
                        std::optional<std::string> name, std::optional<std::string> email) {
        SignInStatus status;
        status.kind = SignInStatus::Kind::SignedIn;
        status.identity.issuer = std::move(issuer);
        status.identity.subject = std::move(subject);
        status.identity.display_name = std::move(name);
        status.identity.email = std::move(email);
        return status;
    };
    struct Case {
        std::optional<SignInStatus> status;
        AccountName expected;
    } cases[] = {
        {signed_in("https://id.example", "alice", "Alice A", "alice@example.org"),
         {"Alice A", "alice@example.org"}},
        {signed_in("https://id.example", "alice", "a@example.org", "a@example.org"),
         {"a@example.org", std::nullopt}},
        {signed_in("https://id.example", "alice", std::nullopt, "a@example.org"),
         {"a@example.org", std::nullopt}},
        {signed_in("https://id.example", "alice", std::nullopt, std::nullopt),
         {"alice", std::nullopt}},
        {signed_in("https://other.example", "alice", "Alice A", std::nullopt),
         {"alice", std::nullopt}},
        {signed_in("https://id.example", "bob", "Bob", std::nullopt), {"alice", std::nullopt}},
        {std::nullopt, {"alice", std::nullopt}},
    };
    // The optional becomes a plain pointer, with null standing for no status at all.
    for (const Case& c : cases)
        EXPECT_EQ(account_display_name(c.status ? &*c.status : nullptr, principal), c.expected);
}

// Long runs of hexadecimal digits, UUIDs and overlong texts give way to the generic name. The
// 19-digit subject is short enough to show, and the last row is 40 characters long but contains a
// "g", so it is not purely hexadecimal and stays.
TEST(AccountNameTest, OpaqueOrOverlongSubjectsGetTheGenericName) {
    struct Case {
        std::string subject;
        std::string expected;
    } cases[] = {
        {std::string(32, 'a'), std::string(kMorvelAccountName)},
        {"0123456789abcdef012", "0123456789abcdef012"},  // 19 hexadecimal digits
        {"123e4567-e89b-12d3-a456-426614174000", std::string(kMorvelAccountName)},
        {std::string(69, 'x') + "@example.org", std::string(kMorvelAccountName)},  // 81 bytes
        {"0123456789abcdef0123456789abcdef012345g9", "0123456789abcdef0123456789abcdef012345g9"},
    };
    for (const Case& c : cases) {
        // With a null status the name can come only from the subject, which keeps these rows
        // independent of the matching rules above.
        const VerifiedPrincipal principal{"p", "i", c.subject};
        EXPECT_EQ(account_display_name(nullptr, principal).name, c.expected) << c.subject;
    }
}

}  // namespace
}  // namespace morvel::ui
