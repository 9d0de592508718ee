// ServiceError: the one failure of every collaboration request, a closed set of sixteen kinds,
// each with one fixed user text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/text_writer.hpp"

namespace morvel {

// A sentence that lives for the whole run: made only from a text known when the program is
// built, so errors that carry one can be copied freely.
class FixedText {
  public:
    constexpr FixedText() = default;
    template <std::size_t N>
    consteval FixedText(const char (&text)[N]) : text_(text, N - 1) {}
    consteval FixedText(std::string_view text) : text_(text) {}

    constexpr std::string_view view() const { return text_; }
    friend constexpr bool operator==(FixedText a, FixedText b) { return a.text_ == b.text_; }

  private:
    std::string_view text_;
};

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
    FixedText text;

    static constexpr ServiceError of(Kind kind, std::uint16_t status = 0) {
        return {kind, status, {}};
    }
    static constexpr ServiceError message(FixedText text) { return {Kind::Message, 0, text}; }
    static constexpr ServiceError invalid(FixedText text) { return {Kind::Invalid, 0, text}; }
    static constexpr ServiceError local_storage(FixedText text) {
        return {Kind::LocalStorage, 0, text};
    }
    static constexpr ServiceError http_status(std::uint16_t status) {
        return {Kind::HttpStatus, status, {}};
    }

    std::uint16_t tag() const { return static_cast<std::uint16_t>(kind); }

    // Equal kinds, and for the kinds that carry something, equal payloads.
    friend bool operator==(const ServiceError& a, const ServiceError& b);
};

// Writes the error's user text and nothing else; false when the writer failed.
bool format_service_error(const ServiceError& error, const TextWriter& write);

// The error's user text.
std::string format_service_error(const ServiceError& error);

}  // namespace morvel
