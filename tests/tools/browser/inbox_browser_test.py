"""The web inbox in a real headless Chromium: open it, send a message through the
library (the test build of brevio), see it appear without a reload, open it and
find the decoded Korean text and the hex of its record, clear, and see the list
empty.

Usage: inbox_browser_test.py GATEWAY_EXE CLI_EXE TEST_PORT WORK_DIR
Exits 77 (skipped) where Chromium or ChromeDriver is missing.
"""

import json
import os
import subprocess
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver  # noqa: E402

NAME = "김철수"
MESSAGE = "안녕하세요, 브레비오 인박스입니다"
MESSAGE_OFFSET = 107  # where the message field of a "bC" record begins
MESSAGE_WIDTH = 120


def start_gateway(exe, port, work):
    gateway = subprocess.Popen(
        [exe, "--listen", "127.0.0.1:%s" % port, "--http", "127.0.0.1:0", "--quiet",
         "--record", os.path.join(work, "inbox-browser.jsonl")],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    inbox = None
    for line in gateway.stdout:
        if line.startswith("inbox on "):
            inbox = line.split(" ", 2)[2].strip()
        if line.startswith("listening on "):
            break
    if inbox is None:
        gateway.kill()
        sys.exit("brevio-gateway did not start: " + gateway.stderr.read())
    return gateway, inbox


def api(inbox, path):
    with urllib.request.urlopen(inbox + path.lstrip("/"), timeout=5) as response:
        return json.loads(response.read())


def send(cli, work):
    env = dict(os.environ, BREVIO_USER="kim01", BREVIO_PASSWORD="s3cret", TMPDIR=work)
    done = subprocess.run([cli, "send", "--to", "010-1234-5678", "--name", NAME, MESSAGE],
                          env=env, capture_output=True, text=True, timeout=20)
    if done.returncode != 0:
        sys.exit("brevio send failed (%d): %s%s" % (done.returncode, done.stdout, done.stderr))


def main():
    gateway_exe, cli, port, work = sys.argv[1:5]
    found = webdriver.find_browser()
    if not found:
        print("skipped: chromium and chromedriver are needed (Debian: chromium chromium-driver)")
        return webdriver.SKIP
    os.makedirs(work, exist_ok=True)
    gateway, inbox = start_gateway(gateway_exe, port, work)
    try:
        with webdriver.Browser(*found) as browser:
            browser.open(inbox)
            browser.wait_for('document.body.dataset.live === "1"', "the live stream")
            browser.wait_for('!document.getElementById("empty").hidden', "the empty list")
            # Anything that reloads the page loses this.
            browser.run("window.brevioSamePage = true;")

            send(cli, work)
            browser.wait_for('document.querySelectorAll("#rows tr").length === 1',
                             "the message in the list")
            row = browser.run("""
                const tr = document.querySelector("#rows tr");
                return {same: window.brevioSamePage === true, number: tr.dataset.number,
                        kind: tr.dataset.kind, name: tr.querySelector(".name").textContent,
                        message: tr.querySelector(".message").textContent,
                        outcome: tr.dataset.outcome};""")
            assert row["same"], "the page was reloaded"
            assert row == {"same": True, "number": "1", "kind": "bC", "name": NAME,
                           "message": MESSAGE, "outcome": "O"}, row

            browser.click("#rows tr")
            browser.wait_for('document.getElementById("detail").dataset.number === "1" && '
                             '!document.getElementById("detail").hidden', "the detail")
            detail = browser.run("""
                const value = (key) => document.querySelector(
                    `#fields tr[data-key="${key}"] .value`).textContent;
                const bytes = (css) => Array.from(document.querySelectorAll(css),
                                                  (s) => s.textContent).join("");
                const first = document.querySelector('#raw-dump .hex span[data-at="%d"]');
                return {message: value("message"), name: value("name"), dest: value("dest"),
                        hex: bytes("#raw-dump .hex span"),
                        message_hex: bytes('#raw-dump .hex span[data-field="message"]'),
                        first_field: first.dataset.field,
                        first_starts: first.classList.contains("start")};""" % MESSAGE_OFFSET)
            assert detail["message"] == MESSAGE, detail
            assert detail["name"] == NAME, detail
            assert detail["dest"] == "010-1234-5678", detail
            expected = MESSAGE.encode("cp949").ljust(MESSAGE_WIDTH, b"\0").hex()
            assert detail["message_hex"] == expected, detail
            assert detail["first_field"] == "message" and detail["first_starts"], detail
            assert detail["hex"] == api(inbox, "/api/requests/1")["raw"], detail

            browser.click("#clear")
            browser.wait_for('document.querySelectorAll("#rows tr").length === 0 && '
                             '!document.getElementById("empty").hidden', "the empty list")
            assert api(inbox, "/api/requests")["matching"] == 0
            assert browser.run("return window.brevioSamePage === true;")
            if os.environ.get("BREVIO_INBOX_SCREENSHOT"):
                browser.screenshot(os.environ["BREVIO_INBOX_SCREENSHOT"])
    finally:
        gateway.terminate()
        gateway.wait(timeout=5)
    print("the inbox showed the message live, its Korean text and its record, and cleared")
    return 0


if __name__ == "__main__":
    sys.exit(main())
