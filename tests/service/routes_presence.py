"""Presence routes of the test service: viewers' leases on a recording and its one presenter.

Routes under /v1/recordings/{r}/ (the caller must see the recording's project, else 404):

  POST   presence            {"client_instance_id"}: joins; the same principal with the same
                             client instance id while its lease lives gets that lease again,
                             renewed (200); otherwise a new lease (201)
  GET    presence            {"participants": [lease, ...]}: the live leases, oldest first
  PUT    presence/{l}        {} (exactly): renews the caller's live lease (200), else 404
  DELETE presence/{l}        releases the caller's live lease (200 {"released": true}) and the
                             presentation it holds; 404 for any other lease
  GET    presenter           {"presenter": presenter or null}
  POST   presenter           {"acquisition_id", "presence_lease_id"}: the caller's live lease
                             (404 otherwise) acquires the presenter role: 403 without the
                             present grant, the running presentation again (200) when it was
                             acquired with this acquisition id by the caller, 409 while another
                             lives, else a new one at revision 1 with empty filters (201)
  POST   presenter/{f}/renew {"presence_lease_id"}: renews the live presentation {f} (404
                             otherwise) held by that lease of the caller (409 otherwise)
  PUT    presenter/{f}       {"anchor", "expected_revision", "filters", "presence_lease_id"}:
                             403 without the present grant, 404 unless {f} lives, 409 for
                             another lease or a stale expected revision; else stores the anchor
                             and filters at the next revision (200)
  DELETE presenter/{f}       403 without the present grant; releases the caller's live
                             presentation {f} (200 {"released": true}), else 404

GET /v1/recordings/{r} also carries "can_present": the caller's present grant on it.

A lease is {"lease_id", "principal_id", "expires_unix_seconds"}; a presenter {"principal_id",
"presence_lease_id", "fence_id", "revision", "expires_unix_seconds", "anchor", "filters"};
counters are decimal strings. Leases and presentations last the lease length from their
last join, acquisition or renewal, by the service's clock (its own time plus an offset); a
presentation also ends with its lease. Every request body must be a JSON object whose keys
(nested ones too) come in ascending byte order, with exactly the listed keys; otherwise 400.

The present grant is a per-recording grant of one principal, kept in the table
presenter_grants; the administration routes of recording presenter grants administer it.

Control:

  PUT    /control/presence {"lease_seconds"? (30), "clock_offset_seconds"? (0)}
  DELETE /control/presence   ends every lease and presentation
  PUT    /control/presenter-grants {"recording_id", "issuer", "subject", "can_present"}
"""

import threading
import time

from collab_service import (BadRequest, DECIMAL_MAX, decimal, is_resource_id, new_id, only,
                            request_json)

SCHEMA = """
CREATE TABLE IF NOT EXISTS presenter_grants (
  recording_id TEXT NOT NULL, principal_id TEXT NOT NULL, can_present INTEGER NOT NULL,
  PRIMARY KEY (recording_id, principal_id));
"""

DEFAULT_LEASE_SECONDS = 30
LEVELS = ("Error", "Warn", "Info", "Debug", "Verbose", "Log")


def setup(server):
    server.presence = {"lock": threading.Lock(), "lease_seconds": DEFAULT_LEASE_SECONDS,
                       "offset": 0, "leases": {}, "presenters": {}}
    handler = server.RequestHandlerClass
    if not getattr(handler, "presence_patched", False):
        handler.presence_patched = True
        send_reply = handler.send_reply

        def with_present_grant(self, status, reply, headers, fault):
            viewer = getattr(self, "presence_viewer", None)
            if viewer and status == 200 and isinstance(reply, dict) and "id" in reply:
                reply["can_present"] = has_grant(self.server, reply["id"], viewer)
            send_reply(self, status, reply, headers, fault)

        handler.send_reply = with_present_grant


def now(server):
    return int(time.time()) + server.presence["offset"]


def has_grant(server, recording_id, principal_id):
    with server.store.lock:
        row = server.store.db.execute(
            "SELECT can_present FROM presenter_grants WHERE recording_id=? AND principal_id=?",
            (recording_id, principal_id)).fetchone()
    return bool(row and row[0])


def body(handler, keys):
    """The request body as an object with exactly `keys`, its keys in ascending order."""
    data = request_json(handler, ascending=True)
    if not isinstance(data, dict) or sorted(data) != sorted(keys):
        raise BadRequest("The body must hold exactly the keys %s." % ", ".join(keys))
    return data


def resource_id(data, key):
    if not is_resource_id(data[key]):
        raise BadRequest("%s must be a resource id." % key)
    return data[key]


