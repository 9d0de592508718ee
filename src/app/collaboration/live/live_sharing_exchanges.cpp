/*
 * Performs the HTTP exchanges of live sharing and holds the rules their replies must meet. An
 * exchange builds its path, sends, decodes, runs the matching check and only then moves the value
 * out; the first failure ends it with that step's error. The checks work on decoded values alone
 * and share no state. Reading one received invitation differs: its decoded reply goes back
 * unchecked, and check_reread_invitation compares it with a stored copy.
 */
#include "app/collaboration/live/live_sharing_exchanges.hpp"

#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/collaboration/recording_metadata.hpp"
#include "app/collaboration/service_endpoints.hpp"
#include "app/collaboration/service_json_request.hpp"
#include "support/text_rules.hpp"

namespace morvel {

namespace {

using Kind = ServiceError::Kind;

// Fits the checks that return no value; check_reread_invitation returns a bool and so builds the
// same error itself.
Result<void, ServiceError> invalid() {
    return err(kInvalidLiveSharingResponse);
}

// The rules every invitation of every reply obeys: never to its own sender, and names and
// titles that can be shown.
bool shown_invitation_valid(const LiveInvitation& invitation) {
    return invitation.sender_id != invitation.recipient_id &&
           is_bounded_display_text(invitation.sender_name, kLiveSharingNameChars) &&
           is_bounded_display_text(invitation.title, kLiveSharingTitleChars);
}

// The comparison is strict, so a repeated key fails as well as a misplaced one: a, b, b stops at
// the third entry. Lists of no or one entry pass without a comparison.
template <class Entry, class Key>
bool strictly_ascending(const std::vector<Entry>& entries, Key key) {
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (!(key(entries[i - 1]) < key(entries[i]))) {
            return false;
        }
    }
    return true;
}

// A page's cursor: none on an empty page, else none or the last entry's id.
bool cursor_at_end(const std::optional<ResourceId>& next_after, const ResourceId* last) {
    return !next_after || (last != nullptr && *next_after == *last);
}

// Shared by the reread and the answer, which appends its own last segment.
ServicePath invitation_path(std::string_view invitation_id) {
    return {"v1", "me", "live-invitations", std::string(invitation_id)};
}

}  // namespace

// Leaving the status out lets a stored invitation match its own echo after an answer has changed
// that status.
bool same_live_invitation(const LiveInvitation& a, const LiveInvitation& b) {
    return a.id == b.id && a.recording_id == b.recording_id &&
           a.organization_id == b.organization_id && a.project_id == b.project_id &&
           a.recipient_id == b.recipient_id && a.sender_id == b.sender_id;
}

Result<void, ServiceError> check_sent_invitations(const LiveInvitationsReply& reply,
                                                  const LiveInvitationSend& request) {
    // The set folds repeated recipients, so a request for a, a, b expects two invitations, not
    // three.
    std::set<ResourceId> uncovered(request.recipient_ids.begin(), request.recipient_ids.end());
    if (reply.invitations.size() != uncovered.size()) {
        return invalid();
    }
    for (const LiveInvitation& invitation : reply.invitations) {
        // The erase comes last and gives 1 only for a recipient that is asked for and not yet
        // covered. As the counts are equal, a loop that ends without a refusal has covered each
        // recipient exactly once.
        if (!shown_invitation_valid(invitation) || invitation.id != request.invitation_id ||
            invitation.organization_id != request.organization_id ||
            invitation.project_id != request.project_id ||
            invitation.recording_id != request.recording_id ||
            invitation.sender_id != request.sender_id ||
            uncovered.erase(invitation.recipient_id) != 1) {
            return invalid();
        }
    }
    return {};
}

Result<bool, ServiceError> check_reread_invitation(const LiveInvitation& reply,
                                                   const LiveInvitation& stored) {
    if (!shown_invitation_valid(reply) || !same_live_invitation(reply, stored)) {
        return err(kInvalidLiveSharingResponse);
    }
    // Another status is a valid reply and gives false, so a caller can tell an invitation that is
    // no longer accepted from a reply that broke the rules.
    return reply.status == InvitationStatus::Accepted;
}

Result<void, ServiceError> check_inbox(const Inbox& inbox, std::string_view principal_id) {
    const auto& invitations = inbox.invitations;
    if (invitations.size() > kLiveSharingPageEntries) {
        return invalid();
    }
    for (const LiveInvitation& invitation : invitations) {
        if (!shown_invitation_valid(invitation) || invitation.recipient_id != principal_id ||
            invitation.status != InvitationStatus::Pending) {
            return invalid();
        }
    }
    // The order is checked over the whole page, then the cursor against the last id. For ids a and
    // c, a cursor of c or none passes and b is refused. The address of back() is taken only when
    // the list has an entry.
    if (!strictly_ascending(invitations, [](const LiveInvitation& i) { return i.id; }) ||
        !cursor_at_end(inbox.next_after, invitations.empty() ? nullptr : &invitations.back().id)) {
        return invalid();
    }
    return {};
}

Result<void, ServiceError> check_answer_echo(const LiveInvitation& echo,
                                             const LiveInvitation& answered, bool accepted) {
    const InvitationStatus wanted =
        accepted ? InvitationStatus::Accepted : InvitationStatus::Declined;
    if (!shown_invitation_valid(echo) || !same_live_invitation(echo, answered) ||
        echo.status != wanted) {
        return invalid();
    }
    return {};
}

