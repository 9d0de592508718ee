"""Administration routes of the test service: organizations, managed projects, members, grants
per scope, project recordings, audit and activity logs, usage, and access changes.

Every organization has one access revision (starting at 1), reported alike by its members,
grants and project recordings pages and raised by every applied access change. The caller of
an organization's routes must be one of its active members that can manage it (else 403);
unknown ids are 404. List pages hold at most 64 items after the form-encoded "after" cursor
(identifiers, or an event number for audit and activity) and carry "next_after" exactly when
"has_more".

  GET v1/organizations                       the caller's organizations, with "can_manage"
  GET v1/projects                            the visible projects as the account reads them,
                                             each also with "can_manage"; the page size is
                                             settable (default 64)
  GET v1/organizations/{o}/members           {"organization_id", "revision", "members"}
  GET v1/organizations/{o}/usage             the usage set through control, else 404
  GET v1/organizations/{o}/audit             {"organization_id", "events"}
  GET v1/organizations/{o}/activity          {"organization_id", "events"}
  GET v1/projects/{p}/grants                 {"organization_id", "project_id", "revision",
                                             "grants"}
  GET v1/recordings/{r}/grants               the same with "recording_id"
  GET v1/recordings/{r}/presenter-grants     from the presence routes' presenter_grants table
  GET v1/projects/{p}/administration/recordings   {"organization_id", "project_id",
                                             "revision", "recordings"}
  PUT {one of the four scope paths}/{principal}   the kind's flags, "expected_revision" and
                                             "mutation_id", keys in ascending byte order and
                                             exactly those (else 400); a known mutation id is
                                             answered with its first receipt; an expected
                                             revision other than the organization's is 409;
                                             else the flags are stored, the revision raised
                                             (also when nothing changed), an audit event
                                             appended and {"mutation_id", "applied_revision",
                                             "changed"} answered (200). The principal must be
                                             a member of the organization (else 404).

The activity log records "recording_shared" when a recording is registered through
POST v1/projects/{p}/recordings, beside the events seeded through control.

Control (below /control/administration/):

  POST   members   {"organization_id", "issuer", "subject", "email"?, "active"? (true),
                    "can_manage"? (false)}                              -> {"principal_id"}
  POST   member-batch   {"organization_id", "issuer", "count" (1..100000)}: that many active
                   members without the manage right, subjects "member-1" on, whose principal
                   ids are 1 to count as 32 hexadecimal digits (so they sort before any made
                   at random, in the order made)                           -> {"count"}
  POST   grants    {"project_id" | "recording_id", "issuer", "subject", and the flags}
  POST   events    {"organization_id", "log": "audit" | "activity", "events": [any JSON]}:
                   appended as given; an object without its number ("revision" or "sequence")
                   gets the next one
  PUT    usage     {"organization_id", "usage": the reply, or null for 404}
  PUT    settings  {"projects_page_size"}
  GET    mutation-ids   {"mutation_ids": the mutation id of every well-formed access change
                   received, in order, replays included}
  POST   page-mutations {"path" (a shell pattern on the v1 path), "set"? {key: value},
                   "list"? ("reverse" | "repeat_first" | "upper_case" | "drop_last"),
                   "item_set"? {key: value} (on every item of the page's list),
                   "count"? (absent: until cleared)}, applied to 200 and 201 replies (also
                   to the team routes' replies and their "invitations"); DELETE clears them
"""

import fnmatch
import json
import threading
import time

from collab_service import (BadRequest, DECIMAL_MAX, decimal, flag, is_resource_id, new_id, only,
                            request_json)

PAGE_ITEMS = 64
DEFAULT_PROJECTS_PAGE = 64
LISTS = ("organizations", "members", "grants", "recordings", "events", "invitations")
FLAGS = {
    "members": ("active", "can_manage"),
    "grants": ("can_download", "can_manage", "can_publish", "can_view"),
    "recording_grants": ("can_download", "can_view"),
    "presenter-grants": ("can_present",),
}
TARGET_KIND = {"members": "member", "grants": "project_grant",
               "recording_grants": "recording_grant", "presenter-grants": "presenter_grant"}


