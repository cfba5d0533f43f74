"""vyfi.dask on a LocalCluster of two worker processes: the frame, the path-list form and the
command, each against the command-line tool's own answers for the same tree."""
import csv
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
    opened, and one directory larger than a partition."""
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
        if not pd.isna(t.error):
            rows[t.path] = (65535, "error: " + t.error)
        else:
            rows[t.path] = (int(t.id), t.name)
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
        mine = (None if pd.isna(t.size) else int(t.size), t.mime or "application/octet-stream" if t.error is None else None,
                t.puid, t.basis, t.error)
        theirs = (rec["size"], rec["mime"], rec["puid"], rec["basis"] and rec["basis"]["text"],
                  rec["error"] and rec["error"]["message"])
        assert mine == theirs, t.path
    assert got.loc[got["path"].str.endswith("/empty"), "basis"].item() == "no row; content: empty"


def test_a_list_of_paths_is_partitioned_as_given(tree, client, cli):
    want = cli("-r", tree)
    paths = sorted(want)[::3] + [os.path.join(tree, "missing")]
    got = vyfi.dask.identify_tree(iter(paths), client=client, partition_size=25, compute=True)
    assert list(got["path"]) == paths
    expected = [(r.id, r.name, r.error.strerror if r.error else None) for r in vyfi.identify_many(paths)]
    assert [(None if pd.isna(i) else int(i), n, e) for i, n, e in
            zip(got["id"], got["name"], got["error"])] == expected
    assert got["error"].iloc[-1] == "No such file or directory"


@pytest.mark.parametrize("where", [["--scheduler", "CLUSTER"], ["--workers", "2"]], ids=["scheduler", "local"])
def test_the_command_writes_the_same_table(tree, client, cli, tmp_path, where):
    out = tmp_path / "out.csv"
    where = [client.scheduler.address if w == "CLUSTER" else w for w in where]
    run = subprocess.run([sys.executable, "-m", "vyfi.dask", tree, *where, "--csv", str(out), "--partition-size", "50"],
                         capture_output=True, text=True, timeout=300, cwd=tmp_path)
    assert run.returncode == 1, run.stderr  # the FIFO cannot be read
    with open(out, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    assert list(rows[0]) == vyfi.dask.COLUMNS
    got = {r["path"]: (65535, "error: " + r["error"]) if r["error"] else (int(r["id"]), r["name"]) for r in rows}
    assert got == cli("-r", tree)
    assert run.stderr == f"vyfi.dask: {len(rows)} files, 1 unreadable\n"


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
