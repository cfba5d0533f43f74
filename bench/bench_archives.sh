#!/usr/bin/env bash
# vyfi -z on a tar.gz of a documentation tree against tar extracting the same file to
# /dev/null: members per second, and the share of the time vyfi adds to the decompression.
#
#   bench/bench_archives.sh [BUILD_DIR]     (default: build)
#
# Environment: DOC_TREE (default /usr/share/doc), ROUNDS (default 3, best time kept).
set -euo pipefail

BUILD=${1:-build}
VYFI=$BUILD/vyfi
TREE=${DOC_TREE:-/usr/share/doc}
ROUNDS=${ROUNDS:-3}

if ! "$VYFI" --version | grep -q libarchive; then
    echo "bench-archives: $VYFI is built without libarchive; skipped"
    exit 0
fi
DIR=$(mktemp -d "${TMPDIR:-/tmp}/vyfi-bench-archives.XXXXXX")
trap 'rm -rf "$DIR"' EXIT
tar czf "$DIR/doc.tar.gz" -C "$(dirname "$TREE")" "$(basename "$TREE")" 2>/dev/null || true
ENTRIES=$(tar tzf "$DIR/doc.tar.gz" | wc -l)
RECORDS=$(( $("$VYFI" -z --format tsv "$DIR/doc.tar.gz" | wc -l) - 1 ))

best() {  # best wall-clock seconds of ROUNDS runs of a command
    local b=""
    for _ in $(seq "$ROUNDS"); do
        local t0=$EPOCHREALTIME
        "$@" > /dev/null 2>&1 || true
        local t1=$EPOCHREALTIME
        local t; t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
        if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b=$t; fi
    done
    echo "$b"
}
TV=$(best "$VYFI" -z --format tsv "$DIR/doc.tar.gz")
TT=$(best tar -xzOf "$DIR/doc.tar.gz")

echo
echo "archive: $TREE as tar.gz, $(du -h "$DIR/doc.tar.gz" | cut -f1), $ENTRIES entries (tar's count," \
     "directories included); vyfi lists $RECORDS members (files, links, and the streams of .gz files inside)"
echo "cores this process may use: $(nproc) (of $(nproc --all)); one archive is one job"
printf '%-30s %12s %10s\n' "command" "members/s" "seconds"
printf '%-30s %12s %10s\n' "vyfi -z" "$(awk -v n="$RECORDS" -v t="$TV" 'BEGIN { printf "%.0f", n / t }')" "$TV"
printf '%-30s %12s %10s\n' "tar -xzOf ... > /dev/null" "$(awk -v n="$ENTRIES" -v t="$TT" 'BEGIN { printf "%.0f", n / t }')" "$TT"
echo "vyfi -z / tar -xzOf time: $(awk -v a="$TV" -v b="$TT" 'BEGIN { printf "%.2f", a / b }')"