def setup(server):
    server.admin = {"lock": threading.Lock(), "members": {}, "project_grants": {},
                    "recording_grants": {}, "revision": {}, "audit": {}, "activity": {},
                    "receipts": {}, "mutation_ids": [], "usage": {}, "projects_page": DEFAULT_PROJECTS_PAGE,
                    "mutations": []}
    handler = server.RequestHandlerClass
    if not getattr(handler, "administration_patched", False):
        handler.administration_patched = True
        route = handler.route
        send_reply = handler.send_reply

        def recording_activity(self, path, target):
            status, reply, headers = route(self, path, target)
            record_activity(self, path.split("/")[2:], status, reply)
            return status, reply, headers

        def with_mutations(self, status, reply, headers, fault):
            if status in (200, 201) and isinstance(reply, dict):
                mutate(self.server, self.path.split("?")[0], reply)
            send_reply(self, status, reply, headers, fault)

        handler.route = recording_activity
        handler.send_reply = with_mutations


# state -----------------------------------------------------------------------------------


def organization_of(server, table, key):
    with server.store.lock:
        row = server.store.db.execute("SELECT organization_id FROM %s WHERE id=?" % table,
                                      (key,)).fetchone()
    return row[0] if row else None


def organization_exists(server, oid):
    with server.store.lock:
        return server.store.db.execute("SELECT 1 FROM organizations WHERE id=?",
                                       (oid,)).fetchone() is not None


def revision(state, oid):
    return state["revision"].setdefault(oid, 1)


def append_event(state, oid, log, event):
    events = state[log].setdefault(oid, [])
    number = "revision" if log == "audit" else "sequence"
    if isinstance(event, dict) and number not in event:
        event[number] = decimal(len(events) + 1)
    events.append(event)


def event_number(event, log):
    number = event.get("revision" if log == "audit" else "sequence") \
        if isinstance(event, dict) else None
    return int(number) if isinstance(number, str) and number.isdigit() else 0


def record_activity(handler, parts, status, reply):
    if handler.command != "POST" or status not in (200, 201) or not isinstance(reply, dict):
        return
    server = handler.server
    if len(parts) != 3 or parts[0] != "projects" or parts[2] != "recordings":
        return
    recording_id = reply.get("id")
    oid = organization_of(server, "recordings", recording_id)
    if oid is None:
        return
    me = server.store.principal_id(*server.tokens.principal(
        handler.headers.get("Authorization", "")[7:]))
    with server.admin["lock"]:
        append_event(server.admin, oid, "activity", {
            "event_id": new_id(), "occurred_unix_micros": decimal(int(time.time() * 1e6)),
            "actor_principal_id": me, "recording_id": recording_id,
            "event_kind": "recording_shared", "download_id": None,
            "ordinal": None, "through_ordinal": "0", "total_bytes": "0", "complete": False,
            "clean": None, "expires_unix_seconds": None, "export": None})


def mutate(server, path, reply):
    with server.admin["lock"]:
        for mutation in list(server.admin["mutations"]):
            if not fnmatch.fnmatchcase(path, mutation["path"]):
                continue
            if mutation.get("count") is not None:
                mutation["count"] -= 1
                if mutation["count"] <= 0:
                    server.admin["mutations"].remove(mutation)
            for name in LISTS:
                items = reply.get(name)
                if not isinstance(items, list):
                    continue
                for item in items:
                    if isinstance(item, dict):
                        item.update(mutation.get("item_set") or {})
                how = mutation.get("list")
                if how == "reverse":
                    items.reverse()
                elif how == "repeat_first" and items:
                    items.insert(1, items[0])
                elif how == "drop_last" and items:
                    items.pop()
                elif how == "upper_case":
                    for item in items:
                        for key in ("id", "principal_id"):
                            if isinstance(item, dict) and isinstance(item.get(key), str):
                                item[key] = item[key].upper()
            reply.update(mutation.get("set") or {})


# pages -----------------------------------------------------------------------------------


def page(items, key, after, numbered=False):
    """Up to PAGE_ITEMS items after the cursor, and the page's has_more / next_after."""
    if after is not None:
        if numbered:
            if not after.isdigit() or len(after) > 19 or int(after) > DECIMAL_MAX:
                raise BadRequest("after must be a decimal number.")
            items = [i for i in items if key(i) > int(after)]
        else:
            items = [i for i in items if key(i).encode() > after.encode()]
    has_more = len(items) > PAGE_ITEMS
    items = items[:PAGE_ITEMS]
    return {"has_more": has_more,
            "next_after": (decimal(key(items[-1])) if numbered else key(items[-1]))
            if has_more else None}, items


def manages(state, oid, me):
    member = state["members"].get(oid, {}).get(me)
    return bool(member and member["active"] and member["can_manage"])


