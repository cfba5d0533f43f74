#!/usr/bin/env bash
# Times vyfi against file(1) and against the bare cost of opening each file, reading 4 KiB and
# closing it, on one thread and on N, over a generated collection of about 20,000 files and
# over every regular file under /usr; then vyfi's peak resident memory on 100,000 names at
# every -j and on one 5 GiB sparse file, and a probe of worker processes against threads.
# The system calls vyfi itself makes for each name, made alone (vyfi_bare_read -s), show what
# identification's own work costs beside them.
# vyfi --magic (libmagic asked of every file as well) is timed against file(1) on one core and
# against N file(1) processes on the generated collection.
# Last, vyfi -z on a tar.gz of a documentation tree against tar (bench_archives.sh).
#
#   bench/bench_cli.sh [BUILD_DIR]      (default: build; needs vyfi and bench/vyfi_bare_read)
#
# Environment: ROUNDS (default 5) alternating rounds of every command, medians reported with
# the lowest and highest rate; CURVE (default "1 2 3 4 7 8 CORES") the -j values; USR=0 skips
# /usr; PIN=LIST runs every command under taskset -c LIST; KEEP=1 keeps the collection.
set -euo pipefail

BUILD=${1:-build}
VYFI=$BUILD/vyfi
BARE=$BUILD/bench/vyfi_bare_read
SAMPLES=$(cd "$(dirname "$0")/.." && pwd)/samples
ROUNDS=${ROUNDS:-5}
CORES=$(nproc)
CURVE=${CURVE:-"1 2 3 4 7 8 $CORES"}
PY=/usr/bin/python3
PINCMD=()
[ -n "${PIN:-}" ] && PINCMD=(taskset -c "$PIN")

for tool in "$VYFI" "$BARE" /usr/bin/file /usr/bin/time "$PY"; do
    [ -x "$tool" ] || { echo "bench-cli: $tool is missing" >&2; exit 1; }
done

DIR=$(mktemp -d "${TMPDIR:-/tmp}/vyfi-bench-cli.XXXXXX")
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$DIR"' EXIT

# ---- the collection ----
"$PY" - "$SAMPLES" "$DIR" <<'EOF'
import os, random, sys
samples, out = sys.argv[1], sys.argv[2]
rng = random.Random(20261224)
tree = os.path.join(out, "files")
count = 0
def put(data, ext=""):
    global count
    d = os.path.join(tree, "%03d" % (count % 200))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d%s" % (count, ext)), "wb") as f:
        f.write(data)
    count += 1

originals = []
for name in sorted(os.listdir(samples)):
    with open(os.path.join(samples, name), "rb") as f:
        originals.append((os.path.splitext(name)[1], f.read()))
# The samples, several times over under their own extensions.
for _ in range(10):
    for ext, data in originals:
        put(data, ext)
# Damaged variants: cut short, bytes overwritten, bytes appended, the head zeroed.
for ext, data in originals:
    for i in range(60):
        b = bytearray(data)
        kind = i % 4
        if kind == 0 and len(b) > 1:
            b = b[: rng.randrange(1, len(b))]
        elif kind == 1:
            for _ in range(rng.randrange(1, 9)):
                if b: b[rng.randrange(len(b))] = rng.randrange(256)
        elif kind == 2:
            b += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 2000)))
        else:
            n = min(len(b), rng.randrange(1, 64))
            b[:n] = bytes(n)
        put(bytes(b), ext if i % 2 else "")
# Text: words in lines, some of it UTF-8, some as HTML or mail.
words = ("the of and to in is for on that with as by at from this be are or an file data "
         "format record value table page line text number report draft letter über café naïve").split()
for i in range(6000):
    size = int(rng.lognormvariate(7.5, 1.2))
    lines, n = [], 0
    while n < size:
        line = " ".join(rng.choice(words) for _ in range(rng.randrange(3, 14)))
        lines.append(line); n += len(line) + 1
    text = "\n".join(lines) + "\n"
    if i % 10 == 0: text = "<p>" + text.replace("\n", "<br>\n") + "</p>\n"
    elif i % 10 == 1: text = "From: a@example.org\nSubject: note %d\n\n" % i + text
    put(text.encode("utf-8"), rng.choice([".txt", "", ".log", ".csv"]))