def check_anchor(anchor):
    keys = ("epoch", "parser_version", "record_sequence", "recording_id", "stream_id")
    if not isinstance(anchor, dict) or sorted(anchor) != list(keys):
        raise BadRequest("anchor must hold exactly the keys %s." % ", ".join(keys))
    for key in ("epoch", "record_sequence"):
        value = anchor[key]
        if not isinstance(value, str) or not value.isdigit() or int(value) > DECIMAL_MAX:
            raise BadRequest("anchor.%s must be a decimal string." % key)
    resource_id(anchor, "recording_id")
    resource_id(anchor, "stream_id")
    if not isinstance(anchor["parser_version"], str):
        raise BadRequest("anchor.parser_version must be a text.")


def check_filters(filters):
    if not isinstance(filters, dict) or sorted(filters) != ["levels", "query"] \
            or not isinstance(filters["query"], str) or not isinstance(filters["levels"], list) \
            or not all(level in LEVELS for level in filters["levels"]):
        raise BadRequest("filters must hold a query text and a list of level names.")


def lease_json(lease):
    return {"lease_id": lease["lease_id"], "principal_id": lease["principal_id"],
            "expires_unix_seconds": decimal(lease["expires"])}


def presenter_json(presenter):
    return {"principal_id": presenter["principal_id"],
            "presence_lease_id": presenter["presence_lease_id"],
            "fence_id": presenter["fence_id"], "revision": decimal(presenter["revision"]),
            "expires_unix_seconds": decimal(presenter["expires"]), "anchor": presenter["anchor"],
            "filters": presenter["filters"]}


def live_lease(state, lease_id, recording_id, at):
    lease = state["leases"].get(lease_id)
    if lease is None or lease["recording_id"] != recording_id or lease["expires"] <= at:
        return None
    return lease


def live_presenter(state, recording_id, at):
    presenter = state["presenters"].get(recording_id)
    if presenter is None or presenter["expires"] <= at \
            or live_lease(state, presenter["presence_lease_id"], recording_id, at) is None:
        return None
    return presenter


def not_found():
    return 404, {"code": "not_found"}, {}


def route(handler, parts, query, issuer, subject):
    handler.presence_viewer = None
    if len(parts) < 2 or parts[0] != "recordings":
        return None
    server = handler.server
    store = server.store
    method = handler.command
    if len(parts) == 2:
        if method == "GET":
            handler.presence_viewer = store.principal_id(issuer, subject)
        return None
    if parts[2] not in ("presence", "presenter") or len(parts) > 5:
        return None
    recording = store.recording(parts[1])
    if recording is None or not store.project_visible(recording["project_id"], issuer, subject):
        return not_found()
    only(query, ())
    me = store.principal_id(issuer, subject)
    if parts[2] == "presence":
        return presence(handler, parts[1], parts[3:], me)
    return presenter(handler, parts[1], parts[3:], me)


def presence(handler, recording_id, rest, me):
    server = handler.server
    state = server.presence
    method = handler.command
    if not rest and method == "POST":
        instance = resource_id(body(handler, ["client_instance_id"]), "client_instance_id")
        with state["lock"]:
            at = now(server)
            for lease in state["leases"].values():
                if (lease["recording_id"], lease["principal_id"], lease["instance"]) == \
                        (recording_id, me, instance) and lease["expires"] > at:
                    lease["expires"] = at + state["lease_seconds"]
                    return 200, lease_json(lease), {}
            lease = {"lease_id": new_id(), "recording_id": recording_id, "principal_id": me,
                     "instance": instance, "expires": at + state["lease_seconds"]}
            state["leases"][lease["lease_id"]] = lease
            return 201, lease_json(lease), {}
    if not rest and method == "GET":
        with state["lock"]:
            at = now(server)
            listed = [lease_json(lease) for lease in state["leases"].values()
                      if lease["recording_id"] == recording_id and lease["expires"] > at]
        return 200, {"participants": listed}, {}
    if len(rest) == 1 and method in ("PUT", "DELETE"):
        if method == "PUT":
            body(handler, [])
        with state["lock"]:
            at = now(server)
            lease = live_lease(state, rest[0], recording_id, at)
            if lease is None or lease["principal_id"] != me:
                return not_found()
            if method == "PUT":
                lease["expires"] = at + state["lease_seconds"]
                return 200, lease_json(lease), {}
            del state["leases"][rest[0]]
            held = state["presenters"].get(recording_id)
            if held and held["presence_lease_id"] == rest[0]:
                del state["presenters"][recording_id]
            return 200, {"released": True}, {}
    return None


