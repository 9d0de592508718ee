/*
 * Binds each shared operation to its path, query and decoder and leaves the exchange itself to the
 * transport. Operations with a reply hand over a decoder, and the reply readers take a reply that
 * a caller has already received. The sender for 204 replies has no record to decode, so it judges
 * the status itself. Nothing is kept between calls: address, client, token and cancel flag all
 * travel in the ServiceCall.
 */
#include "app/collaboration/service_endpoints.hpp"
#include "app/collaboration/service_json_request.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace morvel {

Result<Recording, ServiceError> fetch_recording(const ServiceCall& call,
                                                std::string_view recording_id) {
    // The identifier goes in raw, because build_service_url percent-encodes each segment.
    return send_get_request(call, {"v1", "recordings", std::string(recording_id)}, {},
                            decode_recording);
}

Result<Principal, ServiceError> fetch_principal(const ServiceCall& call) {
    return send_get_request(call, {"v1", "me"}, {}, decode_principal);
}

Result<DownloadJob, ServiceError> fetch_download_job(const ServiceCall& call,
                                                     std::string_view job_id) {
    return send_get_request(call, {"v1", "downloads", std::string(job_id)}, {},
                            decode_download_job);
}

Result<ChunkPage, ServiceError> fetch_chunk_page(const ServiceCall& call,
                                                 std::string_view recording_id,
                                                 const ServiceQuery& query) {
    return send_get_request(call, {"v1", "recordings", std::string(recording_id), "chunks"}, query,
                            decode_chunk_page);
}

Result<Chunk, ServiceError> fetch_chunk(const ServiceCall& call,
                                        const std::array<std::string, 5>& segments) {
    // The array type fixes the count at five; the segments are copied into the path in the order
    // given.
    return send_get_request(call, ServicePath(segments.begin(), segments.end()), {}, decode_chunk);
}

// Whether the optional is set decides, not its content: an empty cursor still yields an `after`
// pair. The value stays unencoded here, since build_service_url form-encodes the whole query.
ServiceQuery cursor_query(const std::optional<std::string>& after) {
    ServiceQuery query;
    if (after)
        query.emplace_back("after", *after);
    return query;
}

Result<WirePage, ServiceError> fetch_administration_page(const ServiceCall& call,
                                                         const ServicePath& segments,
                                                         const std::optional<std::string>& after) {
    return send_get_request(call, segments, cursor_query(after), decode_wire_page);
}

Result<ProjectInvitationsPage, ServiceError> fetch_project_invitations_page(
    const ServiceCall& call, const ServicePath& segments, const std::optional<std::string>& after) {
    return send_get_request(call, segments, cursor_query(after), decode_project_invitations_page);
}

// The reply body is never read here, so a 429 stays a plain HttpStatus error and cannot become one
// of the quota kinds.
Result<void, ServiceError> send_no_content_request(const ServiceCall& call, ServiceMethod method,
                                                   const ServicePath& path) {
    auto sent = send_bodyless_request(call, method, path);
    if (!sent)
        return err(std::move(sent).error());
    // Cancellation wins over the status, even over a 204. A caller that gets Cancelled therefore
    // cannot conclude that the service left the resource unchanged.
    if (is_cancelled(*call.cancel))
        return err(ServiceError::of(ServiceError::Kind::Cancelled));
    const std::uint16_t status = sent.value()->status();
    // The test is for 204 alone: a 200 comes back as HttpStatus 200, a 404 as Unavailable.
    if (status != 204)
        return err(service_status_error(status));
    return {};
}

Result<DownloadJob, ServiceError> request_download_job(const ServiceCall& call,
                                                       std::string_view recording_id) {
    auto reply = send_bodyless_request(
        call, ServiceMethod::Post, {"v1", "recordings", std::string(recording_id), "downloads"});
    if (!reply)
        return err(std::move(reply).error());
    // The reply object is owned by the local result and only borrowed by the reader, so it has to
    // stay alive until the decoded job is returned.
    return read_download_job_response(call, *reply.value(), true);
}

// The reply stays the caller's. With accept_created false, a 201 is an error like any other
// unexpected status.
Result<DownloadJob, ServiceError> read_download_job_response(const ServiceCall& call,
                                                             platform::HttpReply& reply,
                                                             bool accept_created) {
    return read_service_reply(call, reply, accept_created, decode_download_job);
}

Result<Recording, ServiceError> read_recording_response(const ServiceCall& call,
                                                        platform::HttpReply& reply,
                                                        bool accept_created) {
    return read_service_reply(call, reply, accept_created, decode_recording);
}

Result<LiveInvitation, ServiceError> read_invitation_response(const ServiceCall& call,
                                                              platform::HttpReply& reply,
                                                              bool accept_created) {
    return read_service_reply(call, reply, accept_created, decode_live_invitation);
}

Result<Lease, ServiceError> send_lease_request(const ServiceCall& call, ServiceMethod method,
                                               const ServicePath& path,
                                               const nlohmann::json& body) {
    // send_json_request checks the cancel flag and the method before it encodes the body, so a
    // cancelled call costs no encoding. A body that the JSON library cannot write, such as a
    // string with invalid UTF-8, comes back as Invalid and is not sent.
    return send_json_request(call, method, path, body, decode_lease);
}

Result<Presenter, ServiceError> send_presenter_request(const ServiceCall& call,
                                                       ServiceMethod method,
                                                       const ServicePath& path,
                                                       const nlohmann::json& body) {
    return send_json_request(call, method, path, body, decode_presenter);
}

Result<Organization, ServiceError> read_organization_response(const ServiceCall& call,
                                                              platform::HttpReply& reply) {
    return read_service_reply(call, reply, true, decode_organization);
}

// The identifier is a view into `scope`, so the scope must outlive the array; passing a temporary
// leaves the third segment dangling once the full expression ends. The other segments are literals
// and live for the whole run.
std::array<std::string_view, 4> grant_target_path_segments(const AdministrationScope& scope) {
    switch (scope.kind) {
        case AdministrationScope::Kind::OrganizationMembers:
            return {"v1", "organizations", scope.organization_id, "members"};
        case AdministrationScope::Kind::ProjectGrants:
            return {"v1", "projects", scope.project_id, "grants"};
        case AdministrationScope::Kind::RecordingGrants:
            return {"v1", "recordings", scope.recording_id, "grants"};
        case AdministrationScope::Kind::RecordingPresenterGrants:
            return {"v1", "recordings", scope.recording_id, "presenter-grants"};
    }
    // Reached only when the kind matches none of the cases above; the result is then the same as
    // for organization members.
    return {"v1", "organizations", scope.organization_id, "members"};
}

}  // namespace morvel
