// The names shown for people: the identifier rule at its length and character-class edges,
// the unnamed principal's label, member_label's order of rules and principal_display_label.
#include "ui/collaboration/shown_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvel::ui {
namespace {

// Counts pieces and not bytes, so the multi-byte cases below can state their length in characters.
std::string repeat_text(std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// Two rules replace a text: 20 or more characters made up solely of hex digits and hyphens, or
// more than 80 characters of any kind. One "g", space or accented letter among 20 is enough to
// escape the first. For the second, 69 + 11 = 80 characters stay and 69 + 12 = 81 go, counted in
// characters even where they take 160 bytes.
TEST(ShownNames, IdentifierLikeOrOverlongTextsGiveWayToTheFallback) {
    const struct {
        const char* name;
        std::string text;
        bool replaced;
    } cases[] = {
        {"19 hex digits", repeat_text("a", 19), false},
        {"20 hex digits", repeat_text("a", 20), true},
        {"21 hex digits", repeat_text("f", 21), true},
        {"upper-case hex", repeat_text("ABCDEF", 4), true},
        {"hex and hyphens", "123e4567-e89b-12d3-a456-426614174000", true},
        {"hyphens only", repeat_text("-", 20), true},
        {"20 with a letter beyond f", repeat_text("a", 19) + "g", false},
        {"20 with a space", repeat_text("a", 19) + " ", false},
        {"20 with a multi-byte character", repeat_text("a", 19) + "\u00e9", false},
        {"80 characters", repeat_text("x", 69) + "@example.or", false},
        {"81 characters", repeat_text("x", 69) + "@example.org", true},
        {"80 two-byte characters (160 bytes)", repeat_text("\u00e9", 80), false},
        {"81 two-byte characters", repeat_text("\u00e9", 81), true},
        {"80 three-byte characters", repeat_text("\u6f22", 80), false},
        {"empty", "", false},
        {"a name", "Ada Lovelace", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(looks_like_identifier(c.text), c.replaced);
        // A text that is kept comes back unchanged, the empty one included: the fallback stands in
        // for identifiers and overlong names, not for missing ones.
        EXPECT_EQ(shown_name(c.text, kTeamMemberName),
                  c.replaced ? std::string(kTeamMemberName) : c.text);
    }
}

// Texts of eight characters or fewer are shown whole, and an empty id leaves just the prefix with
// its trailing space. The tail is counted in characters: eight two-byte letters are 16 bytes, and
// all eight must survive.
TEST(ShownNames, UnnamedPrincipalShowsTheLastEightCharacters) {
    EXPECT_EQ(unnamed_principal_label("0123456789abcdef0123456789abcdef"),
              "Member \u00b7 89abcdef");
    EXPECT_EQ(unnamed_principal_label("12345678"), "Member \u00b7 12345678");
    EXPECT_EQ(unnamed_principal_label("abc"), "Member \u00b7 abc");
    EXPECT_EQ(unnamed_principal_label(""), "Member \u00b7 ");
    // Never half a character.
    EXPECT_EQ(unnamed_principal_label("xx" + repeat_text("\u00e9", 8)),
              "Member \u00b7 " + repeat_text("\u00e9", 8));
}

// The two ids end in 89abcdef and 76543210, so the tail in an expected label tells which of the
// two people it came from.
constexpr char kMe[] = "0123456789abcdef0123456789abcdef";
constexpr char kOther[] = "fedcba9876543210fedcba9876543210";
// Thirty-two hex digits count as an identifier, so this subject is never shown and the label has
// to come from a later rule.
const std::string kHexSubject = repeat_text("a", 32);

// The default issuer is the one of the signed-in person below. A case that needs a stranger with
// the same id and subject passes another issuer.
OrganizationMember member(std::string id, std::optional<std::string> email, std::string subject,
                          std::string issuer = "https://id.example") {
    OrganizationMember m;
    m.principal_id = std::move(id);
    m.email = std::move(email);
    m.issuer = std::move(issuer);
    m.subject = std::move(subject);
    m.active = true;
    return m;
}

// The order is: the signed-in person's own display name, then own e-mail, then the name the
// service lists, then a readable subject, and last "Your account" or the id's tail. An overlong
// service name does not fall through to the subject: "ada" is readable, yet the label is "Team
// member". Being oneself takes the issuer as well, so the same id and subject under another issuer
// gets the tail.
TEST(ShownNames, MemberLabelTakesTheFirstRuleThatApplies) {
    const SignedInPerson me{kMe, "https://id.example", kHexSubject};
    const SignedInAccountNames both{"me@example.org", "Me Myself"};
    const SignedInAccountNames email_only{"me@example.org", std::nullopt};
    const SignedInAccountNames none{};
    const struct {
        const char* name;
        const SignedInAccountNames* names;
        OrganizationMember member;
        std::string label;
    } cases[] = {
        {"own display name", &both, member(kMe, "listed@example.org", kHexSubject), "Me Myself"},
        {"own e-mail", &email_only, member(kMe, std::nullopt, kHexSubject), "me@example.org"},
        {"own names but another issuer", &both,
         member(kMe, std::nullopt, kHexSubject, "https://other.example"), "Member \u00b7 89abcdef"},
        {"the service's name", nullptr, member(kOther, "ada@example.org", "ada"),
         "ada@example.org"},
        {"an overlong service name", nullptr, member(kOther, repeat_text("x", 81), "ada"),
         "Team member"},
        {"own overlong service name", &none, member(kMe, repeat_text("x", 81), kHexSubject),
         "Your account"},
        {"19-character hex subject", nullptr, member(kOther, std::nullopt, repeat_text("a", 19)),
         repeat_text("a", 19)},
        {"20-character hex subject", nullptr, member(kOther, std::nullopt, repeat_text("a", 20)),
         "Member \u00b7 76543210"},
        {"readable subject", nullptr, member(kOther, std::nullopt, "ada.lovelace"), "ada.lovelace"},
        {"81-character subject", nullptr, member(kOther, std::nullopt, repeat_text("g", 81)),
         "Member \u00b7 76543210"},
        {"empty subject", nullptr, member(kOther, std::nullopt, ""), "Member \u00b7 76543210"},
        {"signed-in user without names", &none, member(kMe, std::nullopt, kHexSubject),
         "Your account"},
        {"anyone else without names", &none, member(kOther, std::nullopt, kHexSubject),
         "Member \u00b7 76543210"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The signed-in person is passed in each case, so the rows about other people also show
        // that their labels do not borrow the own names or "Your account".
        EXPECT_EQ(member_label(&me, c.names, c.member), c.label);
    }
    // Nobody signed in: nobody is "Your account".
    EXPECT_EQ(member_label(nullptr, nullptr, member(kMe, std::nullopt, kHexSubject)),
              "Member \u00b7 89abcdef");
}

// The own id is answered with "You" before the members are looked at, although the list holds that
// person too. An id missing from the list falls back to its last eight characters.
TEST(ShownNames, PrincipalDisplayLabelIsYouThenTheMemberThenTheIdTail) {
    const std::vector<OrganizationMember> members = {member(kMe, std::nullopt, kHexSubject),
                                                     member(kOther, "ada@example.org", "ada")};
    PersonLabelContext context;
    context.own_principal_id = kMe;
    context.identity = SignedInPerson{kMe, "https://id.example", kHexSubject};
    context.members = members;
    EXPECT_EQ(principal_display_label(context, kMe), "You");
    EXPECT_EQ(principal_display_label(context, kOther), "ada@example.org");
    EXPECT_EQ(principal_display_label(context, "00000000000000000000000089abcdef"),
              "Member \u00b7 89abcdef");
    context.own_principal_id.reset();  // the account not read yet: a member like any other
    // The identity is still set, so the member is recognised as the signed-in person through the
    // member's own label, which has neither an e-mail nor a readable subject to show.
    EXPECT_EQ(principal_display_label(context, kMe), "Your account");
}

// A recording's people are named from the loaded members only while those are the current
// account's and of the recording's organization.
TEST(ShownNames, LoadedMembersNameARecordingsPeopleOnlyForItsOrganization) {
    const std::string acme(32, 'a');
    const std::string beta(32, 'b');
    const std::string bench(32, 'c');
    // Two things must hold together: the members belong to the current sign-in, and their scope
    // lies in the recording's organization. A project's scope counts through its organization, so
    // the bench project of acme is enough.
    struct Case {
        bool current;
        std::optional<AdministrationScope> scope;
        bool named;
    } cases[] = {
        {true, AdministrationScope::organization(acme), true},
        {true, AdministrationScope::project(acme, bench), true},
        {false, AdministrationScope::organization(acme), false},  // another sign-in's data
        {true, AdministrationScope::organization(beta), false},   // another organization
        {true, std::nullopt, false},
    };
    // The failure message looks into the scope just when there is one, as the last case has none.
    for (const Case& c : cases)
        EXPECT_EQ(loaded_members_name_organization(c.current, c.scope, acme), c.named)
            << c.current << " " << (c.scope ? c.scope->organization_id : "none");
}

}  // namespace
}  // namespace morvel::ui
