"""Reads vyfi's csv or json output with Python's own parsers and prints, per record, the path's
bytes in hex and the fields the tests compare, so that quoting and encoding are checked by a
parser that is not ours. JSON lines must be strict UTF-8 (surrogates and overlong forms fail)."""
import csv
import io
import json
import sys


def main():
    mode = sys.argv[1]
    data = sys.stdin.buffer.read()
    if mode == "csv":
        # The paths keep their bytes: surrogateescape gives back the exact name.
        text = data.decode("utf-8", "surrogateescape")
        rows = list(csv.reader(io.StringIO(text, newline="")))
        header, rows = rows[0], rows[1:]
        if header[:10] != ["path", "size", "id", "name", "mime", "puid", "basis", "error_code", "error_message", "notes"]:
            sys.exit("bad header: %r" % header)
        for r in rows:
            if len(r) != len(header):
                sys.exit("bad row: %r" % r)
            d = dict(zip(header, r))
            path = d["path"].encode("utf-8", "surrogateescape")
            print(path.hex(), d["id"] or "-", d["name"] or "-", d["error_message"] or "-", sep="|")
    else:
        for line in data.split(b"\n"):
            if not line:
                continue
            obj = json.loads(line.decode("utf-8", "strict"))
            if "summary" in obj:
                s = obj["summary"]
                print("summary", s["files"], s["unreadable"], s["unclaimed"], s["bytes"],
                      sum(f["count"] for f in s["formats"]), sep="|")
                continue
            err = obj["error"]["message"] if obj["error"] else "-"
            print(obj["path"].encode("utf-8").hex(), obj["id"] if obj["id"] is not None else "-",
                  obj["name"] or "-", err, sep="|")


main()
