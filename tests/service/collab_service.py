#!/usr/bin/env python3
"""A collaboration service for tests and for trying the collaboration features locally.

Written with Python's standard library only, apart from the client's own C++ code, so that
the client's wire code meets a second reading of the protocol.

  python3 collab_service.py --state DIR [--port 0] [--cert FILE --key FILE]
                            [--token TOKEN ISSUER SUBJECT]...
                            [--issuer URL --introspection-client ID]

The first line on standard output is the port the service listens on (127.0.0.1 only). The
service ends on SIGTERM and when its standard input closes. The secret of the introspection
client comes from the environment variable MORVEL_SERVICE_CLIENT_SECRET, never from the
command line.

Routes under /v1/ need `Authorization: Bearer <token>` (else 401); unknown ids are 404.
Routes under /control/ take and give JSON; a malformed one is refused with 400 and
{"error": "<sentence>"}:

  POST /control/organizations   {"name", "id"?}                                  -> {"id"}
  POST /control/projects        {"organization_id", "name", "id"?,
                                 "publishers"?: [{"issuer", "subject"}],
                                 "viewers"?: [...]}  (without viewers every principal sees it)
  POST /control/recordings      {"project_id", "title"?, "text" | "base64", "chunk_size"? (1..4096)
                                 | "chunks": [{"text" | "base64"}], "first_sequence"?, "first_offset"?,
                                 "epoch"?, "stream_id"?, "id"?, "start_unix_micros"?, "micros_step"?,
                                 "restricted"?, "can_view"?, "can_download"?, "can_upload"?,
                                 "sealed"?, "final_clean"?}                   -> the recording
  POST /control/recordings/{id}/chunks  {"text" | "base64" | "chunks", ...}   -> {"receipts"}
  POST /control/recordings/{id}/seal    {"final_clean"?}                      -> the recording
  PUT  /control/server-info     the whole v1/server-info reply
  POST /control/faults          one fault, or {"faults": [...]}; DELETE clears them all (and lets
                                the held requests go)
  DELETE /control/holds         lets the held requests go; the faults stay
  GET  /control/requests        {"requests": [...], "connections", "accepted_connections"}, each
                                request with "fault": the kind of the fault that took it, if
                                one did, and "held": true if that fault holds it (logged on
                                arrival, before a hold or a delay);
                                DELETE empties the log
  GET  /control/introspections  {"count"}: token checks made at the provider
  PUT  /control/tokens          {"token", "issuer", "subject"}: one more static token
  POST /control/reset           {}: every stored object, module state, fault, the request log
                                and the server-info reply back to a fresh start; the tokens
                                and the principals' ids stay

A fault is {"kind", "method"? ("*"), "path"? (a shell pattern on the path, "*"), "count"? (absent:
until cleared), "hold"? (true: the request waits until the held requests are let go, by
DELETE /control/holds, the faults' clearing or a reset, or for two minutes at most), "delay_ms"? (before the status line, after any hold)} and applies
to any path outside /control/:
  pass          the normal reply (with delay_ms: a delay)
  reply         {"status", "body"?, "headers"?, "content_type"? (null: none)}: a canned reply
  failure       429 (or "status") with {"code"}, after "pad_before" spaces, then "pad_after"
  stall         half the body, then "stall_ms" (15000) of silence, then the rest
  truncate      Content-Length of the whole body, "send_bytes" (half) of it, then close
  content_type  the normal body with "content_type" (null: no Content-Type header)
  oversize      the normal body padded with spaces to "size" bytes, "framing": length | chunked |
                close (the last two without Content-Length)
  trailing      "text" sent after the JSON
  extra_keys    "keys" ({"x_undeclared": nested values}) added to every object of the reply
  drop          the connection is closed without a reply

Further routes live in modules beside this file named routes_<area>.py, loaded at start in name
order. A module may define SCHEMA (SQL run once on the store's database), setup(server) (to keep
its own state on the server), route(handler, parts, query, issuer, subject) for /v1/ and
control(handler, parts, data) for /control/ (the raw request body is handler.request_body;
a reply with status 204 is sent without a body); each returns None for a request it does not serve,
else (status, reply, headers) or (status, reply). chunk_page(server, recording_id, page) may
change a chunk page before it is sent and returns it. Modules are asked before the routes above, in
name order; each documents its routes in its own docstring.
"""

import argparse
import base64
import binascii
import contextlib
import fnmatch
import glob
import importlib.util
import hashlib
import http.server
import json
import os
import secrets
import signal
import socket
import sqlite3
import ssl
import sys
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

REPLY_BOUND = 2 * 1024 * 1024
PROJECTS_PER_PAGE = 64
RECORDINGS_PER_PAGE = 16
CHUNKS_PER_PAGE = 64
CHUNK_MAX = 4096
LONG_POLL_CAP_MS = 30000
DECIMAL_MAX = 9223372036854775807

