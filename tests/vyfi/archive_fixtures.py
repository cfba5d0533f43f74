"""Archives that attack a reader, written in a moment with the standard library.

    archive_fixtures.py zeros-tgz|zeros-txz|zeros-zip OUT [SIZE]   one member of SIZE zeros (default 1 GiB)
    archive_fixtures.py overlap OUT N        a ZIP whose N directory entries share one local file
    archive_fixtures.py empty-members OUT N  a tar of N empty members
    archive_fixtures.py damaged-header OUT FILE  a tar of FILE as one.gif, a block that is no
        header, and FILE as two.gif
    archive_fixtures.py compare PLAIN MEMBERS  vyfi's JSON records of files, against those of
        the same files as members at depth 1 of an archive (by name): prints one line per
        difference or missing file, and the count of members compared

The compressed streams repeat one compressed block instead of compressing SIZE bytes: gzip
and xz allow streams one after another, and a deflate block ended by a full flush starts
afresh, so each repeat is the same bytes.
"""
import lzma
import struct
import sys
import tarfile
import zlib

CHUNK = 1 << 20


def tar_header(name, size):
    info = tarfile.TarInfo(name)
    info.size = size
    info.mtime = 0
    return info.tobuf(format=tarfile.USTAR_FORMAT)


def zeros_tar_parts(size):
    """The tar of one member of zeros: its header, then zeros only (data, padding, end)."""
    total = 512 + size + (-size % 512) + 1024
    total += -total % 10240
    return tar_header("zeros.bin", size), total - 512


def zeros_compressed(out, size, one):
    head, rest = zeros_tar_parts(size)
    block = one(bytes(CHUNK))
    with open(out, "wb") as f:
        f.write(one(head))
        for _ in range(rest // CHUNK):
            f.write(block)
        if rest % CHUNK:
            f.write(one(bytes(rest % CHUNK)))


def gzip_one(data):
    c = zlib.compressobj(9, zlib.DEFLATED, 31)
    return c.compress(data) + c.flush()


def xz_one(data):
    return lzma.compress(data, format=lzma.FORMAT_XZ, preset=0)


def zeros_zip(out, size):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = c.compress(bytes(CHUNK)) + c.flush(zlib.Z_FULL_FLUSH)
    body = [block] * (size // CHUNK)
    if size % CHUNK:
        body.append(c.compress(bytes(size % CHUNK)) + c.flush(zlib.Z_FULL_FLUSH))
    body.append(c.flush())
    body = b"".join(body)
    crc = 0
    zero = bytes(CHUNK)
    for _ in range(size // CHUNK):
        crc = zlib.crc32(zero, crc)
    crc = zlib.crc32(bytes(size % CHUNK), crc)
    write_zip(out, [(b"zeros.bin", 0)], crc, body, size, local_name=b"zeros.bin")


def write_zip(out, entries, crc, body, size, local_name):
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(body), size, len(local_name), 0)
    local += local_name + body
    cd = b""
    for name, offset in entries:
        cd += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(body), size,
                          len(name), 0, 0, 0, 0, 0, offset) + name
    eocd = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(cd), len(local), 0)
    with open(out, "wb") as f:
        f.write(local + cd + eocd)


def overlap(out, n):
    size = 10 << 20
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = c.compress(bytes(size)) + c.flush()
    write_zip(out, [(b"copy%06d.bin" % i, 0) for i in range(n)], zlib.crc32(bytes(size)), body, size,
              local_name=b"zeros.bin")


def empty_members(out, n):
    with open(out, "wb") as f:
        for i in range(n):
            f.write(tar_header("e%06d" % i, 0))
        f.write(bytes(1024))


def damaged_header(out, path):
    data = open(path, "rb").read()
    pad = bytes(-len(data) % 512)
    with open(out, "wb") as f:
        f.write(tar_header("one.gif", len(data)) + data + pad)
        f.write(b"Z" * 512)
        f.write(tar_header("two.gif", len(data)) + data + pad)
        f.write(bytes(1024))


def compare(plain_path, members_path):
    import json
    plain = {}
    for line in open(plain_path, encoding="utf-8"):
        r = json.loads(line)
        plain[r["path"]] = (r["id"], r["name"], r["mime"], r["puid"], r["size"], r["basis"]["text"])
    members = {}
    for line in open(members_path, encoding="utf-8"):
        r = json.loads(line)
        if r["depth"] != 1:
            continue
        if r["parent"] != 1:
            print("parent of %s is %s" % (r["path"], r["parent"]))
        name = r["path"].split("!", 1)[1]
        while name.startswith("./"):
            name = name[2:]
        members[name] = (r["id"], r["name"], r["mime"], r["puid"], r["size"], r["basis"]["text"])
    for name, want in sorted(plain.items()):
        if name not in members:
            print("missing %s" % name)
        elif members[name] != want:
            print("%s: %s as a member, %s as a file" % (name, members[name], want))
    print("%d compared" % len([n for n in plain if n in members]))


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind == "compare":
        return compare(out, sys.argv[3])
    if kind == "damaged-header":
        return damaged_header(out, sys.argv[3])
    arg = int(sys.argv[3]) if len(sys.argv) > 3 else None
    if kind == "zeros-tgz":
        zeros_compressed(out, arg or 1 << 30, gzip_one)
    elif kind == "zeros-txz":
        zeros_compressed(out, arg or 1 << 30, xz_one)
    elif kind == "zeros-zip":
        zeros_zip(out, arg or 1 << 30)
    elif kind == "overlap":
        overlap(out, arg)
    elif kind == "empty-members":
        empty_members(out, arg)
    else:
        sys.exit("unknown fixture " + kind)


if __name__ == "__main__":
    main()