def presenter(handler, recording_id, rest, me):
    server = handler.server
    state = server.presence
    method = handler.command
    if not rest and method == "GET":
        with state["lock"]:
            current = live_presenter(state, recording_id, now(server))
            return 200, {"presenter": presenter_json(current) if current else None}, {}
    if not rest and method == "POST":
        data = body(handler, ["acquisition_id", "presence_lease_id"])
        acquisition = resource_id(data, "acquisition_id")
        with state["lock"]:
            at = now(server)
            lease = live_lease(state, data["presence_lease_id"], recording_id, at)
            if lease is None or lease["principal_id"] != me:
                return not_found()
            if not has_grant(server, recording_id, me):
                return 403, {"code": "forbidden"}, {}
            current = live_presenter(state, recording_id, at)
            if current and (current["acquisition_id"], current["principal_id"]) == \
                    (acquisition, me):
                return 200, presenter_json(current), {}
            if current:
                return 409, {"code": "conflict"}, {}
            current = {"fence_id": new_id(), "principal_id": me,
                       "presence_lease_id": lease["lease_id"], "acquisition_id": acquisition,
                       "revision": 1, "expires": at + state["lease_seconds"], "anchor": None,
                       "filters": {"query": "", "levels": []}}
            state["presenters"][recording_id] = current
            return 201, presenter_json(current), {}
    if len(rest) == 2 and rest[1] == "renew" and method == "POST":
        data = body(handler, ["presence_lease_id"])
        with state["lock"]:
            at = now(server)
            current = live_presenter(state, recording_id, at)
            if current is None or current["fence_id"] != rest[0]:
                return not_found()
            if (current["presence_lease_id"], current["principal_id"]) != \
                    (data["presence_lease_id"], me):
                return 409, {"code": "conflict"}, {}
            current["expires"] = at + state["lease_seconds"]
            return 200, presenter_json(current), {}
    if len(rest) == 1 and method in ("PUT", "DELETE"):
        data = None
        if method == "PUT":
            data = body(handler, ["anchor", "expected_revision", "filters", "presence_lease_id"])
            check_anchor(data["anchor"])
            check_filters(data["filters"])
        if not has_grant(server, recording_id, me):
            return 403, {"code": "forbidden"}, {}
        with state["lock"]:
            current = live_presenter(state, recording_id, now(server))
            if current is None or current["fence_id"] != rest[0]:
                return not_found()
            if method == "DELETE":
                if current["principal_id"] != me:
                    return not_found()
                del state["presenters"][recording_id]
                return 200, {"released": True}, {}
            if (current["presence_lease_id"], current["principal_id"]) != \
                    (data["presence_lease_id"], me) \
                    or data["expected_revision"] != decimal(current["revision"]):
                return 409, {"code": "conflict"}, {}
            current.update(revision=current["revision"] + 1, anchor=data["anchor"],
                           filters=data["filters"])
            return 200, presenter_json(current), {}
    return None


def control(handler, parts, data):
    server = handler.server
    if parts == ["presence"] and handler.command == "PUT":
        state = server.presence
        for key, name in (("lease_seconds", "lease_seconds"), ("clock_offset_seconds", "offset")):
            if key in data:
                value = data[key]
                if not isinstance(value, int) or isinstance(value, bool):
                    raise BadRequest("%s must be a whole number of seconds." % key)
                if key == "lease_seconds" and value < 1:
                    raise BadRequest("lease_seconds must be at least 1.")
                with state["lock"]:
                    state[name] = value
        return 200, {"lease_seconds": state["lease_seconds"],
                     "clock_offset_seconds": state["offset"]}
    if parts == ["presence"] and handler.command == "DELETE":
        with server.presence["lock"]:
            server.presence["leases"].clear()
            server.presence["presenters"].clear()
        return 200, {}
    if parts == ["presenter-grants"] and handler.command == "PUT":
        store = server.store
        recording_id = data.get("recording_id")
        if store.recording(recording_id) is None:
            raise BadRequest("recording_id names no seeded recording.")
        if not isinstance(data.get("issuer"), str) or not isinstance(data.get("subject"), str) \
                or not isinstance(data.get("can_present"), bool):
            raise BadRequest("A grant needs the texts issuer and subject and can_present.")
        principal = store.principal_id(data["issuer"], data["subject"])
        with store.lock:
            store.db.execute("INSERT OR REPLACE INTO presenter_grants VALUES (?,?,?)",
                             (recording_id, principal, int(data["can_present"])))
        return 200, {"recording_id": recording_id, "principal_id": principal,
                     "can_present": data["can_present"]}
    return None