Result<void, ServiceError> check_accepted_recording(const Recording& recording,
                                                    const LiveInvitation& invitation) {
    // Runs first so that unusable metadata is reported with its own error instead of the general
    // live-sharing one.
    if (auto usable = validate_recording_metadata(recording); !usable) {
        return usable;
    }
    // Matching ids are not enough: the right recording is still refused when it is unrestricted or
    // the caller cannot view it.
    if (recording.id != invitation.recording_id || recording.project_id != invitation.project_id ||
        recording.organization_id != invitation.organization_id || !recording.restricted ||
        !recording.can_view) {
        return invalid();
    }
    return {};
}

Result<void, ServiceError> check_stream_members(const Members& page, std::string_view principal_id,
                                                const std::optional<ResourceId>& after) {
    const auto& members = page.members;
    if (members.size() > kLiveSharingPageEntries) {
        return invalid();
    }
    for (const StreamMember& member : members) {
        if (member.principal_id == principal_id ||
            !is_bounded_display_text(member.display_name, kLiveSharingNameChars)) {
            return invalid();
        }
    }
    // Since the ids ascend, comparing the sent cursor with the first member covers the whole page.
    // After cursor m, a page of n and p passes, while one that starts at m again is refused. An
    // empty page passes if it carries no next cursor.
    if (!strictly_ascending(members, [](const StreamMember& m) { return m.principal_id; }) ||
        (after && !members.empty() && !(*after < members.front().principal_id)) ||
        !cursor_at_end(page.next_after, members.empty() ? nullptr : &members.back().principal_id)) {
        return invalid();
    }
    return {};
}

Result<std::vector<LiveInvitation>, ServiceError> send_live_invitation_request(
    const ServiceCall& call, const LiveInvitationSend& request) {
    nlohmann::json body = nlohmann::json::object();
    body["recipient_ids"] = request.recipient_ids;
    auto reply = send_json_request(
        call, ServiceMethod::Put,
        {"v1", "recordings", request.recording_id, "live-invitations", request.invitation_id}, body,
        decode_live_invitations_reply);
    if (!reply) {
        return err(std::move(reply).error());
    }
    // The request is the yardstick here, so a well-formed reply about another share does not get
    // through.
    if (auto checked = check_sent_invitations(reply.value(), request); !checked) {
        return err(std::move(checked).error());
    }
    // The list is a member of the reply, so without the explicit move it would be copied.
    return std::move(reply.value().invitations);
}

Result<LiveInvitation, ServiceError> read_received_invitation(const ServiceCall& call,
                                                              std::string_view invitation_id) {
    return send_get_request(call, invitation_path(invitation_id), {}, decode_live_invitation);
}

Result<std::vector<LiveInvitation>, ServiceError> read_live_inbox(const ServiceCall& call,
                                                                  std::string_view principal_id) {
    auto inbox = send_get_request(call, {"v1", "me", "live-invitations"}, {}, decode_inbox);
    if (!inbox) {
        return err(std::move(inbox).error());
    }
    if (auto checked = check_inbox(inbox.value(), principal_id); !checked) {
        return err(std::move(checked).error());
    }
    return std::move(inbox.value().invitations);
}

Result<std::optional<Recording>, ServiceError> answer_live_invitation_request(
    const ServiceCall& call, const LiveInvitation& invitation, bool accept) {
    ServicePath path = invitation_path(invitation.id);
    path.emplace_back(accept ? "accept" : "decline");
    // Once this request is out, the service may have recorded the answer. An error from a later
    // step therefore does not show that the invitation is still pending.
    auto sent = send_bodyless_request(call, ServiceMethod::Post, path);
    if (!sent) {
        return err(std::move(sent).error());
    }
    auto echo = read_invitation_response(call, *sent.value(), true);
    if (!echo) {
        return err(std::move(echo).error());
    }
    if (auto checked = check_answer_echo(echo.value(), invitation, accept); !checked) {
        return err(std::move(checked).error());
    }
    // A decline succeeds with an empty optional, which keeps it apart from a failure and skips the
    // recording read.
    if (!accept) {
        return std::optional<Recording>();
    }
    // The id comes from the caller's invitation; the echo check has already shown that the echo
    // names the same recording.
    auto recording = fetch_recording(call, invitation.recording_id);
    if (!recording) {
        return err(std::move(recording).error());
    }
    if (auto checked = check_accepted_recording(recording.value(), invitation); !checked) {
        return err(std::move(checked).error());
    }
    return std::optional<Recording>(std::move(recording).value());
}

Result<Members, ServiceError> read_stream_members_page(const ServiceCall& call,
                                                       std::string_view project_id,
                                                       std::string_view principal_id,
                                                       const std::optional<ResourceId>& after) {
    ServiceQuery query;
    if (after) {
        query.emplace_back("after", *after);
    }
    auto page =
        send_get_request(call, {"v1", "projects", std::string(project_id), "stream-members"}, query,
                         decode_stream_members);
    if (!page) {
        return err(std::move(page).error());
    }
    // Passing the cursor along lets the check refuse a page that starts at or before the place
    // already reached.
    if (auto checked = check_stream_members(page.value(), principal_id, after); !checked) {
        return err(std::move(checked).error());
    }
    return std::move(page).value();
}

Result<void, ServiceError> delete_live_invitations(const ServiceCall& call,
                                                   std::string_view recording_id) {
    auto sent =
        send_bodyless_request(call, ServiceMethod::Delete,
                              {"v1", "recordings", std::string(recording_id), "live-invitations"});
    if (!sent) {
        return err(std::move(sent).error());
    }
    // Tested after the response arrives and before its status is read, so a cancelled call reports
    // Cancelled even if the service answered 204.
    if (is_cancelled(*call.cancel)) {
        return err(ServiceError::of(Kind::Cancelled));
    }
    const std::uint16_t status = sent.value()->status();
    switch (status) {
        case 204:
            return {};
        // Every status but 204 becomes an error, 200 included.
        default:
            return err(service_status_error(status));
    }
}

}  // namespace morvel
