/*
 * Carries out one presence operation for a worker thread and folds whatever happens into a single
 * PresenceAnswer. run_presence_operation answers Locate from the in-memory snapshot alone; for the
 * other operations it builds a service call, wraps it in an Exchange and hands that to one
 * function per operation. Each of those first re-reads the recording, so permissions and anchors
 * are judged against its present state. A reply is then compared with the lease, fence and
 * revision the caller holds before it is passed on. No state is kept between runs: what must
 * survive travels in the operation and in the reply.
 */
#include "app/collaboration/presence/presence_operations.hpp"

#include <limits>
#include <span>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/collaboration/service_endpoints.hpp"
#include "domain/log/row_scans.hpp"
#include "support/text_rules.hpp"

namespace morvel {

namespace {

using PresenceKind = PresenceError::Kind;
using SK = ServiceError::Kind;

// What every exchanging operation works with.
struct Exchange {
    // These are references only, so an Exchange must not outlive the link, call and seam of the
    // run that built it.
    const PresenceViewLink& link;
    const ServiceCall& call;
    const platform::OsSeam& os;

    const std::string& recording_id() const { return link.recording.id; }
    const platform::Clock& clock() const { return *os.clock; }
};

PresenceError failure(ServiceError error) {
    return PresenceError::service(std::move(error));
}

// The given identifier, or a fresh one.
Result<ResourceId, PresenceError> identifier_or_fresh(const std::optional<ResourceId>& given,
                                                      const platform::OsSeam& os) {
    if (given) {
        return *given;
    }
    // A generated identifier goes through the same parser as a received one, and a failure of
    // either step reaches the single check below with its own error.
    auto fresh = new_resource_id(os.random);
    if (fresh) {
        fresh = parse_resource_id(fresh.value());
    }
    if (!fresh) {
        return err(PresenceError::message(resource_id_error_text(fresh.error())));
    }
    return std::move(fresh).value();
}

// Epoch and record sequence are written as decimal strings, which keeps values above 2^53 exact
// for JSON readers that hold numbers as doubles.
nlohmann::json anchor_json(const Anchor& anchor) {
    return {{"epoch", std::to_string(anchor.epoch)},
            {"parser_version", anchor.parser_version},
            {"record_sequence", std::to_string(anchor.record_sequence)},
            {"recording_id", anchor.recording_id},
            {"stream_id", anchor.stream_id}};
}

// Starting from json::array() matters for an empty level set: it is sent as [], where a default
// json value would be sent as null.
nlohmann::json filters_json(const Filters& filters) {
    nlohmann::json levels = nlohmann::json::array();
    for (LogLevel level : filters.levels) {
        levels.push_back(std::string(log_level_name(level)));
    }
    return {{"levels", std::move(levels)}, {"query", filters.query}};
}

// Reads the recording and the account, posts the lease, checks it, and ends by loading the
// participants, which must already list the new lease. The account is fetched before the post so
// that there is something to compare the lease's owner with.
Result<PresenceSnapshot, PresenceError> join(const Exchange& x, const ResourceId& instance) {
    auto access = fetch_recording_state(x.call, x.link.recording);
    if (!access) {
        return err(std::move(access).error());
    }
    auto principal = fetch_principal(x.call);
    if (!principal) {
        return err(failure(std::move(principal).error()));
    }
    // Checked before the post, so an unusable identity ends the join without a lease having been
    // requested.
    if (!is_bounded_display_text(principal.value().issuer, kPresenceIssuerMaxChars) ||
        !is_bounded_display_text(principal.value().subject, kPresenceSubjectMaxChars)) {
        return err(PresenceError::message(kPresenceIdentityInvalidText));
    }
    // The object's members are written in ascending byte order of their keys.
    auto lease = send_lease_request(x.call, ServiceMethod::Post,
                                    build_presence_path(x.recording_id(), {"presence"}),
                                    nlohmann::json{{"client_instance_id", instance}});
    if (!lease) {
        return err(failure(std::move(lease).error()));
    }
    if (auto live = check_collaboration_expiry(lease.value().expires_unix_seconds, x.clock());
        !live) {
        return err(std::move(live).error());
    }
    // The lease is accepted only for the account that has just identified itself through the same
    // call.
    if (lease.value().principal_id != principal.value().principal_id) {
        return err(PresenceError::message(kPresenceLeaseOtherAccountText));
    }
    const bool can_present = access.value().can_present;
    return load_presence_participants(x.call, x.recording_id(), access.value(), can_present,
                                      std::move(lease).value(), x.clock());
}

// The renewal of the caller's presentation while a lease is renewed: checked, then dropped.
Result<void, PresenceError> renew_presentation(const Exchange& x, const RecordingAccess& access,
                                               const Lease& lease, const Presenter& held) {
    auto renewed = send_presenter_request(
        x.call, ServiceMethod::Post,
        build_presence_path(x.recording_id(), {"presenter", held.fence_id, "renew"}),
        nlohmann::json{{"presence_lease_id", lease.lease_id}});
    if (!renewed) {
        // refresh gets here only after reading the recording with can_present set, so these two
        // kinds are taken directly as a lost presentation, without the re-read that
        // map_presenter_failure offers.
        if (renewed.error().kind == SK::Unavailable || renewed.error().kind == SK::Conflict) {
            return err(PresenceError::of(PresenceKind::PresenterChanged));
        }
        return err(failure(std::move(renewed).error()));
    }
    const Presenter& presenter = renewed.value();
    if (auto checked = check_presence_reply(presenter, access, x.clock()); !checked) {
        return checked;
    }
    // The fence, the lease and the account must be unchanged, while the revision may stand still
    // or grow: with revision 7 held, a reply of 7 or 9 passes and 6 counts as a changed presenter.
    if (presenter.fence_id != held.fence_id || presenter.presence_lease_id != lease.lease_id ||
        presenter.principal_id != lease.principal_id || presenter.revision < held.revision) {
        return err(PresenceError::of(PresenceKind::PresenterChanged));
    }
    return {};
}

// Without `renew` this only reads: the held lease is looked up in the participant list, and that
// is where its end is noticed. With `renew` the lease is extended first, then the caller's
// presentation if there is one, and then the same list is read. Any failure ends the whole refresh
// with that error and no snapshot.
Result<PresenceSnapshot, PresenceError> refresh(const Exchange& x,
                                                PresenceOperation::Refresh operation) {
    auto access = fetch_recording_state(x.call, x.link.recording);
    if (!access) {
        return err(std::move(access).error());
    }
    Lease lease = std::move(operation.lease);
    if (operation.renew) {
        auto renewed =
            send_lease_request(x.call, ServiceMethod::Put,
                               build_presence_path(x.recording_id(), {"presence", lease.lease_id}),
                               nlohmann::json::object());
        if (!renewed) {
            // The recording was read a moment ago, so Unavailable on the lease's own path is
            // reported as the end of the lease.
            if (renewed.error().kind == SK::Unavailable) {
                return err(PresenceError::of(PresenceKind::LeaseEnded));
            }
            return err(failure(std::move(renewed).error()));
        }
        // Compared while `lease` still holds the old value; once it is replaced below there is
        // nothing left to compare with.
        if (renewed.value().lease_id != lease.lease_id ||
            renewed.value().principal_id != lease.principal_id) {
            return err(PresenceError::message(kPresenceRenewalOwnershipText));
        }
        if (auto live = check_collaboration_expiry(renewed.value().expires_unix_seconds, x.clock());
            !live) {
            return err(std::move(live).error());
        }
        lease = std::move(renewed).value();
        // If the present permission is gone, the held presentation is left unrenewed and this is
        // no error; the snapshot then reports can_present as false.
        if (access.value().can_present && operation.presentation) {
            if (auto kept = renew_presentation(x, access.value(), lease, *operation.presentation);
                !kept) {
                return err(std::move(kept).error());
            }
        }
    }
    const bool can_present = access.value().can_present;
    return load_presence_participants(x.call, x.recording_id(), access.value(), can_present,
                                      std::move(lease), x.clock());
}

// Permission and lease expiry are checked before the post, so a caller who cannot present sends no
// acquisition. The presenter that comes back must name this lease and this account.
Result<Presenter, PresenceError> acquire(const Exchange& x, const Lease& lease,
                                         const ResourceId& acquisition_id) {
    auto access = fetch_recording_state(x.call, x.link.recording);
    if (!access) {
        return err(std::move(access).error());
    }
    if (!access.value().can_present) {
        return err(PresenceError::of(PresenceKind::PresentPermissionMissing));
    }
    // The lease comes from the session and may have run out since it was last renewed.
    if (auto live = check_collaboration_expiry(lease.expires_unix_seconds, x.clock()); !live) {
        return err(std::move(live).error());
    }
    auto presenter = send_presenter_request(
        x.call, ServiceMethod::Post, build_presence_path(x.recording_id(), {"presenter"}),
        nlohmann::json{{"acquisition_id", acquisition_id}, {"presence_lease_id", lease.lease_id}});
    if (!presenter) {
        // Kept apart because the error itself is moved into the mapping below, while its kind is
        // needed again afterwards.
        const SK kind = presenter.error().kind;
        // Handled ahead of the shared mapping: when acquiring, a conflict means that someone else
        // holds the presentation, not that the caller's own one changed.
        if (kind == SK::Conflict) {
            return err(PresenceError::of(PresenceKind::AnotherPresentationActive));
        }
        PresenceError mapped =
            map_presenter_failure(x.call, x.link.recording, std::move(presenter).error());
        // Refused while the permission remains: the lease that would hold it is gone.
        if ((kind == SK::AccessDenied || kind == SK::Unavailable) &&
            mapped == PresenceError::of(PresenceKind::PresenterChanged)) {
            return err(PresenceError::of(PresenceKind::LeaseEnded));
        }
        return err(std::move(mapped));
    }
    if (auto checked = check_presence_reply(presenter.value(), access.value(), x.clock());
        !checked) {
        return err(std::move(checked).error());
    }
    if (presenter.value().principal_id != lease.principal_id ||
        presenter.value().presence_lease_id != lease.lease_id) {
        return err(PresenceError::message(kPresenceFenceOtherLeaseText));
    }
    return std::move(presenter).value();
}

// Publishes one record and the filters on top of the revision the caller holds. Everything that
// can be refused locally is checked first, then the update is sent with the expected revision, and
// the reply must echo exactly what was sent. A conflict can lead to one further send, never more.
Result<Presenter, PresenceError> update(const Exchange& x,
                                        const PresenceOperation::UpdatePresentation& operation) {
    auto access = fetch_recording_state(x.call, x.link.recording);
    if (!access) {
        return err(std::move(access).error());
    }
    if (!access.value().can_present) {
        return err(PresenceError::of(PresenceKind::PresentPermissionMissing));
    }
    if (auto live = check_collaboration_expiry(operation.lease.expires_unix_seconds, x.clock());
        !live) {
        return err(std::move(live).error());
    }
    // Row ids count from 0 and anchors from 1, so id 41 is published as sequence 42. The largest
    // id allowed, 9223372036854775806, becomes 9223372036854775807, the greatest signed 64-bit
    // value; the bound also keeps the addition below from wrapping to 0.
    if (!operation.selected_record ||
        operation.selected_record->id > kPresenceMaxSelectedSequence) {
        return err(PresenceError::message(kPresenceSelectedRecordUnsupportedText));
    }
    const Recording& recording = access.value().recording;
    const Anchor anchor{recording.id, recording.stream_id, recording.epoch,
                        std::string(kPresenceParserVersion), operation.selected_record->id + 1};
    // The identity fields were just copied from this recording and the sequence is at least 1, so
    // the only thing that can fail here is a sequence beyond the recording's present extent.
    if (auto matches = check_presence_anchor(anchor, recording); !matches) {
        return err(std::move(matches).error());
    }
    auto filters = build_presenter_filters(operation.filters);
    if (!filters) {
        return err(std::move(filters).error());
    }
    const Presenter& held = operation.presentation;
    // Both sends share this body, so they differ in nothing but the expected revision.
    const auto send_update = [&](std::uint64_t expected_revision) {
        return send_presenter_request(
            x.call, ServiceMethod::Put,
            build_presence_path(x.recording_id(), {"presenter", held.fence_id}),
            nlohmann::json{{"anchor", anchor_json(anchor)},
                           {"expected_revision", std::to_string(expected_revision)},
                           {"filters", filters_json(filters.value())},
                           {"presence_lease_id", operation.lease.lease_id}});
    };
    std::uint64_t expected = held.revision;
    auto updated = send_update(expected);
    // Refused for a stale revision while the presentation read back is still this lease's, one
    // revision on: an earlier update of it was stored and its reply lost. This update is sent
    // once more on top of it.
    if (!updated && updated.error().kind == SK::Conflict &&
        expected < std::numeric_limits<std::uint64_t>::max() - 1) {
        // If this read fails or shows anything else, `updated` keeps the original conflict and
        // that is what gets mapped below.
        auto state = send_get_request(x.call, build_presence_path(x.recording_id(), {"presenter"}),
                                      {}, decode_presence_state);
        const Presenter* read =
            state && state.value().presenter ? &*state.value().presenter : nullptr;
        // Example: 7 is held and the first send expects 7. If the read shows 8 under the same
        // fence, lease and account, the second send expects 8 and its reply must carry 9. The
        // limit tested above leaves room for both additions without overflow.
        if (read && read->fence_id == held.fence_id &&
            read->presence_lease_id == operation.lease.lease_id &&
            read->principal_id == operation.lease.principal_id && read->revision == expected + 1 &&
            check_presence_reply(*read, access.value(), x.clock())) {
            expected = read->revision;
            updated = send_update(expected);
        }
    }
    if (!updated) {
        // After a second send this is the error of that send, not the first conflict.
        return err(map_presentation_update_error(x.call, x.link, std::move(updated).error()));
    }
    const Presenter& presenter = updated.value();
    if (auto checked = check_presence_reply(presenter, access.value(), x.clock()); !checked) {
        return err(std::move(checked).error());
    }
    // The revision must be exactly one above the one last sent. An absent anchor compares unequal
    // to the sent one and is refused too. The filters are compared as a filter key, the form in
    // which the operation carries them.
    if (presenter.fence_id != held.fence_id ||
        presenter.presence_lease_id != operation.lease.lease_id ||
        presenter.principal_id != operation.lease.principal_id ||
        presenter.revision != expected + 1 || presenter.anchor != anchor ||
        !(presenter_filter_key(presenter.filters) == operation.filters)) {
        return err(PresenceError::message(kPresenceUpdateMismatchText));
    }
    return std::move(updated).value();
}

// Decides in a fixed order, and the first reason that applies is the answer: differing filters, no
// location, record not loaded, record filtered out, found. The order matters because a position
// has a meaning only under the presenter's own filter.
PresenceAnswer locate(const PresenceOperation::Locate& operation) {
    const auto answer = [](auto outcome) -> PresenceAnswer {
        return PresenceReply{PresenceReply::Located{LocateOutcome{std::move(outcome)}}};
    };
    const LoadedFilterResult* snapshot = operation.snapshot.get();
    // A missing snapshot counts as differing filters, so the code below may dereference
    // `snapshot`.
    if (snapshot == nullptr ||
        !(PresenterFilterKey{snapshot->search_text, snapshot->levels} == operation.filter)) {
        return answer(LocateOutcome::FiltersDiffer{});
    }
    if (!operation.record_sequence) {
        return answer(LocateOutcome::NoLocation{});
    }
    // Sequences count from 1. Zero names no row and would wrap in the subtraction below, so it
    // ends as an error and not as an outcome.
    if (*operation.record_sequence == 0) {
        return PresenceError::message(kPresenceRecordSequenceUnsupportedText);
    }
    // Back to the 0-based row id: sequence 42 looks for the row with id 41.
    const std::uint64_t wanted = *operation.record_sequence - 1;
    // Static empties give both branches of the conditionals below an existing object to refer to,
    // so no vector is copied. A missing window then reads as no rows and ends in NotLoaded.
    static const std::vector<SharedLogRecord> kNoRows;
    static const std::vector<std::uint64_t> kNoPositions;
    const auto& rows =
        snapshot->window && snapshot->window->rows ? *snapshot->window->rows : kNoRows;
    const auto& positions = snapshot->positions ? *snapshot->positions : kNoPositions;

    // This scan over all loaded rows, which skips null entries, is what separates NotLoaded from
    // FilteredOut: the search through the filtered order alone could not tell the two apart.
    bool loaded = false;
    for (const SharedLogRecord& row : rows) {
        if (row && row->id == wanted) {
            loaded = true;
            break;
        }
    }
    if (!loaded) {
        return answer(LocateOutcome::NotLoaded{});
    }
    // The positions are stored as uint64_t and viewed below as size_t without conversion, which
    // needs the two to be the same type; a platform where they differ stops at compile time.
    static_assert(std::is_same_v<std::uint64_t, std::size_t>);
    const std::span<const std::size_t> order(positions.data(), positions.size());
    // The cursor covers the whole filtered order, so a single call settles the question and an
    // empty result can be read as filtered out.
    PositionCursor cursor{0, order.size()};
    const auto position = next_presence_row_for_key<LogRecord>(
        cursor, std::span<const SharedLogRecord>(rows), order, order.size(), wanted);
    if (!position) {
        return answer(LocateOutcome::FilteredOut{});
    }
    // The position is an index into this snapshot's filtered order and means nothing for another
    // one, so the two are handed on together.
    return answer(LocateOutcome::Found{*operation.record_sequence, *position, operation.snapshot});
}

// `reply` is called only on success and wraps the value in the matching reply type; an error
// becomes the answer as it is.
template <class T>
PresenceAnswer answered(Result<T, PresenceError> result, auto reply) {
    if (!result) {
        return std::move(result).error();
    }
    return PresenceReply{reply(std::move(result).value())};
}

// The counterpart for results without a value: `reply` is a finished object here, not a function.
PresenceAnswer released(Result<void, PresenceError> result, auto reply) {
    if (!result) {
        return std::move(result).error();
    }
    return PresenceReply{reply};
}

}  // namespace

// Gives code outside this unit the same mapping that `update` uses, with the link's recording as
// the one to re-read.
PresenceError map_presentation_update_error(const ServiceCall& call, const PresenceViewLink& link,
                                            ServiceError failure) {
    return map_presenter_failure(call, link.recording, std::move(failure));
}

PresenceAnswer run_presence_operation(const PresenceViewLink& link, PresenceOperation operation,
                                      const SharedCancelFlag& cancel, const platform::OsSeam& os) {
    // Taken before the service call is prepared, so a lookup does not depend on the link's address
    // or token.
    if (auto* lookup = std::get_if<PresenceOperation::Locate>(&operation.value)) {
        // Without a flag the lookup cannot be cancelled. The flag is read once, before the scan;
        // `locate` itself does not look at it.
        if (cancel && is_cancelled(*cancel)) {
            return failure(ServiceError::of(SK::Cancelled));
        }
        return locate(*lookup);
    }
    auto call = prepare_service_call(link.address, link.token, cancel, os);
    if (!call) {
        return failure(std::move(call).error());
    }
    // `x` refers to `call`, which therefore has to stay alive until the visit below returns.
    const Exchange x{link, call.value(), os};
    // `operation` is owned by this function and visited as non-const, which lets Refresh be moved
    // into its handler.
    return std::visit(
        [&](auto& op) -> PresenceAnswer {
            using Op = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<Op, PresenceOperation::Join>) {
                // The identifier is settled here and not inside `join`, because the reply has to
                // carry it beside the result even when the join fails. Only a failure to make one
                // ends without a Joined reply.
                auto instance = identifier_or_fresh(op.client_instance_id, os);
                if (!instance) {
                    return std::move(instance).error();
                }
                return PresenceReply{
                    PresenceReply::Joined{instance.value(), join(x, instance.value())}};
            } else if constexpr (std::is_same_v<Op, PresenceOperation::Refresh>) {
                return answered(refresh(x, std::move(op)), [](PresenceSnapshot snapshot) {
                    return PresenceReply::Refreshed{std::move(snapshot)};
                });
            } else if constexpr (std::is_same_v<Op, PresenceOperation::AcquirePresenter>) {
                // As with Join, the identifier is settled outside `acquire` so that a failed
                // acquisition still reports it.
                auto acquisition = identifier_or_fresh(op.acquisition_id, os);
                if (!acquisition) {
                    return std::move(acquisition).error();
                }
                return PresenceReply{PresenceReply::PresenterAcquired{
                    acquisition.value(), acquire(x, op.lease, acquisition.value())}};
            } else if constexpr (std::is_same_v<Op, PresenceOperation::UpdatePresentation>) {
                return answered(update(x, op), [](Presenter presenter) {
                    return PresenceReply::PresentationUpdated{std::move(presenter)};
                });
            } else if constexpr (std::is_same_v<Op, PresenceOperation::ReleasePresenter>) {
                return released(
                    release_collaboration_lease(x.call, link.recording, PresenceRelease::Presenter,
                                                op.presentation.fence_id),
                    PresenceReply::PresenterReleased{});
            } else if constexpr (std::is_same_v<Op, PresenceOperation::ReleaseLease>) {
                return released(
                    release_collaboration_lease(x.call, link.recording, PresenceRelease::Lease,
                                                op.lease.lease_id),
                    PresenceReply::LeaseReleased{});
            } else {
                return failure(ServiceError::of(SK::Cancelled));  // Locate, handled above
            }
        },
        operation.value);
}

}  // namespace morvel
