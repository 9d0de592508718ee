"""Self-test of the collaboration test service, the OpenID provider and the scripted browser.

Everything runs for real on free loopback ports; replies are read on raw sockets so that each
fault is seen exactly as it goes over the wire.
"""

import base64
import hashlib
import http.server
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import components  # noqa: E402

ISSUER = "https://static-issuer.morvel.test"
TOKEN = "static-token-of-subject-one"
OTHER_TOKEN = "static-token-of-subject-two"
BOUND = 2 * 1024 * 1024


def exchange(port, method, target, token=TOKEN, body=b"", extra=""):
    """Sends one request on a fresh connection and reads until the server closes it.

    Returns (status, headers, body, arrivals) where arrivals lists (seconds since sending,
    byte count) per received piece."""
    head = "%s %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAccept: application/json\r\n" % (
        method, target, port)
    if token:
        head += "Authorization: Bearer %s\r\n" % token
    if body:
        head += "Content-Type: application/json\r\nContent-Length: %d\r\n" % len(body)
    head += extra + "Connection: close\r\n\r\n"
    received, arrivals = b"", []
    with socket.create_connection(("127.0.0.1", port), timeout=30) as connection:
        start = time.monotonic()
        connection.sendall(head.encode() + body)
        while True:
            piece = connection.recv(1 << 16)
            if not piece:
                break
            arrivals.append((time.monotonic() - start, len(piece)))
            received += piece
    raw_head, _, payload = received.partition(b"\r\n\r\n")
    lines = raw_head.decode("latin-1").split("\r\n")
    status = int(lines[0].split(" ")[1]) if lines[0] else 0
    headers = {}
    for line in lines[1:]:
        key, _, value = line.partition(":")
        headers.setdefault(key.strip().lower(), value.strip())
    return status, headers, payload, arrivals


def page_of(service, target, token=TOKEN):
    status, headers, body, _ = exchange(service.port, "GET", target, token)
    assert status == 200, (target, status, body)
    assert headers["content-type"] == "application/json"
    assert int(headers["content-length"]) == len(body)
    return json.loads(body)


def with_own_service(body):
    """Runs body(service) against a service of its own, in a temporary folder, that knows
    TOKEN as subject-one."""
    with tempfile.TemporaryDirectory() as folder:
        service = components.Service(os.path.join(folder, "state"),
                                     tokens=[(TOKEN, ISSUER, "subject-one")])
        try:
            body(service)
        finally:
            service.stop()


class ServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.service = components.Service(
            os.path.join(cls.folder.name, "state"),
            tokens=[(TOKEN, ISSUER, "subject-one"), (OTHER_TOKEN, ISSUER, "subject-two")])
        cls.org = cls.service.seed("organizations", {"name": "Lab"})["id"]

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.folder.cleanup()

    def tearDown(self):
        self.service.control("DELETE", "faults")

    def project(self, **fields):
        return self.service.seed("projects", dict({"organization_id": self.org, "name": "P"},
                                                  **fields))["id"]

    def test_every_route_needs_a_token_and_unknown_ids_are_404(self):
        project = self.project()
        recording = self.service.seed("recordings", {"project_id": project, "text": "abc"})["id"]
        unknown = "f" * 32
        routes = ["/v1/me", "/v1/server-info", "/v1/projects", "/v1/projects/%s/recordings" % project,
                  "/v1/recordings/%s" % recording, "/v1/recordings/%s/chunks" % recording,
                  "/v1/recordings/%s/chunks/1" % recording]
        for route in routes:
            for token in (None, "not-a-token"):
                with self.subTest(route=route, token=token):
                    status, headers, _, _ = exchange(self.service.port, "GET", route, token)
                    self.assertEqual(status, 401)
                    self.assertEqual(headers["www-authenticate"], "Bearer")
            self.assertEqual(exchange(self.service.port, "GET", route)[0], 200, route)
        for route in ["/v1/projects/%s/recordings" % unknown, "/v1/recordings/%s" % unknown,
                      "/v1/recordings/%s/chunks" % unknown, "/v1/recordings/%s/chunks/2" % recording,
                      "/v1/recordings/%s/chunks/0" % recording, "/v1/recordings/%s/chunks/01" % recording,
                      "/v1/nothing-here"]:
            self.assertEqual(exchange(self.service.port, "GET", route)[0], 404, route)

    def test_principals_are_stable_and_distinct(self):
        one = page_of(self.service, "/v1/me")
        self.assertEqual((one["issuer"], one["subject"]), (ISSUER, "subject-one"))
        self.assertEqual(page_of(self.service, "/v1/me"), one)
        two = page_of(self.service, "/v1/me", OTHER_TOKEN)
        self.assertNotEqual(two["principal_id"], one["principal_id"])

    def test_project_and_recording_pages_and_their_cursors(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        service = components.Service(os.path.join(folder.name, "s"),
                                     tokens=[(TOKEN, ISSUER, "subject-one"),
                                             (OTHER_TOKEN, ISSUER, "subject-two")])
        self.addCleanup(service.stop)
        org = service.seed("organizations", {"name": "Lab"})["id"]
        ids = ["%032x" % (i * 7919 % 1000) for i in range(70)]
        for pid in ids:
            service.seed("projects", {"id": pid, "organization_id": org, "name": "P" + pid[-3:],
                                      "publishers": [{"issuer": ISSUER, "subject": "subject-one"}]})
        hidden = service.seed("projects", {"organization_id": org, "name": "Hidden",
                                           "viewers": [{"issuer": ISSUER, "subject": "subject-one"}]})
        ids = sorted(ids + [hidden["id"]])

        first = page_of(service, "/v1/projects")
        self.assertEqual([p["id"] for p in first["projects"]], ids[:64])
        self.assertTrue(first["has_more"])
        second = page_of(service, "/v1/projects?after=" + ids[63])
        self.assertEqual([p["id"] for p in second["projects"]], ids[64:])
        self.assertFalse(second["has_more"])
        self.assertTrue(all(p["can_publish"] for p in first["projects"] if p["id"] != hidden["id"]))
        self.assertEqual(first["projects"][0]["organization_id"], org)
        other = page_of(service, "/v1/projects?after=" + ids[63], OTHER_TOKEN)
        self.assertNotIn(hidden["id"], [p["id"] for p in other["projects"]])
        self.assertFalse(any(p["can_publish"] for p in other["projects"]))
        self.assertEqual(exchange(service.port, "GET", "/v1/projects/%s/recordings" % hidden["id"],
                                  OTHER_TOKEN)[0], 404)

        project = ids[0]
        for i in range(17):
            service.seed("recordings", {"project_id": project, "title": "R%d" % i, "text": "x"})
        page = page_of(service, "/v1/projects/%s/recordings" % project)
        self.assertEqual(len(page["recordings"]), 16)
        self.assertTrue(page["has_more"])
        self.assertEqual(page["next_after"], page["recordings"][-1]["id"])
        rec_ids = [r["id"] for r in page["recordings"]]
        self.assertEqual(rec_ids, sorted(rec_ids))
        last = page_of(service, "/v1/projects/%s/recordings?after=%s" % (project, page["next_after"]))
        self.assertEqual(len(last["recordings"]), 1)
        self.assertFalse(last["has_more"])
        self.assertIsNone(last["next_after"])
        self.assertGreater(last["recordings"][0]["id"], rec_ids[-1])

    def test_recordings_are_cut_into_chunks_and_sealed(self):
        project = self.project()
        data = bytes(range(256)) * 40  # 10,240 bytes
        rec = self.service.seed("recordings", {
            "project_id": project, "title": "Sealed", "base64": base64.b64encode(data).decode(),
            "first_sequence": 5, "first_offset": 1000, "sealed": True, "final_clean": False})
        self.assertEqual((rec["committed_ordinal"], rec["next_sequence"], rec["next_offset"]),
                         ("3", "8", "11240"))
        self.assertEqual((rec["state"], rec["final_sha256"], rec["final_clean"]),
                         ("sealed", hashlib.sha256(data).hexdigest(), False))
        page = page_of(self.service, "/v1/recordings/%s/chunks?after=1&wait_ms=0&include_bytes=true"
                       % rec["id"])
        self.assertEqual([c["ordinal"] for c in page["chunks"]], ["2", "3"])
        self.assertEqual([c["byte_length"] for c in page["chunks"]], [4096, 2048])
        self.assertEqual(page["chunks"][0]["sequence"], "6")
        self.assertEqual(page["chunks"][0]["offset"], "5096")
        self.assertEqual(bytes(page["bytes"][1]), data[8192:])
        self.assertEqual(page["chunks"][1]["sha256"], hashlib.sha256(data[8192:]).hexdigest())
        self.assertEqual((page["next_after"], page["has_more"]), ("3", False))
        plain = page_of(self.service, "/v1/recordings/%s/chunks?after=3&wait_ms=0&include_bytes=false"
                        % rec["id"])
        self.assertEqual((plain["chunks"], plain["bytes"], plain["next_after"]), ([], None, "3"))
        chunk = page_of(self.service, "/v1/recordings/%s/chunks/1" % rec["id"])
        self.assertEqual((chunk["sequence"], chunk["offset"], bytes(chunk["bytes"])),
                         ("5", "1000", data[:4096]))

    def test_a_long_poll_returns_when_a_chunk_is_appended(self):
        project = self.project()
        rec = self.service.seed("recordings", {"project_id": project, "text": "first\n"})["id"]
        result = {}

        def poll():
            result["reply"] = exchange(self.service.port, "GET",
                                       "/v1/recordings/%s/chunks?after=1&wait_ms=30000&include_bytes=true"
                                       % rec)

        reader = threading.Thread(target=poll)
        reader.start()
        time.sleep(0.5)
        self.assertTrue(reader.is_alive())  # held while nothing is newer
        self.service.seed("recordings/%s/chunks" % rec, {"text": "second\n"})
        reader.join(60)
        status, _, body, arrivals = result["reply"]
        page = json.loads(body)
        self.assertEqual(status, 200)
        self.assertEqual([c["ordinal"] for c in page["chunks"]], ["2"])
        self.assertEqual(bytes(page["bytes"][0]), b"second\n")
        self.assertLess(arrivals[0][0], 20)  # woken by the chunk, not at the wait's end
        # Nothing newer: the wait ends after wait_ms with an empty page.
        empty = page_of(self.service, "/v1/recordings/%s/chunks?after=2&wait_ms=300&include_bytes=true"
                        % rec)
        self.assertEqual((empty["chunks"], empty["next_after"], empty["has_more"]), ([], "2", False))

    def test_chunk_faults_and_the_inline_switch(self):
        project = self.project()
        rec = self.service.seed("recordings", {"project_id": project, "text": "abcdefgh",
                                               "chunk_size": 2, "sealed": True})
        target = "/v1/recordings/%s/chunks?after=0&wait_ms=0&include_bytes=true" % rec["id"]
        self.addCleanup(self.service.control, "DELETE", "chunk-faults")

        self.assertEqual(self.service.control("PUT", "chunk-inline", {"enabled": False})[0], 200)
        page = page_of(self.service, target)
        self.assertIsNone(page["bytes"])
        self.assertEqual(len(page["chunks"]), 4)
        self.service.control("PUT", "chunk-inline", {"enabled": True})
        self.assertEqual(bytes(page_of(self.service, target)["bytes"][0]), b"ab")

        self.service.seed("recordings/%s/flip-byte" % rec["id"], {"ordinal": 2, "index": 1})
        page = page_of(self.service, target)
        self.assertEqual(bytes(page["bytes"][1]), b"ce")
        self.assertEqual(page["chunks"][1]["sha256"], hashlib.sha256(b"cd").hexdigest())
        chunk = page_of(self.service, "/v1/recordings/%s/chunks/2" % rec["id"])
        self.assertEqual((bytes(chunk["bytes"]), chunk["sha256"]),
                         (b"ce", hashlib.sha256(b"cd").hexdigest()))

        changed = self.service.seed("recordings/%s/final-sha256" % rec["id"], {})
        self.assertNotEqual(changed["final_sha256"], rec["final_sha256"])
        self.assertEqual(len(changed["final_sha256"]), 64)
        self.assertEqual(page_of(self.service, "/v1/recordings/%s" % rec["id"])["final_sha256"],
                         changed["final_sha256"])

        self.service.seed("recordings/%s/skip-ordinal" % rec["id"], {"ordinal": 2})
        page = page_of(self.service, target)
        self.assertEqual([c["ordinal"] for c in page["chunks"]], ["1", "3", "4"])
        self.assertEqual([bytes(b) for b in page["bytes"]], [b"ab", b"ef", b"gh"])
        self.assertEqual((page["next_after"], page["recording"]["committed_ordinal"]), ("4", "4"))

        self.service.control("DELETE", "chunk-faults")
        self.assertEqual(len(page_of(self.service, target)["chunks"]), 4)
        for path, body in [("recordings/%s/flip-byte" % rec["id"], {"ordinal": 9}),
                           ("recordings/%s/flip-byte" % rec["id"], {"ordinal": 1, "index": 2}),
                           ("recordings/%s/skip-ordinal" % rec["id"], {"ordinal": "2"}),
                           ("recordings/%s/final-sha256" % self.service.seed(
                               "recordings", {"project_id": project, "text": "x"})["id"], {})]:
            status, reply = self.service.control("POST", path, body)
            self.assertEqual(status, 400, path)
            self.assertIn("error", reply)

    def test_keep_alive_serves_several_requests_on_one_connection(self):
        before = self.service.control("GET", "requests")[1]["connections"]
        with socket.create_connection(("127.0.0.1", self.service.port), timeout=10) as connection:
            stream = connection.makefile("rb")
            for _ in range(3):
                connection.sendall(("GET /v1/me HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\n\r\n"
                                    % TOKEN).encode())
                self.assertIn(b" 200 ", stream.readline())
                length = 0
                while True:
                    line = stream.readline()
                    if line.lower().startswith(b"content-length:"):
                        length = int(line.split(b":")[1])
                    if line == b"\r\n":
                        break
                json.loads(stream.read(length))
        log = self.service.control("GET", "requests")[1]
        self.assertEqual(log["connections"], before + 1)
        self.assertNotIn(TOKEN, json.dumps(log))

    def test_request_log_keeps_what_came_without_the_token(self):
        self.service.control("DELETE", "requests")
        exchange(self.service.port, "POST", "/v1/projects?after=x%2Fy", body=b'{"a":1}')
        exchange(self.service.port, "GET", "/v1/me", token=None)
        log = self.service.control("GET", "requests")[1]["requests"]
        self.assertEqual(log, [
            {"method": "POST", "target": "/v1/projects?after=x%2Fy", "accept": "application/json",
             "content_type": "application/json", "body_length": 7, "authorization": True},
            {"method": "GET", "target": "/v1/me", "accept": "application/json",
             "content_type": None, "body_length": 0, "authorization": False}])

    def test_control_refuses_malformed_requests_with_a_sentence(self):
        cases = [
            ("POST", "projects", {"name": "no organization"}),
            ("POST", "recordings", {"project_id": "nope"}),
            ("POST", "recordings", {"project_id": self.project(), "text": "x" * 10, "chunk_size": 0}),
            ("POST", "faults", {"kind": "nonsense"}),
            ("POST", "faults", {"kind": "reply"}),
            ("POST", "faults", {"kind": "pass", "count": 0}),
            ("POST", "organizations", {"name": 5}),
        ]
        for method, path, body in cases:
            with self.subTest(path=path, body=body):
                status, reply = self.service.control(method, path, body)
                self.assertEqual(status, 400)
                self.assertTrue(reply["error"].endswith("."), reply)
        status, _, body, _ = exchange(self.service.port, "POST", "/control/faults", body=b"{not json")
        self.assertEqual(status, 400)
        self.assertIn(b"not JSON", body)

    # faults -----------------------------------------------------------------------------------

    def fault(self, **spec):
        spec.setdefault("path", "/v1/me")
        status, reply = self.service.control("POST", "faults", spec)
        self.assertEqual(status, 201, reply)

    def test_status_faults_count_and_method(self):
        self.fault(kind="reply", status=302, headers={"Location": "https://elsewhere.test/"},
                   body="", count=2, method="GET")
        for _ in range(2):
            status, headers, _, _ = exchange(self.service.port, "GET", "/v1/me")
            self.assertEqual((status, headers["location"]), (302, "https://elsewhere.test/"))
        self.assertEqual(exchange(self.service.port, "GET", "/v1/me")[0], 200)
        self.fault(kind="reply", status=500, method="POST")
        self.assertEqual(exchange(self.service.port, "GET", "/v1/me")[0], 200)
        self.assertEqual(exchange(self.service.port, "POST", "/v1/me")[0], 500)
        for status in (201, 401, 403, 404, 409):
            self.service.control("DELETE", "faults")
            self.fault(kind="reply", status=status, body='{"code":"x"}', path="/v1/*")
            self.assertEqual(exchange(self.service.port, "GET", "/v1/projects")[:3],
                             (status, {"content-type": "application/json", "content-length": "12"},
                              b'{"code":"x"}'))

    def test_failure_bodies_of_429(self):
        for code in ("quota_exceeded", "recording_quota_exceeded", "live_share_quota_exceeded",
                     "something_else"):
            self.service.control("DELETE", "faults")
            self.fault(kind="failure", code=code)
            status, _, body, _ = exchange(self.service.port, "GET", "/v1/me")
            self.assertEqual((status, json.loads(body)), (429, {"code": code}))
        self.service.control("DELETE", "faults")
        self.fault(kind="failure", code="quota_exceeded", pad_before=1100)
        status, _, body, _ = exchange(self.service.port, "GET", "/v1/me")
        self.assertEqual(status, 429)
        self.assertGreater(len(body), 1024)
        self.assertEqual(body[:1024].strip(), b"")

    def test_delay_and_stall(self):
        self.fault(kind="pass", delay_ms=700)
        _, _, body, arrivals = exchange(self.service.port, "GET", "/v1/me")
        self.assertGreaterEqual(arrivals[0][0], 0.7)
        self.assertEqual(json.loads(body)["subject"], "subject-one")
        self.service.control("DELETE", "faults")
        # The silence falls inside the reply: its first part comes a good while before the
        # rest, however late this side reads the first part (up to a second late here).
        self.fault(kind="stall", stall_ms=2000)
        status, headers, body, arrivals = exchange(self.service.port, "GET", "/v1/me")
        self.assertEqual(len(body), int(headers["content-length"]))
        self.assertGreaterEqual(arrivals[-1][0] - arrivals[0][0], 1.0)

    def test_cut_short_and_dropped(self):
        self.fault(kind="truncate", count=1)
        status, headers, body, _ = exchange(self.service.port, "GET", "/v1/me")
        self.assertEqual(status, 200)
        self.assertLess(len(body), int(headers["content-length"]))
        self.fault(kind="drop", count=1)
        self.assertEqual(exchange(self.service.port, "GET", "/v1/me")[3], [])

    def test_a_held_request_is_logged_with_its_fault_and_answered_once_let_go(self):
        self.service.control("DELETE", "requests")
        self.fault(kind="reply", status=200, body='{"held":1}', hold=True)
        replies = []

        def held_request(count):
            """Sends a request on a thread of its own and waits until the log holds `count`."""
            client = threading.Thread(
                target=lambda: replies.append(exchange(self.service.port, "GET", "/v1/me")))
            client.start()
            deadline = time.monotonic() + 60
            log = []
            while len(log) < count and time.monotonic() < deadline:
                log = self.service.control("GET", "requests")[1]["requests"]
                time.sleep(0.02)
            return client, log

        client, log = held_request(1)
        self.assertEqual([(entry["target"], entry.get("fault"), entry.get("held")) for entry in log],
                         [("/v1/me", "reply", True)])
        self.assertTrue(client.is_alive())  # held until let go
        self.service.control("DELETE", "holds")
        client.join(60)
        self.assertEqual(replies[0][2], b'{"held":1}')
        # The fault stays for the next request, which waits for the next release: here the
        # faults' clearing.
        client, log = held_request(2)
        self.assertEqual(len(log), 2)
        self.assertTrue(client.is_alive())
        self.service.control("DELETE", "faults")
        client.join(60)
        self.assertEqual(replies[1][2], b'{"held":1}')
        exchange(self.service.port, "GET", "/v1/me")
        self.assertNotIn("fault", self.service.control("GET", "requests")[1]["requests"][-1])

    def test_media_types(self):
        for content_type, expected in ((None, None), ("APPLICATION/JSON", "APPLICATION/JSON"),
                                       ("text/json", "text/json")):
            self.service.control("DELETE", "faults")
            self.fault(kind="content_type", content_type=content_type)
            status, headers, body, _ = exchange(self.service.port, "GET", "/v1/me")
            self.assertEqual((status, headers.get("content-type")), (200, expected))
            json.loads(body)

    def test_oversized_bodies(self):
        for size, framing in ((BOUND, "length"), (BOUND + 1, "length"), (BOUND, "chunked"),
                              (BOUND + 1, "close")):
            with self.subTest(size=size, framing=framing):
                self.service.control("DELETE", "faults")
                self.fault(kind="oversize", size=size, framing=framing)
                status, headers, body, _ = exchange(self.service.port, "GET", "/v1/me")
                self.assertEqual(status, 200)
                if framing == "length":
                    self.assertEqual(int(headers["content-length"]), size)
                else:
                    self.assertNotIn("content-length", headers)
                if framing == "chunked":
                    self.assertEqual(headers["transfer-encoding"], "chunked")
                    decoded, rest = b"", body
                    while True:
                        length_line, _, rest = rest.partition(b"\r\n")
                        n = int(length_line, 16)
                        if n == 0:
                            break
                        decoded, rest = decoded + rest[:n], rest[n + 2:]
                    body = decoded
                self.assertEqual(len(body), size)
                self.assertEqual(json.loads(body)["subject"], "subject-one")

    def test_bytes_after_the_json_and_undeclared_keys(self):
        self.fault(kind="trailing", text=',{"x":1}')
        _, _, body, _ = exchange(self.service.port, "GET", "/v1/me")
        self.assertTrue(body.endswith(b'},{"x":1}'))
        self.service.control("DELETE", "faults")
        project = self.project()
        rec = self.service.seed("recordings", {"project_id": project, "text": "abc"})["id"]
        self.fault(kind="extra_keys", path="/v1/recordings/*")
        page = page_of(self.service, "/v1/recordings/%s/chunks?after=0&wait_ms=0&include_bytes=true" % rec)
        for record in (page, page["recording"], page["chunks"][0]):
            self.assertEqual(record["x_undeclared"]["nested"][1]["deeper"], [None, True, "text"])

    def test_canned_reply_on_any_path(self):
        document = {"issuer": "http://127.0.0.1:1", "authorization_endpoint": "http://elsewhere/"}
        self.fault(kind="reply", status=200, body=json.dumps(document),
                   path="/.well-known/openid-configuration", method="*")
        status, _, body, _ = exchange(self.service.port, "GET", "/.well-known/openid-configuration",
                                      token=None)
        self.assertEqual((status, json.loads(body)), (200, document))

    def test_an_accepted_invitation_grants_its_levels_rights_and_nothing_more(self):
        def send(method, target, body=None, token=TOKEN):
            raw = json.dumps(body, sort_keys=True).encode() if body is not None else b""
            status, _, reply, _ = exchange(self.service.port, method, target, token, body=raw)
            self.assertIn(status, (200, 201), (target, reply))
            return json.loads(reply)

        invited = page_of(self.service, "/v1/me", OTHER_TOKEN)["principal_id"]
        for n, (access, publish) in enumerate((("read", False), ("write", True))):
            org = send("POST", "/v1/organizations", {"id": "%02x" % (0xd0 + n) * 16,
                                                     "name": "Team"})["id"]
            project = send("POST", "/v1/organizations/%s/projects" % org,
                           {"id": "%02x" % (0xe0 + n) * 16, "name": "Bench"})["id"]
            invitation = send("POST", "/v1/organizations/%s/invitations" % org,
                              {"access": access, "email": "subject-two@example.test",
                               "id": "%02x" % (0xf0 + n) * 16, "project_id": project})["id"]
            send("POST", "/v1/me/invitations/%s/accept" % invitation, token=OTHER_TOKEN)
            grants = page_of(self.service, "/v1/projects/%s/grants" % project)["grants"]
            self.assertEqual([g for g in grants if g["principal_id"] == invited],
                             [{"principal_id": invited, "can_view": True, "can_publish": publish,
                               "can_download": False, "can_manage": False}], access)


class CallbackListener(http.server.BaseHTTPRequestHandler):
    """Records what the scripted browser sends to the callback address."""
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self.server.requests.append((self.requestline, dict(self.headers.items())))
        body = b"seen"
        self.send_response(200 if self.path.startswith("/callback") else 400)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class SignInTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.provider = components.Provider()
        cls.folder = tempfile.TemporaryDirectory()
        cls.service = components.Service(os.path.join(cls.folder.name, "state"),
                                         provider=cls.provider)

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.provider.stop()
        cls.folder.cleanup()

    def test_a_signed_in_token_reads_me_once_introspected(self):
        self.assertFalse(self.provider.issuer.endswith("/"))
        tokens = self.provider.sign_in("alice")
        self.assertEqual(tokens["token_type"], "Bearer")
        header, claims = (json.loads(base64.urlsafe_b64decode(part + "=" * (-len(part) % 4)))
                          for part in tokens["id_token"].split(".")[:2])
        self.assertEqual(header["alg"], "RS256")
        self.assertEqual({key: claims[key] for key in ("iss", "sub", "aud", "email", "email_verified",
                                                       "name", "preferred_username")},
                         {"iss": self.provider.issuer, "sub": "alice", "aud": components.PUBLIC_CLIENT,
                          "email": "alice@example.test", "email_verified": True, "name": "alice",
                          "preferred_username": "alice"})
        for _ in range(2):
            me = page_of(self.service, "/v1/me", tokens["access_token"])
            self.assertEqual((me["issuer"], me["subject"]), (self.provider.issuer, "alice"))
        self.assertEqual(self.service.control("GET", "introspections")[1]["count"], 1)
        self.assertEqual(exchange(self.service.port, "GET", "/v1/me", "x" + tokens["access_token"])[0],
                         401)

    def test_a_login_named_unverified_has_an_unverified_address(self):
        tokens = self.provider.sign_in("unverified-dora")
        claims = json.loads(base64.urlsafe_b64decode(
            tokens["id_token"].split(".")[1] + "=" * (-len(tokens["id_token"].split(".")[1]) % 4)))
        self.assertEqual((claims["email"], claims["email_verified"]),
                         ("unverified-dora@example.test", False))

    def browse(self, *options, redirect_port=None):
        listener = http.server.HTTPServer(("127.0.0.1", 0), CallbackListener)
        listener.requests = []
        self.addCleanup(listener.server_close)
        threading.Thread(target=listener.serve_forever, daemon=True).start()
        self.addCleanup(listener.shutdown)
        port = redirect_port or listener.server_address[1]
        url = self.provider.issuer + "/auth?" + urllib.parse.urlencode({
            "response_type": "code", "client_id": components.PUBLIC_CLIENT,
            "redirect_uri": "http://127.0.0.1:%d/callback" % port, "scope": "openid email profile",
            "state": "a" * 64, "nonce": "b" * 64, "code_challenge": "c" * 43,
            "code_challenge_method": "S256"})
        out = subprocess.run([sys.executable, os.path.join(components.HERE, "browser.py"),
                              "--login", "carol", *options, url],
                             check=True, stdout=subprocess.PIPE, timeout=120).stdout.decode()
        return out, listener.requests, port

    def test_browser_sends_the_callback_as_a_browser_would(self):
        out, requests, port = self.browse("--favicon-first")
        self.assertEqual(out, "200\nseen\n")
        self.assertEqual(requests[0][0], "GET /favicon.ico HTTP/1.1")
        line, headers = requests[1]
        method, target, version = line.split(" ")
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(target).query)
        self.assertEqual((method, version), ("GET", "HTTP/1.1"))
        self.assertEqual(query["state"], ["a" * 64])
        self.assertEqual(query["iss"], [self.provider.issuer])
        self.assertIn("code", query)
        self.assertEqual(headers["Host"], "127.0.0.1:%d" % port)
        self.assertNotIn("Origin", headers)

    def test_browser_failure_paths(self):
        out, requests, _ = self.browse("--decline")
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(requests[0][0].split(" ")[1]).query)
        self.assertEqual(query["error"], ["access_denied"])
        self.assertNotIn("code", query)
        out, requests, _ = self.browse("--tamper-state")
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(requests[0][0].split(" ")[1]).query)
        self.assertNotEqual(query["state"], ["a" * 64])
        self.assertEqual(len(query["state"][0]), 64)
        out, requests, _ = self.browse("--stop-before-callback")
        self.assertEqual(requests, [])
        self.assertTrue(out.startswith("http://127.0.0.1:"))
        self.assertIn("code=", out)


