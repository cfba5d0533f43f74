"""vyfi.dask on a LocalCluster of two worker processes: the frame, the path-list form and the
command, each against the command-line tool's own answers for the same tree."""
import base64
import csv
import io
import json
import os
import subprocess
import sys

import pandas as pd
import pytest

import vyfi
import vyfi.dask

distributed = pytest.importorskip("distributed")


def make_tree(root, samples):
    """A few hundred files over nested directories: copies of the samples under new names
    (extensions kept, so extension rows count), empty and text files, a FIFO that is never
    opened, symbolic links (to a file, to a directory, to nothing), and one directory larger
    than a partition."""
    blobs = [p.read_bytes() for p in samples]
    n = 0
    for top in range(3):
        for sub in range(4):
            d = root / f"box {top}" / f"r\u00e9pertoire-{sub}" / ("deep" if sub % 2 else "")
            d.mkdir(parents=True, exist_ok=True)
            for i, (p, data) in enumerate(zip(samples, blobs)):
                if (i + top + sub) % 3 == 0:
                    (d / f"{n:04d}-{p.name}").write_bytes(data)
                    n += 1
    big = root / "big"
    big.mkdir()
    for i in range(120):
        p = samples[i % len(samples)]
        (big / f"f{i:03d}{p.suffix}").write_bytes(blobs[i % len(blobs)])
    (root / "empty").write_bytes(b"")
    (root / "notes.txt").write_text("just some words\n")
    os.mkfifo(root / "box 0" / "pipe")
    # Links are reported as links, the one to a directory too, which is not walked through.
    os.symlink("../notes.txt", root / "box 1" / "to-notes")
    os.symlink("../big", root / "box 2" / "to-big")
    os.symlink("nowhere", root / "dangling")


@pytest.fixture(scope="module")
def tree(tmp_path_factory, samples):
    root = tmp_path_factory.mktemp("collection") / "tree"
    root.mkdir()
    make_tree(root, samples)
    return str(root)


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    # The workers are new interpreters: they import vyfi from the PYTHONPATH they inherit.
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=":0",
                                       local_directory=str(tmp_path_factory.mktemp("dask")))
    c = distributed.Client(cluster)
    yield c
    c.close()
    cluster.close()


def as_cli_rows(frame):
    rows = {}
    for t in frame.itertuples(index=False):
        if not pd.isna(t.error_message):
            rows[t.path] = (65535, "error: " + t.error_message)
        else:
            rows[t.path] = (0 if pd.isna(t.id) else int(t.id), t.name)
    return rows


def test_the_frame_is_the_clis_answer(tree, client, cli, cli_records):
    frame = vyfi.dask.identify_tree(tree, client=client, partition_size=37)
    assert frame.npartitions > 2
    assert list(frame.columns) == vyfi.dask.COLUMNS
    got = frame.compute()
    want = cli("-r", tree)
    assert len(want) > 300
    assert len(got) == len(want) and got["path"].is_unique
    assert as_cli_rows(got) == want
    # The work was shared by both worker processes.
    assert len(client.scheduler_info()["workers"]) == 2
    # Field by field against the tool's JSON records: size, MIME type, PUID, basis, error.
    records = cli_records("-r", tree)
    for t in got.itertuples(index=False):
        rec = records[t.path]
        mine = (None if pd.isna(t.size) else int(t.size), None if pd.isna(t.mime) else t.mime, t.puid, t.basis,
                t.error_message, t.table_name, t.version, t.warnings, t.modified)
        theirs = (rec["size"], rec["mime"], rec["puid"], rec["basis"] and rec["basis"]["text"],
                  rec["error"] and rec["error"]["message"], rec["table_name"], rec["version"],
                  ";".join(rec["warnings"]) or None, rec["modified"])
        assert mine == theirs, t.path
    assert got.loc[got["path"].str.endswith("/empty"), "basis"].item() == "no row; content: empty"


def test_a_list_of_paths_is_partitioned_as_given(tree, client, cli):
    want = cli("-r", tree)
    paths = sorted(want)[::3] + [os.path.join(tree, "missing")]
    got = vyfi.dask.identify_tree(iter(paths), client=client, partition_size=25, compute=True)
    assert list(got["path"]) == paths
    expected = [(r.id, r.name, r.error.strerror if r.error else None)
                for r in vyfi.identify_many(paths, follow_symlinks=False, describe=True)]
    assert [(None if pd.isna(i) else int(i), n, e) for i, n, e in
            zip(got["id"], got["name"], got["error_message"])] == expected
    assert got["error_message"].iloc[-1] == "No such file or directory"
    assert got["error_code"].iloc[-1] == "ENOENT" and got["errno"].iloc[-1] == 2


