// InvestigationError: the failure of the remote view's investigation work (loaded-record
// filter, record inspection, filtered text export). Tags 0 to 15 are service errors of the same
// tag; the tags from 16 extend them.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "app/collaboration/service_error.hpp"

namespace morvel {

struct InvestigationError {
    enum class Kind : std::uint16_t {
        DownloadPermissionRequired = 16,  // an export without the download grant
        SelectionExpired = 17,            // the account or remote view of the selection is gone
        NoMatchingRecords = 18,           // the filter matches none of the loaded records
        Cancelled = 19,
        WorkerStopped = 20,  // the worker ended without an answer
        Message = 21,        // a refusal or invalid data, with its own sentence
        FileSystem = 22,     // a file system failure, with its own sentence
    };
    struct Own {
        Kind kind = Kind::WorkerStopped;
        std::string text;  // Message and FileSystem only
        friend bool operator==(const Own&, const Own&) = default;
    };

    std::variant<ServiceError, Own> value;

    static InvestigationError service(ServiceError error) { return {std::move(error)}; }
    static InvestigationError of(Kind kind) { return {Own{kind, {}}}; }
    static InvestigationError message(std::string text) {
        return {Own{Kind::Message, std::move(text)}};
    }
    static InvestigationError file_system(std::string text) {
        return {Own{Kind::FileSystem, std::move(text)}};
    }

    std::uint16_t tag() const;
    friend bool operator==(const InvestigationError&, const InvestigationError&) = default;
};

// The error's user text.
std::string format_investigation_error(const InvestigationError& error);

}  // namespace morvel
