// SessionRefusal: why the monitor set refused an action, each kind with a short title and a
// full sentence; and SessionNotice, the notice through which refusals and failures reach the
// operator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvel {

enum class SessionRefusalKind : std::uint8_t {
    Missing,
    LimitReached,
    SessionIdsExhausted,
    CloseIdsExhausted,
    WindowClosing,
    SessionClosing,
    LastMonitor,
    SettingsLoading,
    AutoDetectOpening,
    PortOwned,
    DestinationChanged,
    CloseDecisionStale,
    Rejected,
};

struct SessionRefusal {
    SessionRefusalKind kind = SessionRefusalKind::Rejected;
    // The monitor that holds the port; PortOwned only.
    std::uint64_t owner_id = 0;

    static SessionRefusal of(SessionRefusalKind kind) { return {kind, 0}; }
    static SessionRefusal port_owned(std::uint64_t owner) {
        return {SessionRefusalKind::PortOwned, owner};
    }
    friend bool operator==(const SessionRefusal&, const SessionRefusal&) = default;
};

// The short title of the refusal, shown as the notice's title.
std::string_view session_refusal_title(const SessionRefusal& refusal);

// The full sentence of the refusal, shown as the notice's text.
std::string fmt_session_refusal(const SessionRefusal& refusal);

// A notice of the monitor set or of one monitor. A new notice replaces the previous one.
struct SessionNotice {
    std::string text;
    std::string title;
    bool is_error = true;

    friend bool operator==(const SessionNotice&, const SessionNotice&) = default;
};

SessionNotice session_refusal_notice(const SessionRefusal& refusal);

}  // namespace morvel