# Binary noise of every small size, and empty files.
for i in range(10000):
    put(rng.randbytes(int(min(65536, rng.lognormvariate(7.0, 1.5)))), rng.choice(["", ".bin", ".dat"]))
for i in range(300):
    put(b"")
# A few large files: noise, text, and a sparse one of 1 GiB.
put(rng.randbytes(8 << 20), ".bin")
put(("large text line\n" * (2 << 20)).encode(), ".txt")
put(rng.randbytes(24 << 20))
put(b"")
with open(os.path.join(tree, "000", "sparse1g.img"), "wb") as f:
    f.truncate(1 << 30)
count += 1
print(count)
EOF
find "$DIR/files" -type f | sort > "$DIR/list"
for _ in 1 2 3 4 5; do cat "$DIR/list"; done > "$DIR/list100k"
truncate -s 5G "$DIR/sparse5g"
COLLECTIONS=(gen)
if [ "${USR:-1}" = 1 ]; then
    find /usr -type f 2>/dev/null | LC_ALL=C sort > "$DIR/list-usr" || true
    COLLECTIONS+=(usr)
fi
listof() { [ "$1" = gen ] && echo "$DIR/list" || echo "$DIR/list-$1"; }

# The table's own answer: with --no-pronom where this vyfi has PRONOM identification, whose
# default answer is timed besides.
TABLE=()
HAVE_PRONOM=0
if "$VYFI" --help 2>&1 | grep -q -- '--no-pronom'; then TABLE=(--no-pronom); HAVE_PRONOM=1; fi

# ---- the commands: "collection name" -> a command line ----
declare -A CMD
POINTS=()
for c in "${COLLECTIONS[@]}"; do
    L=$(listof "$c")
    for n in $CURVE; do
        [ "$n" -le "$CORES" ] || continue
        CMD[$c:vyfi-j$n]="$VYFI -j $n ${TABLE[*]} --format tsv --files-from $L"
        CMD[$c:bare-t$n]="$BARE -t $n $L"
        POINTS+=("$c:vyfi-j$n" "$c:bare-t$n")
    done
    # vyfi's own system calls for each name and nothing else: how fast it could be if
    # identification cost nothing.
    CMD[$c:calls-t1]="$BARE -s $L"
    POINTS+=("$c:calls-t1")
    if [ "$HAVE_PRONOM" = 1 ]; then
        # Text output, which names unclaimed files by PRONOM.
        CMD[$c:pronom-j1]="$VYFI -j 1 --files-from $L"
        CMD[$c:pronom-j$CORES]="$VYFI -j $CORES --files-from $L"
        POINTS+=("$c:pronom-j1" "$c:pronom-j$CORES")
    fi
done
# /usr also as a walk (-r): the files opened by name in the directory held open, not by path.
if [ "${USR:-1}" = 1 ]; then
    for n in 1 7 "$CORES"; do
        [ "$n" -le "$CORES" ] || continue
        CMD[usr:walk-j$n]="$VYFI -j $n ${TABLE[*]} --format tsv -r /usr"
        POINTS+=("usr:walk-j$n")
    done
fi
CMD[gen:file]="/usr/bin/file -b -f $DIR/list"
POINTS+=(gen:file)
# libmagic asked of every file too: one process on one core, and N of each.
if "$VYFI" --magic --format tsv /dev/null > /dev/null 2>&1; then
    CMD[gen:magic-j1]="$VYFI -j 1 ${TABLE[*]} --magic --format tsv --files-from $DIR/list"
    CMD[gen:magic-j$CORES]="$VYFI -j $CORES ${TABLE[*]} --magic --format tsv --files-from $DIR/list"
    CMD[gen:file-p$CORES]="xargs -a $DIR/list -d '\\n' -P $CORES -n 500 /usr/bin/file -b"
    POINTS+=(gen:magic-j1 "gen:magic-j$CORES" "gen:file-p$CORES")
