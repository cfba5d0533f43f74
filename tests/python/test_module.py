"""The vyfi module: every kind of source, every error, identify_many's order, streaming and
threads, the result objects and the names table."""
import errno
import gc
import io
import itertools
import os
import pathlib
import pickle
import random
import subprocess
import sys
import tempfile
import threading
import time

import pytest

import vyfi


def answer(r):
    """A result in the command-line tool's JSON terms."""
    lead = next((p for p in r.pronom if p["basis"] != "extension"), None) if r.id == 1999 else None
    if r.basis:
        basis = str(r.basis)
    elif lead:
        basis = f"PRONOM {lead['puid']}: {lead['text']}"
    else:
        basis = f"no row; content: {r.content_class}"
    return (r.id, r.name, r.mime or "application/octet-stream", r.puid, basis, r.size)


def test_every_kind_of_source_gives_the_clis_answer(samples, cli_records):
    records = {pathlib.Path(p).name: r for p, r in cli_records(*map(str, samples)).items()}
    assert len(records) == len(samples)
    for p in samples:
        rec = records[p.name]
        want = (rec["id"], rec["name"], rec["mime"], rec["puid"], rec["basis"]["text"], rec["size"])
        data = p.read_bytes()
        with open(p, "rb") as f:
            got = {
                "str": vyfi.identify(str(p)),
                "PathLike": vyfi.identify(p),
                "bytes": vyfi.identify(data, name=p.name),
                "bytearray": vyfi.identify(bytearray(data), name=p.name),
                "memoryview": vyfi.identify(memoryview(data), name=p.name),
                "file": vyfi.identify(f),
                "BytesIO": vyfi.identify(io.BytesIO(data), name=p.name),
            }
        for kind, r in got.items():
            assert answer(r) == want and r.error is None, f"{p.name} as {kind}: {r!r}"
            assert list(r.pronom_warnings) == rec["pronom_warnings"], f"{p.name} as {kind}: {r.pronom_warnings}"
        assert got["str"].path == str(p) and got["bytes"].path is None and got["file"].path == str(p)
    assert any(r["puid"] for r in records.values())
    assert any("several formats match" in r["pronom_warnings"] for r in records.values())


def test_content_is_identified_in_place_and_its_name_reaches_the_extension_rows(samples):
    tga = next(p for p in samples if p.suffix == ".tga").read_bytes()
    assert vyfi.identify(tga, name="picture.tga").id == vyfi.identify(tga, name=pathlib.Path("x/y.TGA")).id == 1512
    assert vyfi.identify(tga).id != 1512  # no name, no extension
    # A slice of a larger buffer is read where it lies, not from the buffer's start.
    gif = next(p for p in samples if p.suffix == ".gif").read_bytes()
    assert vyfi.identify(memoryview(b"\0" * 100 + gif)[100:]).id == vyfi.identify(gif).id == 1503
    with pytest.raises(BufferError):
        vyfi.identify(memoryview(bytearray(gif))[::2])  # not contiguous


def test_a_file_object_is_read_from_its_start_and_keeps_its_position(samples, tmp_path):
    doc = next(p for p in samples if p.name == "letter.doc")
    with open(doc, "rb") as f:
        f.seek(700)
        assert vyfi.identify(f).id == vyfi.identify(doc).id
        assert f.tell() == 700
        assert f.read(4) == doc.read_bytes()[700:704]
    # A descriptor of its own, without a name: the extension rows see none.
    tga = next(p for p in samples if p.suffix == ".tga")
    plain = tmp_path / "noext"
    plain.write_bytes(tga.read_bytes())
    with open(plain, "rb") as f:
        assert vyfi.identify(f).id != 1512
        assert vyfi.identify(f, name="a.tga").id == 1512


