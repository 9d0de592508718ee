"""Team routes of the test service: organizations and projects created by their managers, and
e-mail invitations into an organization (optionally with access to one of its projects) that
the invited principal lists and accepts.

Creations are idempotent per client-made id: the same id with the same request answers the
first reply again (200), with another request 409. The creator of an organization manages it.
An organization's team routes need a caller that manages it (else 403); unknown ids are 404.
A principal's e-mail address is "<subject>@example.test" unless set through control; the
principal's own invitations are those addressed to that address (letter case ignored).

  POST   v1/organizations                      {"id", "name"}            -> the organization
  POST   v1/organizations/{o}/projects         {"id", "name"}            -> the project
  POST   v1/organizations/{o}/invitations      {"email", "id"} or {"access", "email", "id",
                                               "project_id"}             -> the invitation
  GET    v1/me/invitations                     {"invitations", "has_more", "next_after",
  GET    v1/organizations/{o}/invitations       "email_enabled"}, ids ascending after "after"
  POST   v1/me/invitations/{i}/accept          the caller becomes an active member (with the
                                               invitation's project access: "read" views,
                                               "write" views and publishes) -> the organization
  DELETE v1/organizations/{o}/invitations/{i}  204
  POST   v1/organizations/{o}/invitations/{i}/email   204; no mail is sent, the request is
                                               recorded in the e-mail log

Every body is an object whose keys are distinct, in ascending byte order and exactly those
shown (else 400). Replies can be altered through the administration routes' page-mutations.

Control (below /control/team/):

  PUT  email      {"issuer", "subject", "email"}: the principal's e-mail address
  PUT  settings   {"page_size"? (1..100, default 64), "email_enabled"? (default true)}
  GET  emails     {"emails": [{"organization_id", "invitation_id"}]}: the e-mail requests
  PUT  invitations/{i}   {"email_delivery"}: the invitation's delivery state from now on (any
                  text, so that a state the client does not know can be given too)
"""

import threading

from collab_service import BadRequest, is_resource_id, only, request_json

DEFAULT_PAGE = 64


def setup(server):
    server.team = {"lock": threading.Lock(), "organizations": {}, "projects": {},
                   "invitations": {}, "emails": {}, "sent": [], "page_size": DEFAULT_PAGE,
                   "email_enabled": True}


# helpers ---------------------------------------------------------------------------------


def creation(handler, keys):
    data = request_json(handler, ascending=True)
    if not isinstance(data, dict) or sorted(data) not in keys:
        raise BadRequest("The body must hold exactly the keys %s." % " or ".join(
            ", ".join(k) for k in keys))
    if not is_resource_id(data["id"]) or any(
            not isinstance(data[k], str) for k in data):
        raise BadRequest("id is an identifier and every value a text.")
    return data


def replay(known, request):
    """The first reply of a known id for the same request; 409 for another request."""
    if known["request"] != request:
        return 409, {"code": "conflict"}, {}
    return 200, dict(known["reply"]), {}


def email_of(server, issuer, subject):
    return server.team["emails"].get((issuer, subject), subject + "@example.test")


def organization_name(server, oid):
    with server.store.lock:
        row = server.store.db.execute("SELECT name FROM organizations WHERE id=?",
                                      (oid,)).fetchone()
    return row[0] if row else None


def page_of(server, invitations, after):
    size = server.team["page_size"]
    items = sorted(invitations, key=lambda i: i["id"].encode())
    if after is not None:
        items = [i for i in items if i["id"].encode() > after.encode()]
    has_more = len(items) > size
    items = items[:size]
    return {"invitations": [dict(i["reply"]) for i in items], "has_more": has_more,
            "next_after": items[-1]["id"] if has_more else None,
            "email_enabled": server.team["email_enabled"]}


def manager_check(server, oid, me):
    """None when the caller manages the organization, else its refusal."""
    if organization_name(server, oid) is None:
        return 404, {"code": "not_found"}, {}
    member = server.admin["members"].get(oid, {}).get(me)
    if not (member and member["active"] and member["can_manage"]):
        return 403, {"code": "forbidden"}, {}
    return None