fi
# Worker processes against threads: the bare loop as N processes, and vyfi as N processes of
# -j 1 over interleaved shares of the list (no order kept: an upper bound for processes).
for n in 7 "$CORES"; do
    [ "$n" -le "$CORES" ] || continue
    for c in "${COLLECTIONS[@]}"; do
        L=$(listof "$c")
        awk -v n="$n" -v d="$DIR/share-$c-$n" '{ print > (d "." (NR % n)) }' "$L"
        CMD[$c:bare-p$n]="$BARE -p $n $L"
        CMD[$c:procs-j1x$n]="sh -c 'for f in $DIR/share-$c-$n.*; do $VYFI -j 1 ${TABLE[*]} --format tsv -f \$f & done; wait'"
        POINTS+=("$c:bare-p$n" "$c:procs-j1x$n")
    done
done

: > "$DIR/times"
runone() { eval "${PINCMD[*]} ${CMD[$1]}" > /dev/null 2>&1 || true; }
for p in "${POINTS[@]}"; do runone "$p"; done  # warm the page cache and the directory entries
for ((r = 1; r <= ROUNDS; r++)); do
    for p in "${POINTS[@]}"; do
        t0=$EPOCHREALTIME
        runone "$p"
        t1=$EPOCHREALTIME
        echo "$p $t0 $t1" >> "$DIR/times"
    done
done

peak() {  # peak resident set of a command, in KiB
    /usr/bin/time -v "$@" 2>&1 > /dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}
: > "$DIR/memory"
for n in $CURVE; do
    [ "$n" -le "$CORES" ] || continue
    echo "j$n $(peak "${PINCMD[@]}" "$VYFI" -j "$n" ${TABLE[*]} --format tsv --files-from "$DIR/list100k")" >> "$DIR/memory"
done
if [ "$HAVE_PRONOM" = 1 ]; then
    echo "j1-pronom $(peak "${PINCMD[@]}" "$VYFI" -j 1 --files-from "$DIR/list100k")" >> "$DIR/memory"
fi
MEMBIG=$(peak "$VYFI" "$DIR/sparse5g")
t0=$EPOCHREALTIME; "$VYFI" "$DIR/sparse5g" > /dev/null; t1=$EPOCHREALTIME
BIGMS=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) * 1000 }')

COUNTS=""
for c in "${COLLECTIONS[@]}"; do COUNTS="$COUNTS $c=$(wc -l < "$(listof "$c")")"; done
echo
echo "collections:$COUNTS files (gen: $(du -sh --apparent-size "$DIR/files" | cut -f1) apparent); $ROUNDS alternating rounds"
echo "cores: $CORES usable (of $(nproc --all))${PIN:+, every command pinned to CPUs $PIN}; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$PY" - "$DIR/times" "$DIR/memory" "$CORES" "$HAVE_PRONOM" $COUNTS <<'EOF2'
import statistics, sys
times, memory, cores, pronom = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
files = dict(a.split("=") for a in sys.argv[5:])
runs = {}
for line in open(times):
    p, t0, t1 = line.split()
    runs.setdefault(p, []).append(float(t1) - float(t0))
def rates(p):
    c = p.split(":")[0]
    return sorted(int(files[c]) / t for t in runs[p])
def med(p): return statistics.median(rates(p)) if p in runs else None
def show(p, label):
    if p not in runs: return
    r = rates(p)
    print("  %-34s %10.0f   (%.0f - %.0f)" % (label, statistics.median(r), r[0], r[-1]))
curve = sorted({int(p.split("-j")[1]) for p in runs if ":vyfi-j" in p})
for c in files:
    print("\n%s: files/s, median (lowest - highest)" % ("generated collection" if c == "gen" else "/usr"))
    for n in curve:
        show("%s:vyfi-j%d" % (c, n), "vyfi -j %d" % n)
        show("%s:bare-t%d" % (c, n), "bare loop, %d thread%s" % (n, "s" if n > 1 else ""))
    show("%s:calls-t1" % c, "vyfi's system calls alone")
    for n in (7, cores):
        show("%s:bare-p%d" % (c, n), "bare loop, %d processes" % n)
        show("%s:procs-j1x%d" % (c, n), "%d processes of vyfi -j 1 (unordered)" % n)
    if pronom:
        show("%s:pronom-j1" % c, "vyfi -j 1 with PRONOM")
        show("%s:pronom-j%d" % (c, cores), "vyfi -j %d with PRONOM" % cores)
    for n in curve:
        show("%s:walk-j%d" % (c, n), "vyfi -j %d -r /usr (a walk)" % n)
    if c == "gen":
        show("gen:file", "file -b")
        show("gen:magic-j1", "vyfi -j 1 --magic")
        show("gen:magic-j%d" % cores, "vyfi -j %d --magic" % cores)
        show("gen:file-p%d" % cores, "%d processes of file -b (xargs -P)" % cores)
