"""File-format identification with libvy_fi.

    >>> import vyfi
    >>> r = vyfi.identify("letter.doc")          # a path: str or os.PathLike
    >>> r.id, r.name, r.mime, r.basis.kind
    (1574, 'Microsoft Word 97-2003 document', 'application/msword', 'classid')
    >>> vyfi.identify(b"GIF89a...").name           # bytes-like content, identified in memory
    'GIF image'
    >>> for r in vyfi.identify_many(paths):        # all cores, results in input order
    ...     print(r.path, r.error or r.name)

A bytes, bytearray or memoryview object is always content; a path in bytes is passed as
``os.fsdecode(path)`` (or any os.PathLike).  An open binary file (anything with ``fileno()``)
is identified from its start through its descriptor, and its position is left where it was;
one without a descriptor (io.BytesIO, a zipfile member) is read through ``read()``, at most
64 MiB of it.

``identify`` raises the matching OSError (FileNotFoundError, PermissionError,
IsADirectoryError, NotADirectoryError...) for a source that cannot be opened;
``identify_many`` yields a Result whose ``error`` is that exception instead, so that one
unreadable file never ends a long run.  FIFOs, sockets and devices are never opened (plain
OSError).

``identify(source, archives=True)`` also identifies every member of an archive or compressed
file, as ``vyfi -z`` does (with its default bounds), and returns a list of Member.

``vyfi.dask.identify_tree`` runs the same identification across a Dask cluster.
"""

from __future__ import annotations

import os
from typing import Iterable, Iterator, List, NamedTuple, Optional, Union

from . import _vyfi
from ._vyfi import Basis, Result

__all__ = ["identify", "identify_many", "formats", "name", "mime", "puid", "Result", "Basis", "Format",
           "Member", "UNKNOWN", "__version__"]

#: Version of the library the module was built against (libvy_fi's own).
__version__: str = _vyfi.library_version

#: File ID of a file that no row of the table claims.
UNKNOWN: int = _vyfi.UNKNOWN

Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview]


class Format(NamedTuple):
    """One known file ID."""
    id: int
    name: str
    mime: Optional[str]
    puid: Optional[str]


class Member(NamedTuple):
    """One record of identify(..., archives=True): the source itself first, then each member
    of it in archive order, archives inside archives included.  result.path of a member is
    the holder's path ('' for a buffer), '!', and its name ('%' and '!' in names as %25 and
    %21); parent is the
    index in the list of the record that holds it (None for the source); depth 0 for the
    source, 1 for its members; notes say what was cut short or could not be read (an
    encrypted member, a bound of the reader that was reached)."""
    result: Result
    parent: Optional[int]
    depth: int
    notes: tuple


def identify(source, *, name: Optional[str] = None, special_files: bool = False,
             preserve_date: bool = False, archives: bool = False):
    """Identifies one source and returns its Result.

    source is a path (str or os.PathLike), a bytes-like object (bytes, bytearray, memoryview:
    identified in place, without a temporary file) or a binary file object (with fileno(), or
    read through read() when it has no descriptor).
    name gives content or a descriptor a file name, whose extension the table's extension rows
    look at (a file object's own .name is used when it has one).
    special_files: also read block and character devices (disk images, partitions), which are
    otherwise refused like FIFOs and sockets.  preserve_date: open without updating the
    file's access time, where the system allows it.

    archives: also the members of an archive or compressed file (tar, zip, 7z, cpio, ar, ISO
    9660, gzip, xz, zstd... as vyfi -z reads them, nested to depth 3, within its bounds):
    returns a list of Member, the source's own first; a source that is no archive gives a
    list of one.  RuntimeError when the module was built without libarchive.

    Raises the matching OSError subclass, with errno and filename, when the source cannot be
    opened; TypeError for an object of another kind.
    """
    if not archives:
        return _vyfi.identify(source, name=name, special_files=special_files, preserve_date=preserve_date)
    if not _vyfi.archives_available:
        raise RuntimeError("vyfi: this module is built without archive support (libarchive)")
    top, members, own = _vyfi.identify_archive(source, name=name, special_files=special_files,
                                               preserve_date=preserve_date)
    return [Member(top, None, 0, own)] + [Member(r, p, d, n) for r, p, d, n in members]


def identify_many(sources: Iterable, jobs: Optional[int] = None, *, special_files: bool = False,
                  preserve_date: bool = False, follow_symlinks: bool = True,
                  describe: bool = False) -> Iterator[Result]:
    """Identifies every source on jobs native threads (default: the cores this process may run
    on) with the GIL released, and yields the Results in input order.

    sources may be any iterable, also an endless one: it is read a batch at a time, a batch or
    two ahead of the results handed out.  A source that cannot be opened yields a Result with
    error set (and id None); an object of the wrong kind raises TypeError when its turn comes.
    special_files and preserve_date are as for identify().
    With describe=True a path that names a directory, FIFO, socket or device that is not read
    (and, with follow_symlinks=False, a symbolic link) is described as the command-line tool
    describes it: id None, error None, name "directory", "fifo (named pipe)", "symbolic link
    to TARGET"... and an inode/ MIME type.
    """
    return _vyfi.identify_many(sources, jobs, special_files=special_files, preserve_date=preserve_date,
                               follow_symlinks=follow_symlinks, describe=describe)


def formats() -> List[Format]:
    """Every known file ID, in ascending order, with its name, MIME type and PRONOM identifier."""
    return [Format(*f) for f in _vyfi.formats()]


def name(id: int) -> Optional[str]:
    """The readable name of a file ID, or None for an ID that is not known."""
    return _vyfi.name(id)


def mime(id: int) -> Optional[str]:
    """The MIME type of a file ID, or None when none is registered or known."""
    return _vyfi.mime(id)


def puid(id: int) -> Optional[str]:
    """The PRONOM format identifier of a file ID (such as "fmt/96"), or None where no PRONOM
    record is of the same format."""
    return _vyfi.puid(id)
