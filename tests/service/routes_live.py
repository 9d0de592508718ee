"""Live sharing routes of the test service: live invitations and stream members.

  PUT    /v1/recordings/{r}/live-invitations/{i}  {"recipient_ids": [...]}: one invitation per
         distinct recipient, all with the id {i}, the recording's organization, project and
         title and the sender's name (the sender's subject). The first send creates them
         (201), a later send of the same {i} replaces the recipient set (200; recipients who
         stay keep their status). A recording that does not exist yet is created open and
         restricted in the one project the sender may publish to (404 when there is not
         exactly one). A new share beyond the live-share quota is 429
         {"code": "live_share_quota_exceeded"}.
  GET    /v1/me/live-invitations                  the caller's pending invitations, ascending
         by id, at most "page_size"; "next_after" is the last id while more remain
  GET    /v1/me/live-invitations/{i}              the caller's invitation {i}; 404 once revoked
  POST   /v1/me/live-invitations/{i}/accept | /decline   sets and returns its status (200)
  GET    /v1/projects/{p}/stream-members?after=   the principals who can see the project,
         ascending by principal_id, the caller left out, at most "page_size", "next_after"
         while more remain; 404 for a project the caller cannot see
  DELETE /v1/recordings/{r}/live-invitations      revokes the sender's invitations of the
         recording: 204 without a body, 404 when there are none

Control:

  PUT /control/live-sharing {"page_size"? (100), "max_live_shares"? (null: no quota)}

Faults of the main module apply as for any route (a canned "reply" per path gives each
route's statuses and every mutated reply).
"""

import collab_service
from collab_service import BadRequest, is_resource_id, only, request_json

SCHEMA = """
CREATE TABLE IF NOT EXISTS live_invitations (
  id TEXT NOT NULL, recording_id TEXT NOT NULL, recipient_id TEXT NOT NULL,
  sender_id TEXT NOT NULL, sender_name TEXT NOT NULL, status TEXT NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (id, recipient_id));
"""

DEFAULT_PAGE_SIZE = 100


def setup(server):
    server.live_page_size = DEFAULT_PAGE_SIZE
    server.live_quota = None


def not_found():
    return 404, {"code": "not_found"}, {}


def invitation_json(store, row):
    invitation_id, recording_id, recipient_id, sender_id, sender_name, status = row
    recording = store.recording(recording_id)
    return {"id": invitation_id, "organization_id": recording["organization_id"],
            "project_id": recording["project_id"], "recording_id": recording_id,
            "recipient_id": recipient_id, "sender_id": sender_id, "sender_name": sender_name,
            "title": recording["title"], "status": status}


COLUMNS = "id, recording_id, recipient_id, sender_id, sender_name, status"


def page(rows, key, size):
    shown = rows[:size]
    return shown, (key(shown[-1]) if len(rows) > size else None)


def route(handler, parts, query, issuer, subject):
    server = handler.server
    store = server.store
    method = handler.command
    if len(parts) >= 3 and parts[0] == "recordings" and parts[2] == "live-invitations":
        me = store.principal_id(issuer, subject)
        if method == "PUT" and len(parts) == 4:
            only(query, ())
            return send(handler, parts[1], parts[3], me, issuer, subject)
        if method == "DELETE" and len(parts) == 3:
            only(query, ())
            with store.lock:
                changed = store.db.execute(
                    "UPDATE live_invitations SET revoked=1 WHERE recording_id=? AND sender_id=? "
                    "AND revoked=0", (parts[1], me)).rowcount
            return (204, None, {}) if changed else not_found()
        return None
    if len(parts) >= 2 and parts[:2] == ["me", "live-invitations"]:
        me = store.principal_id(issuer, subject)
        only(query, ())
        if len(parts) == 2 and method == "GET":
            with store.lock:
                rows = store.db.execute(
                    "SELECT %s FROM live_invitations WHERE recipient_id=? AND revoked=0 "
                    "AND status='pending'" % COLUMNS, (me,)).fetchall()
            rows.sort(key=lambda r: r[0].encode())
            shown, next_after = page(rows, lambda r: r[0], server.live_page_size)
            return 200, {"invitations": [invitation_json(store, r) for r in shown],
                         "next_after": next_after}, {}
        if len(parts) in (3, 4):
            with store.lock:
                row = store.db.execute(
                    "SELECT %s FROM live_invitations WHERE id=? AND recipient_id=? AND revoked=0"
                    % COLUMNS, (parts[2], me)).fetchone()
            if row is None:
                return not_found()
            if len(parts) == 3 and method == "GET":
                return 200, invitation_json(store, row), {}
            if len(parts) == 4 and method == "POST" and parts[3] in ("accept", "decline"):
                status = "accepted" if parts[3] == "accept" else "declined"
                with store.lock:
                    store.db.execute("UPDATE live_invitations SET status=? WHERE id=? AND "
                                     "recipient_id=?", (status, parts[2], me))
                return 200, invitation_json(store, row[:5] + (status,)), {}
        return None
    if len(parts) == 3 and parts[0] == "projects" and parts[2] == "stream-members" \
            and method == "GET":
        only(query, ("after",))
        if not store.project_visible(parts[1], issuer, subject):
            return not_found()
        me = store.principal_id(issuer, subject)
        after = query.get("after")
        with store.lock:
            principals = store.db.execute(
                "SELECT principal_id, issuer, subject FROM principals").fetchall()
        members = [(pid, sub) for pid, iss, sub in principals
                   if pid != me and store.project_visible(parts[1], iss, sub)
                   and (after is None or pid.encode() > after.encode())]
        members.sort(key=lambda m: m[0].encode())
        shown, next_after = page(members, lambda m: m[0], server.live_page_size)
        return 200, {"members": [{"principal_id": pid, "display_name": name}
                                 for pid, name in shown],
                     "next_after": next_after}, {}
    return None


