// A monitor set for tests: a fixed monotonic clock and an environment of the test's choosing.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "app/session/monitors/monitor_set.hpp"
#include "platform/clock.hpp"

namespace morvel {

// A notice as a failed expectation prints it.
inline void PrintTo(const SessionNotice& notice, std::ostream* os) {
    *os << "{\"" << notice.title << "\", \"" << notice.text << "\"";
    if (notice.wait) {
        *os << ", waits on state " << static_cast<int>(notice.wait->state) << " of monitor "
            << notice.wait->monitor_id;
        if (!notice.wait->port_name.empty())
            *os << " port " << notice.wait->port_name;
    }
    *os << "}";
}

}  // namespace morvel

namespace morvel::testing {

inline platform::EnvironmentLookup fixed_environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) {
            return std::nullopt;
        }
        return it->second;
    };
}

struct MonitorSetFixture {
    platform::ManualClock clock{platform::WallTime{},
                                platform::MonotonicTime(std::chrono::seconds(500))};
    SessionManager manager;

    explicit MonitorSetFixture(std::map<std::string, std::string> environment = {
                                   {"HOME", "/home/op"}}) {
        manager.clock = &clock;
        manager.environment = fixed_environment(std::move(environment));
    }

    // The set after the monitor defaults arrived: monitor 1 open.
    MonitorSetFixture& opened(const MonitorDefaults& defaults = {}) {
        apply_monitor_defaults(manager, defaults);
        return *this;
    }

    MonitorSession& monitor(std::uint64_t id) {
        MonitorSession* found = find_monitor(manager, id);
        if (found == nullptr) {
            throw std::runtime_error("no monitor " + std::to_string(id));
        }
        return *found;
    }
};

inline SessionNotice notice(const char* title, const std::string& text) {
    return SessionNotice{text, title, true};
}

// A refusal that lasts while the state it waited on holds.
inline SessionNotice waiting_notice(const char* title, const std::string& text, NoticeWait wait) {
    return SessionNotice{text, title, true, std::move(wait)};
}

// The state of a port that `owner`'s capture holds.
inline NoticeWait port_owner(std::uint64_t owner, std::string port) {
    NoticeWait wait = NoticeWait::of(WaitedState::PortOwner, owner);
    wait.port_name = std::move(port);
    return wait;
}

}  // namespace morvel::testing