SCHEMA = """
CREATE TABLE IF NOT EXISTS principals (
  principal_id TEXT PRIMARY KEY, issuer TEXT NOT NULL, subject TEXT NOT NULL,
  UNIQUE (issuer, subject));
CREATE TABLE IF NOT EXISTS organizations (id TEXT PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY, organization_id TEXT NOT NULL, name TEXT NOT NULL,
  open_to_all INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS project_access (
  project_id TEXT NOT NULL, issuer TEXT NOT NULL, subject TEXT NOT NULL,
  can_publish INTEGER NOT NULL, PRIMARY KEY (project_id, issuer, subject));
CREATE TABLE IF NOT EXISTS recordings (
  id TEXT PRIMARY KEY, organization_id TEXT NOT NULL, project_id TEXT NOT NULL,
  stream_id TEXT NOT NULL, epoch INTEGER NOT NULL, first_sequence INTEGER NOT NULL,
  first_offset INTEGER NOT NULL, title TEXT NOT NULL, restricted INTEGER NOT NULL,
  can_view INTEGER NOT NULL, can_download INTEGER NOT NULL, can_upload INTEGER NOT NULL,
  state TEXT NOT NULL, final_sha256 TEXT, final_clean INTEGER);
CREATE TABLE IF NOT EXISTS chunks (
  recording_id TEXT NOT NULL, ordinal INTEGER NOT NULL, sequence INTEGER NOT NULL,
  byte_offset INTEGER NOT NULL, received_unix_micros INTEGER NOT NULL, data BLOB NOT NULL,
  sha256 TEXT NOT NULL, PRIMARY KEY (recording_id, ordinal));
"""

DEFAULT_SERVER_INFO = {
    "deployment_mode": "self_hosted",
    "limits": {
        "recording_max_bytes": "1073741824",
        "organization_max_bytes": "107374182400",
        "organization_max_recordings": None,
        "organization_max_live_shares": None,
        "live_share_max_recipients": 10,
    },
}

DEFAULT_EXTRA_VALUE = {"nested": [1, {"deeper": [None, True, "text"]}], "note": "ignored"}


class BadRequest(Exception):
    """A malformed control request: answered 400 with the sentence."""


def new_id():
    return secrets.token_hex(16)


def is_resource_id(text):
    return isinstance(text, str) and len(text) == 32 and all(c in "0123456789abcdef" for c in text)


def decimal(value):
    return str(value)


# ---------------------------------------------------------------------------------------------
# State


