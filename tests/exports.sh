#!/bin/sh
# The shared libraries export exactly the names of their public interface:
#   exports.sh LIBRARY EXPECTED_LIST [DISPATCH_SOURCE]
# With DISPATCH_SOURCE (fi_dispatch.cpp), every recogniser of its table, R(number, FIName),
# is expected too, so a new recogniser needs no line in the list.
set -eu
lib=$1 expected=$2 dispatch=${3:-}
want=$(mktemp)
trap 'rm -f "$want"' EXIT
{
    cat "$expected"
    if [ -n "$dispatch" ]; then
        grep -o 'R([0-9][0-9]*, *FI[A-Za-z0-9_]*)' "$dispatch" | sed 's/^R([0-9]*, *\(FI[A-Za-z0-9_]*\))$/\1/'
    fi
} | sort -u >"$want"
# Sanitizer builds add their own bookkeeping symbols.
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v '^__odr_asan\.\|^__asan' | sort)
if [ "$actual" != "$(cat "$want")" ]; then
    echo "exported names of $lib differ from $expected${dispatch:+ with the recognisers of $dispatch}:"
    printf '%s\n' "$actual" | diff "$want" - || true
    exit 1
fi
