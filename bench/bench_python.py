#!/usr/bin/python3
"""Throughput of the Python module against the command-line tool (make bench-python).

1. identify_many on the samples repeated to 20,000 in-memory buffers, with 1, 2, 4 and 8
   threads, beside the CLI's single-job rate over the same files (through --files-from),
   and identify_many on those paths.
2. vyfi.dask.identify_tree on a 2-worker LocalCluster of processes over a generated tree of
   20,000 files, checked row by row against `vyfi --format tsv -r` on the same tree.

Run from the top of the tree with the build's module on PYTHONPATH:
    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python.py --cli build/vyfi
"""
import argparse
import importlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import vyfi


def best_of(n, fn):
    best = None
    for _ in range(n):
        t0 = time.perf_counter()
        fn()
        dt = time.perf_counter() - t0
        best = dt if best is None or dt < best else best
    return best


def cli_one_job(cli):
    """The option that keeps the CLI to one thread, where it has more."""
    helptext = subprocess.run([cli, "--help"], capture_output=True, text=True).stdout
    return ["--jobs", "1"] if "--jobs" in helptext else []


def cli_rows(cli, args, stdin=None):
    out = subprocess.run([cli, "--format", "tsv", *args], input=stdin, capture_output=True, check=False)
    if out.returncode not in (0, 1):
        sys.exit(f"{cli} failed: {out.stderr.decode(errors='replace')}")
    rows = {}
    for line in out.stdout.decode("utf-8", "surrogateescape").splitlines():
        fid, name, path = line.split("\t", 2)
        rows[path] = (int(fid), name)
    return rows


def make_tree(root, samples, count):
    blobs = [(p.suffix, p.read_bytes()) for p in samples]
    per_dir = 100
    for i in range(count):
        d = root / f"d{i // per_dir // 20:02d}" / f"s{i // per_dir:03d}"
        if i % per_dir == 0:
            d.mkdir(parents=True, exist_ok=True)
        suffix, data = blobs[i % len(blobs)]
        (d / f"f{i:05d}{suffix}").write_bytes(data)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cli", default="build/vyfi")
    ap.add_argument("--samples", default="samples")
    ap.add_argument("--count", type=int, default=20000)
    ap.add_argument("--repeat", type=int, default=3, help="best of N runs")
    a = ap.parse_args()

    samples = sorted(p for p in pathlib.Path(a.samples).iterdir() if p.is_file())
    cores = vyfi._vyfi.cores_available()
    print(f"vyfi {vyfi.__version__}, {len(samples)} samples, {a.count} sources, {cores} cores available")

    # ---- 1. identify_many on buffers against the CLI's single job ----
    data = [p.read_bytes() for p in samples]
    bufs = [data[i % len(data)] for i in range(a.count)]
    paths = [str(samples[i % len(samples)]) for i in range(a.count)]
    listing = ("\n".join(paths) + "\n").encode()

    want = cli_rows(a.cli, [str(p) for p in samples])
    got = {str(p): (r.id, r.name) for p, r in zip(samples, vyfi.identify_many(samples))}
    assert got == want, "identify_many disagrees with the CLI on the samples"

    one = cli_one_job(a.cli)
    t_cli = best_of(a.repeat, lambda: cli_rows(a.cli, one + ["--files-from", "-"], stdin=listing))
    cli_rate = a.count / t_cli
    print(f"\nCLI, one job, {a.count} paths (--files-from):      {cli_rate:10.0f} files/s")
    if one:
        t_all = best_of(a.repeat, lambda: cli_rows(a.cli, ["--files-from", "-"], stdin=listing))
        print(f"CLI, its default threads, same paths:            {a.count / t_all:10.0f} files/s")

    t_paths = best_of(a.repeat, lambda: sum(1 for _ in vyfi.identify_many(paths, jobs=1)))
    print(f"identify_many, jobs=1, same paths:               {a.count / t_paths:10.0f} files/s "
          f"({a.count / t_paths / cli_rate:.2f} of the CLI)")

    base = None
    print("identify_many on in-memory buffers:")
    for jobs in (1, 2, 4, 8):
        if jobs > cores:
            break
        t = best_of(a.repeat, lambda: sum(1 for _ in vyfi.identify_many(bufs, jobs=jobs)))
        rate = a.count / t
        base = base or rate
        print(f"  jobs={jobs}:  {rate:10.0f} buffers/s   per job {rate / jobs:10.0f} "
              f"({rate / jobs / cli_rate:.2f} of the CLI's single job)   speed-up {rate / base:.2f}")

    # ---- 2. Dask over a generated tree ----
    try:
        import distributed
        vdask = importlib.import_module("vyfi.dask")
    except ImportError as e:
        print(f"\nDask part skipped: {e}")
        return 0
    tmp = pathlib.Path(tempfile.mkdtemp(prefix="vyfi-bench-"))
    try:
        root = tmp / "tree"
        make_tree(root, samples, a.count)
        t0 = time.perf_counter()
        want = cli_rows(a.cli, one + ["-r", str(root)])
        t_cli_tree = time.perf_counter() - t0
        cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                           dashboard_address=":0", local_directory=str(tmp))
        client = distributed.Client(cluster)
        try:
            t0 = time.perf_counter()
            frame = vdask.identify_tree(str(root), client=client, partition_size=2000, compute=True)
            t_dask = time.perf_counter() - t0
        finally:
            client.close()
            cluster.close()
        got = {}
        for path, fid, name, err in zip(frame["path"], frame["id"], frame["name"], frame["error"]):
            got[path] = (65535, "error: " + err) if isinstance(err, str) else (int(fid), name)
        same = got == want
        print(f"\nDask, 2-worker LocalCluster, tree of {len(want)} files: {t_dask:.2f} s "
              f"({len(frame) / t_dask:.0f} files/s, listing and cluster work included; "
              f"CLI -r one job: {t_cli_tree:.2f} s)")
        print(f"  frame equal to the CLI's answers: {'yes' if same else 'NO'} "
              f"({len(got)} rows, {sum(1 for k in got if got[k] != want.get(k))} differ)")
        return 0 if same else 1
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