# routes ----------------------------------------------------------------------------------


def route(handler, parts, query, issuer, subject):
    server = handler.server
    method = handler.command
    if parts == ["organizations"] and method == "POST":
        only(query, ())
        return create_organization(handler, issuer, subject)
    if parts == ["me", "invitations"] and method == "GET":
        only(query, ("after",))
        mine = email_of(server, issuer, subject).lower()
        with server.team["lock"]:
            items = [i for i in server.team["invitations"].values()
                     if i["reply"]["email"].lower() == mine]
            return 200, page_of(server, items, query.get("after")), {}
    if len(parts) == 4 and parts[:2] == ["me", "invitations"] and parts[3] == "accept" \
            and method == "POST":
        only(query, ())
        return accept(handler, parts[2], issuer, subject)
    if len(parts) < 3 or parts[0] != "organizations" or parts[2] not in ("projects",
                                                                          "invitations"):
        return None
    oid = parts[1]
    me = server.store.principal_id(issuer, subject)
    if len(parts) == 3 and parts[2] == "projects" and method == "POST":
        only(query, ())
        return manager_check(server, oid, me) or create_project(handler, oid, issuer, subject)
    if parts[2] != "invitations":
        return None
    if len(parts) == 3 and method == "POST":
        only(query, ())
        return manager_check(server, oid, me) or create_invitation(handler, oid)
    if len(parts) == 3 and method == "GET":
        only(query, ("after",))
        refused = manager_check(server, oid, me)
        if refused:
            return refused
        with server.team["lock"]:
            items = [i for i in server.team["invitations"].values()
                     if i["reply"]["organization_id"] == oid]
            return 200, page_of(server, items, query.get("after")), {}
    if len(parts) in (4, 5):
        only(query, ())
        refused = manager_check(server, oid, me)
        if refused:
            return refused
        with server.team["lock"]:
            invitation = server.team["invitations"].get(parts[3])
            if invitation is None or invitation["reply"]["organization_id"] != oid:
                return 404, {"code": "not_found"}, {}
            if len(parts) == 4 and method == "DELETE":
                del server.team["invitations"][parts[3]]
                return 204, None, {}
            if len(parts) == 5 and parts[4] == "email" and method == "POST":
                invitation["reply"]["email_delivery"] = "queued"
                server.team["sent"].append({"organization_id": oid, "invitation_id": parts[3]})
                return 204, None, {}
    return None


def create_organization(handler, issuer, subject):
    server = handler.server
    data = creation(handler, [["id", "name"]])
    me = server.store.principal_id(issuer, subject)
    with server.team["lock"]:
        known = server.team["organizations"].get(data["id"])
        if known is not None:
            return replay(known, (me, data))
        if organization_name(server, data["id"]) is not None:
            return 409, {"code": "conflict"}, {}
        server.store.add_organization(data["id"], data["name"])
        with server.admin["lock"]:
            server.admin["members"].setdefault(data["id"], {})[me] = {
                "issuer": issuer, "subject": subject, "email": email_of(server, issuer, subject),
                "active": True, "can_manage": True}
        reply = {"id": data["id"], "name": data["name"], "can_manage": True}
        server.team["organizations"][data["id"]] = {"request": (me, data), "reply": reply}
    return 201, dict(reply), {}


def create_project(handler, oid, issuer, subject):
    server = handler.server
    data = creation(handler, [["id", "name"]])
    with server.team["lock"]:
        known = server.team["projects"].get(data["id"])
        if known is not None:
            return replay(known, (oid, data))
        server.store.add_project(data["id"], oid, data["name"], False, [(issuer, subject, True)])
        reply = {"id": data["id"], "organization_id": oid, "name": data["name"],
                 "can_manage": True}
        server.team["projects"][data["id"]] = {"request": (oid, data), "reply": reply}
    return 201, dict(reply), {}