def forbidden():
    return 403, {"code": "forbidden"}, {}


def not_found():
    return 404, {"code": "not_found"}, {}


def member_json(pid, member):
    out = {"principal_id": pid, "issuer": member["issuer"], "subject": member["subject"],
           "active": member["active"], "can_manage": member["can_manage"]}
    if member.get("email") is not None:
        out["email"] = member["email"]
    return out


def presenter_rows(server, recording_id):
    with server.store.lock:
        return server.store.db.execute(
            "SELECT principal_id, can_present FROM presenter_grants WHERE recording_id=?",
            (recording_id,)).fetchall()


def scope_of(server, parts):
    """(organization, keys of the page, table name, object id) of a scope path, or None."""
    if len(parts) >= 3 and parts[0] == "organizations" and parts[2] == "members":
        return parts[1], {"organization_id": parts[1]}, "members", parts[1]
    if len(parts) >= 3 and parts[0] == "projects" and parts[2] == "grants":
        oid = organization_of(server, "projects", parts[1])
        return oid, {"organization_id": oid, "project_id": parts[1]}, "grants", parts[1]
    if len(parts) >= 3 and parts[0] == "recordings" and parts[2] in ("grants", "presenter-grants"):
        recording = server.store.recording(parts[1])
        if recording is None:
            return None, None, None, None
        table = "recording_grants" if parts[2] == "grants" else "presenter-grants"
        return recording["organization_id"], {
            "organization_id": recording["organization_id"],
            "project_id": recording["project_id"], "recording_id": parts[1]}, table, parts[1]
    return None


def scope_entries(server, state, table, object_id):
    if table == "members":
        return {pid: member_json(pid, m) for pid, m in state["members"].get(object_id, {}).items()}
    if table == "presenter-grants":
        return {pid: {"principal_id": pid, "can_present": bool(flag)}
                for pid, flag in presenter_rows(server, object_id)}
    source = state["project_grants" if table == "grants" else "recording_grants"]
    return {pid: dict(flags, principal_id=pid) for pid, flags in source.get(object_id, {}).items()}


def route(handler, parts, query, issuer, subject):
    server = handler.server
    state = server.admin
    method = handler.command
    if parts == ["organizations"] and method == "GET":
        only(query, ("after",))
        me = server.store.principal_id(issuer, subject)
        with server.store.lock:
            rows = server.store.db.execute("SELECT id, name FROM organizations").fetchall()
        with state["lock"]:
            items = [{"id": oid, "name": name, "can_manage": manages(state, oid, me)}
                     for oid, name in rows if me in state["members"].get(oid, {})]
        items.sort(key=lambda i: i["id"].encode())
        reply, items = page(items, lambda i: i["id"], query.get("after"))
        reply["organizations"] = items
        return 200, reply, {}
    if parts == ["projects"] and method == "GET":
        only(query, ("after",))
        me = server.store.principal_id(issuer, subject)
        rows = server.store.visible_projects(issuer, subject, query.get("after"))
        size = state["projects_page"]
        with state["lock"]:
            projects = [{"id": r[0], "organization_id": r[1], "name": r[2],
                         "can_publish": bool(r[3]), "can_manage": manages(state, r[1], me)}
                        for r in rows[:size]]
        return 200, {"projects": projects, "has_more": len(rows) > size}, {}
    if len(parts) < 3:
        return None
    if parts[0] == "organizations" and len(parts) == 3 \
            and parts[2] in ("usage", "audit", "activity") and method == "GET":
        return organization_route(handler, parts[1], parts[2], query, issuer, subject)
    if parts[0] == "projects" and parts[2:] == ["administration", "recordings"] \
            and method == "GET":
        return project_recordings(handler, parts[1], query, issuer, subject)
    found = scope_of(server, parts)
    if found is None or len(parts) > 4:
        return None
    oid, keys, table, object_id = found
    if oid is None or not organization_exists(server, oid):
        return not_found()
    me = server.store.principal_id(issuer, subject)
    with state["lock"]:
        if not manages(state, oid, me):
            return forbidden()
    if len(parts) == 3 and method == "GET":
        only(query, ("after",))
        with state["lock"]:
            entries = scope_entries(server, state, table, object_id)
            current = revision(state, oid)
        items = sorted(entries.values(), key=lambda i: i["principal_id"].encode())
        reply, items = page(items, lambda i: i["principal_id"], query.get("after"))
        reply.update(keys, revision=decimal(current))
        reply["members" if table == "members" else "grants"] = items
        return 200, reply, {}
    if len(parts) == 4 and method == "PUT":
        only(query, ())
        return change_access(handler, oid, table, object_id, parts[3], me)
    return None


