"""python -m vyfi FILE...: one line per file, "FILE: NAME", as the command-line tool's text
output without options; an unreadable file is "FILE: error: REASON" and makes the exit status 1."""

from __future__ import annotations

import argparse
import os
import sys
from typing import List, Optional

from . import identify_many


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="vyfi", description="Identify the format of each FILE.")
    parser.add_argument("files", nargs="+", metavar="FILE")
    parser.add_argument("-j", "--jobs", type=int, default=None, help="identification threads (default: the cores)")
    parser.add_argument("--id", action="store_true", help="add the numeric file ID")
    args = parser.parse_args(argv)
    status = 0
    out = sys.stdout
    try:
        for r in identify_many(args.files, jobs=args.jobs):
            path = os.fsdecode(r.path)
            if r.error is not None:
                out.write(f"{path}: error: {r.error.strerror}\n")
                status = 1
                continue
            name = r.name
            if r.id == 1999 and r.content_class:
                name = {"empty": "empty", "ascii": "ASCII text", "utf-8": "UTF-8 Unicode text",
                        "utf-16": "UTF-16 Unicode text", "binary": "data"}[r.content_class]
            out.write(f"{path}: {name} [{r.id}]\n" if args.id else f"{path}: {name}\n")
        out.flush()
    except BrokenPipeError:
        # The reader went away (vyfi ... | head): stop quietly with the failure status.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 1
    except ValueError as e:
        parser.error(str(e))
    return status


if __name__ == "__main__":
    sys.exit(main())
