"""vyfi serve with a real HTTP client: answers against the command line's, the limits, the
confinement of path lookups to --root, and the drain on SIGTERM.  Every server listens on
127.0.0.1 on a port the kernel picks (--listen 127.0.0.1:0), which it prints."""
import ctypes
import http.client
import json
import os
import pathlib
import re
import signal
import socket
import struct
import subprocess
import time
import urllib.parse

import pytest

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent.parent
SAMPLES = pathlib.Path(os.environ.get("VYFI_SAMPLES", SOURCE / "samples"))
CLI = os.environ.get("VYFI_CLI", str(SOURCE / "build" / "vyfi"))


class Server:
    def __init__(self, *args):
        self.proc = subprocess.Popen([CLI, "serve", "--listen", "127.0.0.1:0", "--threads", "2", *args],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.proc.stdout.readline().decode()
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        assert m, f"no listening line: {line!r} {self.proc.stderr.read().decode() if not line else ''}"
        self.port = int(m.group(1))

    def conn(self, timeout=10):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, url, body=None, headers=None):
        c = self.conn()
        try:
            c.request(method, url, body=body, headers=headers or {})
            r = c.getresponse()
            return r.status, dict(r.getheaders()), r.read()
        finally:
            c.close()

    def raw(self, data, timeout=5):
        """Sends bytes as they are and returns all the server answers until it closes."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            s.sendall(data)
            out = b""
            while True:
                try:
                    got = s.recv(65536)
                except ConnectionResetError:
                    break
                if not got:
                    break
                out += got
            return out

    def stop(self, timeout=20, signal_it=True):
        if signal_it and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise
        err = self.proc.stderr.read().decode()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return rc, err


@pytest.fixture
def serve():
    servers = []

    def start(*args):
        s = Server(*args)
        servers.append(s)
        return s

    yield start
    for s in servers:
        rc, err = s.stop()
        assert rc == 0, err


def cli_records(*args, cwd=None):
    out = subprocess.run([CLI, "--format", "json", *args], capture_output=True, check=False, cwd=cwd)
    assert out.returncode in (0, 1), out.stderr
    return [json.loads(line) for line in out.stdout.decode().splitlines()]


def sample_names():
    return sorted(p.name for p in SAMPLES.iterdir() if p.is_file())


def test_bodies_are_answered_as_the_command_line_answers_their_files(serve):
    s = serve()
    expected = {r["path"]: r for r in cli_records(*sample_names(), cwd=SAMPLES)}
    assert len(expected) > 40
    for name, want in expected.items():
        body = (SAMPLES / name).read_bytes()
        status, headers, got = s.request("POST", "/identify?name=" + urllib.parse.quote(name), body)
        assert status == 200, (name, got)
        assert headers["Content-Type"] == "application/json"
        # A body has no modification time; everything else is the file's record.
        assert json.loads(got) == dict(want, modified=None), name
    # Without a name the record is that of standard input, and no extension row can answer.
    status, _, got = s.request("POST", "/identify", (SAMPLES / "targa.tga").read_bytes())
    rec = json.loads(got)
    assert (status, rec["path"]) == (200, "-")
    assert rec["id"] != expected["targa.tga"]["id"]


def test_path_lists_stream_the_command_lines_records_in_order(serve):
    s = serve("--root", str(SAMPLES))
    names = sample_names()
    expected = cli_records(*names, "missing.doc", cwd=SAMPLES)
    for sep in (b"\n", b"\0", b"\r\n"):
        body = sep.join(n.encode() for n in names + ["missing.doc"]) + sep
        status, headers, got = s.request("POST", "/identify?paths", body)
        assert status == 200
        assert headers["Content-Type"] == "application/x-ndjson"
        assert headers.get("Transfer-Encoding") == "chunked"  # streamed, not answered whole
        records = [json.loads(line) for line in got.decode().splitlines()]
        statuses = [r.pop("status") for r in records]
        assert records == expected
        assert statuses == [200] * len(names) + [404]
    # An absolute name inside the root is the same file, however many slashes part its names,
    # and every absolute name is inside the root "/".
    gif = str(SAMPLES.resolve()) + "/picture.gif"
    for server, name in ((s, gif), (s, gif.replace("/picture.gif", "//picture.gif")), (serve("--root", "/"), gif)):
        status, _, got = server.request("POST", "/identify?paths", (name + "\n").encode())
        rec = json.loads(got)
        assert (status, rec["status"], rec["name"]) == (200, 200, "GIF image"), (name, rec)


def inotify_opens(directory):
    """Starts watching directory for opens; returns a function that lists the names opened since."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
    assert fd >= 0
    IN_OPEN = 0x20
    assert libc.inotify_add_watch(fd, str(directory).encode(), IN_OPEN) >= 0

    def opened():
        names = []
        try:
            data = os.read(fd, 65536)
        except BlockingIOError:
            data = b""
        finally:
            os.close(fd)
        at = 0
        while at < len(data):
            _, _, _, length = struct.unpack_from("iIII", data, at)
            names.append(data[at + 16:at + 16 + length].rstrip(b"\0").decode())
            at += 16 + length
        return names

    return opened