def organization_route(handler, oid, leaf, query, issuer, subject):
    server = handler.server
    state = server.admin
    if not organization_exists(server, oid):
        return not_found()
    me = server.store.principal_id(issuer, subject)
    with state["lock"]:
        if not manages(state, oid, me):
            return forbidden()
        if leaf == "usage":
            only(query, ())
            usage = state["usage"].get(oid)
            return (200, json.loads(json.dumps(usage)), {}) if usage is not None else not_found()
        only(query, ("after",))
        events = json.loads(json.dumps(state[leaf].get(oid, [])))
    reply, items = page(events, lambda e: event_number(e, leaf), query.get("after"), True)
    reply.update(organization_id=oid, events=items)
    return 200, reply, {}


def project_recordings(handler, project_id, query, issuer, subject):
    server = handler.server
    state = server.admin
    oid = organization_of(server, "projects", project_id)
    if oid is None:
        return not_found()
    me = server.store.principal_id(issuer, subject)
    with state["lock"]:
        if not manages(state, oid, me):
            return forbidden()
        current = revision(state, oid)
    only(query, ("after",))
    items = []
    for rid in server.store.recording_rows(project_id):
        recording = server.store.recording(rid)
        items.append({"id": rid, "title": recording["title"],
                      "restricted": recording["restricted"], "can_manage": True})
    reply, items = page(items, lambda i: i["id"], query.get("after"))
    reply.update(organization_id=oid, project_id=project_id, revision=decimal(current),
                 recordings=items)
    return 200, reply, {}


def change_access(handler, oid, table, object_id, principal, me):
    server = handler.server
    state = server.admin
    flags = FLAGS[table]
    data = request_json(handler, ascending=True)
    if not isinstance(data, dict) or sorted(data) != sorted(flags + ("expected_revision",
                                                                     "mutation_id")):
        raise BadRequest("The body must hold exactly the keys %s, expected_revision and "
                         "mutation_id." % ", ".join(flags))
    if any(not isinstance(data[f], bool) for f in flags) or not is_resource_id(
            data["mutation_id"]) or not isinstance(data["expected_revision"], str) \
            or not data["expected_revision"].isdigit():
        raise BadRequest("The flags are booleans, mutation_id an identifier and "
                         "expected_revision a decimal text.")
    with state["lock"]:
        state["mutation_ids"].append(data["mutation_id"])
        known = state["receipts"].get(data["mutation_id"])
        if known is not None:
            return 200, dict(known), {}
        if principal not in state["members"].get(oid, {}):
            return not_found()
        if int(data["expected_revision"]) != revision(state, oid):
            return 409, {"code": "conflict"}, {}
        after = {f: data[f] for f in flags}
        before = store_flags(server, state, table, object_id, principal, after)
        state["revision"][oid] += 1
        receipt = {"mutation_id": data["mutation_id"],
                   "applied_revision": decimal(state["revision"][oid]),
                   "changed": before != after}
        state["receipts"][data["mutation_id"]] = receipt
        state["audit"].setdefault(oid, []).append({
            "mutation_id": data["mutation_id"], "revision": decimal(state["revision"][oid]),
            "occurred_unix_micros": decimal(int(time.time() * 1e6)), "actor_principal_id": me,
            "target_kind": TARGET_KIND[table], "target_id": object_id,
            "subject_principal_id": principal, "before": before, "after": after})
    return 200, dict(receipt), {}


def store_flags(server, state, table, object_id, principal, after):
    """Stores the flags and gives the ones before (all false when there were none)."""
    flags = FLAGS[table]
    if table == "members":
        member = state["members"][object_id][principal]
        before = {f: member[f] for f in flags}
        member.update(after)
        return before
    if table == "presenter-grants":
        rows = dict(presenter_rows(server, object_id))
        before = {"can_present": bool(rows.get(principal, 0))}
        with server.store.lock:
            server.store.db.execute("INSERT OR REPLACE INTO presenter_grants VALUES (?,?,?)",
                                    (object_id, principal, int(after["can_present"])))
        return before
    grants = state["project_grants" if table == "grants" else "recording_grants"]
    held = grants.setdefault(object_id, {})
    before = dict(held.get(principal) or {f: False for f in flags})
    held[principal] = dict(after)
    return before