@pytest.mark.parametrize("where", [["--scheduler", "CLUSTER"], ["--workers", "2"]], ids=["scheduler", "local"])
def test_the_command_writes_the_same_table(tree, client, cli, tmp_path, where):
    out = tmp_path / "out.csv"
    where = [client.scheduler.address if w == "CLUSTER" else w for w in where]
    run = subprocess.run([sys.executable, "-m", "vyfi.dask", tree, *where, "--csv", str(out), "--partition-size", "50"],
                         capture_output=True, text=True, timeout=300, cwd=tmp_path)
    assert run.returncode == 0, run.stderr  # the FIFO is described, as the tool describes it
    with open(out, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    assert list(rows[0]) == vyfi.dask.COLUMNS
    got = {r["path"]: (65535, "error: " + r["error_message"]) if r["error_message"] else (int(r["id"] or 0), r["name"])
           for r in rows}
    assert got == cli("-r", tree)
    assert run.stderr == f"vyfi.dask: {len(rows)} files, 0 unreadable\n"


@pytest.mark.skipif(not vyfi._vyfi.archives_available, reason="built without libarchive")
def test_archives_add_parent_and_depth_columns(samples, tmp_path):
    """With archives=True a partition lists each file's members after it, with the holder's
    path and the depth; without, the columns stay as they were."""
    import tarfile
    outer = tmp_path / "s.tar"
    with tarfile.open(outer, "w") as t:
        for p in samples[:3]:
            t.add(p, p.name)
    plain = vyfi.dask.identify_partition(("paths", [str(outer)]), 1)
    assert list(plain.columns) == vyfi.dask.COLUMNS
    frame = vyfi.dask.identify_partition(("paths", [str(outer), str(samples[0])]), 1, archives=True)
    assert list(frame.columns) == vyfi.dask.COLUMNS + ["parent", "depth"]
    assert list(frame["depth"]) == [0, 1, 1, 1, 0]
    assert list(frame["parent"])[:4] == [None, str(outer), str(outer), str(outer)]
    assert frame["path"][1] == f"{outer}!{samples[0].name}"
    assert frame["name"][1] == vyfi.identify(samples[0]).name


def test_every_output_gives_the_same_answer(tmp_path, client):
    """Text, csv, json and DROID csv of the tool, the module and the Dask table: the same
    names, MIME types and warnings for each kind of input."""
    from conftest import CLI
    d = tmp_path
    (d / "t.txt").write_bytes(b"plain words\n")
    (d / "notes.tga").write_bytes(b"plain words\n")              # the extension alone decides
    (d / "picture.tga").write_bytes(b"GIF89a\x01\x00\x01\x00")   # a GIF under another's extension
    (d / "index.html").write_bytes(b"<html><body>hello</body></html>\n")
    latin = os.fsdecode(b"latin\xe9.txt")                          # a name that is not UTF-8
    (d / latin).write_bytes(b"caf\xc3\xa9\n")
    os.mkfifo(d / "fifo")
    (d / "dir").mkdir()
    os.symlink("t.txt", d / "link")
    names = ["t.txt", "notes.tga", "picture.tga", "index.html", latin, "fifo", "dir", "link", "missing"]
    paths = [str(d / n) for n in names]
    args = [os.fsencode(p) for p in paths]

    def run(*opts):
        out = subprocess.run([CLI, *opts, *args], capture_output=True, check=False)
        assert out.returncode == 1, out.stderr  # the missing file
        return out.stdout.decode("utf-8", "surrogateescape")

    err = ("error", None, ())
    # text: NAME (warning: a, b), and the MIME type from a second run
    text = []
    for line, mime in zip(run("-b").splitlines(), run("-b", "--mime-type").splitlines()):
        if line.startswith("error: "):
            text.append(err)
            continue
        warn = ()
        if line.endswith(")") and " (warning: " in line:
            line, _, w = line[:-1].rpartition(" (warning: ")
            warn = tuple(w.split(", "))
            mime = mime.rpartition(" (warning: ")[0]
        text.append((line, mime, warn))
    rows = list(csv.DictReader(io.StringIO(run("--format", "csv"), newline="")))
    as_csv = [err if r["error_message"] else (r["name"], r["mime"], tuple(filter(None, r["warnings"].split(";"))))
              for r in rows]
    records = [json.loads(line) for line in run("--format", "json").splitlines()]
    as_json = [err if r["error"] else (r["name"], r["mime"], tuple(r["warnings"])) for r in records]
    assert base64.b64decode(records[4]["path_bytes"]) == os.fsencode(paths[4])
    droid = list(csv.DictReader(io.StringIO(run("--format", "droid"), newline="")))
    as_droid = [err if r["STATUS"] != "Done" else (r["FORMAT_NAME"], r["MIME_TYPE"]) for r in droid]
    module = [err if r.error else (r.name, r.mime, r.warnings)
              for r in vyfi.identify_many(paths, follow_symlinks=False, describe=True)]
    frame = vyfi.dask.identify_tree(iter(paths), client=client, compute=True)
    as_dask = [err if isinstance(t.error_message, str) else
               (t.name, t.mime, tuple(t.warnings.split(";")) if isinstance(t.warnings, str) else ())
               for t in frame.itertuples(index=False)]

    want = [("ASCII text", "text/plain", ()),
            ("Truevision TGA image", "image/x-tga", ("extension-only",)),
            ("GIF image", "image/gif", ("extension-mismatch",)),
            ("HTML document", "text/html", ("weak-heuristic",)),
            ("UTF-8 Unicode text", "text/plain", ()),
            ("fifo (named pipe)", "inode/fifo", ()),
            ("directory", "inode/directory", ()),
            ("symbolic link to t.txt", "inode/symlink", ()),
            err]
    assert text == want
    assert as_csv == want
    assert as_json == want
    assert module == want
    assert as_dask == want
    assert as_droid == [w if w is err else w[:2] for w in want]
    assert [r["EXTENSION_MISMATCH"] for r in droid[:3]] == ["false", "false", "true"]
    assert os.fsencode(frame["path"].iloc[4]) == os.fsencode(paths[4])