def test_paths_outside_the_root_are_refused_and_never_opened(serve, tmp_path):
    root = tmp_path / "root"
    outside = tmp_path / "outside"
    (root / "sub").mkdir(parents=True)
    outside.mkdir()
    gif = (SAMPLES / "picture.gif").read_bytes()
    (root / "inside.gif").write_bytes(gif)
    (outside / "secret.gif").write_bytes(gif)
    os.symlink(outside / "secret.gif", root / "absolute-link.gif")
    os.symlink("../../outside/secret.gif", root / "sub" / "relative-link.gif")
    os.symlink("../outside", root / "dir-link")
    os.symlink("../inside.gif", root / "sub" / "link-inside.gif")
    os.symlink(root.resolve() / "inside.gif", root / "absolute-inside.gif")
    os.symlink(root.resolve() / "sub", root / "absolute-dir")
    os.mkfifo(root / "fifo")
    s = serve("--root", str(root))
    opened = inotify_opens(outside)
    cases = [
        ("inside.gif", 200),
        ("sub/link-inside.gif", 200),  # a link that stays beneath the root is followed
        ("sub/../inside.gif", 200),
        ("absolute-inside.gif", 200),  # an absolute link that names a file beneath the root too
        ("absolute-dir/link-inside.gif", 200),
        ("absolute-dir/../../outside/secret.gif", 403),
        ("../outside/secret.gif", 403),
        ("sub/../../outside/secret.gif", 403),
        (str(outside / "secret.gif"), 403),
        (str(root.resolve()) + "/../outside/secret.gif", 403),
        ("absolute-link.gif", 403),
        ("sub/relative-link.gif", 403),
        ("dir-link/secret.gif", 403),
        ("/proc/self/root" + str(outside / "secret.gif"), 403),
        ("no-such.gif", 404),
        ("sub", 400),
        ("fifo", 400),  # never read, and its open does not wait for a writer
    ]
    body = "\n".join(p for p, _ in cases).encode()
    status, _, got = s.request("POST", "/identify?paths", body)
    assert status == 200
    records = [json.loads(line) for line in got.decode().splitlines()]
    assert [(r["path"], r["status"]) for r in records] == cases
    for r in records:
        if r["status"] == 403:
            assert r["id"] is None and r["error"]["message"].startswith("refused"), r
    assert records[1]["name"] == "GIF image"
    assert opened() == []