def test_file_objects_without_a_descriptor_are_read_through_read(samples, tmp_path):
    import zipfile
    archive = tmp_path / "samples.zip"
    with zipfile.ZipFile(archive, "w") as z:
        for p in samples:
            z.write(p, p.name)
    with zipfile.ZipFile(archive) as z:
        for p in samples:
            with z.open(p.name) as member:
                member.read(3)
                r = vyfi.identify(member)
                want = vyfi.identify(p)
                assert (r.path, answer(r)) == (p.name, answer(want)), p.name
                assert member.read(2) == p.read_bytes()[3:5]  # its position kept
    buf = io.BytesIO(b"GIF89a" + bytes(100))
    buf.seek(10)
    assert vyfi.identify(buf).id == 1503 and buf.tell() == 10
    [r] = vyfi.identify_many([io.BytesIO(b"GIF89a")])
    assert r.id == 1503 and r.size == 6

    class Endless:
        """A stream that cannot seek and never ends, and counts what it hands over."""
        def __init__(self):
            self.given = 0

        def read(self, n):
            head = b"GIF89a" if self.given == 0 else b""
            chunk = head + bytes(n - len(head))
            self.given += len(chunk)
            return chunk

    endless = Endless()
    r = vyfi.identify(endless, name="x.gif")
    assert (r.id, r.path) == (1503, "x.gif")
    assert endless.given <= (64 << 20) + 1


def test_wrong_descriptors_and_arguments_raise_pythons_own_errors(tmp_path):
    with pytest.raises(FileNotFoundError) as e:
        vyfi.identify("")
    assert e.value.errno == errno.ENOENT
    assert type(next(vyfi.identify_many([""])).error) is FileNotFoundError

    class Fileno:
        def __init__(self, value):
            self.value = value

        def fileno(self):
            return self.value

    fd = os.open(tmp_path, os.O_RDONLY)
    os.close(fd)  # a number that is no open descriptor now
    for value, exc, code in [("3", TypeError, None), (3.0, TypeError, None), (None, TypeError, None),
                             (fd, OSError, errno.EBADF), (1 << 40, OSError, errno.EBADF),
                             (-1, ValueError, None)]:
        with pytest.raises(exc) as e:
            vyfi.identify(Fileno(value))
        assert code is None or e.value.errno == code, value
    for jobs in (0, -1, 1025, 10 ** 12):
        with pytest.raises(ValueError):
            vyfi.identify_many([b""], jobs=jobs)
    assert [r.id for r in vyfi.identify_many([b"GIF89a"], jobs=1024)] == [1503]


def test_python_dash_m_vyfi_prints_the_clis_text_lines(samples, tmp_path):
    paths = [str(p) for p in samples] + [str(tmp_path / "missing.doc")]
    cli = subprocess.run([os.environ.get("VYFI_CLI", "vyfi"), "-N", *paths], capture_output=True, text=True)
    mod = subprocess.run([sys.executable, "-m", "vyfi", *paths], capture_output=True, text=True)
    assert (mod.returncode, cli.returncode) == (1, 1)
    assert mod.stdout == cli.stdout
    ok = subprocess.run([sys.executable, "-m", "vyfi", "--id", paths[0]], capture_output=True, text=True)
    assert ok.returncode == 0 and ok.stdout.startswith(paths[0] + ": ") and ok.stdout.endswith("]\n")


def run_unprivileged(fn):
    """Runs fn in a child process that has given up root's right to read every file (or, when
    not root, as we are) and returns what it returned."""
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(r)
            if os.geteuid() == 0:
                os.setgid(65534)
                os.setuid(65534)
            out = fn()
        except BaseException as e:  # reported to the parent
            out = e
        os.write(w, pickle.dumps(out))
        os._exit(0)
    os.close(w)
    with os.fdopen(r, "rb") as f:
        data = f.read()
    os.waitpid(pid, 0)
    return pickle.loads(data)


