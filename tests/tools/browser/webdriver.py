"""Debian's Chromium, headless, driven through Debian's ChromeDriver over the
WebDriver HTTP protocol, with nothing but Python's standard library.

Both start on ephemeral loopback ports with a fresh profile, and stop on close.
"""

import base64
import json
import os
import shutil
import subprocess
import tempfile
import threading
import urllib.request

SKIP = 77  # the exit code CTest reads as "skipped"

CHROMIUM_FLAGS = [
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
]


def find_browser():
    """The paths of chromium and chromedriver, or None where either is missing."""
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver = shutil.which("chromedriver")
    if not chromium or not driver:
        return None
    return chromium, driver


class WebDriverError(Exception):
    pass


class Browser:
    """One ChromeDriver with one Chromium session."""

    # A page is given longer to load than a wait is given to come true: a fresh
    # Chromium's first renderer can take seconds to start on a busy machine, which
    # says nothing about the page.
    PAGE_LOAD_MS = 30000

    def __init__(self, chromium, driver, wait_ms=5000, window=(1440, 900)):
        self.profile = tempfile.mkdtemp(prefix="brevio-chromium-")
        self.driver = subprocess.Popen(
            [driver, "--port=0"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        port = None
        # ChromeDriver says which port it chose once it is ready.
        for line in self.driver.stdout:
            if "started successfully on port" in line:
                port = int(line.rstrip().rstrip(".").rsplit(" ", 1)[1])
                break
        if port is None:
            self.close()
            raise WebDriverError("chromedriver did not start")
        # Whatever else it prints is read away, so that it never blocks on the pipe.
        threading.Thread(target=self.driver.stdout.read, daemon=True).start()
        self.base = "http://127.0.0.1:%d" % port
        args = CHROMIUM_FLAGS + ["--user-data-dir=" + self.profile,
                                 "--window-size=%d,%d" % window]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        self.session = None
        try:
            created = self._call("POST", "/session", {"capabilities": {"alwaysMatch": {
                "browserName": "chrome",
                "goog:chromeOptions": {"binary": chromium, "args": args},
                "timeouts": {"implicit": wait_ms, "script": wait_ms,
                             "pageLoad": max(wait_ms, self.PAGE_LOAD_MS)},
            }}})
        except Exception:
            self.close()
            raise
        self.session = "/session/" + created["sessionId"]

    def _call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=30) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as error:
            value = json.loads(error.read()).get("value", {})
            raise WebDriverError("%s %s: %s" % (method, path, value.get("message", error))) from None

    def call(self, method, path, body=None):
        return self._call(method, self.session + path, body)

    def open(self, url):
        self.call("POST", "/url", {"url": url})

    def run(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        """Runs script with a callback as its last argument, and returns what it passes."""
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)})

    def back(self):
        self.call("POST", "/back", {})

    def forward(self):
        self.call("POST", "/forward", {})

    def wait_for(self, condition, what):
        """Waits, without polling on a timer, until the JavaScript expression
        condition is true: it is checked again whenever the page changes."""
        script = """
            const done = arguments[arguments.length - 1];
            const check = () => { try { return Boolean(%s); } catch (e) { return false; } };
            if (check()) return done(true);
            const observer = new MutationObserver(() => {
              if (check()) { observer.disconnect(); done(true); }
            });
            observer.observe(document, {subtree: true, childList: true, attributes: true,
                                        characterData: true});
        """ % condition
        try:
            self.call("POST", "/execute/async", {"script": script, "args": []})
        except WebDriverError as error:
            raise WebDriverError("waiting for %s: %s" % (what, error)) from None

    def element(self, css):
        found = self.call("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def click(self, css):
        self.call("POST", "/element/%s/click" % self.element(css), {})

    def screenshot(self, path):
        with open(path, "wb") as out:
            out.write(base64.b64decode(self.call("GET", "/screenshot")))

    def close(self):
        if getattr(self, "session", None):
            try:
                self._call("DELETE", self.session)
            except Exception:
                pass
            self.session = None
        if self.driver.poll() is None:
            self.driver.terminate()
            self.driver.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
