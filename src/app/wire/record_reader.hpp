// Reading a record into its struct: the struct starts from its defaults, `read_field(record,
// slot)` reads the value of the declared key at `slot` into it, and nothing of a refused
// record is returned.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/wire/wire_reader.hpp"

namespace morvel {

template <class T, class F>
WireRead<T> read_wire_struct(WireReader& reader, const WireRecordShape& shape, F&& read_field) {
    T record{};
    auto read =
        read_wire_record(reader, shape, [&](std::size_t slot) { return read_field(record, slot); });
    if (!read) {
        return err(std::move(read).error());
    }
    return record;
}

// A whole reply body as one such record.
template <class T, class F>
WireRead<T> decode_wire_struct(std::string_view body, const WireRecordShape& shape,
                               F&& read_field) {
    return decode_wire_reply(body, [&](WireReader& reader) {
        return read_wire_struct<T>(reader, shape, [&](T& record, std::size_t slot) {
            return read_field(reader, record, slot);
        });
    });
}

// JSON null as none; any other value read by `read(reader)`.
template <class F>
auto read_wire_nullable(WireReader& reader, F&& read) -> WireRead<
    std::optional<typename WireReadValue<std::invoke_result_t<F&, WireReader&>>::type>> {
    using T = typename WireReadValue<std::invoke_result_t<F&, WireReader&>>::type;
    if (reader.cursor().peek() == JsonEvent::Null) {
        reader.cursor().next();
        return std::optional<T>();
    }
    auto value = read(reader);
    if (!value) {
        return err(std::move(value).error());
    }
    return std::optional<T>(std::move(value).value());
}

}  // namespace morvel
