#!/usr/bin/env bash
# Times vyfi on a mixed collection of about 20,000 files against file(1) and against the bare
# cost of opening each file, reading 4 KiB and closing it, then measures vyfi's peak resident
# memory on 100,000 names and on one 5 GiB sparse file.
#
#   bench/bench_cli.sh [BUILD_DIR]      (default: build; needs vyfi and bench/vyfi_bare_read)
#
# Environment: ROUNDS (default 3) runs of each command, alternating, best time kept;
# JOBS_N (default: the cores this process may use); KEEP=1 keeps the collection.
set -euo pipefail

BUILD=${1:-build}
VYFI=$BUILD/vyfi
BARE=$BUILD/bench/vyfi_bare_read
SAMPLES=$(cd "$(dirname "$0")/.." && pwd)/samples
ROUNDS=${ROUNDS:-3}
N=${JOBS_N:-$(nproc)}
PY=/usr/bin/python3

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
FILES=$(wc -l < "$DIR/list")
for _ in 1 2 3 4 5; do cat "$DIR/list"; done > "$DIR/list100k"
truncate -s 5G "$DIR/sparse5g"

# ---- the commands ----
if "$VYFI" --help 2>&1 | grep -q -- '--jobs'; then
    HAVE_JOBS=1
    VYFI1=("$VYFI" --jobs 1)
    VYFIN=("$VYFI" --jobs "$N")
    LABEL1="vyfi -j 1"
    LABELN="vyfi -j $N"
else
    HAVE_JOBS=0
    echo "note: this vyfi has no -j option yet; both vyfi rows time the plain (sequential) run"
    VYFI1=("$VYFI")
    VYFIN=("$VYFI")
    LABEL1="vyfi"
    LABELN="vyfi (no -j)"
fi

run_vyfi1() { "${VYFI1[@]}" --format tsv --files-from "$DIR/list" > /dev/null 2>&1 || true; }
run_vyfin() { "${VYFIN[@]}" --format tsv --files-from "$DIR/list" > /dev/null 2>&1 || true; }
run_file()  { /usr/bin/file -b -f "$DIR/list" > /dev/null 2>&1 || true; }
run_bare()  { "$BARE" "$DIR/list" > /dev/null; }

NAMES=(vyfi1 vyfin file bare)
declare -A BEST
for n in "${NAMES[@]}"; do BEST[$n]=; done

run_bare; run_vyfi1  # warm the page cache and the directory entries

for ((r = 1; r <= ROUNDS; r++)); do
    for n in "${NAMES[@]}"; do
        t0=$EPOCHREALTIME
        "run_$n"
        t1=$EPOCHREALTIME
        t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
        if [ -z "${BEST[$n]}" ] || awk -v t="$t" -v b="${BEST[$n]}" 'BEGIN { exit !(t < b) }'; then BEST[$n]=$t; fi
    done
done

rate() { awk -v f="$FILES" -v t="$1" 'BEGIN { printf "%.0f", f / t }'; }
R1=$(rate "${BEST[vyfi1]}"); RN=$(rate "${BEST[vyfin]}"); RF=$(rate "${BEST[file]}"); RB=$(rate "${BEST[bare]}")

peak() {  # peak resident set of a command, in KiB
    /usr/bin/time -v "$@" 2>&1 > /dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}
MEM1=$(peak "${VYFI1[@]}" --format tsv --files-from "$DIR/list100k")
MEMN=$(peak "${VYFIN[@]}" --format tsv --files-from "$DIR/list100k")
MEMBIG=$(peak "$VYFI" "$DIR/sparse5g")
t0=$EPOCHREALTIME; "$VYFI" "$DIR/sparse5g" > /dev/null; t1=$EPOCHREALTIME
BIGMS=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) * 1000 }')

echo
echo "collection: $FILES files ($(du -sh --apparent-size "$DIR/files" | cut -f1) apparent), best of $ROUNDS alternating rounds"
echo "cores this process may use: $(nproc) (of $(nproc --all)); N = $N"
printf '%-26s %12s %10s\n' "command" "files/s" "seconds"
printf '%-26s %12s %10s\n' "$LABEL1" "$R1" "${BEST[vyfi1]}"
printf '%-26s %12s %10s\n' "$LABELN" "$RN" "${BEST[vyfin]}"
printf '%-26s %12s %10s\n' "file -b" "$RF" "${BEST[file]}"
printf '%-26s %12s %10s\n' "open + read 4 KiB + close" "$RB" "${BEST[bare]}"
echo
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "$LABEL1 / bare:      $(ratio "$R1" "$RB")   (target >= 0.33)"
echo "$LABEL1 / file -b:   $(ratio "$R1" "$RF")   (target >= 30)"
if [ "$HAVE_JOBS" = 1 ]; then
    M=$((N < 8 ? N : 8))
    echo "$LABELN / $LABEL1:  $(ratio "$RN" "$R1")   (target >= $(awk -v m="$M" 'BEGIN { printf "%.1f", 0.6 * m }'))"
fi
echo
echo "peak resident memory, 100,000 names: $LABEL1 $((MEM1 / 1024)) MiB ($MEM1 KiB), $LABELN $((MEMN / 1024)) MiB ($MEMN KiB)   (target < 16 MiB)"
echo "peak resident memory, one 5 GiB sparse file: $((MEMBIG / 1024)) MiB ($MEMBIG KiB), answered in $BIGMS ms"
