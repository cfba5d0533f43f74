"""Identification of collections that outgrow one machine, on a Dask cluster.

    >>> from vyfi.dask import identify_tree
    >>> frame = identify_tree("/archive", client="tcp://scheduler:8786")   # a dask.dataframe
    >>> frame.groupby("name").size().compute()

The client lists directories only; each partition is a run of directories (or a slice of one
large directory) whose files the worker lists itself and identifies with
vyfi.identify_many on native threads.  The walk follows the command-line tool's rules for
``vyfi -r``: symbolic links are reported as links and never followed, a directory reached
again is walked once, FIFOs, sockets and devices are described ("fifo (named pipe)"), not
read; and the table has the tool's CSV columns, in its words.  The names of a huge tree are therefore never all
held in one place.  The workers must be able to import vyfi (installed on every machine of
the cluster, or on the PYTHONPATH the workers start with).

From the shell::

    python3 -m vyfi.dask ROOT... [--scheduler ADDR] [--csv out.csv]
"""

from __future__ import annotations

import argparse
import os
import stat
import sys
import tempfile
import time
from typing import Iterable, Iterator, List, Optional, Tuple, Union

import pandas as pd

import vyfi

# The command-line tool's CSV columns (vyfi --format csv), in its order.
COLUMNS = ["path", "size", "id", "name", "mime", "puid", "basis", "error_code", "error_message", "notes",
           "table_name", "version", "warnings", "modified", "hash", "errno", "library_code",
           "pronom_puids", "pronom_basis", "pronom_warnings"]
_INTEGER = {"size", "id", "errno", "library_code"}
# With archives=True: the path of the record that holds a member (None for a file), its depth.
ARCHIVE_COLUMNS = ["parent", "depth"]

# A unit of work: ("dir", directory, start, stop) for the files directly in a directory, in
# name order, from start to stop; or ("paths", [path, ...]).
Unit = Tuple


def _meta(archives: bool = False) -> pd.DataFrame:
    frame = pd.DataFrame({c: pd.Series([], dtype="Int64" if c in _INTEGER else object) for c in COLUMNS})
    if archives:
        frame["parent"] = pd.Series([], dtype=object)
        frame["depth"] = pd.Series([], dtype="Int64")
    return frame


def pronom_lead(r: vyfi.Result) -> Optional[dict]:
    """PRONOM's first format matched by a signature for a file no row claims (its answer), or None."""
    if r.id != 1999:
        return None
    return next((p for p in r.pronom or () if p["basis"] != "extension"), None)


def basis_text(r: vyfi.Result) -> Optional[str]:
    """The basis column, as the command-line tool writes it: the deciding row in the table's
    notation (``row 122: ^0 "GIF8" (37/39) -> 1503``), for an unclaimed file its content
    class (``no row; content: ascii``) or PRONOM's signature, for a link or an entry that is not read what it is;
    None for a file that could not be read."""
    if r.error is not None:
        return None
    if r.basis is not None:
        return str(r.basis)
    lead = pronom_lead(r)
    if lead is not None:
        return "PRONOM %s: %s" % (lead["puid"], lead["text"])
    if r.content_class is not None:
        return "no row; content: " + r.content_class
    if r.id is None:
        return "symbolic link" if r.mime == "inode/symlink" else "file type: " + r.name
    return "no row"


def _iso(seconds: Optional[int]) -> Optional[str]:
    return None if seconds is None else time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