def create_invitation(handler, oid):
    server = handler.server
    data = creation(handler, [["email", "id"], ["access", "email", "id", "project_id"]])
    project_name = None
    if "project_id" in data:
        if data["access"] not in ("read", "write"):
            raise BadRequest("access is read or write.")
        with server.store.lock:
            row = server.store.db.execute(
                "SELECT name FROM projects WHERE id=? AND organization_id=?",
                (data["project_id"], oid)).fetchone()
        if row is None:
            return 404, {"code": "not_found"}, {}
        project_name = row[0]
    with server.team["lock"]:
        known = server.team["invitations"].get(data["id"])
        if known is not None:
            return replay(known, (oid, data))
        reply = {"id": data["id"], "organization_id": oid,
                 "organization_name": organization_name(server, oid), "email": data["email"],
                 "project_id": data.get("project_id"), "project_name": project_name,
                 "access": data.get("access"), "email_delivery": "not_sent"}
        server.team["invitations"][data["id"]] = {"id": data["id"], "request": (oid, data),
                                                  "reply": reply}
    return 201, dict(reply), {}


def accept(handler, invitation_id, issuer, subject):
    server = handler.server
    me = server.store.principal_id(issuer, subject)
    email = email_of(server, issuer, subject)
    with server.team["lock"]:
        invitation = server.team["invitations"].get(invitation_id)
        if invitation is None or invitation["reply"]["email"].lower() != email.lower():
            return 404, {"code": "not_found"}, {}
        del server.team["invitations"][invitation_id]
    reply = invitation["reply"]
    oid = reply["organization_id"]
    with server.admin["lock"]:
        members = server.admin["members"].setdefault(oid, {})
        if me not in members:
            members[me] = {"issuer": issuer, "subject": subject, "email": email,
                           "active": True, "can_manage": False}
        if reply["project_id"] is not None:
            # The level's own grant: Read views, Write also publishes; nothing more.
            server.admin["project_grants"].setdefault(reply["project_id"], {})[me] = {
                "can_download": False, "can_manage": False,
                "can_publish": reply["access"] == "write", "can_view": True}
    if reply["project_id"] is not None:
        with server.store.lock:
            server.store.db.execute("INSERT OR REPLACE INTO project_access VALUES (?,?,?,?)",
                                    (reply["project_id"], issuer, subject,
                                     1 if reply["access"] == "write" else 0))
    return 200, {"id": oid, "name": organization_name(server, oid), "can_manage": False}, {}


# control ---------------------------------------------------------------------------------


def control(handler, parts, data):
    if len(parts) not in (2, 3) or parts[0] != "team":
        return None
    server = handler.server
    method = handler.command
    if len(parts) == 3:
        if parts[1] != "invitations" or method != "PUT":
            return None
        if not isinstance(data.get("email_delivery"), str):
            raise BadRequest("email_delivery must be a text.")
        with server.team["lock"]:
            invitation = server.team["invitations"].get(parts[2])
            if invitation is None:
                return 404, {"error": "No invitation has this id."}
            invitation["reply"]["email_delivery"] = data["email_delivery"]
        return 200, dict(invitation["reply"])
    if parts[1] == "email" and method == "PUT":
        if not all(isinstance(data.get(k), str) for k in ("issuer", "subject", "email")):
            raise BadRequest("issuer, subject and email must be texts.")
        with server.team["lock"]:
            server.team["emails"][(data["issuer"], data["subject"])] = data["email"]
        return 200, {}
    if parts[1] == "settings" and method == "PUT":
        size = data.get("page_size", server.team["page_size"])
        if not isinstance(size, int) or isinstance(size, bool) or not 1 <= size <= 100:
            raise BadRequest("page_size must be a whole number from 1 to 100.")
        with server.team["lock"]:
            server.team["page_size"] = size
            server.team["email_enabled"] = bool(data.get("email_enabled",
                                                         server.team["email_enabled"]))
        return 200, {}
    if parts[1] == "emails" and method == "GET":
        with server.team["lock"]:
            return 200, {"emails": list(server.team["sent"])}
    return None