def test_limits_answer_before_the_body_is_read(serve):
    s = serve("--max-body", "1K", "--max-paths", "3", "--root", str(SAMPLES), "--connection-memory", "8K")
    status, _, got = s.request("POST", "/identify", b"x" * 1025)
    assert status == 413 and json.loads(got)["error"]["status"] == 413
    assert s.request("POST", "/identify", b"x" * 1024)[0] == 200
    # A client waiting for 100 Continue gets the refusal without sending a byte of its body.
    t0 = time.monotonic()
    answer = s.raw(b"POST /identify HTTP/1.1\r\nHost: x\r\nContent-Length: 10000000\r\nExpect: 100-continue\r\n\r\n")
    assert answer.startswith(b"HTTP/1.1 413"), answer
    assert b"100 Continue" not in answer and time.monotonic() - t0 < 2
    # Without a declared length the connection ends where the limit is passed.
    c = s.conn()
    c.putrequest("POST", "/identify")
    c.putheader("Transfer-Encoding", "chunked")
    c.endheaders()
    with pytest.raises((ConnectionError, http.client.HTTPException, OSError)):
        for _ in range(100):
            c.send(b"400\r\n" + b"y" * 1024 + b"\r\n")
            time.sleep(0.01)
        c.getresponse().read()
    c.close()
    status, _, got = s.request("POST", "/identify?paths", b"a\nb\nc\nd\n")
    assert status == 413 and "--max-paths" in json.loads(got)["error"]["message"]
    assert s.request("POST", "/identify?paths", b"a\nb\nc\n")[0] == 200
    # Headers beyond the connection's memory.
    answer = s.raw(b"GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * 16384 + b"\r\n\r\n")
    assert answer.startswith(b"HTTP/1.1 431 "), answer[:40]


def test_bodies_held_at_once_are_bounded(serve):
    s = serve("--max-body", "1K", "--max-memory", "1K")
    held = s.conn()
    held.putrequest("POST", "/identify")
    held.putheader("Content-Length", "1024")
    held.endheaders()
    held.send(b"GIF89a")
    time.sleep(0.2)
    status, headers, got = s.request("POST", "/identify", b"x" * 10)
    assert status == 503 and headers.get("Retry-After") == "1", got
    held.send(b"\0" * 1018)
    r = held.getresponse()
    assert r.status == 200 and json.loads(r.read())["name"] == "GIF image"
    held.close()
    assert s.request("POST", "/identify", b"x" * 10)[0] == 200  # the memory is given back


BAD = [
    # (method, url, body, status, allow)
    ("GET", "/identify", None, 405, "POST"),
    ("POST", "/formats", b"", 405, "GET, HEAD"),
    ("PUT", "/health", b"", 405, "GET, HEAD"),
    ("GET", "/nowhere", None, 404, None),
    ("POST", "/identify?nmae=x.gif", b"GIF89a", 400, None),
    ("POST", "/identify?name=", b"GIF89a", 400, None),
    ("POST", "/identify?name=a&name=b", b"GIF89a", 400, None),
    ("POST", "/identify?name=a.gif%00.doc", b"GIF89a", 400, None),  # not cut short at the NUL
    ("POST", "/identify?paths=1", b"a", 400, None),
    ("POST", "/identify?paths&name=x", b"a", 400, None),
    ("POST", "/identify?paths", b"a", 403, None),  # no --root: lookups are off
]


@pytest.mark.parametrize("method,url,body,want,allow", BAD)
def test_bad_requests_get_a_json_error(serve, method, url, body, want, allow):
    s = serve()
    status, headers, got = s.request(method, url, body)
    assert status == want
    assert json.loads(got)["error"]["status"] == want
    assert headers.get("Allow") == allow


def test_garbage_is_a_bad_request_and_the_service_goes_on(serve):
    s = serve("--root", str(SAMPLES), "--idle-timeout", "2")
    # Requests the HTTP layer cannot parse get its own 400.
    for junk in (b"POST /identify HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
                 b"POST /identify HTTP/1.1\r\nHost: x\r\nContent-Length: 12abc\r\n\r\n",
                 b"POST /identify HTTP/1.1\r\nHost: x\r\nno colon here\r\n\r\n"):
        assert s.raw(junk).startswith(b"HTTP/1.1 400 "), junk
    # Lengths that disagree: one answer, and the connection closed, so that the bytes past the
    # shorter length are not taken for a request of their own.
    tail = b"GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n"
    for first, second in ((6, 6 + len(tail)), (0, len(tail))):
        answer = s.raw(b"POST /identify HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\ncontent-length: %d\r\n\r\n"
                       % (first, second) + b"GIF89a"[:first] + tail)
        assert answer.startswith(b"HTTP/1.1 400 ") and answer.count(b"HTTP/1.1 ") == 1, answer
    # A line that is no HTTP at all ends its connection, at once or at the idle timeout.
    for junk in (b"garbage\r\n\r\n", b"\xff\xfe\xfd\r\n\r\n", b"\x00\x01\x02 garbage\r\n\r\n"):
        t0 = time.monotonic()
        assert s.raw(junk, timeout=10) == b"", junk
        assert time.monotonic() - t0 < 4
    status, _, got = s.request("POST", "/identify?paths", b"\n\n")
    assert status == 400 and "no paths" in json.loads(got)["error"]["message"]
    assert s.request("GET", "/health")[0] == 200


def test_formats_health_and_version(serve):
    s = serve()
    status, _, got = s.request("GET", "/formats")
    formats = json.loads(got)["formats"]
    listed = subprocess.run([CLI, "--list"], capture_output=True, check=True).stdout.decode().splitlines()
    assert status == 200
    assert [(f["id"], f["name"]) for f in formats] == [(int(i), n) for i, n in (l.split("\t", 1) for l in listed)]
    by_id = {f["id"]: f for f in formats}
    assert by_id[1503]["mime"] == "image/gif"
    assert by_id[1126]["puid"] == "fmt/40"
    assert s.request("GET", "/health")[:3:2] == (200, b'{"status":"ok"}\n')
    version = json.loads(s.request("GET", "/version")[2])
    assert version["vyfi"] in subprocess.run([CLI, "--version"], capture_output=True).stdout.decode()
    assert s.request("HEAD", "/formats")[2] == b""
    # Answers to requests without a body, errors too, keep the connection for the next one.
    c = s.conn()
    for method, url in (("GET", "/health"), ("GET", "/formats"), ("GET", "/nowhere"), ("GET", "/identify"),
                        ("POST", "/identify?name=a.gif")):
        c.request(method, url, body=b"GIF89a" if method == "POST" else None)
        r = c.getresponse()
        r.read()
        assert not r.will_close, url
    c.close()


def test_idle_and_slow_clients_block_nobody(serve):
    s = serve("--idle-timeout", "5")
    idle = [socket.create_connection(("127.0.0.1", s.port), timeout=10) for _ in range(200)]
    for k, sock in enumerate(idle):
        if k % 2:
            sock.sendall(b"POST /identify HTTP/1.1\r\nHo")  # a header begun, never finished
    try:
        body = (SAMPLES / "picture.gif").read_bytes()
        for _ in range(3):
            t0 = time.monotonic()
            status, _, got = s.request("POST", "/identify?name=picture.gif", body)
            assert status == 200 and json.loads(got)["name"] == "GIF image"
            assert time.monotonic() - t0 < 1.0
    finally:
        for sock in idle:
            sock.close()


def closed_after(sock, limit):
    """Seconds until the server closes sock (reading whatever it sends), at most limit."""
    t0 = time.monotonic()
    sock.settimeout(limit)
    try:
        while sock.recv(4096):
            pass
    except (ConnectionResetError, socket.timeout):
        pass
    return time.monotonic() - t0


def test_a_header_sent_a_byte_at_a_time_is_cut_off(serve):
    # A byte a minute: quiet past the idle timeout.
    s = serve("--idle-timeout", "1", "--request-timeout", "3")
    with socket.create_connection(("127.0.0.1", s.port)) as sock:
        sock.sendall(b"P")
        assert closed_after(sock, 10) < 4
    # A byte every 0.3 s keeps the idle timeout at bay; the request timeout ends it.
    with socket.create_connection(("127.0.0.1", s.port)) as sock:
        t0 = time.monotonic()
        with pytest.raises(OSError):
            for b in b"POST /identify HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"a" * 100:
                sock.sendall(bytes([b]))
                time.sleep(0.3)
        elapsed = time.monotonic() - t0
        assert 2.5 < elapsed < 6, elapsed
    assert s.request("GET", "/health")[0] == 200


def test_sigterm_finishes_a_slow_upload_then_exits_0(tmp_path):
    s = Server("--shutdown-timeout", "20")
    body = (SAMPLES / "letter.doc").read_bytes()
    want = cli_records("letter.doc", cwd=SAMPLES)[0]
    up = s.conn()
    up.putrequest("POST", "/identify?name=letter.doc")
    up.putheader("Content-Length", str(len(body)))
    up.endheaders()
    up.send(body[:1000])
    idle = s.conn()  # a kept-alive connection with nothing in progress
    idle.request("GET", "/health")
    assert idle.getresponse().read() == b'{"status":"ok"}\n'
    time.sleep(0.3)
    s.proc.send_signal(signal.SIGTERM)
    time.sleep(0.5)
    assert s.proc.poll() is None  # still waiting for the upload
    with pytest.raises(ConnectionRefusedError):  # no longer accepting
        socket.create_connection(("127.0.0.1", s.port), timeout=2)
    for k in range(1000, len(body), 500):
        up.send(body[k:k + 500])
        time.sleep(0.2)
    r = up.getresponse()
    assert r.status == 200 and r.getheader("Connection") == "close"
    assert json.loads(r.read()) == dict(want, modified=None)
    rc, err = s.stop(timeout=10, signal_it=False)
    assert rc == 0, err
    assert "finishing the requests in progress" in err


def test_a_request_past_the_shutdown_deadline_is_cut_with_status_1():
    s = Server("--shutdown-timeout", "2")
    up = s.conn()
    up.putrequest("POST", "/identify")
    up.putheader("Content-Length", "1000")
    up.endheaders()
    up.send(b"GIF89a")
    time.sleep(0.2)
    t0 = time.monotonic()
    s.proc.send_signal(signal.SIGTERM)
    time.sleep(1)
    assert s.proc.poll() is None  # not cut before the deadline
    rc, err = s.stop(timeout=10, signal_it=False)
    assert rc == 1 and 1.9 < time.monotonic() - t0 < 6, err
    assert "still in progress" in err
    up.close()


def test_serve_options_are_the_manual_pages_service_options():
    help_text = subprocess.run([CLI, "serve", "--help"], capture_output=True, check=True).stdout.decode()
    helped = set(re.findall(r"^  (--[a-z-]+)", help_text, re.M))
    page = (SOURCE / "doc" / "vyfi.1").read_text()
    section = page.split(".SH SERVICE", 1)[1].split("\n.SH ", 1)[0]
    tagged = set(m.replace("\\-", "-") for m in re.findall(r"\.TP\n\.BI? (\\-\\-[a-z\\-]+)", section))
    assert "--max-body" in helped and helped == tagged
    bad = subprocess.run([CLI, "serve", "--max-body", "lots"], capture_output=True)
    assert bad.returncode == 2 and b"--max-body" in bad.stderr