def ratio(a, b, target, what):
    if med(a) is None or med(b) is None: return
    v = med(a) / med(b)
    if target.startswith("(probe)"):
        print("  %-44s %6.2f   (probe)" % (what, v))
    else:
        print("  %-44s %6.2f   target %s: %s" % (what, v, target, "holds" if v >= float(target.split()[-1]) else "MISSED"))
print("\nratios of medians")
for c in files:
    tag = "gen" if c == "gen" else "/usr"
    ratio("%s:vyfi-j1" % c, "%s:bare-t1" % c, ">= 0.5", "%s: vyfi -j 1 / bare loop" % tag)
    if pronom:
        ratio("%s:pronom-j1" % c, "%s:bare-t1" % c, ">= 0.25", "%s: vyfi -j 1 with PRONOM / bare loop" % tag)
        ratio("%s:pronom-j1" % c, "%s:vyfi-j1" % c, "(probe) 1.0", "%s: vyfi -j 1 with PRONOM / without" % tag)
    ratio("%s:calls-t1" % c, "%s:bare-t1" % c, "(probe) 1.0", "%s: vyfi's system calls alone / bare loop" % tag)
    ratio("%s:vyfi-j1" % c, "%s:calls-t1" % c, "(probe) 1.0", "%s: vyfi -j 1 / its system calls alone" % tag)
    for n in (2, 4, 7, cores):
        ratio("%s:vyfi-j%d" % (c, n), "%s:bare-t%d" % (c, n), ">= 0.6", "%s: vyfi -j %d / bare loop on %d threads" % (tag, n, n))
    for n in curve:
        if n > 1 and n // 2 in curve:
            ratio("%s:vyfi-j%d" % (c, n), "%s:vyfi-j%d" % (c, n // 2), ">= 1.0", "%s: vyfi -j %d / vyfi -j %d" % (tag, n, n // 2))
    for n in (7, cores):
        ratio("%s:bare-p%d" % (c, n), "%s:bare-t%d" % (c, n), "(probe) 1.0", "%s: bare, %d processes / %d threads" % (tag, n, n))
        ratio("%s:procs-j1x%d" % (c, n), "%s:vyfi-j%d" % (c, n), "(probe) 1.0", "%s: %d vyfi processes / vyfi -j %d" % (tag, n, n))
for n in curve:
    ratio("usr:walk-j%d" % n, "usr:bare-t%d" % n, "(probe) 1.0", "/usr: vyfi -j %d -r / bare loop on %d threads" % (n, n))
    ratio("usr:walk-j%d" % n, "usr:vyfi-j%d" % n, "(probe) 1.0", "/usr: vyfi -j %d -r / the same from a list" % n)
ratio("gen:vyfi-j1", "gen:file", ">= 50", "gen: vyfi -j 1 / file -b")
ratio("gen:magic-j1", "gen:file", "(probe) 1.0", "gen: vyfi -j 1 --magic / file -b")
ratio("gen:magic-j%d" % cores, "gen:file-p%d" % cores, "(probe) 1.0",
      "gen: vyfi -j %d --magic / %d file -b" % (cores, cores))

print("\npeak resident memory, 100,000 names (target < 16 MiB; with PRONOM < 48 MiB):")
for line in open(memory):
    j, kib = line.split()
    print("  vyfi -%s: %.1f MiB" % (j.replace("-pronom", " with PRONOM (text)"), int(kib) / 1024))
EOF2
echo "peak resident memory, one 5 GiB sparse file: $((MEMBIG / 1024)) MiB ($MEMBIG KiB), answered in $BIGMS ms"

# Inside archives (-z): members per second on a tar.gz of a documentation tree.
"$(dirname "$0")/bench_archives.sh" "$BUILD"
