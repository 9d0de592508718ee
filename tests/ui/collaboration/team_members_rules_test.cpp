// The Team members card's decisions: which tabs an organization shows and which page a tab
// gives, the roster's names and roles, the project access page's labels and names, the
// invitation message and its web-mail link, the share buttons by delivery, and the project
// selections that fall back when their project leaves the list.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ui/collaboration/account/invite_member_page.hpp"
#include "ui/collaboration/account/member_roster.hpp"
#include "ui/collaboration/account/project_access_page.hpp"
#include "ui/collaboration/account/team_members_section.hpp"

namespace morvel::ui::testing {
namespace {

namespace cmd = collaboration_command;

// The tab and selection tests ask about kAcme, while kBeta appears only as the owner of a project
// that must not count for it.
const ResourceId kAcme = "11111111111111111111111111111111";
const ResourceId kBeta = "22222222222222222222222222222222";
const ResourceId kBench = "b0000000000000000000000000000001";
const ResourceId kRig = "b0000000000000000000000000000002";

// The manage right defaults to true, so a call that spells out the last argument is a case about a
// project seen without that right.
ManagedProject managed(const ResourceId& id, const ResourceId& organization, const char* name,
                       bool manage = true) {
    return ManagedProject{id, organization, name, manage};
}

// A nonempty list, has_more and a cursor can each be set alone, which lets a case show that any
// one of the two paging signs is enough without a loaded project.
LoadedManagedProjects projects(std::vector<ManagedProject> list, bool has_more = false,
                               AdministrationCursor after = std::nullopt) {
    // The aggregate takes the cursor before the flag, the reverse of this helper's parameters, so
    // calls can write projects({}, true) without naming a cursor.
    return LoadedManagedProjects{std::move(list), std::move(after), has_more};
}

TEST(TeamTabs, VisibilityFollowsTheRoleAndTheManagedProjects) {
    struct Case {
        const char* name;
        bool administered;
        LoadedManagedProjects list;
        TeamTabVisibility tabs;
    };
    // The expected flags stand for Members, Invitations and Project access, in that order. An
    // administrator has the first two from the role alone; a plain member has Members only through
    // a loaded, manageable project of this organization. Signs of further pages open Project
    // access but not Members: an empty list with has_more gives {false, false, true}.
    const std::vector<Case> cases = {
        {"administrator without projects", true, projects({}), {true, true, false}},
        {"administrator managing a project", true, projects({managed(kBench, kAcme, "Bench")}),
         {true, true, true}},
        {"member managing a project", false, projects({managed(kBench, kAcme, "Bench")}),
         {true, false, true}},
        {"a project seen without the manage right", false,
         projects({managed(kBench, kAcme, "Bench", false)}), {false, false, false}},
        {"a managed project of another organization", false,
         projects({managed(kBench, kBeta, "Bench")}), {false, false, false}},
        {"more managed projects on the service", false, projects({}, true),
         {false, false, true}},
        {"a later page of managed projects", false, projects({}, false, "cursor"),
         {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(team_tab_visibility(Organization{kAcme, "Acme", c.administered}, c.list),
                  c.tabs);
    }
}

// The selected tab can outlive the right to see it, so the page is worked out from the selection
// and the current visibility together.
TEST(TeamTabs, TheSelectedTabGivesItsPageOnlyWhileItIsShown) {
    const TeamTabVisibility all{true, true, true};
    const TeamTabVisibility project_manager{true, false, true};
    const TeamTabVisibility access_only{false, false, true};
    const TeamTabVisibility none{};
    EXPECT_EQ(team_page(TeamTab::Invitations, all, true), TeamPage::Invitations);
    EXPECT_EQ(team_page(TeamTab::ProjectAccess, all, true), TeamPage::ProjectAccess);
    // An Invitations tab left over after the administrator role was lost: the roster.
    EXPECT_EQ(team_page(TeamTab::Invitations, project_manager, false), TeamPage::Members);
    // A hidden Members tab gives NoRoster while Project access is still shown; the selection is
    // not switched to that tab. None is left for the case below, where no tab shows at all.
    EXPECT_EQ(team_page(TeamTab::Members, access_only, false), TeamPage::NoRoster);
    EXPECT_EQ(team_page(TeamTab::ProjectAccess, access_only, false), TeamPage::ProjectAccess);
    EXPECT_EQ(team_page(TeamTab::Members, none, false), TeamPage::None);
}

// The roster cases leave out the principal because their names come from the e-mail or the
// subject. The project access cases pass their own, since there the id is the fallback.
OrganizationMember member(std::optional<std::string> email, std::string subject,
                          ResourceId principal = "p0000000000000000000000000000001") {
    OrganizationMember m;
    m.principal_id = std::move(principal);
    m.email = std::move(email);
    m.issuer = "https://id.example";
    m.subject = std::move(subject);
    m.active = true;
    return m;
}

// A subject is replaced when it looks like an identifier, which starts at 20 hexadecimal
// characters, or when it is longer than 80 characters. The uuid shows that hyphens do not make an
// identifier readable.
TEST(MemberRoster, ShownNameAtItsLengthAndCharacterBoundaries) {
    // One character below the limit: 19 are shown as they stand, and the case that appends "F"
    // reaches 20 and also checks that capitals count as hexadecimal.
    const std::string hex19(19, 'a');
    const std::string uuid = "0f8c2d2e-6b1a-4f7e-9c3d-5a6b7c8d9e0f";
    // The closing g is not a hexadecimal digit, so this pair tests length alone: 79 + 1 = 80
    // characters are shown, 80 + 1 = 81 are replaced.
    const std::string named80 = std::string(79, 'a') + "g";
    const std::string named81 = std::string(80, 'a') + "g";
    struct Case {
        const char* name;
        OrganizationMember member;
        bool is_you;
        std::string shown;
    };
    // The signed-in user's flag is set in one case, which has the same uuid as the case before it,
    // so the flag alone turns "Team member" into "Your account".
    const std::vector<Case> cases = {
        {"e-mail first", member("dana@example.test", uuid), false, "dana@example.test"},
        {"19 hexadecimal characters", member(std::nullopt, hex19), false, hex19},
        {"20 hexadecimal characters", member(std::nullopt, hex19 + "F"), false, "Team member"},
        {"an identifier for someone else", member(std::nullopt, uuid), false, "Team member"},
        {"an identifier for the signed-in user", member(std::nullopt, uuid), true,
         "Your account"},
        {"80 characters with a letter beyond f", member(std::nullopt, named80), false, named80},
        {"81 characters with a letter beyond f", member(std::nullopt, named81), false,
         "Team member"},
        {"a plain subject", member(std::nullopt, "member-7"), false, "member-7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(roster_member_name(c.member, c.is_you), c.shown);
    }
}

TEST(MemberRoster, RoleTextTakesActivityBeforeTheAdministratorFlag) {
    // The first argument is the activity and the second the administrator flag. An inactive
    // administrator reads "Inactive", so the role never suggests rights on an account that is
    // switched off.
    EXPECT_EQ(member_role_text(member_role(false, true)), "Inactive");
    EXPECT_EQ(member_role_text(member_role(false, false)), "Inactive");
    EXPECT_EQ(member_role_text(member_role(true, true)), "Admin");
    EXPECT_EQ(member_role_text(member_role(true, false)), "Member");
    // The wide layout starts at exactly 360; the pair pins the limit as inclusive.
    EXPECT_FALSE(roster_row_wide(359.0f));
    EXPECT_TRUE(roster_row_wide(360.0f));
}

// The leading true says the lookup found its answer on the loaded page, so an empty grant beside
// it means no access and not an unknown one.
LoadedGrantLookup project_grant(bool publish, bool view, bool download, bool manage) {
    return {true, GrantPermissions{ProjectGrant{publish, view, download, manage}}};
}

TEST(ProjectAccess, RoleLabelForEveryGrantShape) {
    struct Case {
        const char* name;
        LoadedGrantLookup grant;
        ProjectAccessRole role;
    };
    // The flag beside each label is true for "No access", "Read" and "Write", the three labels
    // that member_access_level is checked with below. Manage wins over the other rights, even when
    // it stands alone. Without it, just publish with view or view alone has a plain name, and
    // download or publish without view gives "Custom access". Grants of another kind count as no
    // project access.
    const std::vector<Case> cases = {
        {"not on the loaded grant page", {false, std::nullopt}, {"Access not on this page", false}},
        {"no grant", {true, std::nullopt}, {"No access", true}},
        {"an organization membership", {true, GrantPermissions{OrganizationMembership{true, true}}},
         {"No access", true}},
        {"a recording grant", {true, GrantPermissions{RecordingGrant{true, true}}},
         {"No access", true}},
        {"manage with everything", project_grant(true, true, true, true), {"Project admin", false}},
        {"manage alone", project_grant(false, false, false, true), {"Project admin", false}},
        {"download with view", project_grant(false, true, true, false), {"Custom access", false}},
        {"publish and view", project_grant(true, true, false, false), {"Write", true}},
        {"publish without view", project_grant(true, false, false, false),
         {"Custom access", false}},
        {"view only", project_grant(false, true, false, false), {"Read", true}},
        {"none of the four", project_grant(false, false, false, false), {"No access", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(project_access_role(c.grant), c.role);
    }
    // The level is found from the label text, so rewording a label means changing this mapping
    // along with project_access_role.
    EXPECT_EQ(member_access_level("No access"), cmd::MemberAccessLevel::NoAccess);
    EXPECT_EQ(member_access_level("Read"), cmd::MemberAccessLevel::Read);
    EXPECT_EQ(member_access_level("Write"), cmd::MemberAccessLevel::Write);
}

// Unlike the roster, this name falls back to the principal id and skips the subject, so the same
// person can be named differently in the two places.
TEST(ProjectAccess, MemberNameFallsBackToTheIdUnlessItIsOpaque) {
    // 32 hexadecimal digits make the id opaque, while "abc" and "user-0000012" are short enough to
    // be shown as they are.
    const std::string hex32(32, 'c');
    struct Case {
        const char* name;
        OrganizationMember member;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"the e-mail first", member("dana@example.test", "x", "abc"), "dana@example.test"},
        // The subject is never the card's name, however readable.
        {"a readable subject and a short id", member(std::nullopt, "dana", "abc"), "abc"},
        {"a readable subject and an opaque id", member(std::nullopt, "dana", hex32), "Team member"},
        {"an id of 12 characters", member(std::nullopt, std::string(32, 'e'), "user-0000012"),
         "user-0000012"},
        {"an id of 32 hexadecimal digits", member(std::nullopt, std::string(32, 'e'), hex32),
         "Team member"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(access_member_name(c.member), c.shown);
    }
}

TEST(ProjectSelections, AProjectThatLeavesTheListIsDroppedOrReplaced) {
    // The order matters: the first two entries are ineligible for kAcme, one through its
    // organization and one through the missing right, so "b3" in third place is the first valid
    // choice.
    const LoadedManagedProjects list = projects({managed(kBench, kBeta, "Other"),
                                                 managed(kRig, kAcme, "Rig", false),
                                                 managed("b3", kAcme, "Bench"),
                                                 managed("b4", kAcme, "Lab")});
    // The invite form falls back to "Organization only".
    std::optional<ResourceId> invite = "b4";
    // A valid selection stays as it is, although "b3" comes earlier in the list.
    keep_project_selection(invite, list, kAcme);
    EXPECT_EQ(invite, "b4");
    // The last id is wrapped in ResourceId because a braced list in a range-for needs one element
    // type.
    for (const ResourceId& gone : {kBench /* another organization's */, kRig /* not managed */,
                                   ResourceId("b9") /* not listed */}) {
        // Each pass sets the selection again, since the pass before has emptied it.
        invite = gone;
        keep_project_selection(invite, list, kAcme);
        EXPECT_FALSE(invite) << gone;
    }
    // The project access page takes the first manageable project of the organization.
    std::optional<ResourceId> access;
    // An empty selection is filled here, whereas keep_project_selection leaves the invite form
    // without a project.
    keep_access_project(access, list, kAcme);
    EXPECT_EQ(access, "b3");
    access = "b4";
    // The replacement happens only when needed: "b4" is valid and is not moved back to the first
    // project.
    keep_access_project(access, list, kAcme);
    EXPECT_EQ(access, "b4");
    access = kRig;
    keep_access_project(access, list, kAcme);
    EXPECT_EQ(access, "b3");
    // The selection still holds "b3" from the step above, so this shows that a list with nothing
    // to offer clears it.
    keep_access_project(access, projects({}), kAcme);
    EXPECT_FALSE(access);
    // The picker is offered for a listed project or another page.
    EXPECT_TRUE(project_choice_offered(list, kAcme));
    // A loaded project without the manage right does not count, and with no further page there is
    // nothing to choose.
    EXPECT_FALSE(project_choice_offered(projects({managed(kRig, kAcme, "Rig", false)}), kAcme));
    EXPECT_TRUE(project_choice_offered(projects({}, true), kAcme));
    EXPECT_TRUE(project_choice_offered(projects({}, false, "cursor"), kAcme));
}

// The project, the level and the organization's name vary; the e-mail address is fixed because the
// expected messages and links spell it out.
ProjectInvitation invitation(std::optional<std::string> project, std::optional<AccessLevel> access,
                             std::string organization = "Acme") {
    ProjectInvitation i;
    i.id = "i0000000000000000000000000000001";
    i.organization_id = kAcme;
    i.organization_name = std::move(organization);
    i.email = "dana@example.test";
    i.project_name = std::move(project);
    i.access = access;
    i.email_delivery = EmailDelivery::NotConfigured;
    return i;
}

TEST(InvitationMessage, TheAccessSentenceNeedsBothProjectAndLevel) {
    // The closing instructions are the same in all four messages, so a mismatch points to the
    // opening or the access sentence.
    const std::string tail =
        "\n\nOpen Morvel on the same collaboration service and sign in with dana@example.test. "
        "Go to Account & Team \u2192 Your invitations and choose Accept invitation.";
    EXPECT_EQ(invitation_message_text(invitation("Bench", AccessLevel::Write)),
              "You're invited to join Acme in Morvel. You'll have Write access to Bench." + tail);
    EXPECT_EQ(invitation_message_text(invitation("Bench", AccessLevel::Read)),
              "You're invited to join Acme in Morvel. You'll have Read access to Bench." + tail);
    // A level without a project, and below a project without a level, both drop the whole sentence
    // instead of leaving a gap in it.
    EXPECT_EQ(invitation_message_text(invitation(std::nullopt, AccessLevel::Read)),
              "You're invited to join Acme in Morvel." + tail);
    EXPECT_EQ(invitation_message_text(invitation("Bench", std::nullopt)),
              "You're invited to join Acme in Morvel." + tail);
}

// The query of a form-encoded address, decoded, keys in order.
std::vector<std::pair<std::string, std::string>> decoded_query(const std::string& link) {
    // The decoding is written out here, apart from the code under test, so the link is checked by
    // a second reading of the encoding.
    const auto decode = [](std::string_view text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+') {
                out.push_back(' ');
            } else if (text[i] == '%' && i + 2 < text.size()) {
                out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)),
                                                          nullptr, 16)));
                // The loop's own step adds one more, so all three characters of the escape are
                // passed.
                i += 2;
            } else {
                out.push_back(text[i]);
            }
        }
        return out;
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string_view query = std::string_view(link).substr(link.find('?') + 1);
    while (!query.empty()) {
        // The last pair has no ampersand after it; find then returns npos and the minimum turns
        // that into the rest of the query.
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        const std::size_t equals = pair.find('=');
        // The split comes before the decoding, so an encoded ampersand or equals sign inside a
        // value cannot cut it in two.
        pairs.emplace_back(decode(pair.substr(0, equals)), decode(pair.substr(equals + 1)));
        // For "view=cm&fs=1" the first pass removes 7 + 1 characters. The second finds end = 4 and
        // removes 4, not 5, because remove_prefix must not go past the end.
        query.remove_prefix(std::min(end + 1, query.size()));
    }
    return pairs;
}

TEST(WebMailLink, KeysInOrderAndEveryValueEncoded) {
    const ProjectInvitation plain = invitation(std::nullopt, std::nullopt);
    const std::optional<std::string> link = webmail_compose_link(plain);
    ASSERT_TRUE(link);
    // Only the start is compared; it already shows the key order, the plus for a space, and the
    // escapes for the at sign and the apostrophe.
    EXPECT_TRUE(link->starts_with("https://mail.google.com/mail/?view=cm&fs=1&to=dana%40example.test"
                                  "&su=Invitation+to+Acme+in+Morvel&body=You%27re+invited+to+join"))
        << *link;
    // A raw hash would begin the fragment and cut the body off the query; spaces and line feeds do
    // not belong in an address.
    EXPECT_EQ(link->find_first_of(" \n#"), std::string::npos);

    // Names that would break a hand-made query come back whole, line feeds and arrow included.
    for (const char* name : {"R&D = #1 + \u00c5ngstr\u00f6m", "Caf\u00e9 Lab", "a%20b?c=d&e"}) {
        SCOPED_TRACE(name);
        // The odd name goes into both the organization and the project, so it passes through the
        // subject and twice through the body.
        const ProjectInvitation odd = invitation(std::string(name) + " bench", AccessLevel::Write,
                                                 name);
        const std::optional<std::string> odd_link = webmail_compose_link(odd);
        ASSERT_TRUE(odd_link);
        const auto pairs = decoded_query(*odd_link);
        // An unescaped ampersand in a name would add a pair. The assertion also stops the test
        // before the fixed indexes below could run past the vector.
        ASSERT_EQ(pairs.size(), 5u);
        const std::vector<std::string> keys = {pairs[0].first, pairs[1].first, pairs[2].first,
                                               pairs[3].first, pairs[4].first};
        EXPECT_EQ(keys, (std::vector<std::string>{"view", "fs", "to", "su", "body"}));
        EXPECT_EQ(pairs[0].second, "cm");
        EXPECT_EQ(pairs[1].second, "1");
        EXPECT_EQ(pairs[2].second, "dana@example.test");
        EXPECT_EQ(pairs[3].second, "Invitation to " + std::string(name) + " in Morvel");
        EXPECT_EQ(pairs[4].second, invitation_message_text(odd));
    }

    // A host that is not a plain host name, or a text that is not UTF-8, forms no link.
    EXPECT_FALSE(webmail_compose_link(plain, ""));
    // In an address, the slash would end the host at "evil.example", so the mail host after it
    // would be mere path.
    EXPECT_FALSE(webmail_compose_link(plain, "evil.example/@mail.google.com"));
    // The byte 0xff never occurs in UTF-8; here it arrives through the organization's name, with
    // the default host.
    EXPECT_FALSE(webmail_compose_link(invitation(std::nullopt, std::nullopt, "bad\xff")));
}

TEST(InvitationShare, EmailButtonByTheAutomaticFlagAndTheDeliveryState) {
    using B = InvitationEmailButton;
    // These are the buttons when automatic e-mail is on: an unsent message can be sent and a
    // failed one retried, while queued, accepted and unknown states offer nothing.
    const std::map<EmailDelivery, B> automatic = {
        {EmailDelivery::NotConfigured, B::None}, {EmailDelivery::NotSent, B::SendEmail},
        {EmailDelivery::Queued, B::None},        {EmailDelivery::ProviderAccepted, B::None},
        {EmailDelivery::Failed, B::RetryEmail},  {EmailDelivery::Unrecognised, B::None},
    };
    for (const auto& [delivery, button] : automatic) {
        SCOPED_TRACE(static_cast<int>(delivery));
        EXPECT_EQ(invitation_email_button(true, delivery), button);
        // With automatic e-mail off, the delivery state makes no difference and the web-mail draft
        // is offered each time.
        EXPECT_EQ(invitation_email_button(false, delivery), B::DraftWebMail);
    }
    // NotConfigured and NotSent share one text, although with automatic e-mail on only NotSent has
    // a button.
    EXPECT_EQ(delivery_status_text(EmailDelivery::NotConfigured), "No email sent by Morvel");
    EXPECT_EQ(delivery_status_text(EmailDelivery::NotSent), "No email sent by Morvel");
    EXPECT_EQ(delivery_status_text(EmailDelivery::Queued), "Email queued");
    EXPECT_EQ(delivery_status_text(EmailDelivery::ProviderAccepted),
              "Email accepted by the mail provider");
    EXPECT_EQ(delivery_status_text(EmailDelivery::Failed), "Email delivery failed");
    EXPECT_EQ(delivery_status_text(EmailDelivery::Unrecognised), "Email status unavailable");
}

TEST(InvitationShare, EmailNoteByTheLoadedPage) {
    LoadedOrganizationInvitations loaded;
    loaded.organization_id = kAcme;
    // With no page loaded the service's e-mail setting is unknown, so the note promises no e-mail
    // and does not say that it is off.
    EXPECT_EQ(invite_email_note(nullptr), "Your teammate accepts the invitation in Account & Team.");
    loaded.email_enabled = true;
    EXPECT_EQ(invite_email_note(&loaded),
              "Morvel queues an email when you create an invitation. Your teammate accepts it in "
              "Account & Team.");
    // The same page is used again with just this flag changed, so the difference between the two
    // notes comes from it alone.
    loaded.email_enabled = false;
    EXPECT_EQ(invite_email_note(&loaded),
              "Automatic email is off for this service. Create the invitation, then share it "
              "below.");
}

}  // namespace
}  // namespace morvel::ui::testing