# control ---------------------------------------------------------------------------------


def identity(data):
    if not isinstance(data.get("issuer"), str) or not isinstance(data.get("subject"), str):
        raise BadRequest("issuer and subject must be texts.")
    return data["issuer"], data["subject"]


def control(handler, parts, data):
    if len(parts) != 2 or parts[0] != "administration":
        return None
    server = handler.server
    state = server.admin
    method = handler.command
    what = parts[1]
    if what == "members" and method == "POST":
        oid = data.get("organization_id")
        if not organization_exists(server, oid):
            raise BadRequest("organization_id names no seeded organization.")
        principal = server.store.principal_id(*identity(data))
        email = data.get("email")
        if email is not None and not isinstance(email, str):
            raise BadRequest("email must be a text.")
        with state["lock"]:
            state["members"].setdefault(oid, {})[principal] = {
                "issuer": data["issuer"], "subject": data["subject"], "email": email,
                "active": flag(data, "active", True),
                "can_manage": flag(data, "can_manage", False)}
        return 201, {"principal_id": principal}
    if what == "member-batch" and method == "POST":
        return member_batch(server, data)
    if what == "grants" and method == "POST":
        principal = server.store.principal_id(*identity(data))
        if "project_id" in data:
            if organization_of(server, "projects", data["project_id"]) is None:
                raise BadRequest("project_id names no seeded project.")
            table, object_id = "project_grants", data["project_id"]
            flags = FLAGS["grants"]
        else:
            if server.store.recording(data.get("recording_id")) is None:
                raise BadRequest("recording_id names no seeded recording.")
            table, object_id = "recording_grants", data["recording_id"]
            flags = FLAGS["recording_grants"]
        with state["lock"]:
            state[table].setdefault(object_id, {})[principal] = {
                f: flag(data, f, False) for f in flags}
        return 201, {"principal_id": principal}
    if what == "events" and method == "POST":
        oid = data.get("organization_id")
        log = data.get("log")
        if log not in ("audit", "activity") or not isinstance(data.get("events"), list):
            raise BadRequest("log is audit or activity, events a list.")
        with state["lock"]:
            for event in data["events"]:
                append_event(state, oid, log, event)
        return 201, {"count": len(state[log].get(oid, []))}
    if what == "usage" and method == "PUT":
        with state["lock"]:
            state["usage"][data.get("organization_id")] = data.get("usage")
        return 200, {}
    if what == "settings" and method == "PUT":
        size = data.get("projects_page_size")
        if not isinstance(size, int) or isinstance(size, bool) or size < 1:
            raise BadRequest("projects_page_size must be a positive whole number.")
        with state["lock"]:
            state["projects_page"] = size
        return 200, {"projects_page_size": size}
    if what == "page-mutations" and method == "POST":
        if not isinstance(data.get("path"), str):
            raise BadRequest("path must be a shell pattern.")
        with state["lock"]:
            state["mutations"].append(dict(data))
        return 201, {}
    if what == "mutation-ids" and method == "GET":
        with state["lock"]:
            return 200, {"mutation_ids": list(state["mutation_ids"])}
    if what == "page-mutations" and method == "DELETE":
        with state["lock"]:
            state["mutations"].clear()
        return 200, {}
    return None


def member_batch(server, data):
    oid = data.get("organization_id")
    count = data.get("count")
    if not organization_exists(server, oid):
        raise BadRequest("organization_id names no seeded organization.")
    if not isinstance(data.get("issuer"), str) or not isinstance(count, int) \
            or isinstance(count, bool) or not 1 <= count <= 100000:
        raise BadRequest("issuer is a text and count a whole number from 1 to 100000.")
    rows = [("%032x" % n, data["issuer"], "member-%d" % n) for n in range(1, count + 1)]
    with server.store.lock:
        # One transaction: the store commits each statement on its own otherwise.
        server.store.db.execute("BEGIN")
        server.store.db.executemany("INSERT OR IGNORE INTO principals VALUES (?,?,?)", rows)
        server.store.db.execute("COMMIT")
    state = server.admin
    with state["lock"]:
        members = state["members"].setdefault(oid, {})
        for pid, issuer, subject in rows:
            members[pid] = {"issuer": issuer, "subject": subject, "email": None,
                            "active": True, "can_manage": False}
    return 201, {"count": count}
