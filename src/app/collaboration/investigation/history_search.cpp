/*
 * Carries one search request through to an answer: it builds a call from the request's scope,
 * encodes and posts the body, then decodes, checks and escapes the page before sharing it as
 * const. Failures come back as the error side of the answer. The cancel flag is read before the
 * body is built and again once the reply is in, so a cancel outranks both a page and a service
 * error. A reply of kind Unavailable leads to a second request, which decides between two
 * messages.
 */
#include "app/collaboration/investigation/history_search.hpp"

#include <nlohmann/json.hpp>

#include "app/collaboration/investigation/record_inspection.hpp"
#include "app/collaboration/recording_metadata.hpp"
#include "app/collaboration/service_endpoints.hpp"

namespace morvel {

namespace {

using InvestigationKind = InvestigationError::Kind;

InvestigationError cancelled() {
    return InvestigationError::of(InvestigationKind::Cancelled);
}

// A search the service answered 404: a service without the index, or a recording that is gone
// or changed.
InvestigationError resolve_missing_search(const ServiceCall& call, const Recording& viewed) {
    auto recording = fetch_recording(call, viewed.id);
    if (!recording)
        return investigation_service_error(recording.error());
    if (auto valid = validate_recording_metadata(recording.value()); !valid)
        return investigation_service_error(valid.error());
    // Both tests must pass: a recording that can still be viewed but whose metadata differs from
    // the scope's copy ends in AccessDenied as well.
    if (recording.value().can_view && recording_metadata_equals(recording.value(), viewed))
        return InvestigationError::message(kNoIndexedSearchText);
    return InvestigationError::service(ServiceError::of(ServiceError::Kind::AccessDenied));
}

}  // namespace

std::string encode_history_search_body(const HistorySearchRequest& request) {
    nlohmann::ordered_json body;
    body["query"] = request.words;
    // Presence decides, not value: an `after` of 0 is still sent, as "0". Decimal strings keep all
    // 64 bits, where a reader holding JSON numbers as doubles loses exactness above 2^53.
    if (request.after)
        body["after"] = std::to_string(*request.after);
    if (request.through)
        body["through"] = std::to_string(*request.through);
    return body.dump();
}

std::string escape_history_hit_text(std::string_view text) {
    const CancelFlag never(false);
    // The local flag stays false, so no cancel can cut the escape short; the result is
    // dereferenced on that ground.
    return *escape_unprintable_text(text, GraphemeExtendEscape::AtStart, never);
}

HistorySearchAnswer search_recording_history(const HistorySearchRequest& request,
                                             const SharedCancelFlag& cancel) {
    // The request must carry a scope; it is dereferenced without a null test.
    const InvestigationScope& scope = *request.scope;
    auto call = prepare_investigation_call(scope, cancel, request.os, request.waits);
    if (!call)
        return std::move(call).error();
    if (is_cancelled(*cancel))
        return cancelled();
    std::string body;
    // dump() throws on a string that is not valid UTF-8, so words with broken bytes become an
    // error answer here.
    try {
        body = encode_history_search_body(request);
    } catch (const nlohmann::json::exception&) {
        return InvestigationError::service(
            ServiceError::invalid("Could not encode the service request."));
    }
    const ServicePath path{"v1", "recordings", scope.view.recording.id, "search"};
    // Sending and decoding share one Result, so their errors are sorted in one place below. The
    // lambda moves `body` out and can run only once.
    auto page = [&]() -> Result<HistoryPage, ServiceError> {
        auto reply = send_encoded_json(call.value(), ServiceMethod::Post, path, std::move(body));
        if (!reply)
            return err(std::move(reply).error());
        return read_service_reply(call.value(), *reply.value(), true, decode_history_page);
    }();
    if (is_cancelled(*cancel))
        return cancelled();
    if (!page) {
        if (page.error().kind == ServiceError::Kind::Unavailable)
            return resolve_missing_search(call.value(), scope.view.recording);
        return investigation_service_error(page.error());
    }
    HistoryPage checked = std::move(page).value();
    // A first page has no cursor, so 0 stands in as the lower bound, while `through` is passed on
    // still optional. The check comes before escaping and sees the texts as decoded.
    if (auto refusal = history_page_refusal(checked, request.after.value_or(0), request.through))
        return InvestigationError::message(std::string(*refusal));
    for (HistoryHit& hit : checked.hits)
        hit.text = escape_history_hit_text(hit.text);
    return SharedHistoryPage(std::make_shared<const HistoryPage>(std::move(checked)));
}

}  // namespace morvel