@pytest.fixture
def unreadable(tmp_path):
    """Paths that cannot be opened, with the exception type and errno each must give."""
    (tmp_path / "dir").mkdir()
    (tmp_path / "file").write_bytes(b"GIF89a")
    os.mkfifo(tmp_path / "fifo")
    os.symlink("loop2", tmp_path / "loop1")
    os.symlink("loop1", tmp_path / "loop2")
    return [
        (tmp_path / "missing.doc", FileNotFoundError, errno.ENOENT),
        (tmp_path / "dir", IsADirectoryError, errno.EISDIR),
        (tmp_path / "file" / "below", NotADirectoryError, errno.ENOTDIR),
        (tmp_path / "loop1", OSError, errno.ELOOP),
        (tmp_path / ("n" * 300), OSError, errno.ENAMETOOLONG),
        (tmp_path / "fifo", OSError, None),  # never opened: a FIFO would block the reader
    ]


def test_identify_raises_the_matching_oserror(unreadable):
    for path, exc_type, code in unreadable:
        with pytest.raises(OSError) as e:
            vyfi.identify(str(path))
        assert type(e.value) is exc_type and e.value.errno == code, (path, e.value)
        assert e.value.filename == str(path) and e.value.strerror
    fifo = unreadable[-1][0]
    assert "regular" in str(vyfi.identify_many([fifo]).__next__().error)


def test_identify_many_reports_the_same_errors_as_results(unreadable):
    paths = [str(p) for p, _, _ in unreadable]
    for r, (path, exc_type, code) in zip(vyfi.identify_many(paths, jobs=3), unreadable):
        assert r.path == str(path) and type(r.error) is exc_type and r.error.errno == code, r
        assert r.id is None and r.name is None and r.size is None and r.basis is None


def test_an_unreadable_file_is_a_permission_error(tmp_path):
    d = tempfile.mkdtemp(dir="/tmp")
    try:
        os.chmod(d, 0o755)
        secret = os.path.join(d, "secret.doc")
        with open(secret, "wb") as f:
            f.write(b"GIF89a")
        os.chmod(secret, 0)

        def attempt():
            try:
                vyfi.identify(secret)
                raised = None
            except OSError as e:
                raised = (type(e).__name__, e.errno, e.filename)
            r = next(vyfi.identify_many([secret]))
            return raised, (type(r.error).__name__, r.error.errno, r.error.filename)

        got = run_unprivileged(attempt)
        want = ("PermissionError", errno.EACCES, secret)
        assert got == (want, want)
    finally:
        os.chmod(os.path.join(d, "secret.doc"), 0o600)
        os.unlink(os.path.join(d, "secret.doc"))
        os.rmdir(d)


def test_devices_are_read_only_when_asked_for():
    with pytest.raises(OSError) as e:
        vyfi.identify("/dev/null")
    assert e.value.errno is None and "regular" in e.value.strerror
    assert vyfi.identify("/dev/null", special_files=True).content_class == "empty"
    [r] = vyfi.identify_many(["/dev/zero"], special_files=True)
    assert (r.id, r.content_class) == (vyfi.UNKNOWN, "binary")


def test_preserve_date_leaves_the_access_time(tmp_path):
    f = tmp_path / "old.gif"
    f.write_bytes(b"GIF89a" + bytes(100))
    old = 1_000_000_000
    os.utime(f, (old, old + 10))  # an access before the last change: any read updates it
    vyfi.identify(f, preserve_date=True)
    next(vyfi.identify_many([f], preserve_date=True))
    assert os.stat(f).st_atime == old
    vyfi.identify(f)
    if os.stat(f).st_atime == old:
        pytest.skip("this file system does not record access times")


def test_objects_of_other_kinds_are_refused():
    for bad, exc in [(42, TypeError), (None, TypeError), (io.StringIO("x"), TypeError),
                     ("a\0b", ValueError)]:
        with pytest.raises(exc):
            vyfi.identify(bad)
    with pytest.raises(ValueError):
        list(vyfi.identify_many([b""], jobs=0))
    assert "binary" in str(pytest.raises(TypeError, vyfi.identify, io.StringIO("x")).value)


