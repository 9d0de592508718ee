/*
 * Turns a refusal kind into the operator's wording through one table indexed by the enum's value.
 * session_refusal_notice joins the title and the sentence into an error notice without a wait, so
 * a notice that should end with a passing state needs its wait set afterwards. notice_read and
 * is_close_wait are plain tests that change nothing.
 */
#include "app/session/monitors/session_refusal.hpp"

#include <array>
#include <cstddef>

namespace morvel {

namespace {

// Views of string literals, which live as long as the program; session_refusal_title can therefore
// return one without copying.
struct RefusalTexts {
    std::string_view title;
    std::string_view text;
};

// In the order of SessionRefusalKind. PortOwned's text is built around the owner's id.
constexpr std::array<RefusalTexts, 13> kRefusalTexts{{
    {"Session unavailable", "The addressed session no longer exists."},
    {"Monitor limit reached",
     "Session limit reached. Close a finished session before adding another."},
    {"Session IDs exhausted",
     "Session identifiers exhausted. Existing evidence remains retained; save and restart "
     "Morvel."},
    {"Close requests exhausted",
     "Close request identifiers exhausted. Existing sessions remain open."},
    {"Window closing", "Keep the application open before starting another operation."},
    {"Session closing", "Keep this session open before starting another operation."},
    {"Last monitor open", "The last monitor stays open. Close the window to exit Morvel."},
    {"Loading monitor settings",
     "Monitor settings are loading. Try again when the first monitor opens."},
    {"Device connection pending",
     "Device auto-detect is opening this port. Wait for the connection attempt to finish."},
    {"Port already in use", ""},
    {"Command destination changed",
     "The command destination changed. Review the current connection and send again."},
    {"Close request expired", "This close decision is no longer current."},
    {"Action unavailable",
     "The addressed session could not accept the operation; review its status."},
}};

const RefusalTexts& texts_of(SessionRefusalKind kind) {
    // The enum's value is the row: PortOwned is 9 and picks the tenth entry. A value past the
    // table falls back to the last row, the wording of Rejected. A kind inserted in the enum needs
    // its row at the same place, or the later kinds get their neighbour's text.
    auto index = static_cast<std::size_t>(kind);
    return kRefusalTexts[index < kRefusalTexts.size() ? index : kRefusalTexts.size() - 1];
}

}  // namespace

std::string_view session_refusal_title(const SessionRefusal& refusal) {
    return texts_of(refusal.kind).title;
}

std::string fmt_session_refusal(const SessionRefusal& refusal) {
    // Comes before the lookup because this kind's row has an empty text; its title still comes
    // from the table.
    if (refusal.kind == SessionRefusalKind::PortOwned) {
        return "This endpoint is still owned by session " + std::to_string(refusal.owner_id) +
               ". Disconnect and finish its capture first.";
    }
    return std::string(texts_of(refusal.kind).text);
}

bool notice_read(const SessionNotice& notice, platform::MonotonicTime now) {
    // drawn is tested first because drawn_at holds no real time until then. The bound is
    // inclusive: a notice drawn at 10 s counts as read from 14 s.
    return notice.drawn && now - notice.drawn_at >= kNoticeReadingTime;
}

SessionNotice session_refusal_notice(const SessionRefusal& refusal) {
    return {fmt_session_refusal(refusal), std::string(session_refusal_title(refusal)), true};
}

bool is_close_wait(WaitedState state) {
    return state == WaitedState::WindowClose || state == WaitedState::MonitorClose;
}

}  // namespace morvel
