#!/usr/bin/env python3
"""A scripted browser that plays the operator's browser in a sign-in.

  browser.py --login NAME [options] AUTHORIZATION_URL
      Opens the URL with a cookie jar, submits the provider's login and consent forms,
      follows redirects on the provider's origin and sends the final redirect to the callback
      address as a browser would (Host from the URL). Prints the listener's status code on
      the first line and its body after it.
      --decline               follow the pages' Cancel link instead of signing in
      --favicon-first         ask the callback address for /favicon.ico first
      --tamper-state          change the state parameter of the callback
      --stop-before-callback  print the callback URL instead of opening it
      --never-answer          open a connection to the callback address and send nothing;
                              print what the listener answers when it gives up

  browser.py --sign-in ISSUER CLIENT_ID NAME
      Signs NAME in by itself (authorization code with PKCE S256, redirect to an unused
      loopback callback) and prints the token response as JSON on standard output.
"""

import argparse
import base64
import hashlib
import html.parser
import http.cookiejar
import json
import secrets
import socket
import sys
import urllib.error
import urllib.parse
import urllib.request


class Page(html.parser.HTMLParser):
    """The forms and links of a provider page."""

    def __init__(self):
        super().__init__()
        self.forms = []
        self.links = []
        self._form = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "form":
            self._form = {"action": attrs.get("action", ""),
                          "method": (attrs.get("method") or "get").lower(), "fields": {}}
            self.forms.append(self._form)
        elif tag == "input" and self._form is not None and attrs.get("name"):
            self._form["fields"][attrs["name"]] = attrs.get("value") or ""
        elif tag == "a" and attrs.get("href"):
            self.links.append(attrs["href"])

    def handle_endtag(self, tag):
        if tag == "form":
            self._form = None


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def origin(url):
    parts = urllib.parse.urlsplit(url)
    return parts.scheme, parts.netloc


def drive(url, login, decline):
    """Runs the provider's pages; returns the first redirect that leaves the provider."""
    opener = urllib.request.build_opener(
        urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()), NoRedirect(),
        urllib.request.ProxyHandler({}))
    provider = origin(url)
    current, data = url, None
    for _ in range(40):
        request = urllib.request.Request(current, data=data, headers={"Accept": "text/html"})
        if data is not None:
            request.add_header("Content-Type", "application/x-www-form-urlencoded")
        try:
            reply = opener.open(request, timeout=30)
            status, headers, body = reply.status, reply.headers, reply.read()
        except urllib.error.HTTPError as error:
            status, headers, body = error.code, error.headers, error.read()
        if status in (301, 302, 303, 307, 308):
            target = urllib.parse.urljoin(current, headers["Location"])
            if origin(target) != provider:
                return target
            current, data = target, None
            continue
        if status != 200:
            raise SystemExit("browser: the provider answered %d at %s" % (status, current))
        page = Page()
        page.feed(body.decode("utf-8", "replace"))
        if decline:
            aborts = [link for link in page.links if "/abort" in link]
            if not aborts:
                raise SystemExit("browser: no Cancel link on the provider's page")
            current, data = urllib.parse.urljoin(current, aborts[0]), None
            continue
        forms = [form for form in page.forms if form["method"] == "post"]
        if not forms:
            raise SystemExit("browser: no form on the provider's page")
        fields = dict(forms[0]["fields"])
        if "login" in fields:
            fields["login"] = login
            fields["password"] = "any password"
        current = urllib.parse.urljoin(current, forms[0]["action"])
        data = urllib.parse.urlencode(fields).encode()
    raise SystemExit("browser: too many pages")


