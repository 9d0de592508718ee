/*
 * Reads a presenter's filters at the reader's cursor, as the nested last field of a Presenter.
 */
#include "app/wire/presence/filters.hpp"

#include <array>

#include "app/wire/wire_lists.hpp"

namespace morvel {

namespace {
constexpr std::array<WireKey, 2> kFiltersKeys{{{"query", true}, {"levels", true}}};
constexpr WireRecordShape kFiltersShape{"Filters", kFiltersKeys, /*refuse_undeclared=*/true};
}  // namespace

WireRead<Filters> deserialize_filters(WireReader& reader) {
    Filters filters;
    auto read = read_wire_record(reader, kFiltersShape, [&](std::size_t slot) {
        if (slot == 0) {
            return wire_assign(read_wire_string(reader), filters.query);
        }
        return wire_assign(deserialize_level_list(reader), filters.levels);
    });
    // The local record may be half filled here, for example with a query but no levels, so a
    // failed read returns only the error.
    if (!read) {
        return err(std::move(read).error());
    }
    return filters;
}

}  // namespace morvel
