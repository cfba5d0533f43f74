"""python -m vyfi FILE...: one line per file, "FILE: NAME", as the command-line tool's text
output without options; an unreadable file is "FILE: error: REASON" and makes the exit status 1."""

from __future__ import annotations

import argparse
import os
import sys
from typing import List, Optional

from . import _vyfi, identify_many


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="vyfi", description="Identify the format of each FILE.")
    parser.add_argument("files", nargs="+", metavar="FILE")
    parser.add_argument("-j", "--jobs", type=int, default=None, help="identification threads (default: the cores)")
    parser.add_argument("--id", action="store_true", help="add the numeric file ID")
    args = parser.parse_args(argv)
    status = 0
    out = sys.stdout
    try:
        # The tool's rules: links reported, not followed; directories, FIFOs, devices described.
        for r in identify_many(args.files, jobs=args.jobs, follow_symlinks=False, describe=True):
            path = os.fsdecode(r.path)
            if r.error is not None:
                out.write(f"{path}: error: {r.error.strerror}\n")
                status = 1
                continue
            line = f"{path}: {r.name} [{r.id}]" if args.id and r.id is not None else f"{path}: {r.name}"
            if r.read_error:
                line += " (" + _vyfi.warning_text("read-error") + ")"
            if r.warnings:
                line += " (warning: " + ", ".join(r.warnings) + ")"
            out.write(line + "\n")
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