class ResetTest(unittest.TestCase):
    """Tokens added at run time, the e-mail delivery state of an invitation, and the reset that
    lets one service serve many tests."""

    def test_a_reset_forgets_everything_but_the_tokens(self):
        with_own_service(self.reset_after_seeding)

    def reset_after_seeding(self, service):
        self.assertEqual(service.control("PUT", "tokens", {"token": "", "issuer": ISSUER,
                                                           "subject": "x"})[0], 400)
        self.assertEqual(service.control("PUT", "tokens", {"token": "added-token", "issuer": ISSUER,
                                                           "subject": "added"})[0], 200)
        added = page_of(service, "/v1/me", "added-token")
        self.assertEqual(added["subject"], "added")

        def send(method, target, body, token=TOKEN):
            status, _, reply, _ = exchange(service.port, method, target, token,
                                           body=json.dumps(body, sort_keys=True).encode())
            return status, json.loads(reply) if reply else None

        org = send("POST", "/v1/organizations", {"id": "0a" * 16, "name": "Lab"})[1]["id"]
        invitation = {"email": "added@example.test", "id": "0b" * 16}
        self.assertEqual(send("POST", "/v1/organizations/%s/invitations" % org, invitation)[0], 201)
        for state in ("provider_accepted", "bounced"):
            status, reply = service.control("PUT", "team/invitations/" + "0b" * 16,
                                            {"email_delivery": state})
            self.assertEqual((status, reply["email_delivery"]), (200, state))
            mine = page_of(service, "/v1/me/invitations", "added-token")["invitations"]
            self.assertEqual([i["email_delivery"] for i in mine], [state])
        self.assertEqual(service.control("PUT", "team/invitations/" + "0c" * 16,
                                         {"email_delivery": "queued"})[0], 404)
        service.seed("projects", {"organization_id": org, "name": "Bench"})
        service.control("PUT", "server-info", {"deployment_mode": "trial"})
        service.seed("faults", {"kind": "reply", "path": "/v1/projects", "status": 503})

        self.assertEqual(service.control("POST", "reset", {}), (200, {}))
        self.assertEqual(page_of(service, "/v1/projects")["projects"], [])
        self.assertEqual(page_of(service, "/v1/me/invitations", "added-token")["invitations"], [])
        self.assertEqual(page_of(service, "/v1/server-info")["deployment_mode"], "self_hosted")
        self.assertEqual(page_of(service, "/v1/me", "added-token"), added)
        self.assertEqual([entry["target"] for entry in service.control("GET", "requests")[1]
                          ["requests"]], ["/v1/projects", "/v1/me/invitations",
                                          "/v1/server-info", "/v1/me"])
        # The same client-made id may be used again after a reset.
        self.assertEqual(send("POST", "/v1/organizations", {"id": "0a" * 16, "name": "Lab"})[0], 201)


