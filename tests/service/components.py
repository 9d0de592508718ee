"""Starting the collaboration service and the OpenID provider as child processes.

Shared by the self-test and by `make service`. Each component gets a pipe as its standard
input and ends when it closes, so nothing outlives the process that started it.
"""

import json
import os
import secrets
import subprocess
import sys
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PROVIDER_MODULES = os.path.join(ROOT, "third_party", "oidc-provider", "node_modules")
PUBLIC_CLIENT = "morvel-desktop"
SERVICE_CLIENT = "morvel-test-service"


class Component:
    def __init__(self, argv, environment=None):
        env = dict(os.environ)
        env.update(environment or {})
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=env)
        self.first_line = self.process.stdout.readline().decode().strip()
        if not self.first_line:
            self.stop()
            raise RuntimeError("%s ended before it started" % os.path.basename(argv[1]))

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


class Provider(Component):
    def __init__(self, access_token_ttl=3600):
        if not os.path.isdir(os.path.join(PROVIDER_MODULES, "oidc-provider")):
            raise RuntimeError("the OpenID provider is not installed; run scripts/setup")
        self.service_secret = secrets.token_hex(32)
        super().__init__(["node", os.path.join(HERE, "provider", "launch.mjs"), "--modules",
                          PROVIDER_MODULES, "--public-client", PUBLIC_CLIENT, "--service-client",
                          SERVICE_CLIENT, "--access-token-ttl", str(access_token_ttl)],
                         {"MORVEL_PROVIDER_SERVICE_SECRET": self.service_secret})
        self.issuer = self.first_line

    def sign_in(self, login):
        """The token response of a sign-in of `login` by the scripted browser."""
        out = subprocess.run([sys.executable, os.path.join(HERE, "browser.py"), "--sign-in",
                              self.issuer, PUBLIC_CLIENT, login],
                             check=True, stdout=subprocess.PIPE, timeout=120).stdout
        return json.loads(out)


class Service(Component):
    def __init__(self, state, tokens=(), provider=None, port=0):
        argv = [sys.executable, os.path.join(HERE, "collab_service.py"), "--state", state,
                "--port", str(port)]
        for token, issuer, subject in tokens:
            argv += ["--token", token, issuer, subject]
        environment = {}
        if provider is not None:
            argv += ["--issuer", provider.issuer, "--introspection-client", SERVICE_CLIENT]
            environment["MORVEL_SERVICE_CLIENT_SECRET"] = provider.service_secret
        super().__init__(argv, environment)
        self.port = int(self.first_line)
        self.address = "http://127.0.0.1:%d/" % self.port

    def control(self, method, path, body=None):
        """(status, JSON reply) of a control request."""
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.address + "control/" + path, data=data,
                                         method=method,
                                         headers={"Content-Type": "application/json"})
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        try:
            with opener.open(request, timeout=30) as reply:
                return reply.status, json.load(reply)
        except urllib.error.HTTPError as error:
            return error.code, json.load(error)

    def seed(self, path, body):
        status, reply = self.control("POST", path, body)
        if status not in (200, 201):
            raise RuntimeError("seeding %s was refused: %s" % (path, reply))
        return reply