def test_identify_many_keeps_input_order_on_a_mixed_list(samples, tmp_path):
    (tmp_path / "d").mkdir()
    kinds = []
    for p in samples:
        data = p.read_bytes()
        kinds += [str(p), p, data, memoryview(data), bytearray(data)]
    kinds += [str(tmp_path / "missing"), str(tmp_path / "d")]
    expected = {}
    for s in kinds:
        try:
            r = vyfi.identify(s)
            expected[id(s)] = (r.id, r.name, r.size, None)
        except OSError as e:
            expected[id(s)] = (None, None, None, type(e))
    sources = [random.Random(7).choice(kinds) for _ in range(3000)]
    want = [expected[id(s)] for s in sources]
    for jobs, batch in [(4, 7), (1, 1024), (None, 100)]:
        got = [(r.id, r.name, r.size, type(r.error) if r.error else None)
               for r in vyfi._vyfi.identify_many(sources, jobs, batch=batch)]
        assert got == want, (jobs, batch)
    # The public wrapper is the same iterator.
    assert [r.id for r in vyfi.identify_many(sources[:50])] == [w[0] for w in want[:50]]


def test_files_opened_on_the_fly_stay_open_until_identified(samples):
    # Nothing but the run holds these file objects: were they let go, their descriptors would
    # be closed (or reused by the next open) before a worker read them.
    paths = [str(p) for p in samples] * 200
    want = [vyfi.identify(p).id for p in paths]
    got = [r.id for r in vyfi._vyfi.identify_many((open(p, "rb") for p in paths), 4, batch=32)]
    assert got == want


def test_identify_many_reads_its_input_as_it_goes(samples):
    gif = next(p for p in samples if p.suffix == ".gif").read_bytes()
    pulled = 0

    def endless():
        nonlocal pulled
        while True:
            pulled += 1
            yield gif

    first = list(itertools.islice(vyfi._vyfi.identify_many(endless(), 2, batch=50), 10))
    assert [r.id for r in first] == [1503] * 10
    assert pulled <= 3 * 50  # the batch handed out and two ahead


def test_a_wrong_source_or_a_failing_input_ends_the_run_where_it_stands(samples):
    def failing():
        yield from map(str, samples[:3])
        raise KeyError("input gone")

    for sources, exc in [([str(samples[0]), str(samples[1]), str(samples[2]), 42, str(samples[3])], TypeError),
                         (failing(), KeyError)]:
        it = vyfi._vyfi.identify_many(sources, 2, batch=2)
        assert [next(it).path for _ in range(3)] == [str(p) for p in samples[:3]]
        with pytest.raises(exc):
            next(it)
        with pytest.raises(StopIteration):
            next(it)


