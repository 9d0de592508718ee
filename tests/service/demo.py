#!/usr/bin/env python3
"""`make service`: the OpenID provider and the collaboration service with a small demo
organization, for trying the collaboration features by hand. Ctrl+C stops both."""

import os
import shutil
import signal
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import components  # noqa: E402

SEALED_TEXT = "".join("[%02d:00] bench supply %d.%02d V\n" % (i, 11 + i % 2, i * 7 % 100)
                      for i in range(24))


def grow(service, recording, stop):
    """Appends one line a second to the open recording until `stop` is set."""
    line = 1
    while not stop.wait(1.0):
        service.seed("recordings/%s/chunks" % recording,
                     {"text": "%s field probe reading %d\n" % (time.strftime("%H:%M:%S"), line)})
        line += 1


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
        threading.Thread(target=grow, args=(service, live, stop), daemon=True).start()
        print("Paste these into the login window:")
        print("  Server URL:       http://127.0.0.1:%d" % service.port)
        print("  Identity Issuer:  %s" % provider.issuer)
        print("  Public Client ID: %s" % components.PUBLIC_CLIENT)
        print("Sign in with any login name and password. Ctrl+C stops both.", flush=True)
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
