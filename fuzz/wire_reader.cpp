// Feeds any input to every reader of collaboration replies, each reading the input as a whole
// reply. None may crash; every refusal carries a message; a Failure body is also read from
// the same bytes cut at its bound. A reply is read to its last byte, and JSON holds no raw NUL
// byte anywhere, so no accepted reply holds one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/collaboration/administration/administration_events.hpp"
#include "app/collaboration/administration/event_page_check.hpp"
#include "app/wire/administration/activity_export.hpp"
#include "app/wire/administration/administration_items.hpp"
#include "app/wire/administration/administration_records.hpp"
#include "app/wire/chunk.hpp"
#include "app/wire/decimal_coordinate.hpp"
#include "app/wire/deployment_mode.hpp"
#include "app/wire/failure.hpp"
#include "app/wire/invitation_values.hpp"
#include "app/wire/listing.hpp"
#include "app/wire/live/live_sharing_records.hpp"
#include "app/wire/live/stream_member.hpp"
#include "app/wire/presence/filters.hpp"
#include "app/wire/presence/presence_records.hpp"
#include "app/wire/principal.hpp"
#include "app/wire/project.hpp"
#include "app/wire/recording.hpp"
#include "app/wire/resource_id_reader.hpp"
#include "app/wire/server_limits.hpp"
#include "app/wire/upload.hpp"
#include "app/wire/wire_lists.hpp"
#include "app/wire/wire_value.hpp"
#include "fuzz_counters.hpp"

namespace {

bool accepted_any = false;

// Bytes that a reader accepted hold no NUL byte.
void no_nul_in(std::string_view bytes) {
    if (bytes.find('\0') != std::string_view::npos)
        std::abort();
}

// `bytes` were read whole and accepted.
void accept(std::string_view bytes) {
    no_nul_in(bytes);
    accepted_any = true;
}

template <class F>
void feed(std::string_view bytes, F reader) {
    auto read = morvel::decode_wire_reply(bytes, reader);
    if (!read.ok()) {
        if (read.error().message.empty())
            std::abort();
        return;
    }
    accept(bytes);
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
        accept(bytes.substr(0, kFailureBodyLimit));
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
        no_nul_in(bytes);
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
    // The records' whole-reply decoders.
    const auto decode = [&](auto decoder) {
        auto read = decoder(bytes);
        if (!read.ok()) {
            if (read.error().message.empty())
                std::abort();
            return read;
        }
        accept(bytes);
        return read;
    };
    (void)decode(decode_presentable_recording);
    (void)decode(decode_recordings_page);
    (void)decode(decode_projects_page);
    (void)decode(decode_server_info);
    (void)decode(decode_organization_usage);
    (void)decode(decode_principal);
    (void)decode(decode_batch_reply);
    (void)decode(decode_chunk_page);
    if (auto cancellation = decode(decode_cancellation); cancellation.ok())
        (void)cancellation_refusal(*cancellation);
    if (auto job = decode(decode_download_job); job.ok())
        (void)download_label(*job);
    if (auto page = decode(decode_history_page); page.ok())
        (void)history_page_refusal(*page, 0, std::nullopt);
    if (auto receipt = decode(decode_activity_receipt); receipt.ok())
        (void)activity_receipt_refusal(*receipt, receipt->operation_id, receipt->phase,
                                       receipt->recording_id);
    feed(bytes, deserialize_optional_resource_id);
    feed(bytes, deserialize_chunk_page_bytes);
    feed(bytes, deserialize_stream_member_list);
    feed(bytes, deserialize_history_hit_list);

    // A recording reads the same from the reply and from the value parsed out of it.
    auto recording = decode(decode_recording);
    if (value.ok()) {
        auto from_value = decode_recording_from_value(value->root());
        if (from_value.ok() != recording.ok() || (recording.ok() && !(*from_value == *recording)))
            std::abort();
    }

    // What the chunk writer writes reads back as the same chunk.
    if (auto chunk = decode(decode_chunk); chunk.ok()) {
        std::string written;
        serialize_upload_chunk(*chunk, written);
        if (written.size() != upload_chunk_json_size(*chunk))
            std::abort();
        auto again = decode_chunk(written);
        if (!again.ok() || !(*again == *chunk))
            std::abort();
    }

    // Administration: the records, the page with its item lists and kept events, and the
    // events read from those values with the page check over them.
    (void)decode(decode_organization);
    (void)decode(decode_managed_project);
    (void)decode(decode_project_invitation);
    (void)decode(decode_managed_projects_page);
    (void)decode(decode_project_invitations_page);
    (void)decode(decode_applied);
    feed(bytes, deserialize_page_grants);
    feed(bytes, deserialize_page_members);
    feed(bytes, deserialize_page_recordings);
    feed(bytes, deserialize_page_events);
    if (auto page = decode(decode_wire_page); page.ok() && page->events) {
        if (auto audit = read_audit_events(*page->events); audit.ok())
            (void)check_admin_page_items(*page, std::move(*audit), page->next_after);
        if (auto activity = read_activity_events(std::move(*page->events)); activity.ok())
            (void)check_admin_page_cursor(*page, std::move(*activity), page->revision);
    }

    // Live sharing and presence. The optional readers take null whole or refuse; the export
    // reads the same parsed value whatever the reply was.
    (void)decode(decode_live_invitation);
    (void)decode(decode_inbox);
    (void)decode(decode_stream_members);
    (void)decode(decode_live_invitations_reply);
    (void)decode(decode_lease);
    (void)decode(decode_participants);
    (void)decode(decode_presence_state);
    (void)decode(decode_released);
    if (auto presenter = decode(decode_presenter); presenter.ok()) {
        auto state = decode_wire_reply(bytes, deserialize_optional_presenter);
        if (!state.ok() || !(*state == std::optional<Presenter>(*presenter)))
            std::abort();
    }
    feed(bytes, deserialize_optional_anchor);
    if (value.ok()) {
        if (auto exported = deserialize_activity_export(value->root()); exported.ok()) {
            accepted_any = true;
            if (exported->has_value() != !value->root().is_null())
                std::abort();
        } else if (exported.error().message.empty()) {
            std::abort();
        }
    }

    if (accepted_any)
        fuzz_counters::deep();
    return 0;
}