class Store:
    """The service's data in SQLite, with one lock; long polls wait on `appended`."""

    def __init__(self, folder):
        os.makedirs(folder, exist_ok=True)
        self.db = sqlite3.connect(os.path.join(folder, "service.sqlite3"),
                                  check_same_thread=False, isolation_level=None)
        # A commit is left to the system to write out: it survives the end of this process
        # (not the machine's), and an upload does not wait for the disk.
        self.db.execute("PRAGMA synchronous=OFF")
        self.db.executescript(SCHEMA)
        self.lock = threading.Lock()
        self.appended = threading.Condition(self.lock)

    # principals -------------------------------------------------------------------------------

    def principal_id(self, issuer, subject):
        with self.lock:
            row = self.db.execute("SELECT principal_id FROM principals WHERE issuer=? AND subject=?",
                                  (issuer, subject)).fetchone()
            if row:
                return row[0]
            pid = new_id()
            self.db.execute("INSERT INTO principals VALUES (?,?,?)", (pid, issuer, subject))
            return pid

    # seeding ----------------------------------------------------------------------------------

    def add_organization(self, oid, name):
        with self.lock:
            try:
                self.db.execute("INSERT INTO organizations VALUES (?,?)", (oid, name))
            except sqlite3.IntegrityError:
                raise BadRequest("An organization with this id exists already.")

    def add_project(self, pid, organization_id, name, open_to_all, access):
        with self.lock:
            if not self.db.execute("SELECT 1 FROM organizations WHERE id=?",
                                   (organization_id,)).fetchone():
                raise BadRequest("The organization_id names no seeded organization.")
            try:
                self.db.execute("INSERT INTO projects VALUES (?,?,?,?)",
                                (pid, organization_id, name, 1 if open_to_all else 0))
            except sqlite3.IntegrityError:
                raise BadRequest("A project with this id exists already.")
            for issuer, subject, can_publish in access:
                self.db.execute("INSERT OR REPLACE INTO project_access VALUES (?,?,?,?)",
                                (pid, issuer, subject, 1 if can_publish else 0))

    def add_recording(self, rec, chunks):
        with self.lock:
            row = self.db.execute("SELECT organization_id FROM projects WHERE id=?",
                                  (rec["project_id"],)).fetchone()
            if not row:
                raise BadRequest("The project_id names no seeded project.")
            rec["organization_id"] = row[0]
            with self._transaction_locked():
                try:
                    self.db.execute(
                        "INSERT INTO recordings VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                        (rec["id"], rec["organization_id"], rec["project_id"], rec["stream_id"],
                         rec["epoch"], rec["first_sequence"], rec["first_offset"], rec["title"],
                         int(rec["restricted"]), int(rec["can_view"]), int(rec["can_download"]),
                         int(rec["can_upload"]), "open", None, None))
                except sqlite3.IntegrityError:
                    raise BadRequest("A recording with this id exists already.")
                self._append_locked(rec["id"], chunks)

    def append(self, recording_id, chunks):
        with self.lock:
            self._open_locked(recording_id, "The recording is sealed; no chunk can be appended.")
            receipts = self._append_locked(recording_id, chunks)
            self.appended.notify_all()
            return receipts

    def _open_locked(self, recording_id, when_sealed):
        """Refuses an unknown recording, and a sealed one with `when_sealed`."""
        row = self.db.execute("SELECT state FROM recordings WHERE id=?", (recording_id,)).fetchone()
        if not row:
            raise BadRequest("The recording id names no seeded recording.")
        if row[0] != "open":
            raise BadRequest(when_sealed)

    @contextlib.contextmanager
    def _transaction_locked(self):
        """One transaction for the statements of the block: all of them are stored, or none
        (inside a transaction already begun, the block is part of that one)."""
        if self.db.in_transaction:
            yield
            return
        self.db.execute("BEGIN")
        try:
            yield
        except BaseException:
            self.db.execute("ROLLBACK")
            raise
        self.db.execute("COMMIT")

    def _extent_locked(self, recording_id, first_offset):
        """(count, next offset) of the stored chunks, from the last one alone: ordinals run from 1
        without gaps and each chunk starts where the one before it ended."""
        row = self.db.execute(
            "SELECT ordinal, byte_offset + LENGTH(data) FROM chunks WHERE recording_id=? "
            "ORDER BY ordinal DESC LIMIT 1", (recording_id,)).fetchone()
        return (row[0], row[1]) if row else (0, first_offset)

    def _append_locked(self, recording_id, chunks):
        first_sequence, first_offset = self.db.execute(
            "SELECT first_sequence, first_offset FROM recordings WHERE id=?",
            (recording_id,)).fetchone()
        count, offset = self._extent_locked(recording_id, first_offset)
        receipts, rows = [], []
        for data, micros in chunks:
            count += 1
            digest = hashlib.sha256(data).hexdigest()
            rows.append((recording_id, count, first_sequence + count - 1, offset, micros, data,
                         digest))
            receipts.append({"ordinal": decimal(count), "sequence": decimal(first_sequence + count - 1),
                             "offset": decimal(offset),
                             "received_unix_micros": decimal(micros), "byte_length": len(data),
                             "sha256": digest})
            offset += len(data)
        with self._transaction_locked():
            self.db.executemany("INSERT INTO chunks VALUES (?,?,?,?,?,?,?)", rows)
        return receipts

    def stored_digest_locked(self, recording_id):
        """The SHA-256 of the recording's stored bytes, in ordinal order."""
        digest = hashlib.sha256()
        for (data,) in self.db.execute(
                "SELECT data FROM chunks WHERE recording_id=? ORDER BY ordinal", (recording_id,)):
            digest.update(data)
        return digest.hexdigest()

    def seal(self, recording_id, final_clean):
        with self.lock:
            self._open_locked(recording_id, "The recording is sealed already.")
            self.seal_locked(recording_id, final_clean, self.stored_digest_locked(recording_id))

    def seal_locked(self, recording_id, final_clean, digest):
        self.db.execute("UPDATE recordings SET state='sealed', final_sha256=?, final_clean=? "
                        "WHERE id=?", (digest, int(final_clean), recording_id))
        self.appended.notify_all()

    # reads ------------------------------------------------------------------------------------

    def visible_projects(self, issuer, subject, after):
        with self.lock:
            rows = self.db.execute(
                "SELECT p.id, p.organization_id, p.name, COALESCE(a.can_publish, 0) "
                "FROM projects p LEFT JOIN project_access a "
                "ON a.project_id=p.id AND a.issuer=? AND a.subject=? "
                "WHERE p.open_to_all=1 OR a.project_id IS NOT NULL", (issuer, subject)).fetchall()
        rows = [r for r in rows if after is None or r[0].encode() > after.encode()]
        rows.sort(key=lambda r: r[0].encode())
        return rows

    def project_visible(self, project_id, issuer, subject):
        return any(r[0] == project_id for r in self.visible_projects(issuer, subject, None))

    def recording_rows(self, project_id):
        with self.lock:
            ids = [r[0] for r in self.db.execute(
                "SELECT id FROM recordings WHERE project_id=?", (project_id,))]
        ids.sort(key=lambda i: i.encode())
        return ids

    def recording(self, recording_id):
        """The recording as its JSON object, or None."""
        with self.lock:
            return self._recording_locked(recording_id)

    def _recording_locked(self, recording_id):
        row = self.db.execute("SELECT * FROM recordings WHERE id=?", (recording_id,)).fetchone()
        if not row:
            return None
        (rid, org, project, stream, epoch, first_sequence, first_offset, title, restricted,
         can_view, can_download, can_upload, state, final_sha256, final_clean) = row
        count, next_offset = self._extent_locked(rid, first_offset)
        return {
            "id": rid, "organization_id": org, "project_id": project, "stream_id": stream,
            "epoch": decimal(epoch), "first_sequence": decimal(first_sequence),
            "first_offset": decimal(first_offset), "title": title,
            "restricted": bool(restricted), "next_sequence": decimal(first_sequence + count),
            "next_offset": decimal(next_offset), "committed_ordinal": decimal(count),
            "can_view": bool(can_view), "can_download": bool(can_download),
            "can_upload": bool(can_upload), "state": state, "final_sha256": final_sha256,
            "final_clean": None if final_clean is None else bool(final_clean),
        }

    def chunk_page(self, recording_id, after, wait_ms, include_bytes, stop):
        """One page of chunks after `after`; waits up to wait_ms while nothing is newer."""
        deadline = time.monotonic() + wait_ms / 1000.0
        with self.lock:
            while True:
                rows = self.db.execute(
                    "SELECT ordinal, sequence, byte_offset, received_unix_micros, data, sha256 "
                    "FROM chunks WHERE recording_id=? AND ordinal>? ORDER BY ordinal LIMIT ?",
                    (recording_id, after, CHUNKS_PER_PAGE + 1)).fetchall()
                recording = self._recording_locked(recording_id)
                left = deadline - time.monotonic()
                if rows or left <= 0 or recording["state"] != "open" or stop.is_set():
                    break
                self.appended.wait(min(left, 0.25))
        has_more = len(rows) > CHUNKS_PER_PAGE
        rows = rows[:CHUNKS_PER_PAGE]
        page = {
            "recording": recording,
            "chunks": [{"ordinal": decimal(r[0]), "sequence": decimal(r[1]), "offset": decimal(r[2]),
                        "received_unix_micros": decimal(r[3]), "byte_length": len(r[4]),
                        "sha256": r[5]} for r in rows],
            "next_after": decimal(rows[-1][0] if rows else after),
            "has_more": has_more,
        }
        page["bytes"] = [list(r[4]) for r in rows] if include_bytes else None
        return page

    def chunk(self, recording_id, ordinal):
        with self.lock:
            row = self.db.execute(
                "SELECT sequence, byte_offset, received_unix_micros, sha256, data FROM chunks "
                "WHERE recording_id=? AND ordinal=?", (recording_id, ordinal)).fetchone()
        if not row:
            return None
        return {"sequence": decimal(row[0]), "offset": decimal(row[1]),
                "received_unix_micros": decimal(row[2]), "sha256": row[3], "bytes": list(row[4])}


