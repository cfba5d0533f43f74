#!/usr/bin/env bash
# vyfi serve under load: wrk posts 4 KiB bodies over 4 and then 64 connections to a service
# on 2 threads (the service pinned to 2 cores, wrk to 4 others), on 127.0.0.1 only; then the
# same bodies through the command-line tool on one core: as files in one run (vyfi -j 1),
# and as one process per body, the way a pipeline without the service calls it.
#
#   bench/bench_serve.sh [BUILD_DIR]    (default: build)
#
# Environment: DURATION (default 10) seconds of each wrk run; FILES (default 20000) bodies
# for the one-run CLI figure; SPAWNS (default 1000) processes for the per-body figure.
set -euo pipefail

BUILD=${1:-build}
VYFI=$BUILD/vyfi
BENCH=$(cd "$(dirname "$0")" && pwd)
SAMPLES=$BENCH/../samples
DURATION=${DURATION:-10}
FILES=${FILES:-20000}
SPAWNS=${SPAWNS:-1000}
PY=/usr/bin/python3

for tool in "$VYFI" /usr/bin/wrk /usr/bin/taskset "$PY"; do
    [ -x "$tool" ] || { echo "bench-serve: $tool is missing" >&2; exit 1; }
done
CORES=$(nproc)
[ "$CORES" -ge 7 ] || { echo "bench-serve: needs 7 cores (2 for the service, 4 for wrk, 1 for the CLI); $CORES here" >&2; exit 1; }

DIR=$(mktemp -d "${TMPDIR:-/tmp}/vyfi-bench-serve.XXXXXX")
SERVER=
cleanup() {
    if [ -n "$SERVER" ]; then kill "$SERVER" 2>/dev/null || true; wait "$SERVER" 2>/dev/null || true; fi
    rm -rf "$DIR"
}
trap cleanup EXIT

# Eight bodies of 4 KiB: samples of different families, cut or padded with zeros.
"$PY" - "$SAMPLES" "$DIR" <<'PY'
import os, sys
samples, out = sys.argv[1], sys.argv[2]
names = ["letter.doc", "picture.gif", "manual.pdf", "index.html", "bundle.tar", "app.ico", "message.eml", "noise.bin"]
for i, n in enumerate(names, 1):
    data = open(os.path.join(samples, n), "rb").read()[:4096]
    open(os.path.join(out, "body%d" % i), "wb").write(data + b"\0" * (4096 - len(data)))
PY

taskset -c 0,1 "$VYFI" serve --listen 127.0.0.1:0 --threads 2 > "$DIR/serve.out" 2> "$DIR/serve.err" &
SERVER=$!
for _ in $(seq 50); do
    grep -q "listening on" "$DIR/serve.out" 2>/dev/null && break
    sleep 0.1
done
PORT=$(sed -n 's|.*http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$DIR/serve.out")
[ -n "$PORT" ] || { echo "bench-serve: the service did not start" >&2; cat "$DIR/serve.err" >&2; exit 1; }

# Each body is answered as the CLI answers it (a check, not a figure).
for i in 1 2 3 4 5 6 7 8; do
    got=$("$PY" -c '
import http.client, sys
c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]))
c.request("POST", "/identify", open(sys.argv[2], "rb").read())
r = c.getresponse()
print(r.status, r.read().decode().strip())' "$PORT" "$DIR/body$i")
    want=$("$VYFI" --format json - < "$DIR/body$i")
    [ "$got" = "200 $want" ] || { echo "bench-serve: body$i: $got != $want" >&2; exit 1; }
done

echo "vyfi serve, 2 threads on 2 cores; wrk (4 threads) on 4 other cores; 4 KiB bodies; ${DURATION} s a run; $CORES cores here"
printf '  %-12s %14s %12s %12s\n' "connections" "requests/s" "p50" "p99"
for conns in 4 64; do
    BODIES=$DIR timeout $((DURATION + 30)) taskset -c 2-5 wrk -t 4 -c "$conns" -d "${DURATION}s" --latency \
        -s "$BENCH/serve_post.lua" "http://127.0.0.1:$PORT/identify" > "$DIR/wrk.$conns"
    if grep -q -e "Non-2xx" -e "Socket errors" "$DIR/wrk.$conns"; then
        echo "bench-serve: failed requests:" >&2
        cat "$DIR/wrk.$conns" >&2
        exit 1
    fi
    rps=$(awk '/^Requests\/sec:/ {print $2}' "$DIR/wrk.$conns")
    p50=$(awk '$1 == "50%" {print $2}' "$DIR/wrk.$conns")
    p99=$(awk '$1 == "99%" {print $2}' "$DIR/wrk.$conns")
    printf '  %-12s %14s %12s %12s\n' "$conns" "$rps" "$p50" "$p99"
done

kill -TERM "$SERVER"
wait "$SERVER" || { echo "bench-serve: the service did not exit cleanly" >&2; SERVER=; exit 1; }
SERVER=

# The same bodies through the CLI on one core.
"$PY" - "$DIR" "$FILES" <<'PY'
import os, sys
d, n = sys.argv[1], int(sys.argv[2])
bodies = [open(os.path.join(d, "body%d" % i), "rb").read() for i in range(1, 9)]
with open(os.path.join(d, "list"), "w") as names:
    for k in range(n):
        sub = os.path.join(d, "files", "%03d" % (k % 100))
        os.makedirs(sub, exist_ok=True)
        path = os.path.join(sub, "f%05d" % k)
        open(path, "wb").write(bodies[k % 8])
        names.write(path + "\n")
PY
taskset -c 6 "$VYFI" -j 1 --format json -f "$DIR/list" > /dev/null   # warms the page cache
t0=$(date +%s.%N)
taskset -c 6 "$VYFI" -j 1 --format json -f "$DIR/list" > /dev/null
t1=$(date +%s.%N)
for k in $(seq "$SPAWNS"); do
    taskset -c 6 "$VYFI" --format json - < "$DIR/body$(( k % 8 + 1 ))" > /dev/null
done
t2=$(date +%s.%N)
"$PY" - "$FILES" "$SPAWNS" "$t0" "$t1" "$t2" <<'PY'
import sys
files, spawns = int(sys.argv[1]), int(sys.argv[2])
t0, t1, t2 = map(float, sys.argv[3:6])
print("vyfi on one core, the same bodies:")
print("  %-44s %10.0f files/s" % ("vyfi -j 1 --format json, %d files in one run" % files, files / (t1 - t0)))
print("  %-44s %10.0f files/s" % ("one vyfi process per body (%d, with taskset)" % spawns, spawns / (t2 - t1)))
PY