def raw_get(netloc, target, send=True):
    """One GET on a fresh connection, written as a browser writes it; returns (status, body)."""
    host, _, port = netloc.rpartition(":")
    with socket.create_connection((host.strip("[]"), int(port)), timeout=30) as connection:
        if send:
            connection.sendall(("GET %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: MorvelScriptedBrowser/1\r\n"
                                "Accept: text/html,*/*\r\nConnection: close\r\n\r\n"
                                % (target, netloc)).encode("ascii"))
        received = b""
        while True:
            try:
                piece = connection.recv(4096)
            except (ConnectionResetError, socket.timeout):
                break
            if not piece:
                break
            received += piece
    head, _, body = received.partition(b"\r\n\r\n")
    status_line = head.split(b"\r\n", 1)[0].decode("latin-1")
    status = status_line.split(" ")[1] if status_line.count(" ") >= 1 else "0"
    return status, body.decode("utf-8", "replace")


def tamper(query):
    pairs = urllib.parse.parse_qsl(query, keep_blank_values=True)
    changed = []
    for key, value in pairs:
        if key == "state":
            value = (value[:-1] + ("0" if value[-1:] != "0" else "1")) if value else "x"
        changed.append((key, value))
    return urllib.parse.urlencode(changed)


def browse(args):
    callback = drive(args.url, args.login, args.decline)
    parts = urllib.parse.urlsplit(callback)
    query = tamper(parts.query) if args.tamper_state else parts.query
    target = parts.path + ("?" + query if query else "")
    if args.stop_before_callback:
        print(urllib.parse.urlunsplit((parts.scheme, parts.netloc, parts.path, query, "")))
        return 0
    if args.favicon_first:
        raw_get(parts.netloc, "/favicon.ico")
    status, body = raw_get(parts.netloc, target, send=not args.never_answer)
    print(status)
    print(body)
    return 0


def sign_in(issuer, client_id, login):
    discovery = json.load(urllib.request.urlopen(issuer + "/.well-known/openid-configuration",
                                                 timeout=30))
    verifier = secrets.token_urlsafe(48)
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=")
    state = secrets.token_hex(32)
    # A loopback port that nothing listens on: the code is taken from the redirect itself.
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        redirect = "http://127.0.0.1:%d/callback" % probe.getsockname()[1]
    url = discovery["authorization_endpoint"] + "?" + urllib.parse.urlencode({
        "response_type": "code", "client_id": client_id, "redirect_uri": redirect,
        "scope": "openid email profile", "state": state, "nonce": secrets.token_hex(32),
        "code_challenge": challenge.decode(), "code_challenge_method": "S256"})
    callback = urllib.parse.parse_qs(urllib.parse.urlsplit(drive(url, login, False)).query)
    if callback.get("state") != [state] or "code" not in callback:
        raise SystemExit("browser: the provider's redirect carries no code for this sign-in")
    exchange = urllib.request.Request(discovery["token_endpoint"], data=urllib.parse.urlencode({
        "grant_type": "authorization_code", "code": callback["code"][0], "redirect_uri": redirect,
        "client_id": client_id, "code_verifier": verifier}).encode(),
        headers={"Content-Type": "application/x-www-form-urlencoded"})
    tokens = json.load(urllib.request.urlopen(exchange, timeout=30))
    json.dump(tokens, sys.stdout)
    return 0


def main():
    parser = argparse.ArgumentParser(description="Scripted browser for sign-in tests.")
    parser.add_argument("--login")
    parser.add_argument("--decline", action="store_true")
    parser.add_argument("--favicon-first", action="store_true")
    parser.add_argument("--tamper-state", action="store_true")
    parser.add_argument("--stop-before-callback", action="store_true")
    parser.add_argument("--never-answer", action="store_true")
    parser.add_argument("--sign-in", nargs=3, metavar=("ISSUER", "CLIENT_ID", "NAME"))
    parser.add_argument("url", nargs="?")
    args = parser.parse_args()
    if args.sign_in:
        return sign_in(*args.sign_in)
    if not args.url or args.login is None:
        parser.error("give --login NAME and the authorization URL, or --sign-in")
    return browse(args)


if __name__ == "__main__":
    sys.exit(main())