def row_of(r: vyfi.Result) -> tuple:
    """One result as a row of the command-line tool's CSV table (COLUMNS)."""
    if r.error is not None:
        e = r.error
        return (r.path, None, None, None, None, None, None, vyfi._vyfi.errno_name(e.errno) if e.errno else None,
                e.strerror or str(e), None, None, None, None, None, None, e.errno,
                vyfi._vyfi.library_code(e.errno) if e.errno else None, None, None, None)
    notes = vyfi._vyfi.warning_text("read-error") if r.read_error else None
    return (r.path, r.size, r.id, r.name, r.mime or "application/octet-stream", r.puid, basis_text(r), None, None,
            notes, r.table_name, r.version, ";".join(r.warnings) or None, _iso(r.modified), None, None, None,
            ";".join(r.puids) or None, "; ".join("%s: %s" % (p["puid"], p["text"]) for p in r.pronom) or None,
            "; ".join("%s: %s" % (p["puid"], w) for p in r.pronom for w in p["warnings"]) or None)


def _error_row(path: str, err: OSError) -> tuple:
    return (path, None, None, None, None, None, None, vyfi._vyfi.errno_name(err.errno), err.strerror, None, None,
            None, None, None, None, err.errno, vyfi._vyfi.library_code(err.errno), None, None, None)


def _entries(directory: str):
    """The entries of a directory sorted by their bytes, as the command-line tool walks them,
    each with whether it is a directory (by its own entry: a link to one is a link); or the
    OSError of reading it."""
    entries = []
    try:
        with os.scandir(directory) as it:
            for e in it:
                try:
                    isdir = e.is_dir(follow_symlinks=False)
                except OSError:
                    isdir = False
                entries.append((e.name, isdir))
    except OSError as err:
        return err
    entries.sort(key=lambda t: os.fsencode(t[0]))
    return entries


def _files_in(directory: str) -> List[str]:
    """Names of the entries of a directory that are not directories themselves (links, to
    directories too, are reported as links), sorted by their bytes."""
    entries = _entries(directory)
    return [] if isinstance(entries, OSError) else [n for n, isdir in entries if not isdir]


def _plan(roots: Iterable, partition_size: int) -> Iterator[Unit]:
    """Walks the directories under each root (depth first, in name order, never through a
    symbolic link, each directory once) and groups their files into units of about
    partition_size files.  Only directory names and counts are kept; a root that is no
    directory (or a link to one) is a path of its own, a directory that cannot be read a row
    with its error."""
    group: List[Unit] = []
    count = 0
    loose: List[str] = []
    walked = set()

    def flush():
        nonlocal group, count
        if group:
            yield ("group", group)
        group, count = [], 0

    for root in roots:
        root = os.fspath(root)
        if isinstance(root, bytes):
            root = os.fsdecode(root)
        try:
            top = os.lstat(root)
        except OSError:
            top = None
        if top is None or not stat.S_ISDIR(top.st_mode):
            loose.append(root)
            if len(loose) >= partition_size:
                yield ("paths", loose)
                loose = []
            continue
        stack = [root]
        while stack:
            d = stack.pop()
            try:
                st = os.lstat(d)
                key = (st.st_dev, st.st_ino)
            except OSError:
                key = None
            if key is not None:
                if key in walked:
                    continue
                walked.add(key)
            entries = _entries(d)
            if isinstance(entries, OSError):
                group.append(("error", d, entries.errno, entries.strerror))
                count += 1
                if count >= partition_size:
                    yield from flush()
                continue
            n = sum(1 for _, isdir in entries if not isdir)
            start = 0
            while n - start > 0:
                take = min(n - start, partition_size - count)
                group.append(("dir", d, start, start + take))
                count += take
                start += take
                if count >= partition_size:
                    yield from flush()
            subs = [name for name, isdir in entries if isdir]
            stack.extend(os.path.join(d, s) for s in reversed(subs))
    yield from flush()
    if loose:
        yield ("paths", loose)


def _items_of(unit: Unit) -> list:
    """The paths of a unit, in order; a directory that could not be read is its error."""
    kind = unit[0]
    if kind == "paths":
        return list(unit[1])
    if kind == "dir":
        _, d, start, stop = unit
        return [os.path.join(d, n) for n in _files_in(d)[start:stop]]
    if kind == "error":
        return [OSError(unit[2], unit[3], unit[1])]
    return [p for sub in unit[1] for p in _items_of(sub)]


