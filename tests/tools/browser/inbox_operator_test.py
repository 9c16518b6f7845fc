"""The web inbox as an operator uses it, in a real headless Chromium: a link to one
request opened in a fresh browser, back and forward, delete one and a selection,
export as JSON lines and CSV, the rules editor changing the next outcome, the page
reconnecting after the gateway restarts, a held sequence grouped by its connection
and its connection's own view opened from its link, and a page of another origin
that cannot take a stream slot.

Usage: inbox_operator_test.py GATEWAY_EXE CLI_EXE TEST_PORT WORK_DIR
Exits 77 (skipped) where Chromium or ChromeDriver is missing.
"""

import http.client
import http.server
import json
import os
import socket
import subprocess
import sys
import threading
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver  # noqa: E402


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_gateway(exe, port, http_port):
    gateway = subprocess.Popen(
        [exe, "--listen", "127.0.0.1:%s" % port, "--http", "127.0.0.1:%d" % http_port, "--quiet"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    for line in gateway.stdout:
        if line.startswith("listening on "):
            return gateway
    gateway.kill()
    sys.exit("brevio-gateway did not start: " + gateway.stderr.read())


def stop(gateway):
    gateway.terminate()
    gateway.wait(timeout=5)


def api(inbox, path, method="GET", body=None):
    request = urllib.request.Request(inbox + path.lstrip("/"), method=method,
                                     data=None if body is None else json.dumps(body).encode())
    try:
        with urllib.request.urlopen(request, timeout=5) as response:
            return response.status, json.loads(response.read())
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read())


def send(cli, work, dest, message):
    env = dict(os.environ, BREVIO_USER="kim01", BREVIO_PASSWORD="s3cret", TMPDIR=work)
    done = subprocess.run([cli, "send", "--to", dest, message],
                          env=env, capture_output=True, text=True, timeout=20)
    return done.returncode


def session(cli, work, dests, message):
    """One held connection: a sequence of a message to each of dests."""
    env = dict(os.environ, BREVIO_USER="kim01", BREVIO_PASSWORD="s3cret", TMPDIR=work)
    args = [cli, "session", "--quiet"]
    for dest in dests:
        args += ["--to", dest]
    done = subprocess.run(args + [message], env=env, capture_output=True, text=True, timeout=20)
    return done.returncode


ROWS = 'document.querySelectorAll("#rows tr").length'


def attacker_page(inbox):
    """A page on another origin that asks for forty streams it cannot read."""
    body = ("<!doctype html><script>window.answers = [];"
            "for (let i = 0; i < 40; ++i) fetch(%s, {mode: 'no-cors'})"
            ".then(() => answers.push('answered'), () => answers.push('failed'))"
            ".then(() => { document.title = String(answers.length); });</script>"
            % json.dumps(inbox + "api/stream")).encode()

    class Page(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    gateway_exe, cli, port, work = sys.argv[1:5]
    found = webdriver.find_browser()
    if not found:
        print("skipped: chromium and chromedriver are needed (Debian: chromium chromium-driver)")
        return webdriver.SKIP
    os.makedirs(work, exist_ok=True)
    http_port = free_port()
    inbox = "http://127.0.0.1:%d/" % http_port
    gateway = start_gateway(gateway_exe, port, http_port)
    try:
        for middle in ("1111", "2222", "3333"):
            assert send(cli, work, "010-%s-5678" % middle, "message " + middle) == 0

        # A link to one request, opened in a browser that never saw the inbox.
        with webdriver.Browser(*found) as fresh:
            fresh.open(inbox + "#/requests/2")
            fresh.wait_for('!document.getElementById("detail").hidden && '
                           'document.getElementById("detail").dataset.number === "2"',
                           "request 2 opened from its link")
            title = fresh.run('return document.getElementById("detail-title").textContent;')
            assert title == "#2 bC \u00b7 single send", title

        with webdriver.Browser(*found) as browser:
            browser.open(inbox)
            browser.wait_for('document.body.dataset.live === "1" && %s === 3' % ROWS, "the list")
            # Back and forward move between the requests opened.
            browser.click('#rows tr[data-number="1"] td.message')
            browser.wait_for('document.getElementById("detail").dataset.number === "1"', "#1")
            browser.click('#rows tr[data-number="3"] td.message')
            browser.wait_for('document.getElementById("detail").dataset.number === "3"', "#3")
            browser.back()
            browser.wait_for('location.hash === "#/requests/1" && '
                             'document.getElementById("detail").dataset.number === "1"', "back")
            browser.forward()
            browser.wait_for('location.hash === "#/requests/3" && '
                             'document.getElementById("detail").dataset.number === "3"', "forward")
            # Fields are text: no raw JSON in the detail.
            values = browser.run('return Array.from(document.querySelectorAll("#fields .value"),'
                                 ' (v) => v.textContent);')
            assert not any(v in ("null", "{}") or v.startswith("{") for v in values), values
            outcome = browser.run('return document.querySelector("#rows tr .outcome").textContent;')
            assert outcome == "\u2713 O accepted", outcome
            time = browser.run('return document.querySelector("#rows tr .time").textContent;')
            assert len(time) == 23 and time[4] == "-" and time[10] == " ", time

            # Export what is shown, as JSON lines and as CSV.
            browser.run("""
                window.brevioExports = [];
                window.brevioExported = new Promise((resolve) => {
                  const names = [];
                  HTMLAnchorElement.prototype.click = function () { names.push(this.download); };
                  URL.createObjectURL = (blob) => {
                    blob.text().then((text) => {
                      brevioExports.push({name: names[brevioExports.length], text});
                      if (brevioExports.length === 2) resolve(brevioExports);
                    });
                    return "about:blank";
                  };
                });""")
            browser.click("#export-jsonl")
            browser.click("#export-csv")
            exports = browser.run_async("window.brevioExported.then(arguments[0]);")
            by_name = {item["name"]: item["text"] for item in exports}
            lines = [json.loads(line) for line in by_name["requests.jsonl"].splitlines()]
            assert [line["request"] for line in lines] == [3, 2, 1], lines
            assert lines[0]["dest"] == "010-3333-5678" and lines[0]["message"] == "message 3333"
            csv = by_name["requests.csv"].split("\r\n")
            assert csv[0].startswith("time,request,connection,listener,kind,"), csv[0]
            assert len(csv) == 5 and csv[4] == "", csv

            # Delete one from its detail, then a selection.
            browser.click("#detail-delete")
            browser.wait_for('%s === 2 && document.getElementById("detail").hidden' % ROWS,
                             "request 3 deleted")
            assert api(inbox, "/api/requests/3")[0] == 404
            browser.click('#rows tr[data-number="1"] input.pick')
            browser.click('#rows tr[data-number="2"] input.pick')
            browser.click("#delete-picked")
            browser.wait_for("%s === 0" % ROWS, "the selection deleted")
            assert api(inbox, "/api/requests")[1]["matching"] == 0

            # The rules editor: the next message is refused.
            browser.click("#rules summary")
            browser.wait_for('document.getElementById("rules-note").textContent === '
                             '"as the gateway answers now" && '
                             'document.getElementById("rules-text").value.includes("fail_rate")',
                             "the rules")
            browser.run('document.getElementById("rules-text").value = arguments[0];',
                        '{"rules":["any=X"]}')
            browser.click("#rules-save")
            browser.wait_for('document.getElementById("rules-note").textContent === "saved"',
                             "the rules saved")
            refused = send(cli, work, "010-4444-5678", "refused")
            assert refused != 0, refused
            browser.wait_for('%s === 1 && document.querySelector("#rows tr").dataset.outcome '
                             '=== "X"' % ROWS, "the refused message")
            browser.run('document.getElementById("rules-text").value = "{\\"fail_rate\\":00.5}";')
            browser.click("#rules-save")
            browser.wait_for('document.getElementById("rules-note").textContent.includes('
                             '"leading zero")', "the refusal of a bad rule")

            # The gateway restarts: the page says so, and is live again by itself.
            browser.run("window.brevioSamePage = true;")
            stop(gateway)
            browser.wait_for('document.body.dataset.live === "0" && '
                             'document.getElementById("status").textContent.startsWith('
                             '"offline \u00b7 retrying in")', "the page offline")
            gateway = start_gateway(gateway_exe, port, http_port)
            browser.wait_for('document.body.dataset.live === "1"', "the page live again")
            assert send(cli, work, "010-5555-5678", "after the restart") == 0
            browser.wait_for('%s === 1' % ROWS, "a message after the restart")
            assert browser.run("return window.brevioSamePage === true;")

            # A held sequence of three: grouped by connection, each connection under
            # its heading, the newest connection first, its requests oldest first.
            assert session(cli, work, ["010-6666-0001", "010-6666-0002", "010-6666-0003"],
                           "held") == 0
            browser.wait_for('%s === 4' % ROWS, "the held sequence")
            listed = api(inbox, "/api/requests")[1]["requests"]
            held = listed[0]["connection"]
            single = listed[-1]["connection"]
            sequence = sorted(r["request"] for r in listed if r["connection"] == held)
            assert len(sequence) == 3, listed
            browser.click("#group")
            browser.wait_for('document.querySelectorAll("#rows tr.group").length === 2',
                             "a heading per connection")
            order = browser.run(
                'return Array.from(document.querySelectorAll("#rows tr"), (tr) =>'
                ' tr.classList.contains("group") ? "c" + tr.dataset.group : tr.dataset.number);')
            assert order == (["c%d" % held] + [str(n) for n in sequence] +
                             ["c%d" % single, str(listed[-1]["request"])]), order
            # No connection's view is open: its bar is not shown.
            assert browser.run('return getComputedStyle(document.getElementById('
                               '"connection-view")).display;') == "none"
            heading = browser.run('return document.querySelector("#rows tr.group").textContent;')
            assert heading.startswith("connection %d \u00b7 127.0.0.1:" % held), heading
            assert "3 requests" in heading and "sequence of 3" in heading, heading
            assert heading.endswith("closing record 3 0"), heading

        # The connection's own view, from its link, in a browser that never saw the
        # inbox: its requests alone, and one of them opened inside the view.
        with webdriver.Browser(*found) as fresh:
            fresh.open(inbox + "#/connections/%d" % held)
            fresh.wait_for('document.body.dataset.live === "1" && %s === 4 && '
                           '!document.getElementById("connection-view").hidden' % ROWS,
                           "the connection's view")
            numbers = fresh.run('return Array.from(document.querySelectorAll("#rows tr[data-number]"),'
                                ' (tr) => Number(tr.dataset.number));')
            assert numbers == sequence, numbers
            fresh.click('#rows tr[data-number="%d"] td.message' % sequence[1])
            fresh.wait_for('location.hash === "#/connections/%d/requests/%d" && '
                           'document.getElementById("detail").dataset.number === "%d" && '
                           '!document.getElementById("detail").hidden'
                           % (held, sequence[1], sequence[1]), "a request inside the view")
            fresh.back()
            fresh.wait_for('location.hash === "#/connections/%d" && '
                           'document.getElementById("detail").hidden && %s === 4' % (held, ROWS),
                           "back to the connection's view")
            fresh.click("#connection-close")
            fresh.wait_for('getComputedStyle(document.getElementById("connection-view")).display'
                           ' === "none" && %s === 4 && !document.querySelector("#rows tr.group")'
                           % ROWS, "every request again")

        with webdriver.Browser(*found) as browser:
            # A page of another origin asks for more streams than there are slots:
            # each is refused, and the inbox's own page still gets one.
            attacker = attacker_page(inbox)
            try:
                browser.open("http://127.0.0.1:%d/" % attacker.server_address[1])
                browser.wait_for('document.title === "40"',
                                 "the other origin's requests answered")
                # While that page is open, its forty requests hold no slot.
                stream = http.client.HTTPConnection("127.0.0.1", http_port, timeout=5)
                stream.request("GET", "/api/stream")
                assert stream.getresponse().status == 200
                stream.close()
                browser.open(inbox)
                browser.wait_for('document.body.dataset.live === "1"', "the inbox live")
            finally:
                attacker.shutdown()
    finally:
        stop(gateway)
    print("permalink, back and forward, export, delete, rules, reconnect, connections, and other"
          " origins held")
    return 0


if __name__ == "__main__":
    sys.exit(main())
