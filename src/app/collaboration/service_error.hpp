// ServiceError: the one failure of every collaboration request, a closed set of sixteen kinds,
// each with one fixed user text.
#pragma once

#include <cstdint>
#include <string>

namespace morvel {

struct ServiceError {
    // The tag values are fixed: the presence and investigation errors extend this tag space
    // from 16 upward.
    enum class Kind : std::uint16_t {
        Message = 0,         // carries its own sentence
        SignInRequired = 1,  // HTTP 401, or no usable access token or no service
        AccessDenied = 2,    // HTTP 403
        Unavailable = 3,     // HTTP 404
        Conflict = 4,        // HTTP 409
        StorageQuota = 5,    // HTTP 429 "quota_exceeded"
        StoredLogLimit = 6,  // HTTP 429 "recording_quota_exceeded"
        LiveShareLimit = 7,  // HTTP 429 "live_share_quota_exceeded", or the recipient guard
        StillFinishing = 8,  // a request of the same kind is still running
        Cancelled = 9,
        TimedOut = 10,
        Unreachable = 11,
        HttpStatus = 12,    // shows `status`
        Invalid = 13,       // carries its own sentence
        LocalStorage = 14,  // carries its own sentence
        WorkerStopped = 15,
    };

    Kind kind = Kind::WorkerStopped;
    // The HTTP status. Shown only for HttpStatus; the reply reader also keeps the status that
    // produced SignInRequired to LiveShareLimit.
    std::uint16_t status = 0;
    // The sentence of Message, Invalid and LocalStorage; empty for every other kind.
    std::string text;

    static ServiceError of(Kind kind, std::uint16_t status = 0) { return {kind, status, {}}; }
    static ServiceError message(std::string text) { return {Kind::Message, 0, std::move(text)}; }
    static ServiceError invalid(std::string text) { return {Kind::Invalid, 0, std::move(text)}; }
    static ServiceError local_storage(std::string text) {
        return {Kind::LocalStorage, 0, std::move(text)};
    }
    static ServiceError http_status(std::uint16_t status) { return {Kind::HttpStatus, status, {}}; }

    std::uint16_t tag() const { return static_cast<std::uint16_t>(kind); }

    // Equal kinds, and for the kinds that carry something, equal payloads.
    friend bool operator==(const ServiceError& a, const ServiceError& b);
};

// The error's user text.
std::string format_service_error(const ServiceError& error);

}  // namespace morvel
