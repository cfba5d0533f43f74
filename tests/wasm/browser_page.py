#!/usr/bin/env python3
"""The page of make wasm in headless Chromium, driven over the DevTools protocol.

A local server on 127.0.0.1 serves the web directory; Chromium opens the page, the samples
(and a large file of which only the start means anything) are set on its file input, and the
table is read back: every row's record and cells equal what `vyfi --format json` says of the
same file, the page's CSV equals `vyfi --format csv`, a large file is read only in slices, the
samples chosen as a folder give the records of `vyfi -r`, the page asks for nothing but its own
server, and on a phone's width nothing runs off the side.

The protocol runs over --remote-debugging-pipe (file descriptors 3 and 4, messages ended by
NUL), so nothing but the Python standard library is needed.  Exit 77 (skipped) when the web
directory has no module or no Chromium is found (VYFI_CHROMIUM, else chromium on PATH).
"""
import argparse
import base64
import difflib
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


# The server of python3 -m http.server, as the README serves the page, without its log.
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Chromium:
    """A headless Chromium and one page, spoken to over the debugging pipe."""

    def __init__(self, exe, profile):
        cmd_r, self._cmd_w = os.pipe()
        self._out_r, out_w = os.pipe()
        args = [exe, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-default-apps", "--disable-extensions", "--mute-audio", "--disable-dev-shm-usage",
                "--user-data-dir=" + profile, "--remote-debugging-pipe"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # the sandbox refuses to run as root

        def fds():
            os.dup2(cmd_r, 3)
            os.dup2(out_w, 4)

        self.proc = subprocess.Popen(args + ["about:blank"], pass_fds=(3, 4), preexec_fn=fds,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(cmd_r)
        os.close(out_w)
        self._next = 0
        self._buf = b""
        self.events = []
        self.session = None

    def _read_message(self, deadline):
        while b"\0" not in self._buf:
            if time.monotonic() > deadline:
                raise TimeoutError("no answer from Chromium")
            chunk = os.read(self._out_r, 1 << 16)
            if not chunk:
                raise RuntimeError("Chromium closed the debugging pipe (exit %s)" % self.proc.poll())
            self._buf += chunk
        msg, self._buf = self._buf.split(b"\0", 1)
        return json.loads(msg)

    def _send(self, method, params, session):
        self._next += 1
        msg = {"id": self._next, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        os.write(self._cmd_w, json.dumps(msg).encode() + b"\0")
        return self._next

    def call(self, method, params=None, session=True, timeout=30):
        want = self._send(method, params, self.session if session else None)
        deadline = time.monotonic() + timeout
        while True:
            m = self._read_message(deadline)
            if m.get("id") == want:
                if "error" in m:
                    raise RuntimeError("%s: %s" % (method, m["error"]))
                return m.get("result", {})
            if m.get("method") == "Target.attachedToTarget":
                # A worker of the page, held at its start: its console and exceptions are
                # reported too, from its first line.
                worker = m["params"]["sessionId"]
                self._send("Runtime.enable", {}, worker)
                self._send("Runtime.runIfWaitingForDebugger", {}, worker)
            self.events.append(m)

    def evaluate(self, expression):
        r = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True, "awaitPromise": True})
        if "exceptionDetails" in r:
            raise RuntimeError("page: %s" % r["exceptionDetails"])
        return r["result"].get("value")

    def wait_for(self, expression, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.05)
        raise TimeoutError("the page never had %s (state %r, status %r)" % (
            expression, self.evaluate("document.body && document.body.dataset.state"),
            self.evaluate("document.getElementById('status') && document.getElementById('status').textContent")))

    def open(self, url):
        target = self.call("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        for domain in ("Page", "Runtime", "Network", "DOM"):
            self.call(domain + ".enable")
        self.call("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True})
        self.call("Page.navigate", {"url": url})

    def set_files(self, selector, paths):
        root = self.call("DOM.getDocument")["root"]["nodeId"]
        node = self.call("DOM.querySelector", {"nodeId": root, "selector": selector})["nodeId"]
        self.call("DOM.setFileInputFiles", {"nodeId": node, "files": paths})

    def close(self):
        try:
            self.call("Browser.close", session=False, timeout=5)
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self._cmd_w)
        os.close(self._out_r)


CSV_HEADER = ("path,size,id,name,mime,puid,basis,error_code,error_message,notes,"
              "table_name,version,warnings,modified,hash,errno,library_code,"
              "pronom_puids,pronom_basis,pronom_warnings\r\n")


def cli(exe, fmt, args, cwd):
    out = subprocess.run([os.path.abspath(exe), "--format", fmt, *args], cwd=cwd, capture_output=True, check=False)
    if out.returncode not in (0, 1):
        raise RuntimeError("vyfi failed: %s" % out.stderr.decode(errors="replace"))
    return out.stdout.decode("utf-8")


def cli_records(exe, args, cwd):
    """(JSON record, CSV line) per file, as the tool writes them."""
    records = [json.loads(l) for l in cli(exe, "json", args, cwd).splitlines()]
    text = cli(exe, "csv", args, cwd)
    assert text.startswith(CSV_HEADER)
    lines = [l + "\r\n" for l in text[len(CSV_HEADER):].split("\r\n") if l]
    assert len(lines) == len(records), "a path with a line end in it"
    return list(zip(records, lines))


def read_page(browser):
    rows = browser.evaluate("""Array.from(document.querySelectorAll('#results tbody tr'), tr => ({
        record: JSON.parse(tr.dataset.record),
        cells: Array.from(tr.cells, td => td.textContent)}))""")
    summary = browser.evaluate("""Array.from(document.querySelectorAll('#summary tbody tr'),
        tr => Array.from(tr.cells, td => td.textContent))""")
    return rows, summary, browser.evaluate("window.vyfiCsv()")


def compare(rows, want):
    """Each row's record and cells against the tool's record of the same file."""
    failures = []
    if len(rows) != len(want):
        failures.append("the table has %d rows for %d files" % (len(rows), len(want)))
    for row, w in zip(rows, want):
        got = {k: row["record"].get(k) for k in w}
        if got != w:
            failures.append("%s\n  cli:  %s\n  page: %s" % (w["path"], json.dumps(w), json.dumps(got)))
        cells = [w["path"], w["name"] if not w["error"] else "error: " + w["error"]["message"],
                 w["mime"] or "", w["puid"] or "", w["basis"]["text"] if w["basis"] else ""]
        if row["cells"] != cells:
            failures.append("%s: cells %r, the tool says %r" % (w["path"], row["cells"], cells))
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--web", required=True)
    ap.add_argument("--cli", required=True)
    ap.add_argument("--samples", required=True)
    ap.add_argument("--chromium", default=os.environ.get("VYFI_CHROMIUM"))
    ap.add_argument("--screenshot", help="also save a PNG of the page with the samples")
    ap.add_argument("--timeout", type=float, default=90)
    a = ap.parse_args()

    if not os.path.exists(os.path.join(a.web, "vyfi-core.wasm")):
        print("no WebAssembly module in %s (make wasm): skipped" % a.web)
        return SKIP
    exe = a.chromium or shutil.which("chromium") or shutil.which("chromium-browser")
    if not exe:
        print("no Chromium (set VYFI_CHROMIUM or install chromium): skipped")
        return SKIP

    samples = os.path.abspath(a.samples)
    names = sorted(n for n in os.listdir(samples) if os.path.isfile(os.path.join(samples, n)))
    failures = []

    with tempfile.TemporaryDirectory(prefix="vyfi-browser-") as tmp:
        # A file of 48 MiB that is an OLE2 document at its start: the page must not read it whole.
        big = os.path.join(tmp, "large.doc")
        with open(os.path.join(samples, "letter.doc"), "rb") as src, open(big, "wb") as dst:
            dst.write(src.read())
            dst.truncate(48 << 20)

        server = Server(("127.0.0.1", 0), functools.partial(Handler, directory=os.path.abspath(a.web)))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        origin = "http://127.0.0.1:%d" % server.server_address[1]
        browser = Chromium(exe, os.path.join(tmp, "profile"))
        try:
            browser.call("Browser.getVersion", session=False)
            browser.open(origin + "/index.html")
            browser.wait_for("document.body && document.body.dataset.state === 'ready'", a.timeout)
            paths = [os.path.join(samples, n) for n in names] + [big]
            browser.set_files("#files", paths)
            browser.wait_for("document.body.dataset.state === 'done' && document.body.dataset.count === '%d'"
                             % len(paths), a.timeout)
            rows, summary, page_csv = read_page(browser)

            # The page lists files in the order of their paths, as vyfi -r does.
            want = sorted(cli_records(a.cli, ["--", *names], samples) + cli_records(a.cli, ["--", "large.doc"], tmp),
                          key=lambda r: r[0]["path"].encode())
            failures += compare(rows, [w for w, _ in want])
            csv_want = CSV_HEADER + "".join(line for _, line in want)
            if page_csv != csv_want:
                diff = difflib.unified_diff(csv_want.splitlines(), page_csv.splitlines(), "vyfi --format csv", "page",
                                            lineterm="")
                failures.append("the page's CSV differs:\n" + "\n".join(list(diff)[:20]))

            counts = {}
            for w, _ in want:
                counts[w["name"]] = counts.get(w["name"], 0) + 1
            if sorted((r[0], int(r[1])) for r in summary) != sorted(counts.items()):
                failures.append("summary %r, the tool's records count %r" % (summary, counts))

            large = next((r["record"] for r in rows if r["record"]["path"] == "large.doc"), {})
            read = large.get("read", {})
            if not (0 < read.get("bytes", 0) <= 512 * 1024 and read.get("calls", 0) <= 40):
                failures.append("the 48 MiB file was read as %r: more than identification needs" % read)

            # A folder, after clearing the table: its files by their paths inside it, as vyfi -r
            # names them from the folder's parent.
            browser.evaluate("document.getElementById('clear').click()")
            browser.wait_for("document.body.dataset.state === 'ready' && "
                             "!document.querySelector('#results tbody tr')", a.timeout)
            browser.set_files("#folder", [samples])
            browser.wait_for("document.body.dataset.state === 'done' && document.body.dataset.count === '%d'"
                             % len(names), a.timeout)
            rows, _, _ = read_page(browser)
            parent, folder = os.path.split(samples)
            failures += compare(rows, [w for w, _ in cli_records(a.cli, ["-r", folder], parent)])

            # Nothing fetched but the page's own files; no script error or console complaint.
            for e in browser.events:
                if e.get("method") == "Network.requestWillBeSent":
                    url = e["params"]["request"]["url"]
                    if not (url.startswith(origin + "/") or url.startswith(("data:", "blob:"))):
                        failures.append("the page asked for %s" % url)
                if e.get("method") == "Runtime.exceptionThrown":
                    failures.append("script error: %s" % e["params"]["exceptionDetails"])
                if e.get("method") == "Runtime.consoleAPICalled" and e["params"]["type"] in ("error", "warning"):
                    failures.append("console %s: %s" % (e["params"]["type"], e["params"]["args"]))

            # A phone: the table becomes cards, nothing is wider than the screen.
            browser.call("Emulation.setDeviceMetricsOverride",
                         {"width": 390, "height": 844, "deviceScaleFactor": 2, "mobile": True})
            wide = browser.wait_for("new Promise(r => requestAnimationFrame(() => r("
                                    "[document.documentElement.scrollWidth, window.innerWidth])))", 10)
            if wide[0] > wide[1]:
                failures.append("on a phone's width the page is %d px wide for %d" % (wide[0], wide[1]))
        finally:
            browser.close()
            server.shutdown()

    if failures:
        print("%d problems:" % len(failures))
        for f in failures[:20]:
            print(" -", f)
        return 1
    print("page identified %d files in Chromium, as vyfi --format json does; the 48 MiB file was asked "
          "for %d bytes in %d reads" % (len(want), read["bytes"], read["calls"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
