// Feeds any input to every reader of collaboration replies, each reading the input as a whole
// reply. None may crash; every refusal carries a message; a Failure body is also read from
// the same bytes cut at its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/wire/decimal_coordinate.hpp"
#include "app/wire/deployment_mode.hpp"
#include "app/wire/failure.hpp"
#include "app/wire/filters.hpp"
#include "app/wire/invitation_values.hpp"
#include "app/wire/resource_id_reader.hpp"
#include "app/wire/server_limits.hpp"
#include "app/wire/wire_lists.hpp"
#include "app/wire/wire_value.hpp"
#include "fuzz_counters.hpp"

namespace {

bool accepted_any = false;

template <class F>
void feed(std::string_view bytes, F reader) {
    auto read = morvel::decode_wire_reply(bytes, reader);
    if (!read.ok()) {
        if (read.error().message.empty())
            std::abort();
        return;
    }
    accepted_any = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvel;
    if (size > 2 * 1024 * 1024)
        return 0;
    fuzz_counters::input();
    accepted_any = false;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    auto failure = decode_failure_body(bytes);
    if (failure.ok()) {
        accepted_any = true;
        (void)failure_code_meaning(failure->code);
    } else if (failure.error().message.empty()) {
        std::abort();
    }
    feed(bytes, deserialize_server_limits);
    feed(bytes, deserialize_filters);
    feed(bytes, deserialize_byte_list);
    feed(bytes, deserialize_level_list);
    feed(bytes, deserialize_access_level);
    feed(bytes, deserialize_email_delivery);
    feed(bytes, deserialize_invitation_status);
    feed(bytes, deserialize_deployment_mode);
    feed(bytes, deserialize_resource_id);
    feed(bytes, deserialize_optional_decimal_coordinate);
    feed(bytes, [](WireReader& r) { return deserialize_wire_list(r, deserialize_server_limits); });

    // A generic value read from the input must give the same answers as the cursor readers.
    auto value = decode_wire_reply(bytes, deserialize_wire_value);
    if (value.ok()) {
        const WireValue copy = *value;
        if (!(copy == *value))
            std::abort();
        const bool id_at_cursor = decode_wire_reply(bytes, deserialize_resource_id).ok();
        if (deserialize_resource_id_from_value(value->root()).ok() != id_at_cursor)
            std::abort();
        const bool coordinate_at_cursor =
            decode_wire_reply(bytes, deserialize_decimal_coordinate).ok();
        if (deserialize_decimal_coordinate_from_value(value->root()).ok() != coordinate_at_cursor)
            std::abort();
    } else if (value.error().message.empty()) {
        std::abort();
    }
    if (accepted_any)
        fuzz_counters::deep();
    return 0;
}
