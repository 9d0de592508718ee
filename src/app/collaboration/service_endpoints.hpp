// The ready-made service operations that several workers share: each is one request form of
// the transport with a fixed method, its path segments under v1, its query pairs, the statuses
// it accepts and the record its reply is decoded into. An operation that only one worker uses
// lives with that worker and follows the same rules; an operation that a second worker needs
// moves here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/collaboration/administration_scope.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/wire/administration/administration_items.hpp"
#include "app/wire/administration/administration_records.hpp"
#include "app/wire/chunk.hpp"
#include "app/wire/live/live_sharing_records.hpp"
#include "app/wire/presence/presence_records.hpp"
#include "app/wire/principal.hpp"
#include "app/wire/recording.hpp"

namespace morvel {

// GET v1/recordings/{recording}; 200 only.
Result<Recording, ServiceError> fetch_recording(const ServiceCall& call,
                                                std::string_view recording_id);

// GET v1/me; 200 only.
Result<Principal, ServiceError> fetch_principal(const ServiceCall& call);

// GET v1/downloads/{job}; 200 only.
Result<DownloadJob, ServiceError> fetch_download_job(const ServiceCall& call,
                                                     std::string_view job_id);

// GET v1/recordings/{recording}/chunks with the caller's pairs in the caller's order; 200 only.
Result<ChunkPage, ServiceError> fetch_chunk_page(const ServiceCall& call,
                                                 std::string_view recording_id,
                                                 const ServiceQuery& query);

// GET of the five segments the caller gives (v1/recordings/{recording}/chunks/{ordinal} or
// v1/downloads/{job}/parts/{n}), no query; 200 only.
Result<Chunk, ServiceError> fetch_chunk(const ServiceCall& call,
                                        const std::array<std::string, 5>& segments);

// GET of the segments the caller gives (an administration list or scope path); without a
// cursor the URL has no query at all, with one it has the single pair after=<cursor>; 200 only.
Result<WirePage, ServiceError> fetch_administration_page(const ServiceCall& call,
                                                         const ServicePath& segments,
                                                         const std::optional<std::string>& after);

// The query of a paged list: nothing without a cursor, else the single pair after=<cursor>.
ServiceQuery cursor_query(const std::optional<std::string>& after);

// GET of the segments the caller gives (v1/me/invitations or
// v1/organizations/{organization}/invitations) with the cursor query; 200 only.
Result<ProjectInvitationsPage, ServiceError> fetch_project_invitations_page(
    const ServiceCall& call, const ServicePath& segments, const std::optional<std::string>& after);

// POST or DELETE without a body whose only success is 204 No Content; the cancel flag is
// checked again once the status has arrived, and every other status (a 200 or 429 among
// them) is its bodiless status error.
Result<void, ServiceError> send_no_content_request(const ServiceCall& call, ServiceMethod method,
                                                   const ServicePath& path);

// POST v1/recordings/{recording}/downloads without a body; 200 or 201.
Result<DownloadJob, ServiceError> request_download_job(const ServiceCall& call,
                                                       std::string_view recording_id);

// A JSON body sent with POST or PUT to the caller's path (the recording's presence path to
// join or renew, its presenter path to acquire or update); 200 or 201. Another method is
// refused before anything is sent.
Result<Lease, ServiceError> send_lease_request(const ServiceCall& call, ServiceMethod method,
                                               const ServicePath& path, const nlohmann::json& body);
Result<Presenter, ServiceError> send_presenter_request(const ServiceCall& call,
                                                       ServiceMethod method,
                                                       const ServicePath& path,
                                                       const nlohmann::json& body);

// The reply readers of the body-less operations and of the workers' own requests; the caller
// says whether a 201 is success.
Result<DownloadJob, ServiceError> read_download_job_response(const ServiceCall& call,
                                                             platform::HttpReply& reply,
                                                             bool accept_created);
Result<Recording, ServiceError> read_recording_response(const ServiceCall& call,
                                                        platform::HttpReply& reply,
                                                        bool accept_created);
// A live invitation: 201 accepted after an answer, not after the GET of one invitation.
Result<LiveInvitation, ServiceError> read_invitation_response(const ServiceCall& call,
                                                              platform::HttpReply& reply,
                                                              bool accept_created);

// An organization in reply to a team request (a 201 is always success).
Result<Organization, ServiceError> read_organization_response(const ServiceCall& call,
                                                              platform::HttpReply& reply);

// The four path segments of an administration scope, the identifier borrowed from `scope`:
// v1/organizations/{organization}/members, v1/projects/{project}/grants,
// v1/recordings/{recording}/grants or v1/recordings/{recording}/presenter-grants.
std::array<std::string_view, 4> grant_target_path_segments(const AdministrationScope& scope);

}  // namespace morvel
