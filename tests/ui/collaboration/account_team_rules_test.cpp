// The Account & Team window's decisions: the organization the sections work on and the reset
// an organization change makes, what each section shows by the read, identity and
// administration facts, the chooser's results, the notice banner's widths, the account card's
// titles, the usage card's sizes, colours and bar, and the create forms' enablement.
#include <gtest/gtest.h>

#include "app/collaboration/account_scope.hpp"
#include "ui/collaboration/account/accent_badge.hpp"
#include "ui/collaboration/account/account_section.hpp"
#include "ui/collaboration/account/account_team_window.hpp"
#include "ui/collaboration/account/create_forms.hpp"
#include "ui/collaboration/account/organization_section.hpp"
#include "ui/collaboration/account/organization_usage.hpp"
#include "ui/headless_gui.hpp"
#include "ui/theme/palette.hpp"

namespace morvel::ui::testing {
namespace {

namespace cmd = collaboration_command;

// These ids only need to be distinct. Acme and Beta are the organizations the pages list, while
// Gamma never appears in a page's organizations, so it can stand for a choice that has gone, or
// for a project, invitation or cursor id.
const ResourceId kAcme = "11111111111111111111111111111111";
const ResourceId kBeta = "22222222222222222222222222222222";
const ResourceId kGamma = "33333333333333333333333333333333";

// The fields are filled by position, so a change to the order of Organization's members changes
// what these arguments mean in the tables below.
Organization organization(const ResourceId& id, const char* name, bool manage) {
    return Organization{id, name, manage};
}

// A signed-in operator with verified access, whose organization data is current.
struct World {
    CollaborationReadState reads;
    AdministrationState administration;
    CollaborationViewState view;

    // The key is taken last because it is made from the reads filled in above it. The
    // administration data counts as current while that key matches the reads, so a test that later
    // changes the credential makes the same data stale.
    World() {
        reads.service_address = validate_service_origin("https://collab.example.test").value();
        reads.sign_in_credential = make_shared_access_token("token").value();
        reads.principal = Principal{"a0000000000000000000000000000000", "https://id.example", "me"};
        administration.snapshot = make_account_scope_key(reads, std::nullopt).value();
    }

    // Until this is called the world has no organizations page, which is the "not loaded" state
    // several tests rely on. Calling it with an empty list is different: that is a loaded page
    // with nobody on it.
    void organizations(std::vector<Organization> items, bool has_next = false, bool later = false) {
        AdministrationPage<Organization> page;
        page.items = std::move(items);
        // A set next_after is what says that more pages follow. It is the last listed id, or "z"
        // when the page is empty and has no last item. It reads page.items, since the parameter
        // has already been moved from.
        if (has_next)
            page.next_after = page.items.empty() ? "z" : page.items.back().id;
        // A set after cursor marks a page that is not the first one. The tests depend on its
        // presence, not on its text.
        if (later)
            page.after = "0";
        administration.organizations_page = std::move(page);
    }