class RawUploadTest(unittest.TestCase):
    """The raw upload routes of routes_upload.py: register, chunk, batch, finalize."""

    def test_register_upload_and_seal_keep_the_recording_continuous(self):
        with_own_service(self.upload_and_seal)

    def upload_and_seal(self, service):
        org = service.seed("organizations", {"name": "Lab"})["id"]
        project = service.seed("projects", {"organization_id": org, "publishers": [
            {"issuer": ISSUER, "subject": "subject-one"}]})["id"]
        rid = "ab" * 16

        def send(method, target, body):
            status, _, reply, _ = exchange(service.port, method, target,
                                           body=json.dumps(body).encode())
            return status, json.loads(reply) if reply else None

        def chunk(sequence, offset, data):
            return {"sequence": str(sequence), "offset": str(offset),
                    "received_unix_micros": "1700000000000000",
                    "sha256": hashlib.sha256(data).hexdigest(), "bytes": list(data)}

        register = {"recording_id": rid, "stream_id": "cd" * 16, "epoch": "1",
                    "first_sequence": "5", "first_offset": "40", "title": "Rig",
                    "restricted": False}
        status, recording = send("POST", "/v1/projects/%s/recordings" % project, register)
        self.assertEqual(status, 201)
        self.assertEqual((recording["can_upload"], recording["next_sequence"],
                          recording["committed_ordinal"]), (True, "5", "0"))
        self.assertEqual(send("POST", "/v1/projects/%s/recordings" % project, register)[0], 409)

        base = "/v1/recordings/" + rid
        # A gap in the ordinal, the sequence or the offset, or a wrong digest, stores nothing.
        self.assertEqual(send("PUT", base + "/chunks/2", chunk(5, 40, b"ab"))[0], 409)
        self.assertEqual(send("PUT", base + "/chunks/1", chunk(6, 40, b"ab"))[0], 409)
        self.assertEqual(send("PUT", base + "/chunks/1", chunk(5, 41, b"ab"))[0], 409)
        wrong = dict(chunk(5, 40, b"ab"), sha256="0" * 64)
        self.assertEqual(send("PUT", base + "/chunks/1", wrong)[0], 409)
        status, receipt = send("PUT", base + "/chunks/1", chunk(5, 40, b"ab"))
        self.assertEqual(status, 200)
        self.assertEqual(receipt, {"ordinal": "1", "sequence": "5", "offset": "40",
                                   "received_unix_micros": "1700000000000000", "byte_length": 2,
                                   "sha256": hashlib.sha256(b"ab").hexdigest()})

        batch = {"first_ordinal": "2", "chunks": [chunk(6, 42, b"cde"), chunk(7, 45, b"f")]}
        service.control("PUT", "upload", {"batch": False})
        self.assertEqual(send("POST", base + "/batch", batch)[0], 404)
        service.control("PUT", "upload", {"batch": True})
        status, reply = send("POST", base + "/batch", batch)
        self.assertEqual(status, 200)
        self.assertEqual([r["ordinal"] for r in reply["receipts"]], ["2", "3"])

        digest = hashlib.sha256(b"abcdef").hexdigest()
        manifest = {"last_ordinal": "3", "last_sequence": "7", "total_bytes": "6",
                    "sha256": digest, "clean": False}
        self.assertEqual(send("POST", base + "/finalize", dict(manifest, total_bytes="5"))[0], 409)
        status, sealed = send("POST", base + "/finalize", manifest)
        self.assertEqual(status, 200)
        self.assertEqual((sealed["state"], sealed["final_sha256"], sealed["final_clean"]),
                         ("sealed", digest, False))
        self.assertEqual(send("PUT", base + "/chunks/4", chunk(8, 46, b"g"))[0], 409)


if __name__ == "__main__":
    unittest.main()
