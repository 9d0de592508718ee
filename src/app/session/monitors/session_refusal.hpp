// SessionRefusal: why the monitor set refused an action, each kind with a short title and a
// full sentence; and SessionNotice, the notice through which refusals and failures reach the
// operator.
#pragma once

#include <cstdint>
#include <optional>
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

// The close that a refusal waits on: the window's, or one monitor's.
struct RefusingClose {
    bool window = false;  // the window's close; else the close of `monitor_id`
    std::uint64_t monitor_id = 0;

    friend bool operator==(const RefusingClose&, const RefusingClose&) = default;
};

// A notice of the monitor set or of one monitor. A new notice replaces the previous one; a
// refusal because a close is under way also ends when that close is withdrawn or done.
struct SessionNotice {
    std::string text;
    std::string title;
    bool is_error = true;
    std::optional<RefusingClose> while_closing;

    friend bool operator==(const SessionNotice&, const SessionNotice&) = default;
};

SessionNotice session_refusal_notice(const SessionRefusal& refusal);

// The close behind a refusal of an action addressed to `addressed`: the window's for
// WindowClosing, the addressed monitor's for SessionClosing; nothing for the other kinds.
std::optional<RefusingClose> refusing_close(const SessionRefusal& refusal,
                                            std::optional<std::uint64_t> addressed);

}  // namespace morvel
