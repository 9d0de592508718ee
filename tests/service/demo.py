#!/usr/bin/env python3
"""`make service`: the OpenID provider and the collaboration service with demo data, for trying
the collaboration features by hand. Ctrl+C stops both.

The demo data:
  - "Demo organization" with two projects every account sees: "Bench rig" holds a sealed
    recording, "Field trials" an open one that grows by a line a second.
  - "Pump team", managed by dana, with the project "Pump test rig" and the teammate sam. It
    has invited demo@example.test with Write access to "Pump test rig": signed in as `demo`,
    the invitation waits in the Account & Team window. Once it is accepted, the account may
    publish into "Pump test rig", sam is a teammate to share live with, and sam shares a live
    stream of his own with the account (a line a second).
"""

import json
import os
import secrets
import shutil
import signal
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import components  # noqa: E402

DEMO_LOGIN = "demo"
SEALED_TEXT = "".join("[%02d:00] bench supply %d.%02d V\n" % (i, 11 + i % 2, i * 7 % 100)
                      for i in range(24))
PUMP_LEVELS = ("INFO", "DEBUG", "WARN", "INFO", "ERROR", "VERBOSE")


def new_id():
    return secrets.token_hex(16)


class Person:
    """A principal of the provider calling the service's v1 API with a static token."""

    def __init__(self, service, issuer, login):
        self.service = service
        self.login = login
        self.token = secrets.token_hex(24)
        status, reply = service.control("PUT", "tokens", {"token": self.token, "issuer": issuer,
                                                          "subject": login})
        if status != 200:
            raise RuntimeError("the service refused the token of %s: %s" % (login, reply))

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(
            self.service.address + "v1/" + path, data=data, method=method,
            headers={"Content-Type": "application/json", "Accept": "application/json",
                     "Authorization": "Bearer " + self.token})
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        try:
            with opener.open(request, timeout=30) as reply:
                text = reply.read()
        except urllib.error.HTTPError as error:
            raise RuntimeError("%s %s was refused with %d" % (method, path, error.code))
        return json.loads(text) if text else None


def grow(service, recording, stop):
    """Appends one line a second to the open recording until `stop` is set."""
    line = 1
    while not stop.wait(1.0):
        service.seed("recordings/%s/chunks" % recording,
                     {"text": "%s field probe reading %d\n" % (time.strftime("%H:%M:%S"), line)})
        line += 1


def share_with_demo(service, dana, sam, organization, stop):
    """Once the demo account has joined the team, sam shares a live monitor with it and his
    device writes a line a second."""
    demo = None
    while demo is None and not stop.wait(1.0):
        members = dana.call("GET", "organizations/%s/members" % organization)["members"]
        demo = next((m["principal_id"] for m in members
                     if m["subject"] == DEMO_LOGIN and m["active"]), None)
    if demo is None:
        return
    recording = new_id()
    sam.call("PUT", "recordings/%s/live-invitations/%s" % (recording, new_id()),
             {"recipient_ids": [demo]})
    line = 1
    while not stop.wait(1.0):
        level = PUMP_LEVELS[line % len(PUMP_LEVELS)]
        service.seed("recordings/%s/chunks" % recording,
                     {"text": "[%s][pump] pressure %d kPa\n" % (level, 180 + line % 40)})
        line += 1


def pump_team(service, dana, sam):
    """dana's team with sam in it and an invitation for the demo account; gives its id."""
    organization = new_id()
    dana.call("POST", "organizations", {"id": organization, "name": "Pump team"})
    project = new_id()
    dana.call("POST", "organizations/%s/projects" % organization,
              {"id": project, "name": "Pump test rig"})
    # The route wants the keys in ascending order.
    invite = new_id()
    dana.call("POST", "organizations/%s/invitations" % organization,
              {"access": "write", "email": "sam@example.test", "id": invite,
               "project_id": project})
    sam.call("POST", "me/invitations/%s/accept" % invite)
    dana.call("POST", "organizations/%s/invitations" % organization,
              {"access": "write", "email": DEMO_LOGIN + "@example.test", "id": new_id(),
               "project_id": project})
    return organization


def interrupted(*_):
    raise KeyboardInterrupt


def main():
    # Also when started where SIGINT is ignored (a background job), and on SIGTERM.
    signal.signal(signal.SIGINT, interrupted)
    signal.signal(signal.SIGTERM, interrupted)
    provider = service = None
    stop = threading.Event()
    folder = tempfile.mkdtemp(prefix="morvel-service-")
    try:
        provider = components.Provider()
        service = components.Service(os.path.join(folder, "state"), provider=provider)
        org = service.seed("organizations", {"name": "Demo organization"})["id"]
        bench = service.seed("projects", {"organization_id": org, "name": "Bench rig"})["id"]
        field = service.seed("projects", {"organization_id": org, "name": "Field trials"})["id"]
        service.seed("recordings", {"project_id": bench, "title": "Overnight supply log",
                                    "text": SEALED_TEXT, "chunk_size": 256, "sealed": True})
        live = service.seed("recordings", {"project_id": field, "title": "Field probe (live)",
                                           "text": "field probe started\n"})["id"]
        dana = Person(service, provider.issuer, "dana")
        sam = Person(service, provider.issuer, "sam")
        team = pump_team(service, dana, sam)
        threading.Thread(target=grow, args=(service, live, stop), daemon=True).start()
        threading.Thread(target=share_with_demo, args=(service, dana, sam, team, stop),
                         daemon=True).start()
        print("Paste these into the login window:")
        print("  Server URL:       http://127.0.0.1:%d" % service.port)
        print("  Identity Issuer:  %s" % provider.issuer)
        print("  Public Client ID: %s" % components.PUBLIC_CLIENT)
        print("Sign in as %s (any password) to find dana's invitation to the Pump team; any "
              "other login name works too. Ctrl+C stops both." % DEMO_LOGIN, flush=True)
        while service.process.poll() is None and provider.process.poll() is None:
            time.sleep(0.5)
        print("A component ended; stopping.", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 0
    finally:
        stop.set()
        for component in (service, provider):
            if component is not None:
                component.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
