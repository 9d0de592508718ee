/*
 * Decides from a record's level alone whether the toggles let it through; the query text plays no
 * part here.
 */
#include "app/session/search/record_filter.hpp"

namespace morvel {

bool record_passes_levels(const LogRecord& record, bool show_info, bool show_warn,
                          bool show_error) {
    switch (record.level) {
        case LogLevel::Error:
            return show_error;
        case LogLevel::Warn:
            return show_warn;
        case LogLevel::Info:
            return show_info;
        case LogLevel::Debug:
        case LogLevel::Verbose:
        case LogLevel::Log:
            return true;
    }
    // Reached only by a level value outside the cases above, which passes.
    return true;
}

}  // namespace morvel