# ---------------------------------------------------------------------------------------------
# Tokens


class Tokens:
    """Static test tokens, and provider tokens checked once by introspection and then cached."""

    def __init__(self, static, issuer, client_id, client_secret):
        self.static = {t: (i, s) for t, i, s in static}
        self.issuer = issuer
        self.client_id = client_id
        self.client_secret = client_secret
        self.cache = {}
        self.introspection_endpoint = None
        self.lock = threading.Lock()
        self.introspections = 0

    def add_static(self, token, issuer, subject):
        with self.lock:
            self.static = dict(self.static, **{token: (issuer, subject)})

    def principal(self, token):
        """(issuer, subject) for a valid token, else None."""
        if token in self.static:
            return self.static[token]
        if not self.issuer or not self.client_secret:
            return None
        key = hashlib.sha256(token.encode()).hexdigest()
        with self.lock:
            hit = self.cache.get(key)
            if hit and hit[2] > time.time():
                return hit[0], hit[1]
        answer = self._introspect(token)
        if not answer or answer.get("active") is not True or not isinstance(answer.get("sub"), str):
            return None
        issuer = answer.get("iss") if isinstance(answer.get("iss"), str) else self.issuer
        expiry = answer.get("exp") if isinstance(answer.get("exp"), (int, float)) else time.time()
        with self.lock:
            self.cache[key] = (issuer, answer["sub"], expiry)
        return issuer, answer["sub"]

    def _introspect(self, token):
        try:
            if self.introspection_endpoint is None:
                url = self.issuer + "/.well-known/openid-configuration"
                with urllib.request.urlopen(url, timeout=10) as reply:
                    self.introspection_endpoint = json.load(reply)["introspection_endpoint"]
            auth = base64.b64encode(("%s:%s" % (urllib.parse.quote(self.client_id, safe=""),
                                                urllib.parse.quote(self.client_secret, safe="")))
                                    .encode()).decode()
            request = urllib.request.Request(
                self.introspection_endpoint,
                data=urllib.parse.urlencode({"token": token}).encode(),
                headers={"Authorization": "Basic " + auth,
                         "Content-Type": "application/x-www-form-urlencoded",
                         "Accept": "application/json"})
            with self.lock:
                self.introspections += 1
            with urllib.request.urlopen(request, timeout=10) as reply:
                return json.load(reply)
        except (OSError, ValueError, KeyError, urllib.error.URLError):
            return None


# ---------------------------------------------------------------------------------------------
# Faults and the request log

FAULT_KINDS = {"pass", "reply", "failure", "stall", "truncate", "content_type", "oversize",
               "trailing", "extra_keys", "drop"}


HOLD_BOUND_S = 120


class Faults:
    def __init__(self):
        self.lock = threading.Lock()
        self.items = []
        # Counts the times held requests were let go; a held request waits for the next one.
        self.let_go = threading.Condition(self.lock)
        self.releases = 0

    def add(self, spec):
        if not isinstance(spec, dict):
            raise BadRequest("A fault must be a JSON object.")
        kind = spec.get("kind")
        if kind not in FAULT_KINDS:
            raise BadRequest("The fault kind must be one of: %s." % ", ".join(sorted(FAULT_KINDS)))
        method = spec.get("method", "*")
        path = spec.get("path", "*")
        count = spec.get("count")
        if not isinstance(method, str) or not isinstance(path, str):
            raise BadRequest("The fault's method and path must be texts.")
        if count is not None and (not isinstance(count, int) or isinstance(count, bool) or count < 1):
            raise BadRequest("The fault's count must be a positive integer, or absent for no limit.")
        delay = spec.get("delay_ms", 0)
        if not isinstance(delay, int) or isinstance(delay, bool) or delay < 0:
            raise BadRequest("delay_ms must be a non-negative integer.")
        if kind in ("reply", "failure") and "status" in spec and (
                not isinstance(spec["status"], int) or not 100 <= spec["status"] <= 999):
            raise BadRequest("The fault's status must be an integer from 100 to 999.")
        if kind == "reply" and "status" not in spec:
            raise BadRequest("A reply fault needs a status.")
        if kind == "failure" and not isinstance(spec.get("code", ""), str):
            raise BadRequest("A failure fault's code must be a text.")
        if kind == "oversize" and (not isinstance(spec.get("size"), int) or spec["size"] < 0
                                   or spec.get("framing", "length") not in ("length", "chunked", "close")):
            raise BadRequest("An oversize fault needs a size in bytes and a framing of length, "
                             "chunked or close.")
        if kind == "trailing" and not isinstance(spec.get("text"), str):
            raise BadRequest("A trailing fault needs the text to send after the JSON.")
        if not isinstance(spec.get("hold", False), bool):
            raise BadRequest("hold must be true or false.")
        if kind == "content_type" and not (spec.get("content_type") is None
                                           or isinstance(spec.get("content_type"), str)):
            raise BadRequest("content_type must be a text, or null for no Content-Type header.")
        with self.lock:
            self.items.append(dict(spec, method=method.upper(), path=path, remaining=count))

    def clear(self):
        with self.lock:
            self.items = []
            self.releases += 1
            self.let_go.notify_all()

    def release(self):
        with self.lock:
            self.releases += 1
            self.let_go.notify_all()

    def hold(self):
        """Waits until the held requests are let go (at most HOLD_BOUND_S)."""
        with self.lock:
            releases = self.releases
            self.let_go.wait_for(lambda: self.releases != releases, timeout=HOLD_BOUND_S)

    def take(self, method, path):
        with self.lock:
            for item in self.items:
                if item["method"] in ("*", method) and fnmatch.fnmatchcase(path, item["path"]):
                    if item["remaining"] is not None:
                        item["remaining"] -= 1
                        if item["remaining"] == 0:
                            self.items.remove(item)
                    return item
        return None