def send(handler, recording_id, invitation_id, me, issuer, subject):
    store = handler.server.store
    body = request_json(handler)
    recipients = body.get("recipient_ids") if isinstance(body, dict) else None
    if not isinstance(recipients, list) or not all(is_resource_id(r) for r in recipients) \
            or not is_resource_id(invitation_id):
        raise BadRequest("recipient_ids must be a list of resource ids.")
    distinct = list(dict.fromkeys(recipients))
    recording = store.recording(recording_id)
    if recording is None:
        if not is_resource_id(recording_id):
            return not_found()
        projects = [r for r in store.visible_projects(issuer, subject, None) if r[3]]
        if len(projects) != 1:
            return not_found()
        store.add_recording({"id": recording_id, "project_id": projects[0][0],
                             "stream_id": collab_service.new_id(), "epoch": 1,
                             "first_sequence": 1, "first_offset": 0, "title": "Live monitor",
                             "restricted": True, "can_view": True, "can_download": False,
                             "can_upload": True}, [])
        recording = store.recording(recording_id)
    elif not store.project_visible(recording["project_id"], issuer, subject):
        return not_found()
    with store.lock:
        kept = dict(store.db.execute(
            "SELECT recipient_id, status FROM live_invitations WHERE id=? AND recording_id=? "
            "AND revoked=0", (invitation_id, recording_id)).fetchall())
        if not kept and handler.server.live_quota is not None:
            shares = store.db.execute(
                "SELECT COUNT(DISTINCT l.recording_id) FROM live_invitations l JOIN recordings r "
                "ON r.id=l.recording_id WHERE l.revoked=0 AND r.organization_id=?",
                (recording["organization_id"],)).fetchone()[0]
            if shares >= handler.server.live_quota:
                return 429, {"code": "live_share_quota_exceeded"}, {}
        store.db.execute("DELETE FROM live_invitations WHERE id=? AND recording_id=?",
                         (invitation_id, recording_id))
        rows = []
        for recipient in distinct:
            row = (invitation_id, recording_id, recipient, me, subject,
                   kept.get(recipient, "pending"))
            store.db.execute("INSERT INTO live_invitations (%s) VALUES (?,?,?,?,?,?)" % COLUMNS,
                             row)
            rows.append(row)
    # Outside the lock: reading the recording takes it again.
    return (200 if kept else 201), {"invitations": [invitation_json(store, r) for r in rows]}, {}


def control(handler, parts, data):
    if parts == ["live-sharing"] and handler.command == "PUT":
        server = handler.server
        if "page_size" in data:
            size = data["page_size"]
            if not isinstance(size, int) or size < 1:
                raise BadRequest("page_size must be a positive number.")
            server.live_page_size = size
        if "max_live_shares" in data:
            quota = data["max_live_shares"]
            if quota is not None and (not isinstance(quota, int) or quota < 0):
                raise BadRequest("max_live_shares must be null or a number.")
            server.live_quota = quota
        return 200, {"page_size": server.live_page_size, "max_live_shares": server.live_quota}
    return None
