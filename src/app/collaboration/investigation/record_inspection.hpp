// Record inspection: one loaded record of a remote view shown in full, a page at a time, with
// every character that would not show as itself written as an escape; and the raw line of a
// record, unescaped, for the clipboard. The work runs on the "morvel-record-inspection"
// worker.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/collaboration/investigation/investigation_scope.hpp"
#include "app/collaboration/investigation_error.hpp"
#include "domain/log/log_record.hpp"
#include "support/cancel_flag.hpp"

namespace morvel {

inline constexpr std::size_t kInspectionPageMaxBytes = 8192;
// A raw line longer than this may be a piece of a longer device line.
inline constexpr std::size_t kLargeRecordRawBytes = 65535;
inline constexpr char kRecordPageUnavailableText[] = "The requested record page is unavailable.";
inline constexpr char kRecordInspectionWorkerName[] = "morvel-record-inspection";

struct RecordInspectionRequest {
    enum class Form : std::uint8_t { Page, Copy };
    Form form = Form::Page;
    SharedInvestigationScope scope;
    SharedLogRecord record;  // a loaded record of the scope's window
    std::uint64_t page = 0;  // Page only, from 0

    static RecordInspectionRequest page_of(SharedInvestigationScope scope, SharedLogRecord record,
                                           std::uint64_t page) {
        return {Form::Page, std::move(scope), std::move(record), page};
    }
    static RecordInspectionRequest copy_of(SharedInvestigationScope scope, SharedLogRecord record) {
        return {Form::Copy, std::move(scope), std::move(record), 0};
    }
};

// One page of a record's projections, numbered across both: the message's pages first, then
// the raw line's.
struct InspectionPage {
    std::string page_text;  // at most 8,192 bytes, whole characters
    std::string time_text;
    SharedInvestigationScope scope;
    SharedLogRecord record;
    std::uint64_t page_index = 0;
    std::uint64_t page_count = 0;
    std::uint64_t first_raw_page = 0;
    bool is_raw_page = false;
    bool large_record = false;  // the raw line is longer than 65,535 bytes
    LogLevel level = LogLevel::Log;
};

using SharedInspectionPage = std::shared_ptr<const InspectionPage>;

// The raw line of a record for the clipboard, unescaped.
struct RecordCopyText {
    std::string text;
};

using InspectionAnswer = std::variant<SharedInspectionPage, RecordCopyText, InvestigationError>;

// Where a grapheme-extending (combining) character is written as its \u{hex} escape: anywhere
// in the text, or only as the text's first character (elsewhere it shows on its base).
enum class GraphemeExtendEscape : std::uint8_t { Everywhere, AtStart };

// The text with the seven short escapes \0 \t \n \r \" \' \\ and every other character that
// is not printable written as \u{hex}. Printable are the space and the letters, marks,
// numbers, punctuation and symbols; a Grapheme_Extend character (U+FF9E and U+FF9F excepted)
// counts as printable only where `extend` lets it show. A byte that is not part of valid
// UTF-8 counts as U+FFFD. Nothing once `cancel` is raised; it is checked before every
// character.
std::optional<std::string> escape_unprintable_text(std::string_view text,
                                                   GraphemeExtendEscape extend,
                                                   const CancelFlag& cancel);

// escape_unprintable_text with every Grapheme_Extend character escaped.
std::optional<std::string> project_record_text(std::string_view text, const CancelFlag& cancel);

// The byte ranges [begin, end) of the pages of a projected text: at most 8,192 bytes each,
// never ending inside a UTF-8 sequence; one empty range for an empty text.
std::vector<std::pair<std::size_t, std::size_t>> split_inspection_pages(std::string_view text);

// The body of the inspection worker: the requested page or the copy, or kind 19 when
// cancelled, or "The requested record page is unavailable." for a page past the last.
InspectionAnswer inspect_remote_record(const RecordInspectionRequest& request,
                                       const CancelFlag& cancel);

}  // namespace morvel