class Log:
    def __init__(self):
        self.lock = threading.Lock()
        self.entries = []
        self.accepted = 0
        self.serving = 0

    def add(self, entry):
        with self.lock:
            self.entries.append(entry)

    def snapshot(self):
        with self.lock:
            return {"requests": list(self.entries), "connections": self.serving,
                    "accepted_connections": self.accepted}

    def clear(self):
        with self.lock:
            self.entries = []


# ---------------------------------------------------------------------------------------------
# HTTP


def add_keys(value, extra):
    """Adds the undeclared keys to every object of a reply, at every depth."""
    if isinstance(value, dict):
        for v in value.values():
            add_keys(v, extra)
        value.update(extra)
    elif isinstance(value, list):
        for v in value:
            add_keys(v, extra)
    return value


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "MorvelTestService/1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        self.counted = False

    # request plumbing -------------------------------------------------------------------------

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def handle_any(self):
        try:
            body = self.read_body()
        except ValueError:
            self.send_plain(400, {"error": "The request body's framing is malformed."})
            return
        # Route modules read the body from here.
        self.request_body = body
        target = self.path
        path = urllib.parse.urlsplit(target).path
        if path.startswith("/control/") or path == "/control":
            self.handle_control(path, target, body)
            return
        if not self.counted:
            self.counted = True
            with self.server.log.lock:
                self.server.log.serving += 1
        fault = self.server.faults.take(self.command, path)
        entry = {
            "method": self.command, "target": target,
            "accept": self.headers.get("Accept"), "content_type": self.headers.get("Content-Type"),
            "body_length": len(body), "authorization": "Authorization" in self.headers,
        }
        if fault:
            entry["fault"] = fault["kind"]
            if fault.get("hold"):
                entry["held"] = True
        # Logged before any delay, so that a test sees a held request while it is held.
        self.server.log.add(entry)
        if fault and fault.get("hold"):
            self.server.faults.hold()
        if fault and fault.get("delay_ms"):
            time.sleep(fault["delay_ms"] / 1000.0)
        if fault and fault["kind"] == "drop":
            self.drop()
            return
        if fault and fault["kind"] == "reply":
            payload = fault.get("body", "")
            payload = payload.encode() if isinstance(payload, str) else json.dumps(payload).encode()
            headers = dict(fault.get("headers") or {})
            if "content_type" in fault:
                ctype = fault["content_type"]
            else:
                ctype = "application/json"
            self.write(fault["status"], payload, ctype, headers)
            return
        if fault and fault["kind"] == "failure":
            failure = json.dumps({"code": fault.get("code", "quota_exceeded")})
            payload = (" " * fault.get("pad_before", 0) + failure + fault.get("pad_after", ""))
            self.write(fault.get("status", 429), payload.encode(), "application/json", {})
            return
        status, reply, headers = self.route(path, target)
        self.send_reply(status, reply, headers, fault)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = handle_any

    def drop(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def write(self, status, payload, content_type, headers):
        head = ["HTTP/1.1 %d %s" % (status, reason(status))]
        if content_type is not None:
            head.append("Content-Type: " + content_type)
        for key, value in headers.items():
            head.append("%s: %s" % (key, value))
        head.append("Content-Length: %d" % len(payload))
        self.wfile.write(("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + payload)

    def send_plain(self, status, obj):
        self.write(status, json.dumps(obj).encode(), "application/json", {})

    def send_reply(self, status, reply, headers, fault):
        if status == 204:
            # No Content carries no body at all.
            self.write(204, b"", None, headers)
            return
        kind = fault["kind"] if fault else "pass"
        if kind == "extra_keys":
            add_keys(reply, fault.get("keys") or {"x_undeclared": DEFAULT_EXTRA_VALUE})
        payload = json.dumps(reply, separators=(",", ":")).encode()
        content_type = "application/json"
        if kind == "content_type":
            content_type = fault.get("content_type")
        if kind == "trailing":
            payload += fault["text"].encode()
        if kind == "oversize":
            size = fault["size"]
            if size < len(payload):
                self.send_plain(500, {"error": "The oversize fault is smaller than the reply."})
                return
            payload += b" " * (size - len(payload))
            framing = fault.get("framing", "length")
            if framing != "length":
                head = ["HTTP/1.1 %d %s" % (status, reason(status)),
                        "Content-Type: application/json"]
                if framing == "chunked":
                    head.append("Transfer-Encoding: chunked")
                    step = 65536
                    parts = [b"%x\r\n%s\r\n" % (len(payload[i:i + step]), payload[i:i + step])
                             for i in range(0, len(payload), step)]
                    self.wfile.write(("\r\n".join(head) + "\r\n\r\n").encode() + b"".join(parts)
                                     + b"0\r\n\r\n")
                else:
                    head.append("Connection: close")
                    self.wfile.write(("\r\n".join(head) + "\r\n\r\n").encode() + payload)
                    self.drop()
                return
        if kind == "stall":
            half = len(payload) // 2
            head = ["HTTP/1.1 %d %s" % (status, reason(status)),
                    "Content-Type: application/json", "Content-Length: %d" % len(payload)]
            self.wfile.write(("\r\n".join(head) + "\r\n\r\n").encode() + payload[:half])
            time.sleep(fault.get("stall_ms", 15000) / 1000.0)
            self.wfile.write(payload[half:])
            return
        if kind == "truncate":
            sent = fault.get("send_bytes", len(payload) // 2)
            head = ["HTTP/1.1 %d %s" % (status, reason(status)),
                    "Content-Type: application/json", "Content-Length: %d" % len(payload)]
            self.wfile.write(("\r\n".join(head) + "\r\n\r\n").encode() + payload[:sent])
            self.drop()
            return
        self.write(status, payload, content_type, headers)

    # v1 ---------------------------------------------------------------------------------------

    def route(self, path, target):
        if not path.startswith("/v1/"):
            return 404, {"code": "not_found"}, {}
        token = None
        authorization = self.headers.get("Authorization", "")
        if authorization.startswith("Bearer ") and len(authorization) > 7:
            token = authorization[7:]
        who = self.server.tokens.principal(token) if token else None
        if who is None:
            return 401, {"code": "unauthorized"}, {"WWW-Authenticate": "Bearer"}
        issuer, subject = who
        parts = path.split("/")[2:]
        try:
            query = parse_query(target)
            return self.route_v1(parts, query, issuer, subject)
        except BadRequest as problem:
            return 400, {"code": "bad_request", "error": str(problem)}, {}

    def route_v1(self, parts, query, issuer, subject):
        for module in ROUTE_MODULES:
            served = getattr(module, "route", None)
            answer = served(self, parts, query, issuer, subject) if served else None
            if answer is not None:
                return answer
        store = self.server.store
        if self.command != "GET":
            return 405, {"code": "method_not_allowed"}, {"Allow": "GET"}
        if parts == ["me"]:
            only(query, ())
            return 200, {"principal_id": store.principal_id(issuer, subject), "issuer": issuer,
                         "subject": subject}, {}
        if parts == ["server-info"]:
            only(query, ())
            return 200, json.loads(json.dumps(self.server.server_info)), {}
        if parts == ["projects"]:
            only(query, ("after",))
            rows = store.visible_projects(issuer, subject, query.get("after"))
            return 200, {"projects": [{"id": r[0], "organization_id": r[1], "name": r[2],
                                       "can_publish": bool(r[3])}
                                      for r in rows[:PROJECTS_PER_PAGE]],
                         "has_more": len(rows) > PROJECTS_PER_PAGE}, {}
        if len(parts) == 3 and parts[0] == "projects" and parts[2] == "recordings":
            only(query, ("after",))
            if not store.project_visible(parts[1], issuer, subject):
                return 404, {"code": "not_found"}, {}
            after = query.get("after")
            ids = [i for i in store.recording_rows(parts[1])
                   if after is None or i.encode() > after.encode()]
            page = ids[:RECORDINGS_PER_PAGE]
            has_more = len(ids) > RECORDINGS_PER_PAGE
            return 200, {"recordings": [store.recording(i) for i in page], "has_more": has_more,
                         "next_after": page[-1] if has_more else None}, {}
        if len(parts) >= 2 and parts[0] == "recordings":
            recording = store.recording(parts[1])
            if recording is None or not store.project_visible(recording["project_id"], issuer, subject):
                return 404, {"code": "not_found"}, {}
            if len(parts) == 2:
                only(query, ())
                return 200, recording, {}
            if len(parts) == 3 and parts[2] == "chunks":
                only(query, ("after", "wait_ms", "include_bytes"))
                after = counter(query.get("after", "0"), "after")
                wait_ms = min(counter(query.get("wait_ms", "0"), "wait_ms"), LONG_POLL_CAP_MS)
                include = query.get("include_bytes", "false")
                if include not in ("true", "false"):
                    raise BadRequest("include_bytes must be true or false.")
                page = store.chunk_page(parts[1], after, wait_ms, include == "true",
                                        self.server.stopping)
                for module in ROUTE_MODULES:
                    if getattr(module, "chunk_page", None):
                        page = module.chunk_page(self.server, parts[1], page)
                return 200, page, {}
            if len(parts) == 4 and parts[2] == "chunks":
                only(query, ())
                if not parts[3].isdigit() or parts[3] != str(int(parts[3])):
                    return 404, {"code": "not_found"}, {}
                chunk = store.chunk(parts[1], int(parts[3]))
                if chunk is None:
                    return 404, {"code": "not_found"}, {}
                return 200, chunk, {}
        return 404, {"code": "not_found"}, {}

    # control ----------------------------------------------------------------------------------

    def handle_control(self, path, target, body):
        try:
            data = json.loads(body) if body.strip() else {}
        except ValueError:
            self.send_plain(400, {"error": "The request body is not JSON."})
            return
        try:
            status, reply = self.control(path.split("/")[2:], data)
        except BadRequest as problem:
            status, reply = 400, {"error": str(problem)}
        self.send_plain(status, reply)

    def control(self, parts, data):
        store = self.server.store
        method = self.command
        if method in ("POST", "PUT") and not isinstance(data, dict):
            raise BadRequest("The request body must be a JSON object.")
        for module in ROUTE_MODULES:
            served = getattr(module, "control", None)
            answer = served(self, parts, data) if served else None
            if answer is not None:
                return answer
        if parts == ["organizations"] and method == "POST":
            oid = seeded_id(data)
            store.add_organization(oid, text(data, "name", "Organization"))
            return 201, {"id": oid}
        if parts == ["projects"] and method == "POST":
            pid = seeded_id(data)
            organization_id = data.get("organization_id")
            if not is_resource_id(organization_id):
                raise BadRequest("A project needs the organization_id of a seeded organization.")
            access = []
            for key, can_publish in (("viewers", False), ("publishers", True)):
                entries = data.get(key, [])
                if not isinstance(entries, list):
                    raise BadRequest("%s must be a list of principals." % key)
                for entry in entries:
                    issuer, subject = principal_ref(entry)
                    access.append((issuer, subject, can_publish))
            store.add_project(pid, organization_id, text(data, "name", "Project"),
                              flag(data, "open_to_all", "viewers" not in data), access)
            return 201, {"id": pid}
        if parts == ["recordings"] and method == "POST":
            rec = {
                "id": seeded_id(data), "project_id": data.get("project_id"),
                "stream_id": data.get("stream_id") or new_id(),
                "epoch": count_field(data, "epoch", 1), "first_sequence": count_field(data, "first_sequence", 1),
                "first_offset": count_field(data, "first_offset", 0),
                "title": text(data, "title", "Recording"),
                "restricted": flag(data, "restricted", False), "can_view": flag(data, "can_view", True),
                "can_download": flag(data, "can_download", True),
                "can_upload": flag(data, "can_upload", False),
            }
            if not is_resource_id(rec["project_id"]):
                raise BadRequest("A recording needs the project_id of a seeded project.")
            if not is_resource_id(rec["stream_id"]):
                raise BadRequest("stream_id must be 32 lowercase hexadecimal digits.")
            chunks = chunk_list(data, count_field(data, "start_unix_micros", 1700000000000000),
                                count_field(data, "micros_step", 1000))
            store.add_recording(rec, chunks)
            if flag(data, "sealed", False):
                store.seal(rec["id"], flag(data, "final_clean", True))
            return 201, store.recording(rec["id"])
        if len(parts) == 3 and parts[0] == "recordings" and parts[2] == "chunks" and method == "POST":
            now = int(time.time() * 1000000)
            receipts = store.append(parts[1], chunk_list(data, count_field(data, "start_unix_micros", now),
                                                         count_field(data, "micros_step", 1)))
            return 200, {"receipts": receipts}
        if len(parts) == 3 and parts[0] == "recordings" and parts[2] == "seal" and method == "POST":
            store.seal(parts[1], flag(data, "final_clean", True))
            return 200, store.recording(parts[1])
        if parts == ["server-info"] and method == "PUT":
            self.server.server_info = data
            return 200, data
        if parts == ["faults"] and method == "POST":
            for spec in data.get("faults", [data]) if isinstance(data.get("faults"), list) else [data]:
                self.server.faults.add(spec)
            return 201, {}
        if parts == ["faults"] and method == "DELETE":
            self.server.faults.clear()
            return 200, {}
        if parts == ["holds"] and method == "DELETE":
            self.server.faults.release()
            return 200, {}
        if parts == ["requests"] and method == "GET":
            return 200, self.server.log.snapshot()
        if parts == ["requests"] and method == "DELETE":
            self.server.log.clear()
            return 200, {}
        if parts == ["introspections"] and method == "GET":
            return 200, {"count": self.server.tokens.introspections}
        if parts == ["tokens"] and method == "PUT":
            if not all(isinstance(data.get(k), str) and data[k] for k in ("token", "issuer", "subject")):
                raise BadRequest("token, issuer and subject must be texts that are not empty.")
            self.server.tokens.add_static(data["token"], data["issuer"], data["subject"])
            return 200, {}
        if parts == ["reset"] and method == "POST":
            self.server.reset()
            return 200, {}
        return 404, {"error": "There is no control route %s /control/%s." % (method, "/".join(parts))}


def ascending_object(pairs):
    """A JSON object whose keys are distinct and in ascending byte order, else BadRequest."""
    keys = [key.encode() for key, _ in pairs]
    if keys != sorted(keys) or len(set(keys)) != len(keys):
        raise BadRequest("Body keys must be distinct and in ascending byte order.")
    return dict(pairs)


def request_json(handler, ascending=False):
    """The request body parsed as JSON (null when empty); with `ascending`, every object's keys
    must be distinct and in ascending byte order."""
    try:
        return json.loads(handler.request_body or b"null",
                          object_pairs_hook=ascending_object if ascending else None)
    except ValueError:
        raise BadRequest("The request body is not JSON.")


def reason(status):
    return http.server.BaseHTTPRequestHandler.responses.get(status, ("Status",))[0]


def parse_query(target):
    query = urllib.parse.urlsplit(target).query
    pairs = urllib.parse.parse_qsl(query, keep_blank_values=True)
    result = {}
    for key, value in pairs:
        if key in result:
            raise BadRequest("The query key %s is given twice." % key)
        result[key] = value
    return result


def only(query, allowed):
    for key in query:
        if key not in allowed:
            raise BadRequest("The query key %s is not known here." % key)


def counter(value, name):
    if not value.isdigit() or len(value) > 19 or int(value) > DECIMAL_MAX:
        raise BadRequest("%s must be a decimal number." % name)
    return int(value)


def seeded_id(data):
    oid = data.get("id") or new_id()
    if not is_resource_id(oid):
        raise BadRequest("id must be 32 lowercase hexadecimal digits.")
    return oid


def text(data, key, default):
    value = data.get(key, default)
    if not isinstance(value, str):
        raise BadRequest("%s must be a text." % key)
    return value


def flag(data, key, default):
    value = data.get(key, default)
    if not isinstance(value, bool):
        raise BadRequest("%s must be true or false." % key)
    return value


def count_field(data, key, default):
    value = data.get(key, default)
    if not isinstance(value, int) or isinstance(value, bool) or not 0 <= value <= DECIMAL_MAX:
        raise BadRequest("%s must be a non-negative integer." % key)
    return value


def principal_ref(entry):
    if not isinstance(entry, dict) or not isinstance(entry.get("issuer"), str) \
            or not isinstance(entry.get("subject"), str):
        raise BadRequest("A principal is an object with the texts issuer and subject.")
    return entry["issuer"], entry["subject"]


def raw_bytes(entry, where):
    """The bytes of a seeding entry: {"text": "..."} or {"base64": "..."}."""
    if isinstance(entry.get("text"), str):
        return entry["text"].encode()
    if isinstance(entry.get("base64"), str):
        try:
            return base64.b64decode(entry["base64"], validate=True)
        except (binascii.Error, ValueError):
            raise BadRequest("%s: base64 is not valid base64." % where)
    return None


def chunk_list(data, start_micros, step):
    """The chunks to store, as (bytes, receive time): explicit chunks, or the data cut in pieces."""
    if "chunks" in data:
        if not isinstance(data["chunks"], list):
            raise BadRequest("chunks must be a list of {\"text\"} or {\"base64\"} objects.")
        pieces = []
        for entry in data["chunks"]:
            piece = raw_bytes(entry, "chunks") if isinstance(entry, dict) else None
            if piece is None:
                raise BadRequest("Each chunk must be an object with text or base64.")
            pieces.append(piece)
    else:
        whole = raw_bytes(data, "data")
        if whole is None:
            whole = b""
        size = count_field(data, "chunk_size", CHUNK_MAX)
        if not 1 <= size <= CHUNK_MAX:
            raise BadRequest("chunk_size must be from 1 to 4096.")
        pieces = [whole[i:i + size] for i in range(0, len(whole), size)]
    for piece in pieces:
        if not 1 <= len(piece) <= CHUNK_MAX:
            raise BadRequest("A chunk holds 1 to 4096 bytes.")
    return [(piece, start_micros + i * step) for i, piece in enumerate(pieces)]


def load_route_modules():
    """The routes_*.py modules beside this file, in name order."""
    # Modules `import collab_service` for its helpers (BadRequest, only, counter, ...): let that
    # name this very module, also when it runs as the main program.
    sys.modules.setdefault("collab_service", sys.modules[__name__])
    modules = []
    here = os.path.dirname(os.path.abspath(__file__))
    for path in sorted(glob.glob(os.path.join(here, "routes_*.py"))):
        name = os.path.splitext(os.path.basename(path))[0]
        spec = importlib.util.spec_from_file_location(name, path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        modules.append(module)
    return modules


ROUTE_MODULES = []


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, tls, store, tokens):
        super().__init__(address, Handler)
        self.tls = tls
        self.store = store
        self.tokens = tokens
        self.faults = Faults()
        self.log = Log()
        self.server_info = json.loads(json.dumps(DEFAULT_SERVER_INFO))
        self.stopping = threading.Event()
        for module in ROUTE_MODULES:
            if getattr(module, "SCHEMA", None):
                store.db.executescript(module.SCHEMA)
            if getattr(module, "setup", None):
                module.setup(self)

    def reset(self):
        """Back to the state of a fresh start, but with the tokens and principals known so
        far (a principal keeps its id for the life of the service)."""
        store = self.store
        with store.lock:
            tables = [row[0] for row in store.db.execute(
                "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
                "AND name != 'principals'")]
            for table in tables:
                store.db.execute('DELETE FROM "%s"' % table)
        self.faults.clear()
        self.log.clear()
        self.server_info = json.loads(json.dumps(DEFAULT_SERVER_INFO))
        for module in ROUTE_MODULES:
            if getattr(module, "setup", None):
                module.setup(self)

    def get_request(self):
        connection, address = super().get_request()
        with self.log.lock:
            self.log.accepted += 1
        return connection, address

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the connection's own thread, never on the accepting one.
        if self.tls is not None:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                request.close()
                return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError, ssl.SSLError)):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description="Collaboration service for tests and local use.")
    parser.add_argument("--state", required=True, help="folder for the SQLite state")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert", help="server certificate (PEM); with --key, serve HTTPS")
    parser.add_argument("--key", help="server private key (PEM)")
    parser.add_argument("--token", nargs=3, action="append", default=[],
                        metavar=("TOKEN", "ISSUER", "SUBJECT"), help="a static test token")
    parser.add_argument("--issuer", help="the OpenID provider whose tokens are accepted")
    parser.add_argument("--introspection-client", default="morvel-test-service",
                        help="this service's client id at the provider")
    args = parser.parse_args()
    ROUTE_MODULES.extend(load_route_modules())

    tls = None
    if args.cert or args.key:
        if not (args.cert and args.key):
            parser.error("--cert and --key go together")
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(args.cert, args.key)

    store = Store(args.state)
    tokens = Tokens(args.token, args.issuer, args.introspection_client,
                    os.environ.get("MORVEL_SERVICE_CLIENT_SECRET"))
    server = Server(("127.0.0.1", args.port), tls, store, tokens)
    print(server.server_address[1], flush=True)

    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())

    def watch_stdin():
        try:
            while os.read(sys.stdin.fileno(), 4096):
                pass
        except OSError:
            pass
        done.set()

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.timeout = 0.1
    while not done.is_set():
        server.handle_request()
    server.stopping.set()
    with store.lock:
        store.appended.notify_all()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