    // Returns null when no organization is in effect, whether because nothing qualifies or because
    // the data may not be used.
    const Organization* selected() const {
        return selected_organization(view, reads, administration);
    }
};

// The rows follow an order of preference: a listed choice, then the organization of the browser's
// project, then a lone organization. The last step needs the page to be the whole list. Acme alone
// is taken, but Acme alone with a next page or an earlier one gives nothing, because other
// organizations may exist. A choice of Gamma, which is not listed, is passed over and Acme is
// found by the last step.
TEST(AccountTeamSelection, ChoiceThenBrowserProjectThenTheOnlyOrganization) {
    struct Case {
        const char* name;
        std::vector<Organization> page;
        bool has_next = false;
        bool later = false;
        std::optional<ResourceId> chosen;
        std::optional<ResourceId> browser_project_organization;
        std::optional<ResourceId> expected;
    } cases[] = {
        {"one on the only page", {organization(kAcme, "Acme", true)}, false, false, {}, {}, kAcme},
        {"two without a choice",
         {organization(kAcme, "Acme", true), organization(kBeta, "Beta", false)},
         false,
         false,
         {},
         {},
         std::nullopt},
        {"two, the second chosen",
         {organization(kAcme, "Acme", true), organization(kBeta, "Beta", false)},
         false,
         false,
         kBeta,
         {},
         kBeta},
        {"two, the browser's project in the second",
         {organization(kAcme, "Acme", true), organization(kBeta, "Beta", false)},
         false,
         false,
         {},
         kBeta,
         kBeta},
        {"the choice wins over the browser's project",
         {organization(kAcme, "Acme", true), organization(kBeta, "Beta", false)},
         false,
         false,
         kAcme,
         kBeta,
         kAcme},
        {"a choice no longer listed falls back to the only one",
         {organization(kAcme, "Acme", true)},
         false,
         false,
         kGamma,
         {},
         kAcme},
        {"one, but more pages",
         {organization(kAcme, "Acme", true)},
         true,
         false,
         {},
         {},
         std::nullopt},
        {"one on a later page",
         {organization(kAcme, "Acme", true)},
         false,
         true,
         {},
         {},
         std::nullopt},
        {"none", {}, false, false, {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        World world;
        world.organizations(c.page, c.has_next, c.later);
        world.view.selected_organization_id = c.chosen;
        // The project is set only for rows that name its organization, so the other rows run with
        // no browser project at all.
        if (c.browser_project_organization)
            world.reads.selected_project =
                Project{"p", *c.browser_project_organization, "Bench", true};
        const Organization* got = world.selected();
        // The pointer is turned into an optional id so that a null result compares equal to a row
        // expecting none, and a mismatch reports the row's name.
        EXPECT_EQ(got ? std::optional<ResourceId>(got->id) : std::nullopt, c.expected) << c.name;
    }
}

// The first world is the control: it must yield Acme. The next three repeat it with one fact
// changed, so a null result can only come from that fact.
TEST(AccountTeamSelection, NoneWithoutCurrentErrorFreeLoadedData) {
    World loaded;
    loaded.organizations({organization(kAcme, "Acme", true)});
    ASSERT_NE(loaded.selected(), nullptr);

    World failed = World();
    failed.organizations({organization(kAcme, "Acme", true)});
    failed.administration.last_error = ServiceError::message("Refused.");
    EXPECT_EQ(failed.selected(), nullptr);

    World signed_out;
    signed_out.organizations({organization(kAcme, "Acme", true)});
    signed_out.reads.sign_in_credential.reset();
    EXPECT_EQ(signed_out.selected(), nullptr);

    World other_connection;
    // A credential is present here, unlike in the signed-out case, but the snapshot key was made
    // with the first token. The mismatch alone must hide the organizations read under the former
    // connection.
    other_connection.organizations({organization(kAcme, "Acme", true)});
    other_connection.reads.sign_in_credential = make_shared_access_token("another").value();
    EXPECT_EQ(other_connection.selected(), nullptr);

    World not_loaded;
    EXPECT_EQ(not_loaded.selected(), nullptr);
}

// Every field the reset covers starts at a value different from the one expected afterwards, so a
// field the reset forgets shows up as a failure. Both functions must reset the same set and differ
// just in the id they leave.
TEST(AccountTeamSelection, AnOrganizationChangeResetsTheFormsBothWays) {
    for (const bool clear : {false, true}) {
        CollaborationViewState view;
        view.selected_organization_id = kAcme;
        view.team_tab = TeamTab::ProjectAccess;
        view.my_invitations_requested = true;
        view.new_organization_name = "Lab";
        view.new_project_name = "Bench";
        view.invite_email = "bob@example.org";
        view.invite_project_id = kGamma;
        view.invite_access_level = AccessLevel::Write;
        view.access_project_id = kGamma;
        view.invite_last_organization_id = kAcme;
        view.invite_last_email = "bob@example.org";
        view.last_created_project_name = "Bench";
        // This message must survive the reset: it concerns the account and not the organization
        // being left.
        view.account_message = "kept";
        if (clear)
            clear_organization_selection(view);
        else
            select_organization(view, kBeta);
        EXPECT_EQ(view.selected_organization_id,
                  clear ? std::nullopt : std::optional<ResourceId>(kBeta));
        EXPECT_EQ(view.team_tab, TeamTab::Members);
        EXPECT_FALSE(view.my_invitations_requested);
        EXPECT_TRUE(view.new_organization_name.empty());
        EXPECT_TRUE(view.new_project_name.empty());
        EXPECT_TRUE(view.invite_email.empty());
        EXPECT_FALSE(view.invite_project_id);
        EXPECT_EQ(view.invite_access_level, AccessLevel::Read);
        EXPECT_FALSE(view.access_project_id);
        EXPECT_FALSE(view.invite_last_organization_id);
        EXPECT_FALSE(view.invite_last_email);
        EXPECT_FALSE(view.last_created_project_name);
        EXPECT_EQ(view.account_message, "kept");
    }
}

// The first call is the enabled baseline, and the three after it each turn on one input, so every
// one of them is shown to disable the controls without help from the others.
TEST(AccountTeamControls, EnabledOnlyWhenNothingRunsAndTheMembersWindowIsClosed) {
    AdministrationState idle;
    EXPECT_TRUE(team_controls_enabled(false, idle, false));
    EXPECT_FALSE(team_controls_enabled(true, idle, false));
    EXPECT_FALSE(team_controls_enabled(false, idle, true));
    AdministrationState reloading;
    // A default scope is enough: a queued reload counts by being there, whatever it is going to
    // read.
    reloading.queued_reload = AdministrationScope{};
    EXPECT_FALSE(team_controls_enabled(false, reloading, false));
}

// The first world has no organizations page and is still Ready, so the stage rests on the
// principal, the snapshot, the error and the selected scope rather than on loaded items.
TEST(OrganizationSection, StageByTheAdministrationFacts) {
    World ready;
    EXPECT_EQ(organization_stage(ready.reads, ready.administration), OrganizationStage::Ready);

    World failed;
    failed.administration.last_error = ServiceError::message("Refused.");
    EXPECT_EQ(organization_stage(failed.reads, failed.administration), OrganizationStage::Failed);

    World no_snapshot;
    no_snapshot.administration.snapshot.reset();
    EXPECT_EQ(organization_stage(no_snapshot.reads, no_snapshot.administration),
              OrganizationStage::Waiting);

    // The error is the same as in the failed world, but here a project scope is selected. The
    // error then belongs to that other context, so the section waits instead of showing a failure
    // that is not its own.
    World project_context;
    project_context.administration.selected_scope =
        SelectedAdministrationScope{AdministrationScope::project(kAcme, kGamma), "Bench"};
    project_context.administration.last_error = ServiceError::message("Refused.");
    EXPECT_EQ(organization_stage(project_context.reads, project_context.administration),
              OrganizationStage::Waiting);

    World unverified;
    unverified.reads.principal.reset();
    EXPECT_EQ(organization_stage(unverified.reads, unverified.administration),
              OrganizationStage::Hidden);
}

// The switcher appears when there is somewhere to go: a second organization on the page, a next
// page or an earlier one. The new-organization form stands open only for an empty page that is
// both first and last; an empty later page keeps it collapsed because organizations may precede
// it.
TEST(OrganizationSection, SwitcherAndNewOrganizationByThePage) {
    struct Case {
        std::size_t organizations;
        bool has_next;
        bool later;
        bool switcher;
        bool collapsed;
    } cases[] = {
        {0, false, false, false, false},  // the form stands open
        {1, false, false, false, true},   // nothing to switch to
        {2, false, false, true, true},   {1, true, false, true, true},
        {1, false, true, true, true},    {0, false, true, true, true},  // an empty later page
    };
    for (const Case& c : cases) {
        World world;
        std::vector<Organization> items;
        // This gives distinct ids for up to two items. A row with three would list Beta twice.
        for (std::size_t i = 0; i < c.organizations; ++i)
            items.push_back(organization(i == 0 ? kAcme : kBeta, "Org", false));
        world.organizations(items, c.has_next, c.later);
        const auto& page = *world.administration.organizations_page;
        EXPECT_EQ(organization_switcher_offered(page), c.switcher) << c.organizations;
        EXPECT_EQ(new_organization_collapsed(page), c.collapsed) << c.organizations;
    }
    EXPECT_EQ(organization_role_text(true), "Admin");
    EXPECT_EQ(organization_role_text(false), "Member");
}

// The current organization's name beside a 50-point badge with 8 points between them.
TEST(OrganizationSection, TheNameIsWholeWhenItFitsBesideTheBadgeElseCutToTheRoomLeft) {
    // The room beside the badge is the available width less 50 and 8. At 158 that is 100, which
    // holds the 100-point name, so the result is 101 and exceeds the room by the spare point.
    // Taking the smaller of 101 and the room would give 100 and fail this row. At 300 the room is
    // 242, and at 40 it would be -18, which is raised to 1.
    const struct {
        float name;
        float available;
        float expected;
    } cases[] = {
        {100.0f, 158.0f, 101.0f},  // exactly fits: whole, with a point to spare
        {100.0f, 157.0f, 99.0f},   // a point short: cut to what the badge leaves
        {600.0f, 300.0f, 242.0f},  // a long name in a narrow card
        {600.0f, 40.0f, 1.0f},     // no room at all: never below 1 point
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(organization_name_width(c.name, 50.0f, 8.0f, c.available), c.expected)
            << c.name << " in " << c.available;
}

// The page has both a next and an earlier page, so both page requests make sense on it. Index 1
// selects Beta, while index 7 is outside the two items and must leave the selection, the typed
// text and the commands alone. Going to the first page is a plain refresh, with no page request.
TEST(OrganizationSection, ChooserResultsSelectOrClearBeforeTheirPageRequest) {
    World world;
    world.organizations({organization(kAcme, "Acme", true), organization(kBeta, "Beta", false)},
                        true, true);
    const auto& page = *world.administration.organizations_page;
    struct Case {
        ChooserResult result;
        std::optional<ResourceId> selected;
        CollaborationCommands commands;
    } cases[] = {
        {std::monostate{}, kAcme, {}},
        {ChooseOrganization{1}, kBeta, {}},
        {ChooseOrganization{7}, kAcme, {}},  // past the page: nothing
        {FirstOrganizations{}, std::nullopt, {cmd::RefreshAdministration{}}},
        {NextOrganizations{},
         std::nullopt,
         {cmd::RequestAdministrationPage{cmd::NextOrganizations{}}}},
    };
    for (const Case& c : cases) {
        CollaborationViewState view;
        view.selected_organization_id = kAcme;
        // This typed text reveals whether the form reset ran. It must be gone exactly when the
        // selection moved away from Acme, including a move to no selection.
        view.new_project_name = "typed";
        CollaborationCommands commands;
        apply_chooser_result(c.result, page, view, commands);
        EXPECT_EQ(view.selected_organization_id, c.selected) << c.result.index();
        EXPECT_EQ(commands, c.commands) << c.result.index();
        EXPECT_EQ(view.new_project_name.empty(),
                  !std::holds_alternative<std::monostate>(c.result) && c.selected != kAcme)
            << c.result.index();
    }
}

// An absent e-mail stands for a signed-in identity that carries none, which the invitation stages
// treat differently from having no status at all.
SignInStatus signed_in(std::string issuer, std::string subject, std::optional<std::string> email) {
    SignInStatus status;
    status.kind = SignInStatus::Kind::SignedIn;
    status.identity.issuer = std::move(issuer);
    status.identity.subject = std::move(subject);
    status.identity.email = std::move(email);
    return status;
}

TEST(YourInvitations, StageByIdentityRequestAndPage) {
    using Stage = YourInvitationsStage;
    const SignInStatus verified = signed_in("https://id.example", "me", "me@example.org");
    const SignInStatus no_email = signed_in("https://id.example", "me", std::nullopt);
    // It shares the issuer with the world's principal but not the subject "me", so it describes a
    // different identity and its missing e-mail must not ask this account to verify one.
    const SignInStatus someone_else = signed_in("https://id.example", "other", std::nullopt);
    AdministrationPage<ProjectInvitation> empty;
    AdministrationPage<ProjectInvitation> one;
    one.items.push_back(ProjectInvitation{kGamma, kAcme, "Acme", "me@example.org"});
    // The requested flag matters once the user has an organization: an already loaded empty page
    // still gives AskFirst until the flag is set. With no organization the flag is not needed, as
    // the last row shows by listing its invitation without it. A null status skips the e-mail
    // check.
    struct Case {
        const char* name;
        const SignInStatus* status;
        std::size_t organizations;
        bool requested;
        std::optional<AdministrationPage<ProjectInvitation>> invitations;
        Stage expected;
    } cases[] = {
        {"no e-mail", &no_email, 0, false, std::nullopt, Stage::VerifyEmail},
        {"another identity's missing e-mail does not count", &someone_else, 0, false, std::nullopt,
         Stage::Check},
        {"without organizations the check starts at once", &verified, 0, false, std::nullopt,
         Stage::Check},
        {"with an organization it waits for My invitations", &verified, 1, false, empty,
         Stage::AskFirst},
        {"asked, not loaded", &verified, 1, true, std::nullopt, Stage::Check},
        {"asked, none", &verified, 1, true, empty, Stage::Empty},
        {"asked, one", &verified, 1, true, one, Stage::List},
        {"no identity settings", nullptr, 0, false, one, Stage::List},
    };
    for (const Case& c : cases) {
        World world;
        // The empty branch names its type because both sides of the conditional must be the same
        // vector type.
        world.organizations(c.organizations ? std::vector{organization(kAcme, "Acme", true)}
                                            : std::vector<Organization>{});
        world.view.my_invitations_requested = c.requested;
        world.administration.own_invitations_page = c.invitations;
        EXPECT_EQ(your_invitations_stage(world.view, world.reads, world.administration, c.status),
                  c.expected)
            << c.name;
    }
    // Without an organizations page it is unknown whether the user has any, so the section stays
    // hidden even for a verified identity.
    World not_loaded;
    EXPECT_EQ(your_invitations_stage(not_loaded.view, not_loaded.reads, not_loaded.administration,
                                     &verified),
              Stage::Hidden);
    // The error outranks the loaded page: the same empty page without it would lead to the check.
    World failed;
    failed.organizations({});
    failed.administration.last_error = ServiceError::message("Refused.");
    EXPECT_EQ(your_invitations_stage(failed.view, failed.reads, failed.administration, &verified),
              Stage::Hidden);
}

// "Refresh invitations" reads the organizations too for a user who has none (no refresh of
// the Organization card reaches that user); otherwise, and for "First invitations", it reads
// the invitations.
TEST(YourInvitations, RefreshReadsTheOrganizationsWithoutAnyOrganization) {
    const CollaborationCommand list = cmd::TeamAction{cmd::ListMyInvitations{}};
    const CollaborationCommand refresh = cmd::RefreshAdministration{};
    // Having no organization means an empty first page. An empty page with an after cursor does
    // not prove it, so that row reads the invitations. So does a set invitations cursor, because
    // that request goes back to the first invitations and is not a refresh.
    struct Case {
        const char* name;
        std::size_t organizations;
        bool later_organizations;
        AdministrationCursor invitations_after;
        CollaborationCommand expected;
    } cases[] = {
        {"no organization", 0, false, std::nullopt, refresh},
        {"an organization", 1, false, std::nullopt, list},
        {"a later organizations page", 0, true, std::nullopt, list},
        {"no organization, First invitations", 0, false, kGamma, list},
    };
    for (const Case& c : cases) {
        World world;
        world.organizations(c.organizations ? std::vector{organization(kAcme, "Acme", false)}
                                            : std::vector<Organization>{},
                            false, c.later_organizations);
        // The page is filled by position, and the last value is the after cursor that tells a
        // later invitations page from the first.
        world.administration.own_invitations_page = AdministrationPage<ProjectInvitation>{
            std::nullopt, {}, std::nullopt, c.invitations_after};
        EXPECT_EQ(refresh_invitations_command(world.administration), c.expected) << c.name;
    }
}

TEST(AccountSection, TitlesWhileNoVerifiedAccountIsShown) {
    SignInStatus waiting;
    waiting.kind = SignInStatus::Kind::InProgress;
    const SignInStatus done = signed_in("i", "s", std::nullopt);
    SignInStatus idle;
    SignInStatus failed;
    failed.kind = SignInStatus::Kind::Failed;
    constexpr const char* kComplete = "Complete sign-in in your browser";
    constexpr const char* kLoading = "Loading your account\u2026";
    constexpr const char* kSignIn = "Sign in to Morvel";
    constexpr const char* kGoogle = "Your first Google sign-in creates your Morvel account.";
    constexpr const char* kBrowser =
        "Sign in through your browser to share projects with your team.";
    // The rows encode a precedence. A sign-in in progress wins even over an existing session.
    // Next, a session or a completed sign-in means the account is loading. Only when neither holds
    // does the card ask to sign in, and only then does the google flag matter, by choosing the
    // detail line.
    struct Case {
        bool session;
        const SignInStatus* status;
        bool google;
        AccountCardTitle expected;
    } cases[] = {
        {true, &waiting, false, {kComplete, std::nullopt}},
        {true, &done, false, {kLoading, std::nullopt}},
        {true, &idle, true, {kLoading, std::nullopt}},
        {true, nullptr, false, {kLoading, std::nullopt}},
        {false, &waiting, true, {kComplete, std::nullopt}},
        {false, &done, true, {kLoading, std::nullopt}},
        {false, &idle, true, {kSignIn, kGoogle}},
        {false, &failed, false, {kSignIn, kBrowser}},
        {false, nullptr, false, {kSignIn, kBrowser}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(account_card_title(c.session, c.status, c.google), c.expected)
            << c.session << " " << (c.status ? static_cast<int>(c.status->kind) : -1);
}

TEST(AccountSection, LayoutAndRetry) {
    EXPECT_FALSE(account_row_wide(539.0f));
    EXPECT_TRUE(account_row_wide(540.0f));
    EXPECT_TRUE(retry_account_enabled(false, false));
    EXPECT_FALSE(retry_account_enabled(false, true));
    EXPECT_FALSE(retry_account_enabled(true, false));
    // The text block is centred on the 48-point avatar; never a negative space.
    EXPECT_FLOAT_EQ(identity_text_top_space(24.0f, std::nullopt), 12.0f);
    // The two lines add up to 39 points. With 3 points above and below, the centred block is 42
    // tall, so 3 points go to the gap between the lines. Plain centring of 39 would give 4.5.
    EXPECT_FLOAT_EQ(identity_text_top_space(24.0f, 15.0f), 3.0f);
    // The lines need 60 points, more than the avatar's 48, so the centred space would be negative
    // and is held at 0.
    EXPECT_FLOAT_EQ(identity_text_top_space(40.0f, 20.0f), 0.0f);
}

TEST(NoticeBanner, IllustrationWidthByTheAvailableWidth) {
    // Below 325 points there is no illustration, and from 325 up to 409 it is a fixed 62. From 410
    // it takes 31% of the width: 410 gives 127.1 and 593 gives 183.83. At 600 that would be 186,
    // so the limit of 184 applies.
    struct Case {
        float available;
        std::optional<float> width;
    } cases[] = {
        {300.0f, std::nullopt}, {324.9f, std::nullopt}, {325.0f, 62.0f},
        {400.0f, 62.0f},        {409.0f, 62.0f},        {410.0f, 127.1f},
        {593.0f, 183.83f},      {600.0f, 184.0f},       {1000.0f, 184.0f},
    };
    for (const Case& c : cases) {
        const std::optional<float> got = notice_illustration_width(c.available);
        // A mismatch ends the test here, so the comparison below dereferences the expected width
        // only when the row has one.
        ASSERT_EQ(got.has_value(), c.width.has_value()) << c.available;
        if (got) {
            EXPECT_NEAR(*got, *c.width, 0.01f) << c.available;
        }
    }
    EXPECT_FLOAT_EQ(notice_illustration_height(62.0f), 44.0f);
    EXPECT_FLOAT_EQ(notice_illustration_height(80.0f), 90.0f);
}

TEST(OrganizationUsage, ByteSizesAtEachUnitBoundary) {
    // The unit is picked from the exact byte count before rounding. One byte short of a MiB is
    // therefore still shown in KiB, and 1023.999 rounds to "1024.0 KiB". GiB is the largest unit,
    // so 5 × 2^40 bytes read as 5120.0 GiB. Plain bytes have no decimal.
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1048575, "1024.0 KiB"},
        {1048576, "1.0 MiB"},
        {1073741823, "1024.0 MiB"},
        {1073741824, "1.0 GiB"},
        {5ull << 40, "5120.0 GiB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_byte_size(c.bytes), c.text) << c.bytes;
}

TEST(OrganizationUsage, CountLinesAndColours) {
    EXPECT_EQ(usage_count_line("Stored logs: ", 1999, 2000), "Stored logs: 1999 / 2000");
    EXPECT_EQ(usage_count_line("Live shares: ", 3, std::nullopt), "Live shares: 3 (unlimited)");
    EXPECT_EQ(usage_count_colour(1999, 2000), palette::kSecondaryText);
    EXPECT_EQ(usage_count_colour(2000, 2000), palette::kAmber);
    EXPECT_EQ(usage_count_colour(2001, 2000), palette::kAmber);
    EXPECT_EQ(usage_count_colour(1u << 30, std::nullopt), palette::kSecondaryText);
    // The colour turns at count >= limit, so a limit of 0 is reached with nothing used. It must
    // not be confused with an absent limit, which stays in the normal colour at a very large
    // count.
    EXPECT_EQ(usage_count_colour(0, 0), palette::kAmber);
}

TEST(OrganizationUsage, StorageColoursAndBar) {
    // Near begins at 85% of the quota and Full at 100%. The fill is the used share of the strip:
    // 849 of 1000 gives 169.8 of 200 points. A tiny non-zero use is raised to 3 points so that it
    // can be seen, zero stays at 0, and 5000 of 1000 is held at 200. With a quota of 0 there is no
    // ratio to take, so the bar is either empty or full.
    struct Case {
        std::uint64_t committed;
        std::uint64_t quota;
        StorageLevel level;
        float fill;  // of a 200-point strip
    } cases[] = {
        {0, 1000, StorageLevel::Normal, 0.0f},
        {1, 1ull << 30, StorageLevel::Normal, 3.0f},  // the least sliver
        {849, 1000, StorageLevel::Normal, 169.8f},
        {850, 1000, StorageLevel::Near, 170.0f},
        {900, 1000, StorageLevel::Near, 180.0f},
        {999, 1000, StorageLevel::Near, 199.8f},
        {1000, 1000, StorageLevel::Full, 200.0f},
        {5000, 1000, StorageLevel::Full, 200.0f},
        {0, 0, StorageLevel::Full, 0.0f},  // a quota of 0: full colour, nothing stored
        {1, 0, StorageLevel::Full, 200.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(storage_level(c.committed, c.quota), c.level) << c.committed << "/" << c.quota;
        EXPECT_NEAR(storage_bar_fill_width(c.committed, c.quota, 200.0f), c.fill, 0.01f)
            << c.committed << "/" << c.quota;
    }
    // The sliver never outgrows a strip narrower than itself.
    EXPECT_FLOAT_EQ(storage_bar_fill_width(1, 1000, 2.0f), 2.0f);
    // Text and bar share a colour at the Near and Full levels but not at Normal, where the text is
    // secondary and the bar is accent.
    EXPECT_EQ(storage_text_colour(StorageLevel::Normal), palette::kSecondaryText);
    EXPECT_EQ(storage_bar_colour(StorageLevel::Normal), palette::kAccent);
    EXPECT_EQ(storage_text_colour(StorageLevel::Near), palette::kAmber);
    EXPECT_EQ(storage_bar_colour(StorageLevel::Near), palette::kAmber);
    EXPECT_EQ(storage_text_colour(StorageLevel::Full), palette::kRed);
    EXPECT_EQ(storage_bar_colour(StorageLevel::Full), palette::kRed);
}

TEST(CreateForms, EnabledByTheTrimmedNameAndTheSection) {
    // Trimming covers more than ASCII: the third row mixes a tab, the ideographic space U+3000 and
    // a plain space, and comes out empty. The last row shows that trimming does not depend on the
    // section being enabled, while the button does.
    struct Case {
        const char* typed;
        bool enabled;
        bool usable;
        const char* sent;
    } cases[] = {
        {"", true, false, ""},          {"   ", true, false, ""},
        {"\t\u3000 ", true, false, ""}, {"  Firmware Lab  ", true, true, "Firmware Lab"},
        {"Lab", false, false, "Lab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(create_form_enabled(c.enabled, c.typed), c.usable) << c.typed;
        EXPECT_EQ(trimmed_entity_name(c.typed), c.sent) << c.typed;
    }
}

// A badge that fits keeps its text and size; one given less room is cut with "…" to fit it.
TEST(AccentBadge, KeepsItsTextWhenItFitsAndIsCutToTheRoomGiven) {
    HeadlessGui gui;
    const std::string text = "Organization admin";
    // The badge lambda fills this while its frame is drawn, so a call has to run before whole.x
    // can serve as a limit for the later ones.
    ImVec2 whole;
    struct Drawn {
        std::string text;
        float width = 0.0f;
    };
    // The width is read straight after the badge because ImGui reports the size of the last item.
    // The frame's returned text is what shows whether the label was cut.
    const auto badge = [&](float max_width) {
        Drawn drawn;
        drawn.text = gui.frame([&] {
            whole = accent_badge_size(text);
            accent_badge(text, max_width);
            drawn.width = ImGui::GetItemRectSize().x;
        });
        return drawn;
    };
    // A limit of 0 means no limit, not no room: the whole text is drawn at its measured size.
    const Drawn uncut = badge(0.0f);
    EXPECT_NE(uncut.text.find(text), std::string::npos) << uncut.text;
    EXPECT_FLOAT_EQ(uncut.width, whole.x);
    EXPECT_EQ(badge(whole.x).text, uncut.text);  // exactly the room it needs
    // Half the width is too little for the label but leaves space for its beginning. The cut text
    // must keep that beginning, gain the ellipsis, and still fit the limit with the ellipsis
    // counted in.
    const Drawn cut = badge(whole.x / 2.0f);
    EXPECT_EQ(cut.text.find(text), std::string::npos) << cut.text;
    EXPECT_NE(cut.text.find("Organ"), std::string::npos) << cut.text;
    EXPECT_NE(cut.text.find("\u2026"), std::string::npos) << cut.text;
    EXPECT_LE(cut.width, whole.x / 2.0f);
}

}  // namespace
}  // namespace morvel::ui::testing