def test_threads_sharing_one_run_get_each_result_once(samples):
    # One iterator pulled from by several threads: a call that finds another under way (waiting
    # for the pool without the GIL) is refused, as a generator refuses it, never run beside it.
    paths = [str(p) for p in samples] * 200
    it = vyfi._vyfi.identify_many(paths, 4, batch=8)
    got = []

    def pull():
        while True:
            try:
                r = next(it)
            except ValueError:
                time.sleep(0.001)
                continue
            except StopIteration:
                return
            got.append(r.path)

    threads = [threading.Thread(target=pull) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert sorted(got) == sorted(paths)


def test_buffers_are_held_while_in_flight_and_released_when_the_run_is_dropped(samples):
    gif = bytearray(next(p for p in samples if p.suffix == ".gif").read_bytes())
    it = vyfi._vyfi.identify_many(itertools.repeat(gif, 5000), 4, batch=64)
    assert next(it).id == 1503
    with pytest.raises(BufferError):
        gif.extend(b"x")  # exported to the batches in flight
    del it
    gc.collect()
    gif.extend(b"x")  # released: the threads were stopped before the buffers were let go
    assert vyfi.identify(gif).id == 1503


def cpu_ns_of_threads(exclude):
    """Nanoseconds on a CPU so far of each thread of this process outside exclude."""
    task = f"/proc/{os.getpid()}/task"
    out = {}
    for tid in os.listdir(task):
        if int(tid) in exclude:
            continue
        try:
            with open(f"{task}/{tid}/schedstat") as f:
                out[tid] = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that has just ended
    return out


def test_identify_many_runs_native_threads_while_python_goes_on(samples):
    if not os.path.exists(f"/proc/{os.getpid()}/task/{threading.get_native_id()}/schedstat"):
        pytest.skip("no per-thread CPU accounting in /proc")
    cores = len(os.sched_getaffinity(0))
    if cores < 2:
        pytest.skip("one core: threads cannot run at once")
    # More CPU time than one core gives shows the workers ran at once; a machine of two cores
    # shared with this thread and the sampler reaches well below two.
    need = min(2.0, 0.6 * cores)
    paths = [str(p) for p in samples] * 200
    before = len(os.listdir("/proc/self/task"))
    ticks, peak, overlap, stop = [0], [0], [0.0], threading.Event()
    main = threading.get_native_id()

    def python_thread():
        # Between two samples the other threads (the workers: not this one, not the main
        # thread) can have spent more CPU time together than the samples lie apart only if
        # they ran at the same time.
        me = threading.get_native_id()
        last = None
        while not stop.is_set():
            ticks[0] += 1
            peak[0] = max(peak[0], len(os.listdir("/proc/self/task")))
            t0 = time.perf_counter_ns()
            now = cpu_ns_of_threads({main, me})
            t1 = time.perf_counter_ns()
            if last is not None:
                spent = sum(v - last[1].get(k, v) for k, v in now.items())
                overlap[0] = max(overlap[0], spent / (t1 - last[0]))
            last = (t0, now)
            time.sleep(0.02)

    t = threading.Thread(target=python_thread)
    t.start()
    start = time.monotonic()
    try:
        while overlap[0] < need and time.monotonic() - start < 60:
            ticks_before = ticks[0]
            assert sum(1 for _ in vyfi.identify_many(paths, jobs=4)) == len(paths)
    finally:
        stop.set()
        t.join()
    assert ticks[0] > ticks_before  # the Python thread kept running during a run
    assert peak[0] >= before + 1 + 4  # it saw the four workers beside itself
    assert overlap[0] >= need, overlap  # and they ran at once: more CPU time than wall time


def test_results_are_frozen_readable_and_picklable(samples):
    gif = vyfi.identify(next(p for p in samples if p.suffix == ".gif"))
    with pytest.raises(AttributeError):
        gif.id = 1
    with pytest.raises(AttributeError):
        gif.extra = 1
    assert "picture.gif" in repr(gif) and "GIF image" in repr(gif) and "1503" in repr(gif)
    missing = next(vyfi.identify_many(["/nonexistent/x"]))
    assert "FileNotFoundError" in repr(missing) and "/nonexistent/x" in repr(missing)
    for r in (gif, missing):
        back = pickle.loads(pickle.dumps(r))
        assert (back.path, back.id, back.name, back.mime, back.puid, back.size, back.basis, back.content_class,
                repr(back.error), back.read_error, back.table_name, back.version, back.warnings,
                back.modified) == (r.path, r.id, r.name, r.mime, r.puid, r.size, r.basis, r.content_class,
                                   repr(r.error), r.read_error, r.table_name, r.version, r.warnings, r.modified)
        assert (back.puids, back.pronom, back.pronom_warnings) == (r.puids, r.pronom, r.pronom_warnings)
    # A result pickled before pronom_warnings (sixteen fields) still loads, without them.
    cls, args = gif.__reduce__()
    old = cls(*args[:16])
    assert (old.id, old.pronom, old.pronom_warnings) == (gif.id, gif.pronom, ())
    with pytest.raises(TypeError):
        cls(*args[:15])


@pytest.mark.parametrize("sample, kind, recogniser", [
    ("picture.gif", "pattern", None),
    ("letter.doc", "classid", None),
    ("targa.tga", "extension", None),
    ("index.html", "recogniser", "FIHtml"),
    ("no-class-id.xls", "recogniser", "FINoClassID"),
])
def test_basis_says_how_the_answer_was_reached(samples, sample, kind, recogniser):
    r = vyfi.identify(next(p for p in samples if p.name == sample))
    b = r.basis
    assert (b.kind, b.recogniser) == (kind, recogniser), repr(b)
    assert b.row > 0 and str(b).startswith(f"row {b.row}: ") and b.text in str(b)
    assert str(r.id) in b.text or recogniser in b.text
    assert r.content_class is None
    assert pickle.loads(pickle.dumps(b)) == b


@pytest.mark.parametrize("data, content, name, mime", [
    (b"", "empty", "empty", "inode/x-empty"),
    (b"plain words, nothing more\n" * 3, "ascii", "ASCII text", "text/plain"),
    ("na\u00efve caf\u00e9 na\u00efve\n".encode() * 3, "utf-8", "UTF-8 Unicode text", "text/plain"),
    (b"\xff\xfe" + "plain words\n".encode("utf-16-le") * 3, "utf-16", "UTF-16 Unicode text", "text/plain"),
    (random.Random(1).randbytes(3000), "binary", "data", "application/octet-stream"),
], ids=["empty", "ascii", "utf-8", "utf-16", "binary"])
def test_unclaimed_content_is_named_by_its_class_and_keeps_the_unknown_id(data, content, name, mime):
    # The answer the command-line tool gives; table_name keeps the table's own name of 1999.
    r = vyfi.identify(data)
    assert (r.id, r.name, r.mime, r.basis, r.content_class) == (vyfi.UNKNOWN, name, mime, None, content), r
    assert r.table_name == "Unknown format" and r.warnings == () and r.modified is None


def test_the_names_table(cli):
    from conftest import CLI
    formats = vyfi.formats()
    ids = [f.id for f in formats]
    assert ids == sorted(set(ids)) and 1503 in ids
    listed = {}
    for line in subprocess.run([CLI, "--list"], capture_output=True, text=True, check=True).stdout.splitlines():
        fid, name = line.split("\t", 1)
        listed[int(fid)] = name
    assert {f.id: f.name for f in formats} == listed
    for f in formats:
        assert (vyfi.name(f.id), vyfi.mime(f.id), vyfi.puid(f.id)) == (f.name, f.mime, f.puid)
    gif = next(f for f in formats if f.id == 1503)
    assert gif[:3] == (1503, "GIF image", "image/gif")
    html = next(f for f in formats if f.id == 1101)
    assert html.puid == "fmt/96"
    assert vyfi.name(1999) == "Unknown format"
    assert vyfi.name(5) is None and vyfi.name(65535) is None and vyfi.mime(5) is None and vyfi.puid(5) is None
    with pytest.raises(TypeError):
        vyfi.name(-1)
    assert vyfi.__version__.count(".") == 2


def test_no_python_object_is_touched_off_the_gil():
    # Batches die on whichever thread lets go of them last; a worker thread dropping the
    # references a batch held (None for every buffer's path) would corrupt their counts.
    code = """if True:
        import sys, vyfi
        sources = [b""] * 50000
        sum(1 for _ in vyfi._vyfi.identify_many(sources[:100], 8, batch=16))
        before = sys.getrefcount(None)
        for _ in range(4):
            assert sum(1 for _ in vyfi._vyfi.identify_many(sources, 8, batch=16)) == len(sources)
        print(sys.getrefcount(None) - before)
    """
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert (out.returncode, out.stdout.strip()) == (0, "0"), out.stderr


@pytest.mark.skipif(not vyfi._vyfi.archives_available, reason="built without libarchive")
def test_archives_give_the_members_vyfi_z_gives(samples, tmp_path):
    """identify(..., archives=True) on a path and on the same bytes lists the members of a
    tar.gz holding a zip, as vyfi -z does: answers, sizes, holders and depths."""
    from conftest import CLI
    import json
    import tarfile
    import zipfile
    inner = tmp_path / "inner.zip"
    with zipfile.ZipFile(inner, "w") as z:
        z.write(samples[0], samples[0].name)
    outer = tmp_path / "outer.tar.gz"
    with tarfile.open(outer, "w:gz") as t:
        for p in samples[:5]:
            t.add(p, p.name)
        t.add(inner, "inner.zip")
    out = subprocess.run([CLI, "-z", "--format", "json", str(outer)], capture_output=True, check=True)
    records = [json.loads(line) for line in out.stdout.decode().splitlines()]
    listing = vyfi.identify(outer, archives=True)
    assert len(listing) == len(records) == 1 + 5 + 1 + 1
    for m, rec in zip(listing, records):
        assert m.result.path == rec["path"]
        assert answer(m.result) == (rec["id"], rec["name"], rec["mime"], rec["puid"], rec["basis"]["text"],
                                    rec["size"])
        # The CLI numbers records from 1; the list from 0.
        assert m.parent == (None if rec["parent"] is None else rec["parent"] - 1)
        assert m.depth == rec["depth"]
    assert listing[-1].depth == 2 and listing[-1].result.path.endswith("!inner.zip!" + samples[0].name)
    in_memory = vyfi.identify(outer.read_bytes(), archives=True)
    assert [answer(m.result) for m in in_memory] == [answer(m.result) for m in listing]
    assert in_memory[1].result.path == "!" + samples[0].name
    # No archive: a list of one.
    assert [m.result.name for m in vyfi.identify(samples[0], archives=True)] == [vyfi.identify(samples[0]).name]
    # An open file: read from its start, its position left where it was.
    with open(outer, "rb") as f:
        f.seek(7)
        assert [answer(m.result) for m in vyfi.identify(f, archives=True)][1:] == [answer(m.result) for m in listing][1:]
        assert f.tell() == 7
    # A stream that cannot seek is read once, for the answer and the members alike.
    stream = io.BufferedReader(io.BytesIO(outer.read_bytes()))
    stream.seekable = lambda: False
    assert [answer(m.result) for m in vyfi.identify(stream, archives=True)] == [answer(m.result) for m in in_memory]


def test_warnings_versions_and_times_of_the_record(tmp_path):
    (tmp_path / "notes.tga").write_bytes(b"plain words\n")
    (tmp_path / "picture.tga").write_bytes(b"GIF89a\x01\x00\x01\x00")
    os.utime(tmp_path / "picture.tga", (978307200, 1009843200))
    r = vyfi.identify(tmp_path / "notes.tga")
    assert (r.id, r.warnings, r.size) == (1512, ("extension-only",), 12)
    r = vyfi.identify(tmp_path / "picture.tga")
    assert (r.id, r.warnings, r.modified, r.version) == (1503, ("extension-mismatch",), 1009843200, None)
    assert vyfi.identify(b"<html><body>x</body></html>").warnings == ("weak-heuristic",)


def test_described_entries_follow_the_clis_walk_rules(tmp_path):
    os.mkfifo(tmp_path / "fifo")
    (tmp_path / "dir").mkdir()
    (tmp_path / "f.gif").write_bytes(b"GIF89a\x01\x00\x01\x00")
    os.symlink("f.gif", tmp_path / "link")
    os.symlink("nowhere", tmp_path / "dangling")
    paths = [str(tmp_path / n) for n in ("fifo", "dir", "link", "dangling", "missing")]
    got = [(r.id, r.name, r.mime, type(r.error).__name__ if r.error else None)
           for r in vyfi.identify_many(paths, follow_symlinks=False, describe=True)]
    assert got == [(None, "fifo (named pipe)", "inode/fifo", None),
                   (None, "directory", "inode/directory", None),
                   (None, "symbolic link to f.gif", "inode/symlink", None),
                   (None, "broken symbolic link to nowhere", "inode/symlink", None),
                   (None, None, None, "FileNotFoundError")]
    # Without describe they stay errors, and links are followed, as before.
    plain = list(vyfi.identify_many(paths))
    assert type(plain[1].error) is IsADirectoryError and plain[2].id == 1503
