// The ready-made service operations that several workers share: each is one request form of
// the transport with a fixed method, its path segments under v1, its query pairs, the statuses
// it accepts and the record its reply is decoded into. An operation that only one worker uses
// lives with that worker and follows the same rules; an operation that a second worker needs
// moves here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "app/collaboration/administration_scope.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/wire/chunk.hpp"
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

// POST v1/recordings/{recording}/downloads without a body; 200 or 201.
Result<DownloadJob, ServiceError> request_download_job(const ServiceCall& call,
                                                       std::string_view recording_id);

// The reply readers of the body-less operations and of the workers' own requests; the caller
// says whether a 201 is success.
Result<DownloadJob, ServiceError> read_download_job_response(const ServiceCall& call,
                                                             platform::HttpReply& reply,
                                                             bool accept_created);
Result<Recording, ServiceError> read_recording_response(const ServiceCall& call,
                                                        platform::HttpReply& reply,
                                                        bool accept_created);

// The four path segments of an administration scope, the identifier borrowed from `scope`:
// v1/organizations/{organization}/members, v1/projects/{project}/grants,
// v1/recordings/{recording}/grants or v1/recordings/{recording}/presenter-grants.
std::array<std::string_view, 4> grant_target_path_segments(const AdministrationScope& scope);

}  // namespace morvel