def _threads_per_task() -> Optional[int]:
    # A worker that runs several tasks at once shares its cores among them.
    try:
        from distributed import get_worker
        w = get_worker()
        n = getattr(w, "state", w).nthreads
    except Exception:
        return None
    return max(1, vyfi._vyfi.cores_available() // max(1, n))


def identify_partition(unit: Unit, jobs: Optional[int] = None, archives: bool = False) -> pd.DataFrame:
    """Lists and identifies one unit of work (runs on a worker); with archives, each file is
    followed by the members of its archive, as vyfi -z lists them."""
    items = _items_of(unit)
    if jobs is None:
        jobs = _threads_per_task()
    paths = [p for p in items if not isinstance(p, OSError)]
    results = iter(vyfi.identify_many(paths, jobs=jobs, follow_symlinks=False, describe=True))
    rows = []
    for item in items:
        if isinstance(item, OSError):
            rows.append(_error_row(item.filename, item) + ((None, 0) if archives else ()))
            continue
        r = next(results)
        if not archives:
            rows.append(row_of(r))
            continue
        rows.append(row_of(r) + (None, 0))
        if r.error is None and r.id is not None:
            members, _ = vyfi._vyfi.identify_members(r.path)
            paths_of = [r.path] + [m[0].path for m in members]
            for m, holder, depth, _notes in members:
                rows.append(row_of(m) + (paths_of[holder], depth))
    frame = pd.DataFrame.from_records(rows, columns=COLUMNS + (ARCHIVE_COLUMNS if archives else []))
    return frame.astype(_meta(archives).dtypes.to_dict())


_local = None  # (cluster, client) started here when no client was given


def _connect(client, n_workers: Optional[int] = None):
    """A distributed Client: the one given, one for a scheduler address, the current one, or a
    LocalCluster of n_workers processes (default: Dask's choice) started here.  Returns
    (client, started_here)."""
    from distributed import Client, LocalCluster
    global _local
    if client is None:
        try:
            from distributed import default_client
            return default_client(), False
        except ValueError:
            pass
        if _local is not None:
            return _local[1], False
        kw = {"n_workers": n_workers} if n_workers else {}
        # ":0": the HTTP server takes a free port, so that two clusters on a machine do not clash.
        cluster = LocalCluster(processes=True, threads_per_worker=1, dashboard_address=":0",
                               local_directory=tempfile.gettempdir(), **kw)
        c = Client(cluster)
        _local = (cluster, c)
        return c, True
    if isinstance(client, str):
        return Client(client), True
    return client, False


def _release(c, started: bool) -> None:
    if not started:
        return
    if _local is not None and _local[1] is c:
        close_local_cluster()
    else:
        c.close()


def close_local_cluster() -> None:
    """Stops the LocalCluster that identify_tree started when no client was given."""
    global _local
    if _local is not None:
        cluster, c = _local
        _local = None
        c.close()
        cluster.close()


def _batches(paths: Iterable, partition_size: int) -> Iterator[Unit]:
    batch: List[str] = []
    for p in paths:
        p = os.fspath(p)
        batch.append(os.fsdecode(p) if isinstance(p, bytes) else p)
        if len(batch) >= partition_size:
            yield ("paths", batch)
            batch = []
    if batch:
        yield ("paths", batch)


def _frame(units: Iterable[Unit], jobs: Optional[int], archives: bool = False):
    import dask.dataframe as dd
    from dask import delayed
    part = delayed(identify_partition, pure=False)
    parts = [part(u, jobs, archives) for u in units] or [part(("paths", []), jobs, archives)]
    return dd.from_delayed(parts, meta=_meta(archives), verify_meta=False)


def identify_tree(root_or_paths: Union[str, "os.PathLike", Iterable], client=None,
                  partition_size: int = 2000, compute: bool = False, jobs: Optional[int] = None,
                  archives: bool = False):
    """Identifies every file under a directory (or every path of an iterable) on a Dask cluster.

    root_or_paths: a directory (walked depth first in name order, without following symbolic
    links to directories), a single file, or an iterable of paths.
    client: a distributed.Client, a scheduler address ("tcp://host:8786"), or None for the
    current client, else a LocalCluster of worker processes started here (stopped again
    after compute=True; else kept for the frame and stopped by close_local_cluster()).
    partition_size: about how many files one task identifies.
    jobs: threads per task (default: the worker's cores shared among its task slots).

    archives: also every member of archives and compressed files, after the file, as
    vyfi -z lists them; the table then has two more columns, parent (the path of the record
    that holds a member, None for a file) and depth (0 for a file).

    Returns a dask.dataframe with the command-line tool's CSV columns (COLUMNS; a pandas
    DataFrame with compute=True).  A file that cannot be read has id None and its reason in
    error_message, its error's name in error_code.
    """
    if archives and not vyfi._vyfi.archives_available:
        raise RuntimeError("vyfi: this module is built without archive support (libarchive)")
    if partition_size < 1:
        raise ValueError("partition_size must be at least 1")
    if isinstance(root_or_paths, (str, bytes, os.PathLike)):
        units = _plan([root_or_paths], partition_size)
    else:
        units = _batches(root_or_paths, partition_size)
    c, started = _connect(client)
    frame = _frame(units, jobs, archives)
    if not compute:
        return frame
    try:
        result = c.compute(frame).result()
    finally:
        _release(c, started)
    return result.reset_index(drop=True)


def main(argv: Optional[List[str]] = None) -> int:
    ap = argparse.ArgumentParser(
        prog="python3 -m vyfi.dask",
        description="Identify every file under ROOT on a Dask cluster and write one CSV table "
                    "in the columns of vyfi --format csv.")
    ap.add_argument("roots", nargs="+", metavar="ROOT", help="directory to walk, or a file")
    ap.add_argument("--scheduler", metavar="ADDR",
                    help="address of a running scheduler (tcp://host:8786); default: a LocalCluster "
                         "of worker processes on this machine")
    ap.add_argument("--workers", type=int, metavar="N", help="worker processes of the LocalCluster")
    ap.add_argument("--csv", metavar="FILE", default="-", help="where the table goes (default: standard output)")
    ap.add_argument("--partition-size", type=int, default=2000, metavar="N",
                    help="files per task (default 2000)")
    ap.add_argument("--jobs", type=int, metavar="N", help="threads per task")
    ap.add_argument("--verbose", action="store_true", help="let Dask log its progress on standard error")
    a = ap.parse_args(argv)
    if a.partition_size < 1:
        ap.error("--partition-size must be at least 1")
    if a.jobs is not None and a.jobs < 1:
        ap.error("--jobs must be at least 1")

    if not a.verbose:
        # Dask's own chatter (and the heartbeat errors of workers that outlive the scheduler
        # by a moment at shutdown) stays off the terminal; failures still reach us as errors.
        # Read at import, here and in the worker processes, which inherit the environment.
        os.environ.setdefault("DASK_LOGGING__DISTRIBUTED", "critical")
    client, started = _connect(a.scheduler, a.workers)

    files = errors = 0
    out = sys.stdout if a.csv == "-" else open(a.csv, "w", encoding="utf-8", errors="surrogateescape", newline="")
    try:
        frame = _frame(_plan(a.roots, a.partition_size), a.jobs)
        futures = client.compute(frame.to_delayed())
        for i, fut in enumerate(futures):
            part = fut.result()
            fut.release()
            part.to_csv(out, header=(i == 0), index=False, lineterminator="\r\n")
            files += len(part)
            errors += int(part["error_message"].notna().sum())
    finally:
        if out is not sys.stdout:
            out.close()
        _release(client, started)
    print(f"vyfi.dask: {files} files, {errors} unreadable", file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
